/*
 * Shows the performance picture in a scrolling view and wires buttons, menu and timer to the
 * model. Their calls go through the frame to the model, which answers through the host methods:
 * these write the status fields, start or stop the timer, or have the view work out its picture
 * again. Painting only replays the picture kept from the last refresh. Frame, view, model and
 * settings dialog are all given the engine, so engineGone must make each let go of it. The file
 * chooser and the address sink are shared by all frames.
 */
#include "KivTrace/perf/KivPerfAnlView.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "KivTrace/perf/KivPerfAnlDlg.h"
#include "KivTrace/perf/KivPerfAnlDlgModel.h"
#include "KivTrace/perf/PrfAnl.h"
#include "core/KivMessages.h"
#include "ui/Colour.h"
#include "ui/Dc.h"

namespace {

// A function-local static handed out by reference, so that setFileChooser can replace the default
// dialogs for all frames.
KivPerfAnlFrame::FileChooser& fileChooser() {
    static KivPerfAnlFrame::FileChooser chooser = [](QWidget* parent, bool save, std::string& path) {
        const QString filter = QStringLiteral("Performance Analysis files (*.prf)");
        const QString name = save ? QFileDialog::getSaveFileName(parent, {}, {}, filter)
                                  : QFileDialog::getOpenFileName(parent, {}, {}, filter);
        if (name.isEmpty())
            return false;
        // The dot is looked for only after the last slash: "/a.b/run" becomes "/a.b/run.prf",
        // while "/a/run.txt" stays. Without a slash npos + 1 is 0 and the whole name is searched.
        path = name.toStdString();
        // The dialog's default extension.
        if (save && path.find('.', path.find_last_of('/') + 1) == std::string::npos)
            path += ".prf";
        return true;
    };
    return chooser;
}

KivPerfAnlFrame::AddressSink& addressSink() {
    static KivPerfAnlFrame::AddressSink sink;
    return sink;
}

QFont makeFont(int pixelHeight) {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Light);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The ids are those of KivPerfAnlModel::Command and double as the buttons' object names.
struct Button {
    int id;
    const char* caption;
};
constexpr Button barButtons[] = {{1528, "Activate"}, {1529, "Stop"}, {1530, "Settings ..."}, {1531, "Clear"}};
constexpr Button menuItems[] = {{1528, "&Activate Analysis"}, {1529, "&Stop Analysis"},
                                {1530, "Se&ttings ..."},      {1531, "&Clear Settings"},
                                {1534, "O&pen File ..."},     {1535, "Sa&ve As ..."}};

} // namespace

// --- The view ----------------------------------------------------------------------------------------------

KivPerfAnlView::KivPerfAnlView(KivPerfAnlFrame& frame, PrfAnl* engine)
    : frame_(frame), engine_(engine), bigFont_(makeFont(16)), smallFont_(makeFont(9)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFontMetrics big(bigFont_);
    const QFontMetrics small(smallFont_);
    metrics_.charHeight = big.height();
    metrics_.charWidth = big.averageCharWidth();
    metrics_.smallHeight = small.height();
    metrics_.smallWidth = small.averageCharWidth();
    // The font metrics are captured by value, as these functions outlive the constructor's locals.
    metrics_.textWidth = [big](std::string_view s) {
        return big.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<int>(s.size())));
    };
    metrics_.smallTextWidth = [small](std::string_view s) {
        return small.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<int>(s.size())));
    };
    for (const Button& item : menuItems) {
        QAction* action = menu_.addAction(QString::fromUtf8(item.caption));
        action->setData(item.id);
        connect(action, &QAction::triggered, this, [this, id = item.id] { frame_.onCommand(id); });
    }
    // The menu's items get their state just before it opens; updateCommands looks after the bar's
    // buttons only.
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : menu_.actions())
            action->setEnabled(frame_.model().isCommandEnabled(action->data().toInt()));
    });
    // This already writes status field 0, so the frame creates its labels before the view.
    refresh();
}

void KivPerfAnlView::refresh() {
    picture_ = drawPerfAnl(engine_, metrics_);
    frame_.setStatusText(0, picture_.totalTimeStatus);
    updateScrollSizes();
    viewport()->update();
}

// Content of 500 pixels in a viewport of 300 gives positions 0 to 200, a page of 300 and a step of
// 30. Content that fits gives range and page 0 and step 1.
void KivPerfAnlView::updateScrollSizes() {
    const int clientHeight = viewport()->height();
    const int page = picture_.contentHeight > clientHeight ? clientHeight : 0;
    verticalScrollBar()->setRange(0, std::max(0, picture_.contentHeight - clientHeight));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(std::max(1, page / 10));
}

void KivPerfAnlView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollSizes();
}

void KivPerfAnlView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ui::toQColor(backColour));
    // The background is filled before the shift, so it covers the viewport at every scroll
    // position; the shapes are then moved up by the scroll value.
    painter.translate(0, -verticalScrollBar()->value());
    ui::Dc dc(painter);
    dc.setTextColour(textColour);
    dc.setBkColour(backColour);
    dc.setBkMode(ui::BkMode::Opaque);
    for (const KivPerfAnlShape& shape : picture_.shapes) {
        switch (shape.kind) {
        case KivPerfAnlShape::Text:
        case KivPerfAnlShape::SmallText:
            dc.setFont(shape.kind == KivPerfAnlShape::Text ? bigFont_ : smallFont_);
            dc.textOut(shape.x, shape.y, shape.text);
            break;
        case KivPerfAnlShape::Line:
            painter.setPen(Qt::black);
            painter.drawLine(shape.x, shape.y, shape.x + shape.width, shape.y + shape.height);
            break;
        case KivPerfAnlShape::ScaleBox:
            painter.setPen(Qt::black);
            painter.setBrush(ui::toQColor(boxColour));
            painter.drawRect(shape.x, shape.y, shape.width, shape.height);
            break;
        case KivPerfAnlShape::Bar:
            dc.fillRect(QRect(shape.x, shape.y, shape.width, shape.height), barColour);
            break;
        }
    }
}

void KivPerfAnlView::contextMenuEvent(QContextMenuEvent* event) {
    menu_.popup(event->globalPos());
}

// --- The frame ---------------------------------------------------------------------------------------------

void KivPerfAnlFrame::setFileChooser(FileChooser chooser) {
    fileChooser() = std::move(chooser);
}

void KivPerfAnlFrame::setAddressSink(AddressSink sink) {
    addressSink() = std::move(sink);
}

// The model receives this frame as host before the view, label and timer members are initialised,
// so its constructor may keep the reference but must not call it.
KivPerfAnlFrame::KivPerfAnlFrame(PrfAnl* engine, PrfAnlTarget* cpu, const std::string& docTitle,
                                 QWidget* parent)
    : QWidget(parent), engine_(engine), docTitle_(docTitle), model_(*this, engine, cpu, docTitle),
      timers_(this, [this](unsigned) { tick(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stateField_ = new QLabel(this);
    stateField_->setObjectName(QStringLiteral("1532"));
    totalField_ = new QLabel(this);
    totalField_->setObjectName(QStringLiteral("1533"));
    view_ = new KivPerfAnlView(*this, engine);
    layout->addWidget(view_, 1);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("999"));
    auto* barLayout = new QHBoxLayout(bar);
    for (const Button& b : barButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), bar);
        button->setObjectName(QString::number(b.id));
        connect(button, &QPushButton::clicked, this, [this, id = b.id] { onCommand(id); });
        barLayout->addWidget(button);
    }
    barLayout->addWidget(totalField_, 1);
    barLayout->addWidget(stateField_, 1);
    layout->addWidget(bar);
    setWindowTitle(QString::fromStdString(docTitle));
    setStatusText(1, engine == nullptr || !engine->isConnected() ? PRF_ANL_NOT_SUPPORTED
                     : model_.isEnabled()                        ? "Analysis enabled"
                                                                 : "Analysis disabled");
    // The start-up may call any host service, so it runs once labels and view exist. The frame
    // registers with the engine last, when a message can already reach the view.
    model_.startUp();
    updateCommands();
    if (engine_ != nullptr)
        engine_->registerWindow(this);
}

KivPerfAnlFrame::~KivPerfAnlFrame() {
    // The dialog was given engine and frame by reference, so it goes first. The model may still
    // stop a pass or ask for a file, which works because labels and view are deleted only by the
    // QWidget base destructor, after this body.
    settings_.reset();
    if (engine_ != nullptr)
        engine_->unregisterWindow(this);
    // A window closed by the user has been asked already.
    if (!closed_)
        model_.destroy();
}

void KivPerfAnlFrame::postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
    // The call is queued: updateRanges sends the message while holding the engine's lock, and the
    // refresh, which reads the engine again, waits until the event loop runs.
    if (message == PRF_ANL_RANGES_MESSAGE && wParam == PRF_ANL_RANGES_TAG)
        QMetaObject::invokeMethod(
            this, [this] { view_->refresh(); }, Qt::QueuedConnection);
}

void KivPerfAnlFrame::tick() {
    model_.timerStep();
    updateCommands();
}

bool KivPerfAnlFrame::event(QEvent* event) {
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        tick();
        return true;
    }
    return QWidget::event(event);
}

void KivPerfAnlFrame::engineGone() {
    // Dialog first, as it was given the engine by reference; then frame, view and model drop their
    // pointers, and only then is the empty picture drawn. With engine_ null the destructor does
    // not try to unregister.
    settings_.reset();
    engine_ = nullptr;
    view_->dropEngine();
    model_.engineGone();
    updateCommands();
    view_->refresh();
}

QPushButton* KivPerfAnlFrame::button(int id) const {
    // Null for an id that has no button, such as 1534.
    return findChild<QPushButton*>(QString::number(id));
}

QString KivPerfAnlFrame::statusText(int index) const {
    return index == 0 ? totalField_->text() : index == 1 ? stateField_->text() : QString();
}

void KivPerfAnlFrame::updateCommands() {
    for (const Button& b : barButtons)
        if (QPushButton* found = button(b.id))
            found->setEnabled(model_.isCommandEnabled(b.id));
}

void KivPerfAnlFrame::onCommand(int id) {
    // Settings is opened here, not by the model, so the enabled check has to be made here too.
    if (id == KivPerfAnlModel::Settings) {
        if (model_.isCommandEnabled(id))
            openSettings();
    } else {
        model_.onCommand(id);
    }
    updateCommands();
}

void KivPerfAnlFrame::openSettings() {
    if (engine_ == nullptr || settings_ != nullptr || KivPerfAnlDlgModel::isOpen())
        return;
    settings_ = std::make_unique<KivPerfAnlDlg>(*engine_, *this, docTitle_);
    settings_->show();
}

void KivPerfAnlFrame::showAddress(const std::string& pattern, std::uint32_t address) {
    if (addressSink())
        addressSink()(pattern, address);
}

void KivPerfAnlFrame::setStatusText(int index, const std::string& text) {
    if (index == 0 && totalField_ != nullptr)
        totalField_->setText(QString::fromStdString(text));
    else if (index == 1 && stateField_ != nullptr)
        stateField_->setText(QString::fromStdString(text));
}

void KivPerfAnlFrame::startTimer() {
    timers_.start(timerId, 1000);
}

void KivPerfAnlFrame::killTimer() {
    timers_.stop(timerId);
}

void KivPerfAnlFrame::redraw() {
    if (view_ != nullptr)
        view_->refresh();
}

void KivPerfAnlFrame::setTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
    // Inside an MDI area the visible title belongs to the enclosing QMdiSubWindow; elsewhere the
    // cast gives null.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setWindowTitle(QString::fromStdString(title));
}

bool KivPerfAnlFrame::chooseFile(bool save, std::string& path) {
    // An emptied chooser counts as a cancelled dialog.
    return fileChooser() && fileChooser()(this, save, path);
}

void KivPerfAnlFrame::closeSettingsDialog() {
    settings_.reset();
}

void KivPerfAnlFrame::refillSettingsDialog() {
    if (settings_ != nullptr)
        settings_->refill();
}

void KivPerfAnlFrame::closeEvent(QCloseEvent* event) {
    // Its frame closes it once more after it agreed: the questions were asked.
    if (closed_) {
        event->accept();
        return;
    }
    // A refusal ignores the event and the window stays. After consent closed_ is set, which keeps
    // the destructor from asking again through model_.destroy().
    if (!model_.canClose()) {
        event->ignore();
        return;
    }
    settings_.reset();
    closed_ = true;
    event->accept();
}
