/*
 * Gives the control widgets their clicks, their settings dialogs and, for the log, a text edit
 * laid over the control. Clicks on a working switch go to the panel document's model, and
 * refreshControls() follows, while a settings dialog writes into model_ itself and the widget then
 * only repaints. The log edit is a read-only view: syncFromModel() fills it from model_.logText.
 */
#include "Nyxel/IPControlKinds.h"

#include "Nyxel/IPControlDialogs.h"
#include "Nyxel/IPPanelView.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QMouseEvent>
#include <QPlainTextEdit>

void IPLed::configureExtra() {
    IPLedCfg dialog(model_, this);
    if (ui::execModal(dialog) == QDialog::Accepted)
        update();
}

void IPText::leftButtonDown(QMouseEvent* event) {
    if (!shiftOrCtrl(event) && !model_.selected)
        update();
    baseLeftButtonDown(event);
}

void IPButton::leftButtonDown(QMouseEvent* event) {
    // The button works only while it is active and unselected; a click with Shift or Ctrl is left
    // to the base class as well.
    if (model_.selected || !model_.active || shiftOrCtrl(event)) {
        baseLeftButtonDown(event);
        return;
    }
    panel_.document().model().clickButton(model_, false);
    panel_.refreshControls();
}

void IPButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && model_.pressed) {
        model_.pressed = false;
        update();
    }
    IPControl::mouseReleaseEvent(event);
}

void IPToggle::leftButtonDown(QMouseEvent* event) {
    if (!model_.active || shiftOrCtrl(event)) {
        baseLeftButtonDown(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The model flips the switch, sends its command and, in test state, counts as the base does.
    panel_.document().model().clickToggle(model_, false);
    panel_.refreshControls();
}

IPLog::IPLog(IPControlModel& model, IPPanelView& panel)
    : IPControl(model, panel), logEdit_(new QPlainTextEdit(this)) {
    ui::setControlId(logEdit_, 1);
    logEdit_->setReadOnly(true);
    logEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logEdit_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(logEdit_, &QWidget::customContextMenuRequested, this, [this] { configure(); });
    // The lower bound of 1 keeps the size positive when the control is narrower or lower than 11
    // pixels.
    logEdit_->setGeometry(5, 5, std::max(width() - 10, 1), std::max(height() - 10, 1));
    syncFromModel();
}

void IPLog::syncFromModel() {
    IPControl::syncFromModel();
    logEdit_->setVisible(model_.mode != 0);
    // The lines keep the "\r\n" they were written with; the edit shows line breaks.
    QString text = QString::fromStdString(model_.logText);
    text.remove(QLatin1Char('\r'));
    // Replacing the text resets cursor and scrolling, so an unchanged log is left alone and the
    // user can read back in it.
    if (logEdit_->toPlainText() != text) {
        logEdit_->setPlainText(text);
        logEdit_->moveCursor(QTextCursor::End);
    }
}

void IPLog::resizeEvent(QResizeEvent* event) {
    logEdit_->setGeometry(5, 5, std::max(width() - 10, 1), std::max(height() - 10, 1));
    IPControl::resizeEvent(event);
}

void IPLog::configureExtra() {
    IPLogCfg dialog(model_, this);
    if (ui::execModal(dialog) == QDialog::Accepted)
        update();
}

void IPPlot::configureExtra() {
    IPPlotCfg dialog(model_, this);
    if (ui::execModal(dialog) == QDialog::Accepted)
        update();
}
