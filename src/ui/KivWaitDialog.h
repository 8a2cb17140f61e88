#pragma once
// "Please wait..." shown beside a long loop that polls it for Cancel instead of running a message loop.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace ui {

class KivWaitDialog : public QDialog {
public:
    explicit KivWaitDialog(QWidget* parent = nullptr);
    void setText(const QString& text);
    // Handles the events waiting for the dialog and reports whether Cancel was clicked since the last call.
    bool isCancelClicked();

private:
    QLabel* text_;
    QPushButton* cancel_;
    bool cancelClicked_ = false;
};

} // namespace ui
