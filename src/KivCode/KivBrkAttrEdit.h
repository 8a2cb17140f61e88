#pragma once
// The "Breakpoint attributes" dialog over KivBrkAttrEditModel: the type radios (1522, 1523), the service
// radios (1524, 1525) and the monitor priority (1598). The caller fills the model with the breakpoint's
// attribute and the service word, runs the dialog modally and after OK reads both back from the model.

#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>

#include "KivCode/KivBrkAttrEditModel.h"

class KivBrkAttrEdit : public QDialog {
public:
    static constexpr int idSoftware = 1522;
    static constexpr int idHardware = 1523;
    static constexpr int idHaltCpu = 1524;
    static constexpr int idExecuteMonitor = 1525;
    static constexpr int idPriority = 1598;

    explicit KivBrkAttrEdit(KivBrkAttrEditModel& model, QWidget* parent = nullptr);

    KivBrkAttrEditModel& model() { return model_; }
    void accept() override;

private:
    void initDialog();
    // The controls from the model, and the priority field enabled for the monitor service.
    void showValues();

    KivBrkAttrEditModel& model_;
    QButtonGroup* types_;
    QButtonGroup* services_;
    QLineEdit* priority_;
};
