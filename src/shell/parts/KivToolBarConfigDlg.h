#pragma once
// The dialog that shows or hides the main frame's tool bars: one check box per bar in the group
// "Toolbars". The caller fills the flags with the bars' visibility and applies them after OK.

#include <QDialog>
#include <cstdint>

class QCheckBox;

class KivToolBarConfigDlg : public QDialog {
public:
    explicit KivToolBarConfigDlg(QWidget* parent = nullptr);

    // The flags in the order of the check boxes, with their control identifiers and the bars they stand for.
    struct Row {
        const char* text;
        int control;
        int bar;
    };
    static const Row rows[5];

    std::int32_t flags[5] = {0, 0, 0, 0, 0};

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* boxes_[5] = {};
};
