/*
 * Draws a text list through a gate and keeps no copy of its position: painting walks the list down
 * and back, and scrolling moves it for good. Every access opens a KivKey on listGate and copes
 * with no list being connected. After a change, layout() brings the row count, the scroll bar and
 * the remembered age in line with the list, and then the viewport is repainted. Methods that call
 * layout() or stepDown() give up their own key first, because those open one themselves.
 */
#include "ui/parts/KivTextListView.h"

#include "ui/Colour.h"
#include "ui/Dc.h"
#include "ui/Responder.h"
#include "ui/parts/KivEntryDlg.h"

#include <QFontDialog>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimerEvent>
#include <cstdlib>

namespace {

constexpr int fontCommand = 32805;
constexpr int gotoCommand = 32846;
constexpr int commandCommand = 32847;

} // namespace

KivTextListView::KivTextListView(QWidget* parent)
    : QAbstractScrollArea(parent), popupMenu(new QMenu(this)), commands_(this, *this) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    popupMenu->addAction(commands_.add(fontCommand, QStringLiteral("Font...")));
    popupMenu->addAction(commands_.add(gotoCommand, QStringLiteral("Goto...")));
    popupMenu->addAction(commands_.add(commandCommand, QStringLiteral("Command...")));
    font_ = QFont(QStringLiteral("Courier"));
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    font_.setPixelSize(15);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        QScrollBar* bar = verticalScrollBar();
        // Read before the slider is put back to the bar's value, since the requested thumb
        // position is lost after that.
        const int tracked = bar->sliderPosition();
        // The list is the scroll position: the bar only reports what the user asked for.
        bar->setSliderPosition(bar->value());
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            onScroll(LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            onScroll(LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            onScroll(PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            onScroll(PageDown);
            break;
        case QAbstractSlider::SliderMove:
            onScroll(ThumbPosition, tracked);
            break;
        default:
            onScroll(Other);
            break;
        }
    });
    timer_ = startTimer(1000);
    // No list is connected yet, so this first call only measures the font and gives the bar its
    // placeholder range.
    layout();
}

KivTextListView::~KivTextListView() {
    listGate.disconnect();
}

void KivTextListView::layout() {
    const QFontMetrics metrics(font_);
    charWidth = metrics.horizontalAdvance(QStringLiteral("WWWWW")) / 5;
    // At least 1, because the row count is a division by this height.
    charHeight = metrics.height() > 0 ? metrics.height() : 1;
    KivKey<KivTextList> list{listGate};
    if (list)
        lastAge = list->getAge();
    // Rounded down: a row that fits only in part is neither painted nor counted as part of a page.
    rows = viewport()->height() / charHeight;
    QScrollBar* bar = verticalScrollBar();
    // The values written here come from the list, so they must not go out as a scroll of the area.
    const QSignalBlocker quiet(bar);
    if (list) {
        int first = 0, current = 0, last = 0;
        list->getRange(first, current, last);
        bar->setRange(first, last);
        bar->setPageStep(rows > 0 ? rows : 1);
        bar->setValue(current);
    } else {
        // Without a list the thumb sits in the middle of a made-up range, and onScroll ignores
        // what the user does with it.
        bar->setRange(0, 1000);
        bar->setValue(500);
    }
}

void KivTextListView::paintEvent(QPaintEvent* event) {
    painted_.clear();
    KivKey<KivTextList> list{listGate};
    if (!list)
        return;
    ui::Dc dc(viewport());
    dc.setFont(font_);
    dc.setTextColour(textColor);
    dc.setBkColour(ui::fromQColor(viewport()->palette().color(QPalette::Base)));
    const QRect area = event->rect();
    // Counts how far the list has been moved from the top row, so that it can be moved back by
    // exactly that much.
    int position = 0;
    for (int r = 0; r < rows; ++r) {
        const QRect row(0, r * charHeight, 200 * charWidth, charHeight);
        if (!row.intersects(area))
            continue;
        // Rows outside the dirty area are skipped without a move, and the next painted row makes
        // up the distance. If only rows 3 and 4 are dirty, the moves are 3 and 1, and the final
        // one is -4.
        const int wanted = r - position;
        const int moved = wanted != 0 ? list->move(wanted) : 0;
        position += moved;
        // The list stopped short, so this row lies past its last record, and so do the rows below.
        if (moved < wanted)
            break;
        const char* text = list->getText();
        if (text == nullptr)
            break;
        const QString line = QString::fromUtf8(text);
        dc.textOut(0, row.top(), line);
        const int width = dc.textExtent(line).width();
        // Clears what a longer text may have left behind the end of this one.
        dc.fillRect(QRect(width, row.top(), row.width() - width, charHeight), dc.bkColour());
        painted_.push_back(line);
    }
    // The current position is the top row, so leaving it moved would scroll the view with each
    // paint.
    if (position != 0)
        list->move(-position);
    lastAge = list->getAge();
}

void KivTextListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layout();
}

void KivTextListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(QRect(caretColumn * charWidth, caretRow * charHeight, 2, charHeight));
}

void KivTextListView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_)
        refreshIfAged();
    else
        QAbstractScrollArea::timerEvent(event);
}

void KivTextListView::refreshIfAged() {
    KivServer* server = listGate.connectedServer();
    // The pointer is only compared, to notice that a list was connected, exchanged or disconnected
    // since the last tick. The ages of two different lists say nothing about each other, so a
    // change redraws without comparing them.
    if (server != lastServer_) {
        lastServer_ = server;
        layout();
        viewport()->update();
        return;
    }
    KivKey<KivTextList> list{listGate};
    if (list && list->getAge() > lastAge) {
        // layout() opens its own key on the same gate and also takes over the new age, which keeps
        // the next tick from redrawing again.
        list.unlock();
        layout();
        viewport()->update();
    }
}

// Moves down by distance records when a full page stays below the top row.
bool KivTextListView::stepDown(int distance) {
    KivKey<KivTextList> list{listGate};
    if (!list)
        return false;
    // Probes for the record that would stand on the last row after the step. With 10 rows and
    // records up to 99, a page down from 85 asks for 19 and gets 14; moving back 9 leaves the top
    // at 90, so the last page is full.
    const int moved = list->move(distance + rows - 1);
    // Fewer than a page of records follow, so the last one is already in view. From 90 the probe
    // gets only 9, and the position is restored.
    if (moved < rows) {
        list->move(-moved);
        return false;
    }
    list->move(1 - rows);
    return true;
}

void KivTextListView::onScroll(ScrollCode code, int trackPosition) {
    {
        KivKey<KivTextList> list{listGate};
        if (!list)
            return;
        switch (code) {
        case LineUp:
            // A list already at its start moves by 0, and then there is nothing to redraw.
            if (list->move(-1) == 0)
                return;
            break;
        case PageUp:
            if (list->move(-rows) == 0)
                return;
            break;
        case LineDown:
        case PageDown:
            // stepDown() opens its own key, so this one is released before the call.
            list.unlock();
            if (!stepDown(code == LineDown ? 1 : rows))
                return;
            break;
        case ThumbPosition:
            // layout() gave the bar the list's own range, so the thumb position is a record index
            // as it stands.
            list->seek(trackPosition);
            break;
        case EndScroll:
            break;
        default:
            return;
        }
    }
    layout();
    viewport()->update();
}

void KivTextListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageUp:
        onScroll(PageUp);
        break;
    case Qt::Key_Up:
        onScroll(LineUp);
        break;
    case Qt::Key_PageDown:
        onScroll(PageDown);
        break;
    case Qt::Key_Down:
        onScroll(LineDown);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

void KivTextListView::contextMenuEvent(QContextMenuEvent* event) {
    commands_.updateAll();
    popupMenu->popup(event->globalPos());
}

bool KivTextListView::onCommand(int id) {
    switch (id) {
    case fontCommand:
        chooseFont();
        return true;
    case gotoCommand:
        gotoRecord();
        return true;
    case commandCommand:
        enterCommand();
        return true;
    default:
        return false;
    }
}

void KivTextListView::chooseFont() {
    QFontDialog dialog(font_, this);
    dialog.setOption(QFontDialog::MonospacedFonts);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    font_ = dialog.selectedFont();
    // A new font changes the row height and with it the number of rows, which paintEvent takes
    // from here.
    layout();
    viewport()->update();
}

void KivTextListView::gotoRecord() {
    KivEntryDlg entry(144, this, nullptr);
    if (ui::execModal(entry) != QDialog::Accepted)
        return;
    // Text after the digits is ignored and text without a leading number gives 0, so "42x" goes to
    // record 42 and "x" to record 0.
    const int index = static_cast<int>(std::strtol(entry.text.c_str(), nullptr, 10));
    if (KivKey<KivTextList> list{listGate})
        list->seek(index);
    layout();
    viewport()->update();
}

void KivTextListView::enterCommand() {
    KivEntryDlg entry(171, this, nullptr);
    if (ui::execModal(entry) != QDialog::Accepted)
        return;
    const char* failure = nullptr;
    std::string reason;
    // The key is taken only after the dialog has closed, so the list is not held while the user
    // types.
    if (KivKey<KivTextList> list{listGate}) {
        failure = list->command(entry.text.c_str());
        // Copied while the key is held, because the message box opens after the key is gone and
        // the text belongs to the list.
        if (failure != nullptr)
            reason = failure;
    } else {
        return;
    }
    if (failure != nullptr) {
        platform::MessageRequest request;
        request.text = entry.text;
        request.caption = reason;
        request.icon = platform::MessageIcon::Warning;
        ui::messageBox(this, request);
        return;
    }
    layout();
    viewport()->update();
}
