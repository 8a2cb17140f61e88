/*
 * Builds the histogram window, passes its mouse, button, scroll bar and timer events to the model,
 * and runs a thread that keeps fetching program-counter samples. The thread leaves the model and
 * the widgets alone: it shares the gate, two atomics, and the stop and in-call flags under the
 * wake mutex. Both sides reach the layer through a key on the gate and test that key before use.
 * Handlers change the model's range first and then ask for a repaint; the counts are read and
 * binned only while painting.
 */
#include "KivCode/KivCodeScope.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimerEvent>
#include <chrono>
#include <climits>

#include "KivManager/KivTarget.h"
#include "ui/DialogControls.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

const QColor markerColour(183, 84, 9);
const QColor histogramColour(9, 123, 84);

// What the layer under the key offers; valid while the key is held.
KivCodeScopeSamples samplesOf(const KivKey<KivLoDrm>& drm) {
    // With no layer behind the key this is a null map and false, so the model can still make its
    // texts; it asks usable() before it reads the map.
    return {drm ? &drm->counterMap : nullptr, drm && drm->isSupported(KivLoDrm::PcSampling) != 0};
}

// Upper case without leading zeros: 0x1F00 reads "1F00".
QString hex(std::uint32_t value) {
    return QString::number(value, 16).toUpper();
}

} // namespace

// The drawing area (control 1379): the view paints into it and takes its mouse.
class KivCodeScope::Area : public QFrame {
public:
    explicit Area(KivCodeScope& view) : QFrame(&view), view_(view) {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setMinimumSize(40, 20);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Opaque: every pixel is painted here, also before the layer is known or anything is drawn, so the
    // window beneath never shows through.
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter has its own block because Qt allows one active painter on a widget at a
            // time: it must end before QFrame::paintEvent opens another for the frame, and so must
            // that one before the painter below.
            QPainter background(this);
            background.fillRect(rect(), view_.palette().button());
        }
        QFrame::paintEvent(event);
        QPainter painter(this);
        view_.paintArea(painter);
    }
    // The positions stay in this widget's coordinates, the same ones viewport() answers in, so the
    // view can compare them directly.
    void mousePressEvent(QMouseEvent* event) override { view_.mousePress(event); }
    void mouseMoveEvent(QMouseEvent* event) override { view_.mouseMove(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { view_.mouseRelease(event); }

private:
    KivCodeScope& view_;
};

// Makes the controls, connects them, and only then fills them from the model. The sampling thread
// starts as the last step and idles until sampling is switched on.
KivCodeScope::KivCodeScope(std::string title, QWidget* parent)
    : QWidget(parent), drmGate("KivCodeScope-kivLoDrm"), title_(std::move(title)) {
    setObjectName("KivCodeScope");
    setWindowTitle(QString::fromStdString(title_));
    auto* layout = new QGridLayout(this);
    status_ = new QLineEdit(this);
    ui::setControlId(status_, IDC_STATUS);
    status_->setReadOnly(true);
    area_ = new Area(*this);
    ui::setControlId(area_, IDC_AREA);
    scrollBar_ = new QScrollBar(Qt::Horizontal, this);
    ui::setControlId(scrollBar_, IDC_SCROLL);
    minText_ = new QLineEdit(this);
    ui::setControlId(minText_, IDC_MIN);
    minText_->setReadOnly(true);
    maxText_ = new QLineEdit(this);
    ui::setControlId(maxText_, IDC_MAX);
    maxText_->setReadOnly(true);
    maxText_->setAlignment(Qt::AlignRight);
    // Room for the widest address, eight hex digits, and a small margin, so that the fields keep
    // their size while the range changes.
    const int addressWidth = fontMetrics().horizontalAdvance(QStringLiteral("FFFFFFFF")) + 12;
    minText_->setFixedWidth(addressWidth);
    maxText_->setFixedWidth(addressWidth);
    active_ = new QCheckBox(QStringLiteral("Active"), this);
    ui::setControlId(active_, IDC_ACTIVE);
    autoRange_ = new QCheckBox(QStringLiteral("Auto-range"), this);
    ui::setControlId(autoRange_, IDC_AUTORANGE);
    undo_ = new QPushButton(QStringLiteral("Undo"), this);
    ui::setControlId(undo_, IDC_UNDO);
    redo_ = new QPushButton(QStringLiteral("Redo"), this);
    ui::setControlId(redo_, IDC_REDO);
    auto* rescale = new QPushButton(QStringLiteral("Rescale"), this);
    ui::setControlId(rescale, IDC_RESCALE);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    ui::setControlId(clear, IDC_CLEAR);

    layout->addWidget(status_, 0, 0, 1, 7);
    layout->addWidget(area_, 1, 0, 1, 7);
    layout->setRowStretch(1, 1);
    layout->addWidget(scrollBar_, 2, 0, 1, 7);
    layout->addWidget(minText_, 3, 0);
    layout->addWidget(active_, 3, 1);
    layout->addWidget(autoRange_, 3, 2);
    layout->addWidget(undo_, 3, 3);
    layout->addWidget(redo_, 3, 4);
    layout->addWidget(rescale, 3, 5);
    layout->setColumnStretch(6, 1);
    layout->addWidget(clear, 4, 6, Qt::AlignRight);
    layout->addWidget(maxText_, 3, 6, Qt::AlignRight);
    resize(600, 300);

    // clicked comes only from the user, not from setChecked, so updateControls can set the boxes
    // without running these handlers again.
    connect(active_, &QCheckBox::clicked, this, [this](bool on) { setActive(on); });
    connect(autoRange_, &QCheckBox::clicked, this, [this](bool on) { setAutoRange(on); });
    connect(undo_, &QPushButton::clicked, this, [this] { onUndo(); });
    connect(redo_, &QPushButton::clicked, this, [this] { onRedo(); });
    connect(rescale, &QPushButton::clicked, this, [this] { onRescale(); });
    connect(clear, &QPushButton::clicked, this, [this] { onClear(); });
    // actionTriggered arrives when the slider position has been adjusted but the value has not,
    // hence sliderPosition() and not value() below. A line step moves the model by addresses and
    // not by one bar position; updateControls then puts the thumb where the model ended up.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) {
        using M = KivCodeScopeModel;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return onScroll(M::LineRight, 0);
        case QAbstractSlider::SliderSingleStepSub:
            return onScroll(M::LineLeft, 0);
        case QAbstractSlider::SliderPageStepAdd:
            return onScroll(M::PageRight, 0);
        case QAbstractSlider::SliderPageStepSub:
            return onScroll(M::PageLeft, 0);
        case QAbstractSlider::SliderToMinimum:
            return onScroll(M::LeftEnd, 0);
        case QAbstractSlider::SliderToMaximum:
            return onScroll(M::RightEnd, 0);
        // While the thumb is dragged the range follows without a history entry. The release below
        // sends ThumbPosition, for which the model records one entry for the whole drag.
        case QAbstractSlider::SliderMove:
            return onScroll(M::ThumbTrack, std::uint32_t(scrollBar_->sliderPosition()));
        default:
            return;
        }
    });
    connect(scrollBar_, &QScrollBar::sliderReleased, this, [this] {
        onScroll(KivCodeScopeModel::ThumbPosition, std::uint32_t(scrollBar_->sliderPosition()));
    });

    // The main window's hot keys first, wherever the focus is on the form.
    new HotKeyFilter(this);

    // The limits do not change here; the call works out the scroll values that updateControls
    // needs. The entry pushed next gives the undo history its first range.
    model_.setRange(model_.rangeMinAddr, model_.rangeMaxAddr, false);
    model_.pushUndo();
    updateControls();
    updateButtons();
    timerId_ = startTimer(timerMs);
    thread_ = std::thread([this] { samplingThread(); });
}

// The stop flag is set under the mutex, so the thread cannot miss it between testing it and going
// to sleep. The gate is disconnected after the join because the thread may open a key on it up to
// its last pass.
KivCodeScope::~KivCodeScope() {
    {
        std::lock_guard lock(wakeMutex_);
        stopRequest_ = true;
    }
    wake_.notify_all();
    thread_.join();
    drmGate.disconnect();
}

// Holds the mutex throughout, except inside the sample call and while it waits. Holding it during
// the call would block setActive and the destructor at their own lock.
void KivCodeScope::samplingThread() {
    std::unique_lock lock(wakeMutex_);
    while (!stopRequest_) {
        // Stays 0 when sampling is off, no layer is there or the layer lacks support. These cases
        // take the pause below, as a result of 0 or less does, and the loop never spins.
        std::int32_t counted = 0;
        if (sampling_.load()) {
            // Set in the same locked stretch that read sampling_, so setActive(false) cannot slip
            // in between and return while a call is about to start.
            inCall_ = true;
            lock.unlock();
            // The key lives only as long as this if statement: it is gone before the mutex is
            // taken again and before inCall_ is cleared, so whoever waits for callDone_ finds the
            // thread without a key.
            if (KivKey<KivLoDrm> drm{drmGate}; drm && drm->isSupported(KivLoDrm::PcSampling) != 0)
                counted = drm->control(0, 0, 0, 0, 0);
            lock.lock();
            inCall_ = false;
            callDone_.notify_all();
        }
        // Calls follow each other back to back while samples arrive.
        if (counted > 0)
            sampleCount_ += std::uint32_t(counted);
        else
            wake_.wait_for(lock, std::chrono::milliseconds(idleMs), [this] { return stopRequest_; });
    }
}

QFrame* KivCodeScope::area() const {
    return area_;
}

// Two pixels in from each side, with right and bottom exclusive. An area of 100 by 50 gives left
// 2, top 2, right 98 and bottom 48, so the width is 96 columns.
KivCodeScopeRect KivCodeScope::viewport() const {
    const QRect inside = area_->rect().adjusted(2, 2, -2, -2);
    // An area too small for a drawing gives a rectangle of width and height 0, which paintArea
    // tests before it bins.
    if (inside.width() <= 0 || inside.height() <= 0)
        return {inside.left(), inside.top(), inside.left(), inside.top()};
    return {inside.left(), inside.top(), inside.left() + inside.width(), inside.top() + inside.height()};
}

std::string KivCodeScope::statusText() const {
    return status_->text().toStdString();
}

// The key is held to the end because bin reads the layer's own map in place. Without a layer the
// plain background from paintEvent remains.
void KivCodeScope::paintArea(QPainter& painter) {
    const KivCodeScopeRect view = viewport();
    const QRect rect(view.left, view.top, view.width(), view.height());
    KivKey<KivLoDrm> drm{drmGate};
    if (!drm)
        return;
    if (drm->isSupported(KivLoDrm::PcSampling) == 0) {
        painter.fillRect(rect, palette().button());
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("No CodeScope support"));
        return;
    }
    painter.fillRect(rect.adjusted(0, 0, 0, 5), palette().button());
    // The markers come before the strokes, so the histogram covers them where they meet.
    if (dragging_) {
        painter.setPen(QPen(markerColour, 1));
        painter.drawLine(dragStart_, view.top, dragStart_, view.bottom - 1);
        painter.drawLine(dragEnd_, view.top, dragEnd_, view.bottom - 1);
    }
    if (view.width() <= 0 || view.height() <= 0)
        return;
    // Binning also sets the scale and the shown sample count. The status line reads that count, so
    // it reflects the latest paint and not the one just requested.
    model_.bin(drm->counterMap, view.width());
    painter.setPen(QPen(histogramColour, 1));
    painter.setBrush(histogramColour);
    for (const KivCodeScopeModel::Stroke& s : model_.strokes(view)) {
        // A QRect made from two points includes both, while a stroke's right and bottom are
        // exclusive: x1 10 and x2 20 fill pixels 10 to 19.
        if (model_.barMode)
            painter.fillRect(QRect(QPoint(s.x1, s.y1), QPoint(s.x2 - 1, s.y2 - 1)), histogramColour);
        else
            painter.drawLine(s.x1, s.y1, s.x2, s.y2);
    }
}

// update() only queues a paint, and several requests before the event loop runs become one.
void KivCodeScope::repaintArea() {
    area_->update();
}

void KivCodeScope::updateControls() {
    minText_->setText(hex(model_.visibleMinAddr));
    maxText_->setText(hex(model_.visibleMaxAddr));
    active_->setChecked(sampling_.load());
    autoRange_->setChecked(model_.autoRange);
    // Qt counts the thumb's positions where the system counted the whole range.
    const int page = int(std::min<std::uint32_t>(model_.scrollPage, INT_MAX));
    // The last thumb position is the one where a whole page still fits: scrollMax 1023 with a page
    // of 256 gives 768. The sum is done in 64 bits as it goes below zero when the page exceeds the
    // range; the minimum then serves as maximum and the thumb cannot move.
    const int minimum = int(model_.scrollMin);
    const int maximum = std::max(minimum, int(std::int64_t(model_.scrollMax) - page + 1));
    const QSignalBlocker quiet(scrollBar_);
    scrollBar_->setRange(minimum, maximum);
    scrollBar_->setPageStep(std::max(1, page));
    scrollBar_->setValue(int(model_.visibleMinAddr / KivCodeScopeModel::granularity));
}

void KivCodeScope::updateButtons() {
    undo_->setEnabled(model_.canUndo());
    redo_->setEnabled(model_.canRedo());
}

void KivCodeScope::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_)
        onTimer();
    else
        QWidget::timerEvent(event);
}

// The automatic range goes first, so that the repaint, the status line and the address fields all
// work from the new range. setActive and onClear call this too, to show their effect without
// waiting for the next tick.
void KivCodeScope::onTimer() {
    KivKey<KivLoDrm> drm{drmGate};
    const KivCodeScopeSamples samples = samplesOf(drm);
    if (sampling_.load()) {
        if (model_.autoRange)
            model_.applyAutoRange(samples);
        repaintArea();
    }
    // While the right button is held the status line belongs to mouseMove, which shows the address
    // under the pointer; writing here would replace it each second.
    if (!rightTracking_)
        status_->setText(QString::fromStdString(
            model_.statusText(sampling_.load(), sampleCount_.load(), viewport().width(), samples)));
    updateControls();
}

void KivCodeScope::setActive(bool on) {
    {
        // Switched off, the window returns only once a sample call in flight has come back: whoever
        // switched it off may go on to clear or drop the layer's counts.
        std::unique_lock lock(wakeMutex_);
        // Stored under the mutex the thread holds from testing this flag until it sets inCall_. So
        // either the thread sees false, or the wait below sees the call in flight; the wait gives
        // up the mutex, which the thread needs to report its return.
        sampling_.store(on);
        if (!on)
            callDone_.wait(lock, [this] { return !inCall_; });
    }
    wake_.notify_all();
    onTimer();
}

// Switching on applies the range at once and records it once; the later changes from onTimer leave
// no history entries. Switching off keeps the present range. With too few samples the range stays,
// and pushUndo adds nothing when it equals the current entry.
void KivCodeScope::setAutoRange(bool on) {
    model_.autoRange = on;
    if (on) {
        {
            KivKey<KivLoDrm> drm{drmGate};
            model_.applyAutoRange(samplesOf(drm));
        }
        model_.pushUndo();
        updateButtons();
        repaintArea();
    }
    updateControls();
}

// The range and the history are reset even without a layer. The map and the sample count are
// emptied only with a key in hand.
void KivCodeScope::onClear() {
    model_.clear();
    updateControls();
    updateButtons();
    if (KivKey<KivLoDrm> drm{drmGate}) {
        drm->counterMap.clear();
        sampleCount_.store(0);
        repaintArea();
    }
    onTimer();
}

void KivCodeScope::onUndo() {
    // At the start of the history the model refuses, and there is nothing new to draw.
    if (model_.undo()) {
        updateControls();
        repaintArea();
    }
    updateButtons();
}

void KivCodeScope::onRedo() {
    if (model_.redo()) {
        updateControls();
        repaintArea();
    }
    updateButtons();
}

// Only leaves a request: the next paint bins the counts and then takes the highest column as the
// new scale.
void KivCodeScope::onRescale() {
    model_.rescalePending = true;
    repaintArea();
}

// position matters only to the two thumb codes; the others come with 0. The buttons are updated
// too, as ThumbPosition changes the history.
void KivCodeScope::onScroll(KivCodeScopeModel::ScrollCode code, std::uint32_t position) {
    model_.scroll(code, position, viewport().width());
    updateControls();
    updateButtons();
    repaintArea();
}

// Presses outside the viewport set neither flag, so the moves and the release that follow them
// have no effect. Both drag ends start on the same column, which shows a single marker.
void KivCodeScope::mousePress(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const KivCodeScopeRect view = viewport();
    if (!view.contains(at.x(), at.y()))
        return;
    if (event->button() == Qt::LeftButton) {
        dragStart_ = dragEnd_ = at.x();
        dragging_ = true;
        repaintArea();
    } else if (event->button() == Qt::RightButton) {
        rightTracking_ = true;
    }
}

void KivCodeScope::mouseMove(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const KivCodeScopeRect view = viewport();
    if (!view.contains(at.x(), at.y()))
        return;
    // The ten pixels concern only the second marker. The release uses its own position: from 100
    // to 105 no second marker appears, yet the model zooms, as it asks for just 4 pixels.
    if ((event->buttons() & Qt::LeftButton) && dragging_ && std::abs(at.x() - dragStart_) >= 10) {
        dragEnd_ = at.x();
        repaintArea();
    }
    if ((event->buttons() & Qt::RightButton) && rightTracking_) {
        KivKey<KivLoDrm> drm{drmGate};
        const KivCodeScopeSamples samples = samplesOf(drm);
        status_->setText(QString::fromStdString(model_.pointerText(at.x(), view, samples)));
    }
}

void KivCodeScope::mouseRelease(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const KivCodeScopeRect view = viewport();
    if (event->button() == Qt::LeftButton) {
        // The same column counts as a click, a larger distance as a zoom. From 100, a release at
        // 100 shows the code, at 102 does nothing, and at 104 zooms. A zoom may end somewhat
        // outside the viewport, a click may not.
        if (dragging_ && at.x() == dragStart_) {
            if (view.contains(at.x(), at.y()))
                showCodeAt(at.x());
        } else if (dragging_ && model_.zoom(dragStart_, at.x(), at.y(), view)) {
            updateControls();
            updateButtons();
        }
        // Cleared whether or not the model zoomed, so the markers disappear with this repaint.
        dragging_ = false;
        repaintArea();
    } else if (event->button() == Qt::RightButton) {
        // Unlike the left button, the right one goes to the address at the release point however
        // far the pointer has moved.
        if (rightTracking_ && view.contains(at.x(), at.y()))
            showCodeAt(at.x());
        rightTracking_ = false;
    }
}

void KivCodeScope::showCodeAt(int x) {
    const KivCodeScopeRect view = viewport();
    // addressAt asserts that x lies in the viewport, so this test must come before it.
    if (!focusSink_ || x < view.left || x >= view.right)
        return;
    const std::uint32_t address = model_.addressAt(x, 3, view);
    // The windows of the same target: the title's target part, when it has one.
    const std::size_t colon = title_.find(':');
    // "Demo:CodeScope" gives "Demo:*". A title with no colon, or with one as its first character,
    // has no target part and reaches all windows.
    const std::string pattern =
        colon != std::string::npos && colon >= 1 ? title_.substr(0, colon) + ":*" : "*";
    focusSink_(pattern, 1, address, this);
}

// The view has no parent, so the caller owns it. The gate may be connected after the constructor
// has started the thread, because the thread opens no key until sampling is switched on.
KivCodeScope* createCodeScope(KivTarget* target, const std::string& title) {
    auto* view = new KivCodeScope(title);
    if (target != nullptr && target->parts().loDrm != nullptr)
        view->drmGate.connect(target->parts().loDrm);
    return view;
}
