#pragma once
// The kinds of panel control: the value displays (digit, LED, LCD line, static text, log, plot) and the
// switches (push button, toggle switch). Each adds its clicks and its own settings to the base.

#include "Nyxel/IPControl.h"

class QPlainTextEdit;

class IP7Seg : public IPControl {
public:
    using IPControl::IPControl;
};

class IPLed : public IPControl {
public:
    using IPControl::IPControl;
    void configureExtra() override;
};

class IPLcd : public IPControl {
public:
    using IPControl::IPControl;
};

class IPText : public IPControl {
public:
    using IPControl::IPControl;

protected:
    void leftButtonDown(QMouseEvent* event) override;
};

class IPButton : public IPControl {
public:
    using IPControl::IPControl;

protected:
    void leftButtonDown(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class IPToggle : public IPControl {
public:
    using IPControl::IPControl;

protected:
    void leftButtonDown(QMouseEvent* event) override;
};

class IPLog : public IPControl {
public:
    IPLog(IPControlModel& model, IPPanelView& panel);
    void syncFromModel() override;
    void configureExtra() override;
    QPlainTextEdit* logEdit() const { return logEdit_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* logEdit_;
};

class IPPlot : public IPControl {
public:
    using IPControl::IPControl;
    void configureExtra() override;
};
