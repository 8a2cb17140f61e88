/*
 * Shows one control on its panel and lets the user select, drag, resize and configure it. In mode
 * 0 a left press selects the control and records the grabbed tracker part, the pointer and the
 * geometry. Mouse moves work out a new rectangle from that start, and snapMove and snapResize fit
 * it to the grid before placed writes it to the model. syncFromModel goes the other way, from
 * model to window, and createControlWindow picks the window class by the model's kind.
 */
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

Qt::CursorShape trackerCursor(PanelTracker::Hit hit) {
    switch (hit) {
    case PanelTracker::TopLeft:
    case PanelTracker::BottomRight:
        return Qt::SizeFDiagCursor;
    case PanelTracker::TopRight:
    case PanelTracker::BottomLeft:
        return Qt::SizeBDiagCursor;
    case PanelTracker::Top:
    case PanelTracker::Bottom:
        return Qt::SizeVerCursor;
    case PanelTracker::Left:
    case PanelTracker::Right:
        return Qt::SizeHorCursor;
    case PanelTracker::Middle:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

// The model and the panel are kept by reference, so both must outlive the window. The panel is
// also its Qt parent.
IPControl::IPControl(IPControlModel& model, IPPanelView& panel)
    : QWidget(&panel), model_(model), panel_(panel) {
    setFocusPolicy(Qt::ClickFocus);
    // The cursor follows the pointer over a selected control's tracker.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // During construction the virtual call reaches this class's own version, not the override of a
    // derived kind.
    syncFromModel();
    show();
}

void IPControl::syncFromModel() {
    const PanelRect& r = model_.rect;
    // A model with an empty or inverted rectangle still gets a window of at least 1 by 1.
    setGeometry(r.left, r.top, std::max(r.width(), 1), std::max(r.height(), 1));
    setToolTip(QString::fromStdString(model_.valueExpr));
    if (!model_.selected)
        unsetCursor();
    update();
}

QFont IPControl::logFont() const {
    return logFontOf(model_.font).toQFont();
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
    // Taking the focus makes the control that had it run focusOutEvent and drop its selection, so
    // the selection moves along with the focus.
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
    track_ = PanelTracker::hitTest({width(), height()}, {at.x(), at.y()});
    // Global coordinates are needed because the window moves under the pointer during the drag,
    // which would shift local ones.
    grabbedAt_ = event->globalPosition().toPoint();
    startGeometry_ = geometry();
    showTrackerCursor(at);
    raise();
    update();
}

void IPControl::showTrackerCursor(QPoint at) {
    if (!model_.selected || model_.mode != 0) {
        unsetCursor();
        return;
    }
    setCursor(trackerCursor(PanelTracker::hitTest({width(), height()}, {at.x(), at.y()})));
}

void IPControl::mouseMoveEvent(QMouseEvent* event) {
    if (track_ == PanelTracker::Nothing) {
        showTrackerCursor(event->position().toPoint());
        return;
    }
    // Measured from the press, not from the last move, so grid rounding does not add up during a
    // drag.
    const QPoint delta = event->globalPosition().toPoint() - grabbedAt_;
    const QRect& g = startGeometry_;
    // The right and bottom edges lie one past the last pixel. QRect::right() would give one less:
    // left 10 and width 50 make 60 here, not 59.
    const PanelRect start{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    const PanelSize least{std::max<std::int32_t>(model_.minCx, 1), std::max<std::int32_t>(model_.minCy, 1)};
    const PanelRect to =
        PanelTracker::track(track_, start, delta.x(), delta.y(), {panel_.width(), panel_.height()}, least);
    if (track_ == PanelTracker::Middle) {
        snapMove(to.left, to.top);
        return;
    }
    // The sides the drag does not hold stay where they are; a moved left or top side takes the window
    // along first, so that the size follows from where it now starts.
    if (to.left != start.left || to.top != start.top)
        snapMove(to.left, to.top);
    // x() and y() already include the snapped move. If the left side landed on 90 and to.right is
    // 200, the width asked for is 110.
    snapResize(to.right - x(), to.bottom - y());
}

void IPControl::mouseReleaseEvent(QMouseEvent* event) {
    track_ = PanelTracker::Nothing;
    QWidget::mouseReleaseEvent(event);
}

// Kept empty because QWidget's default passes a double click on to mousePressEvent, which would
// handle it as another press.
void IPControl::mouseDoubleClickEvent(QMouseEvent*) {}

void IPControl::contextMenuEvent(QContextMenuEvent*) {
    configure();
}

void IPControl::focusOutEvent(QFocusEvent* event) {
    if (model_.selected) {
        model_.selected = false;
        unsetCursor();
        update();
    }
    QWidget::focusOutEvent(event);
}

void IPControl::snapResize(int cx, int cy) {
    const IPPanelSettings& grid = panel_.document().model().settings;
    // The model applies its own size rules as well as the grid, so the result can differ from the
    // request in both directions.
    PanelSize size = model_.snapSize(cx, cy, grid.gridCx, grid.gridCy);
    // Rounding to the grid may carry a side that was on the panel past its edge: the step below keeps it
    // there. A size the panel never had room for is left to the user.
    const int roomX = panel_.width() - x(), roomY = panel_.height() - y();
    // Corrects only a side whose requested size fitted. With room for 95 and a request of 94 on a
    // grid of 10, a result of 100 leads to a new request of 84. At most four rounds are made, as
    // each new size comes from the model again.
    for (int step = 0; step < 4 && ((size.cx > roomX && cx <= roomX) || (size.cy > roomY && cy <= roomY));
         ++step) {
        if (size.cx > roomX)
            cx = std::max(cx - std::max(grid.gridCx, 1), 1);
        if (size.cy > roomY)
            cy = std::max(cy - std::max(grid.gridCy, 1), 1);
        size = model_.snapSize(cx, cy, grid.gridCx, grid.gridCy);
    }
    resize(std::max(size.cx, 1), std::max(size.cy, 1));
    placed();
}

void IPControl::snapMove(int x, int y) {
    const IPPanelSettings& grid = panel_.document().model().settings;
    // As for the size: the grid's rounding does not take a control that fitted past the right or bottom.
    const auto snapped = [](int at, int step, int extent, int room) {
        // With a width of 45, room for 193 and a step of 10, position 147 fits; if it rounds to
        // 150 the control would end at 195, so it goes to 140. Negative positions become 0.
        int to = std::max(IPControlModel::snapToGrid(at, step), 0);
        if (to + extent > room && at + extent <= room)
            to = std::max(to - std::max(step, 1), 0);
        return to;
    };
    move(snapped(x, grid.gridCx, width(), panel_.width()),
         snapped(y, grid.gridCy, height(), panel_.height()));
    placed();
}

void IPControl::placed() {
    const QRect at = geometry();
    // Takes the geometry the window really got, not the one asked for, with right and bottom one
    // past the last pixel as syncFromModel expects.
    model_.rect = {at.left(), at.top(), at.left() + at.width(), at.top() + at.height()};
    panel_.document().model().modified = true;
    panel_.update();
    update();
}

void IPControl::configure() {
    IPCtrDlg dialog(model_, this);
    // configureExtra is virtual and empty here, so the button does nothing for a kind that does
    // not override it.
    dialog.onExtra = [this] { configureExtra(); };
    if (ui::execModal(dialog) == QDialog::Accepted) {
        panel_.document().model().modified = true;
        syncFromModel();
    }
}

// The new window has the panel as its Qt parent, which deletes it along with itself. A kind
// outside the cases gives null.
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
