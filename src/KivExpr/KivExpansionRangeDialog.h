#pragma once
// Asks which elements of a long array a watch expands: two whole numbers, From and To.

#include <QDialog>
#include <cstdint>

class QLineEdit;

class KivExpansionRangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit KivExpansionRangeDialog(QWidget* parent = nullptr);

    // Set before the dialog is shown, read after "OK".
    std::int32_t From = 0;
    std::int32_t To = 0;

    // Takes the numbers back on "OK".
    void accept() override;

    QLineEdit* fromField() const { return from_; }
    QLineEdit* toField() const { return to_; }

protected:
    // The fields show the numbers when the dialog opens.
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* from_;
    QLineEdit* to_;
};
