#include "Nyxel/IPControl.h"

#include "Nyxel/IPControlDialogs.h"
#include "Nyxel/IPControlKinds.h"
#include "Nyxel/IPPainterDc.h"
#include "Nyxel/IPPanelView.h"
#include "Nyxel/PanelDrawing.h"
#include "ui/Colour.h"
#include "ui/LogFont.h"
#include "ui/Responder.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

// The corner a drag resizes from instead of moving.
constexpr int resizeHandle = 6;

} // namespace

IPControl::IPControl(IPControlModel& model, IPPanelView& panel)
    : QWidget(&panel), model_(model), panel_(panel) {
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    syncFromModel();
    show();
}

void IPControl::syncFromModel() {
    const PanelRect& r = model_.rect;
    setGeometry(r.left, r.top, std::max(r.width(), 1), std::max(r.height(), 1));
    setToolTip(QString::fromStdString(model_.valueExpr));
    update();
}

QFont IPControl::logFont() const {
    ui::LogFont font;
    font.height = model_.font.height;
    font.width = model_.font.width;
    font.weight = model_.font.weight;
    font.outPrecision = model_.font.outPrecision;
    font.clipPrecision = model_.font.clipPrecision;
    font.pitchAndFamily = model_.font.pitchAndFamily;
    font.faceName = model_.font.faceName;
    return font.toQFont();
}

void IPControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(logFont());
    IPPainterDc dc(painter);
    drawControl(model_, dc, {0, 0, width(), height()});
}

bool IPControl::shiftOrCtrl(const QMouseEvent* event) {
    return (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
}

void IPControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        leftButtonDown(event);
    else
        QWidget::mousePressEvent(event);
}

void IPControl::leftButtonDown(QMouseEvent* event) {
    baseLeftButtonDown(event);
}

void IPControl::baseLeftButtonDown(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (model_.mode == 1) {
        model_.testClick();
        update();
        return;
    }
    if (model_.mode != 0)
        return;
    model_.selected = true;
    const QPoint at = event->position().toPoint();
    track_ =
        at.x() >= width() - resizeHandle && at.y() >= height() - resizeHandle ? Track::Resize : Track::Move;
    grabbedAt_ = event->globalPosition().toPoint();
    startGeometry_ = geometry();
    raise();
    update();
}

void IPControl::mouseMoveEvent(QMouseEvent* event) {
    if (track_ == Track::None)
        return;
    const QPoint delta = event->globalPosition().toPoint() - grabbedAt_;
    if (track_ == Track::Move)
        snapMove(startGeometry_.x() + delta.x(), startGeometry_.y() + delta.y());
    else
        snapResize(startGeometry_.width() + delta.x(), startGeometry_.height() + delta.y());
}

void IPControl::mouseReleaseEvent(QMouseEvent* event) {
    track_ = Track::None;
    QWidget::mouseReleaseEvent(event);
}

void IPControl::mouseDoubleClickEvent(QMouseEvent*) {}

void IPControl::contextMenuEvent(QContextMenuEvent*) {
    configure();
}

void IPControl::focusOutEvent(QFocusEvent* event) {
    if (model_.selected) {
        model_.selected = false;
        update();
    }
    QWidget::focusOutEvent(event);
}

void IPControl::snapResize(int cx, int cy) {
    const IPPanelSettings& grid = panel_.document().model().settings;
    const PanelSize size = model_.snapSize(cx, cy, grid.gridCx, grid.gridCy);
    resize(std::max(size.cx, 1), std::max(size.cy, 1));
    placed();
}

void IPControl::snapMove(int x, int y) {
    const IPPanelSettings& grid = panel_.document().model().settings;
    const int left = std::max(IPControlModel::snapToGrid(x, grid.gridCx), 0);
    const int top = std::max(IPControlModel::snapToGrid(y, grid.gridCy), 0);
    move(left, top);
    placed();
}

void IPControl::placed() {
    const QRect at = geometry();
    model_.rect = {at.left(), at.top(), at.left() + at.width(), at.top() + at.height()};
    panel_.document().model().modified = true;
    panel_.update();
    update();
}

void IPControl::configure() {
    IPCtrDlg dialog(model_, this);
    dialog.onExtra = [this] { configureExtra(); };
    if (ui::execModal(dialog) == QDialog::Accepted) {
        panel_.document().model().modified = true;
        syncFromModel();
    }
}

IPControl* createControlWindow(IPControlModel& model, IPPanelView& panel) {
    switch (model.kind()) {
    case IPKind::SevenSeg:
        return new IP7Seg(model, panel);
    case IPKind::Led:
        return new IPLed(model, panel);
    case IPKind::Lcd:
        return new IPLcd(model, panel);
    case IPKind::Text:
        return new IPText(model, panel);
    case IPKind::Button:
        return new IPButton(model, panel);
    case IPKind::Toggle:
        return new IPToggle(model, panel);
    case IPKind::Log:
        return new IPLog(model, panel);
    case IPKind::Plot:
        return new IPPlot(model, panel);
    }
    return nullptr;
}
