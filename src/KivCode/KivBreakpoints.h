#pragma once
// The modal dialog "Breakpoints": a thin view over KivBreakpointsModel. Its list shows every code
// breakpoint of the target as an address expression and ends with the add row; the entry field edits the
// selected line; "Apply" and OK apply the list to the target. Its placement is kept in the settings after
// an OK.

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "KivCode/KivBreakpointsModel.h"

class KivBreakpoints : public QDialog, private KivBreakpointsModel::Host {
public:
    // The servers are the model's gates, connected by the opener; any may stay unconnected.
    explicit KivBreakpoints(QWidget* parent = nullptr);

    KivBreakpointsModel& model() { return model_; }
    QListWidget& list() { return *list_; }
    QComboBox& entry() { return *entry_; }
    QPushButton* button(int id) const;

    // Loads the list and the stored placement; call before running the dialog.
    void prepare();
    void accept() override;

protected:
    void done(int result) override;

private:
    // KivBreakpointsModel::Host
    void message(const std::string& text, const std::string& caption,
                 KivBreakpointsModel::Icon icon) override;
    void codeFocus(std::uint32_t linear) override;

    void show();
    void edited(const QString& text);

    KivBreakpointsModel model_;
    QListWidget* list_;
    QComboBox* entry_;
    bool showing_ = false;
};
