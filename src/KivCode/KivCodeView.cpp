/*
 * Runs the code window: Qt's events, the menu commands and the stored settings become calls on the
 * model, the breakpoint part and the input side, and the model's rows are drawn through a small
 * device-context adapter. The constructor builds the menu and measures the default font; settings,
 * timer and layout wait for the first show, when the document name that keys the settings is
 * known. A paint lets the model draw first and then copies its scroll state into the bars.
 * placeOnTarget connects the gates through which the model reaches a target.
 */
#include "KivCode/KivCodeView.h"

#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "KivCode/KivBrkAttrEdit.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivCoverageLookup.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/Colour.h"
#include "ui/Dc.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/ShownLines.h"
#include "ui/TextLineHeight.h"
#include "ui/parts/ColorScheme.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

constexpr unsigned timerRefresh = 1;

// The paint's drawing on the window layer's device context, limited to the region being painted.
class CodeViewDc : public KivCodeDc {
public:
    // The region is held by reference and must outlive this object. originX is the width in pixels
    // scrolled off at the left; toQt, text and verticalLine subtract it, so callers pass
    // unscrolled coordinates.
    CodeViewDc(ui::Dc& dc, const QRegion& region, int originX)
        : dc_(dc), region_(region), originX_(originX) {}
    bool rectVisible(const KivCodeRect& rect) override { return region_.intersects(toQt(rect)); }
    void fillRect(const KivCodeRect& rect, std::uint32_t colour) override {
        dc_.fillRect(toQt(rect), colour);
    }
    void ellipse(const KivCodeRect& box, std::uint32_t colour) override {
        QPainter& painter = dc_.painter();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::toQColor(colour));
        painter.drawEllipse(toQt(box));
        painter.restore();
    }
    void triangle(const KivCodeRect& box, std::uint32_t colour) override {
        QPainter& painter = dc_.painter();
        const QRect r = toQt(box);
        // Two left corners and the middle of the right edge make a triangle that points right.
        const QPoint corners[3] = {r.topLeft(), r.bottomLeft(), QPoint(r.right(), r.center().y())};
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::toQColor(colour));
        painter.drawPolygon(corners, 3);
        painter.restore();
    }
    void text(const KivCodeRect& rect, std::string_view text, std::uint32_t colour, std::uint32_t background,
              bool alignRight) override {
        // The piece is recorded with its unscrolled position, so rows() gives the same order
        // however far the window is scrolled sideways.
        pieces_.push_back({rect.top, rect.left, std::string(text)});
        // The row may be higher than the font (the glyphs' lowest ink): its background fills all of it.
        if (!alignRight)
            dc_.fillRect(toQt(rect), background);
        dc_.setTextColour(colour);
        dc_.setBkColour(background);
        // Latin-1 turns each byte into one character, so a piece shows as many characters as it
        // has bytes and the columns stay in step.
        const QString shown = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
        // Right-aligned text starts its own width before the right edge: with right 60, origin 0
        // and a text 18 pixels wide, x is 42. Its rectangle is not filled above, so only the
        // opaque text background is painted behind it.
        int x = rect.left - originX_;
        if (alignRight)
            x = rect.right - originX_ - dc_.textExtent(shown).width();
        dc_.textOut(x, rect.top, shown);
    }
    void verticalLine(int x, int top, int bottom) override {
        dc_.fillRect(QRect(x - originX_, top, 1, std::max(bottom - top, 0)), 0x000000);
    }

    // The texts painted, row by row from the top, each row's pieces from the left; separate pieces of a
    // row are one blank apart.
    std::vector<std::string> rows() const {
        // Pieces may be painted in any order, so a sorted copy is grouped by top. Pieces "a" at
        // left 0 and "b" at left 40 of one row give "a b". The stable sort keeps the painting
        // order for pieces at the same place.
        std::vector<Piece> sorted = pieces_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Piece& a, const Piece& b) {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        std::vector<std::string> found;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i == 0 || sorted[i].top != sorted[i - 1].top)
                found.emplace_back();
            else
                found.back() += ' ';
            found.back() += sorted[i].text;
        }
        return found;
    }

private:
    struct Piece {
        int top, left;
        std::string text;
    };
    std::vector<Piece> pieces_;

    QRect toQt(const KivCodeRect& rect) const {
        // KivCodeRect leaves out its right and bottom edges, while a QRect made of two corners
        // includes both, hence the -1: left 10 and right 20 become pixels 10 to 19, a width of 10.
        return QRect(QPoint(rect.left - originX_, rect.top),
                     QPoint(rect.right - originX_ - 1, rect.bottom - 1));
    }
    ui::Dc& dc_;
    const QRegion& region_;
    int originX_;
};

} // namespace

void KivCodeView::loadColours(KivCodeViewModel& model) {
    ColorScheme& scheme = ColorScheme::instance();
    for (std::size_t i = 0; i < model.colours.size(); ++i)
        if (const char* name = KivCodeViewModel::colourItems[i].name)
            model.colours[i] = scheme.registerColor(name, KivCodeViewModel::colourItems[i].colour);
    // This must follow the loop: it copies the syntax colour just registered over whatever the
    // loop left in the source slot.
    model.colours[KivCodeViewModel::ColourSource] = model.colours[KivCodeViewModel::ColourSyntax];
}

KivCodeView::KivCodeView(QWidget* parent)
    : QWidget(parent), model_(this), commands_(this, *this), verticalBar_(new QScrollBar(Qt::Vertical, this)),
      horizontalBar_(new QScrollBar(Qt::Horizontal, this)), timers_(this, [this](unsigned id) {
          if (id == timerRefresh)
              timerStep();
      }) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the whole
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(horizontalBar_, &QScrollBar::valueChanged, this, [this](int value) {
        // setScrollBars moves the bar from inside a paint. Without this test that would count as a
        // scroll by the user and ask for another paint.
        if (settingScroll_)
            return;
        model_.firstColumn = std::clamp(value, 0, horizontalBar_->maximum());
        update();
    });
    input_ = new KivCodeViewInput(*this, model_, this, commands_, verticalBar_);
    buildContextMenu();
    loadColours(model_);
    model_.colourAge = static_cast<std::int32_t>(ColorScheme::instance().getVersion());
    font_ = logFont_.toQFont();
    measure();
}

KivCodeView::~KivCodeView() {
    // A window that was never shown has not read its settings, and writing now would put defaults
    // over the stored ones.
    if (updated_)
        writeSettings();
    // The lookup gives null when the window was never placed or its target has gone, and then
    // there is no list to leave.
    if (SourceViewList* views = model_.sourceViews ? model_.sourceViews() : nullptr)
        views->removeView(this);
}

QWidget* KivCodeView::titleWidget() {
    QWidget* frame = parentWidget();
    return frame != nullptr ? frame : this;
}

void KivCodeView::measure() {
    const QFontMetrics metrics(font_);
    // The average of five characters is rounded down, so 42 pixels give 8. The lower limit of 1
    // matters because mouse positions are divided by this width.
    model_.charWidth = std::max(1, metrics.horizontalAdvance(QStringLiteral("WWWWW")) / 5);
    model_.lineHeight = ui::textLineHeight(metrics);
}

void KivCodeView::layOut() {
    measure();
    const int barWidth = verticalBar_->sizeHint().width();
    const int barHeight = horizontalBar_->sizeHint().height();
    verticalBar_->setGeometry(width() - barWidth, 0, barWidth, height() - barHeight);
    horizontalBar_->setGeometry(0, height() - barHeight, width() - barWidth, barHeight);
    // Only whole rows count: a height of 410 with a bar of 15 and lines of 16 leaves 395 / 16 = 24
    // rows. A window lower than its bar has 0 rows.
    model_.visibleRows = std::max(0, height() - barHeight) / model_.lineHeight;
    model_.redraw = 1;
    update();
}

void KivCodeView::readSettings() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const char* object = model_.documentName().c_str();
    std::array<std::uint8_t, ui::LogFont::size> bytes{};
    // A record of another size or with damaged fields leaves the default font.
    if (config->readBytes(1, object, "Font", bytes.data(), int(bytes.size())))
        logFont_ = ui::LogFont::fromBytes(bytes);
    font_ = logFont_.toQFont();
    // The present value goes in as the default, so a missing key leaves the option as it was, and
    // any number but 0 switches it on.
    const auto flag = [&](const char* key, bool& value) {
        std::int32_t number = value ? 1 : 0;
        if (config->readInt(1, object, key, number))
            value = number != 0;
    };
    flag("FollowPC", model_.followPC);
    flag("CodeFocus", model_.codeFocus);
    flag("DClickGoTill", model_.dClickGoTill);
    flag("UseLabelsAsGoTill", model_.useLabelsAsGoTill);
    // Changing the flag alone does not reach the cursor, so the option is passed on here and again
    // whenever cmdSyncOnLabels toggles it.
    model_.cursor.disasOption(1, model_.useLabelsAsGoTill ? 255 : 253);
    std::int32_t tab = model_.tabWidth;
    // A stored width outside 1 to 31, such as 40, is ignored and the present one stays.
    if (config->readInt(1, object, "TabWidth", tab) && tab >= 1 && tab <= 31)
        model_.tabWidth = tab;
    std::int32_t mode = KivCodeCursor::ModeMixed;
    config->readInt(1, object, "ViewMode", mode);
    model_.viewMode = mode;
    model_.sourceRequested = mode == KivCodeCursor::ModeSource;
    // A cursor still in ModeNone is left alone, since the first paint settles its mode; the stored
    // mode waits in viewMode until then.
    if (model_.cursor.getMode() != KivCodeCursor::ModeNone && model_.cursor.getMode() != mode)
        model_.cursor.setMode(mode);
    flag("ColorAsm", model_.colorAsm);
    std::int32_t options = static_cast<std::int32_t>(model_.cvrgOpt);
    if (config->readInt(1, object, "CvrgOpt", options))
        model_.cvrgOpt = static_cast<std::uint32_t>(options);
    // The window is first set free of any file, so that settings read without a usable StickModule
    // do not leave an earlier one in force. A stored module also requests source mode, whatever
    // ViewMode said.
    model_.stick = 0;
    model_.fileName.clear();
    std::string stuck;
    if (!model_.isSource1 && config->readString(1, object, "StickModule", stuck) && !stuck.empty()) {
        model_.fileName = stuck;
        model_.stick = 1;
        model_.sourceRequested = true;
    }
}

void KivCodeView::writeSettings() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const char* object = model_.documentName().c_str();
    // An empty string is written when the window is not stuck, which overwrites an earlier module;
    // readSettings takes an empty string as not stuck.
    config->writeString(1, object, "StickModule", model_.stick != 0 ? model_.fileName : std::string());
    config->writeInt(1, object, "FollowPC", model_.followPC ? 1 : 0);
    config->writeInt(1, object, "CodeFocus", model_.codeFocus ? 1 : 0);
    config->writeInt(1, object, "DClickGoTill", model_.dClickGoTill ? 1 : 0);
    config->writeInt(1, object, "UseLabelsAsGoTill", model_.useLabelsAsGoTill ? 1 : 0);
    config->writeInt(1, object, "TabWidth", model_.tabWidth);
    // The user's request for source is stored even while the cursor is in another mode, so that
    // the next window asks for source again.
    config->writeInt(1, object, "ViewMode",
                     model_.sourceRequested ? int(KivCodeCursor::ModeSource) : model_.cursor.getMode());
    config->writeInt(1, object, "ColorAsm", model_.colorAsm ? 1 : 0);
    config->writeInt(1, object, "CvrgOpt", static_cast<std::int32_t>(model_.cvrgOpt));
}

// The order matters: the document name is the key of the settings, so it is filled in from the
// title first if empty, and the settings bring the font that layOut measures. A file from the
// arguments is opened last, over the mode and module just read.
void KivCodeView::firstUpdate() {
    updated_ = true;
    if (model_.documentName().empty())
        model_.setDocumentName(titleWidget()->windowTitle().toStdString());
    readSettings();
    timers_.start(timerRefresh, 1000);
    layOut();
    // The GUI manager's "-file" name [line] opens a window on that file.
    const auto file = std::find(argv_.begin(), argv_.end(), std::string("-file"));
    if (file != argv_.end() && file + 1 != argv_.end()) {
        int line = 1;
        if (file + 2 != argv_.end())
            line = std::atoi((file + 2)->c_str());
        model_.openFile(*(file + 1), line);
    }
}

void KivCodeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!updated_)
        firstUpdate();
}

void KivCodeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Before the first show the stored font is not read yet, and firstUpdate does the layout
    // itself.
    if (updated_)
        layOut();
}

void KivCodeView::focusInEvent(QFocusEvent* event) {
    if (SourceViewList* views = model_.sourceViews ? model_.sourceViews() : nullptr)
        views->setCurrentView(this);
    QWidget::focusInEvent(event);
}

void KivCodeView::timerStep() {
    // This runs once a second from the timer and also on each refresh message. The model gets the
    // scheme's version and answers whether the colours have to be loaded again.
    if (model_.timerTick(ColorScheme::instance().getVersion()))
        loadColours(model_);
}

void KivCodeView::paintEvent(QPaintEvent* event) {
    // The version is compared here too, so that a paint between two timer steps does not use
    // colours that have since been changed.
    if (static_cast<std::int32_t>(ColorScheme::instance().getVersion()) > model_.colourAge) {
        model_.colourAge = static_cast<std::int32_t>(ColorScheme::instance().getVersion());
        loadColours(model_);
    }
    QPainter painter(this);
    ui::Dc dc(painter);
    dc.setFont(font_);
    dc.setBkMode(ui::BkMode::Opaque);
    // The scrolled columns in pixels: 4 columns of 8 pixels shift the drawing by 32.
    const int originX = model_.firstColumn * model_.charWidth;
    CodeViewDc drawing(dc, event->region(), originX);
    const int textWidth = std::max(0, width() - verticalBar_->width());
    // Below the rows the window is the window colour.
    dc.fillRect(rect(), KivCodeViewModel::windowColour);
    model_.paint(drawing, textWidth);
    // A repaint of a part only paints the rows in it.
    if (event->region().contains(rect()))
        ui::setShownLines(*this, drawing.rows());
    // The selection goes on after the model's rows, which would otherwise paint over it.
    input_->paintSelection(dc);
    // The assembler may have no menu items yet when the window is built, so each paint tries again
    // until the menu exists.
    if (assemblerMenu_ == nullptr)
        buildAssemblerMenu();
    // This comes after the model's paint so that the bars show the scroll state that paint left.
    setScrollBars();
}

void KivCodeView::setScrollBars() {
    // While the flag is set, the horizontal bar's handler ignores the changes made below; it must
    // be cleared again before the function ends, or the user's scrolling would be ignored as well.
    settingScroll_ = true;
    const auto& scroll = model_.scroll;
    // The limits are unsigned 32-bit numbers and QScrollBar takes int, so 0xFFFFFFFF is cut to
    // 0x7FFFFFFF. The range is set before the value because Qt confines a value to the range in
    // force.
    verticalBar_->setRange(0, int(std::min<std::uint32_t>(scroll.verticalMax, 0x7FFFFFFF)));
    verticalBar_->setPageStep(int(std::max<std::uint32_t>(scroll.verticalPage, 1)));
    verticalBar_->setValue(int(std::min<std::uint32_t>(scroll.verticalPosition, 0x7FFFFFFF)));
    horizontalBar_->setRange(0, scroll.horizontalMax);
    horizontalBar_->setPageStep(std::max(scroll.horizontalPage, 1));
    horizontalBar_->setValue(model_.firstColumn);
    settingScroll_ = false;
}

bool KivCodeView::event(QEvent* event) {
    // An unset message number of 0 must not match, since 0 is also the type of Qt's None event.
    if (KivRefreshMsg != 0 && int(event->type()) == int(KivRefreshMsg)) {
        timerStep();
        update();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    return QWidget::event(event);
}

void KivCodeView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click in the margin edits the breakpoint there instead.
    if (event->reason() == QContextMenuEvent::Mouse && inMargin(event->pos()))
        return;
    if (event->reason() == QContextMenuEvent::Mouse)
        breakpoints_.contextRow = rowAt(event->pos());
    contextMenu().popup(event->globalPos());
}

QMenu& KivCodeView::contextMenu() {
    // States and shortcuts are refreshed at each fetch, because the CPU, the breakpoints and the
    // connected servers can change between two openings of the menu.
    commands_.updateAll();
    HotKeyManager::instance().updateMenuShortcuts(popup_);
    return *popup_;
}

// --- Model host ----------------------------------------------------------------------------------------

void KivCodeView::invalidate(bool) {
    update();
}

void KivCodeView::message(const std::string& text, const std::string& caption) {
    ui::messageBox(this, {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Warning});
}

bool KivCodeView::confirm(const std::string& text, const std::string& caption) {
    return ui::messageBox(this, {text, caption, platform::MessageButtons::YesNo,
                                 platform::MessageIcon::Question}) == platform::AnswerYes;
}

void KivCodeView::showFrame(bool top) {
    QWidget* frame = titleWidget();
    frame->show();
    if (top)
        frame->raise();
}

void KivCodeView::titleChanged() {
    titleWidget()->setWindowTitle(QString::fromStdString(model_.title()));
}

// --- SourceView ------------------------------------------------------------------------------------------

std::string KivCodeView::getSourceFileName() const {
    const char* name = model_.getSourceFileName();
    return name != nullptr ? name : "";
}

bool KivCodeView::showSourceLine(const std::string& file, int line) {
    // Callers say "no file" with an empty string and the model with a null pointer;
    // getSourceFileName translates the other way.
    return model_.showFileLine(file.empty() ? nullptr : file.c_str(), line) != 0;
}

// --- Commands ------------------------------------------------------------------------------------------

bool KivCodeView::onCommand(int id) {
    switch (id) {
    case cmdSource:
        model_.commandSource();
        return true;
    case cmdMixed:
        model_.commandMixed();
        return true;
    case cmdDisassembly:
        model_.commandDisassembly();
        return true;
    case cmdStickWithModule:
        model_.commandStick();
        return true;
    case cmdTabWidth:
        tabWidthDialog();
        return true;
    case cmdFont:
        chooseFont();
        return true;
    case cmdColors:
        editColours();
        return true;
    case cmdMarkExecuted:
    case cmdMarkNotExecuted:
    case cmdMarkOnlyCode:
        // Each command flips one bit and leaves the others: with cvrgOpt 5, marking executed code
        // (bit 1) gives 4, and choosing it again gives 5.
        model_.cvrgOpt ^= id == cmdMarkExecuted ? 1u : id == cmdMarkNotExecuted ? 2u : 4u;
        update();
        return true;
    case cmdSyncOnLabels:
        model_.useLabelsAsGoTill = !model_.useLabelsAsGoTill;
        model_.cursor.disasOption(1, model_.useLabelsAsGoTill ? 255 : 253);
        model_.redraw = 1;
        update();
        return true;
    case cmdCoverageControl:
        openCoverageWindow();
        return true;
    default:
        // The three are asked in turn and the first that knows the id ends the chain, so one
        // command is not carried out twice.
        return breakpointCommand(id) || asmMenu_.onCommand(id) || input_->onCommand(id);
    }
}

void KivCodeView::onUpdateCommand(ui::CommandUi& command) {
    const int mode = model_.cursor.getMode();
    // coverageServer is an empty function until the window is placed on a target, so it is tested
    // before the call.
    const bool coverage = model_.coverageServer && model_.coverageServer() != nullptr;
    switch (command.id()) {
    case cmdSource:
        // A request for source outranks the cursor's mode: while it stands, Source alone is
        // checked, even if the cursor still shows mixed lines.
        command.setCheck(model_.sourceRequested || mode == KivCodeCursor::ModeSource);
        break;
    case cmdMixed:
        command.setCheck(!model_.sourceRequested && mode == KivCodeCursor::ModeMixed);
        break;
    case cmdDisassembly:
        command.setCheck(!model_.sourceRequested && mode == KivCodeCursor::ModeDisassembly);
        break;
    case cmdStickWithModule:
        command.setCheck(model_.stick != 0);
        break;
    case cmdSyncOnLabels:
        command.setCheck(model_.useLabelsAsGoTill);
        break;
    case cmdMarkExecuted:
    case cmdMarkNotExecuted:
    case cmdMarkOnlyCode: {
        const std::uint32_t bit = command.id() == cmdMarkExecuted      ? 1u
                                  : command.id() == cmdMarkNotExecuted ? 2u
                                                                       : 4u;
        command.enable(coverage);
        command.setCheck(coverage && (model_.cvrgOpt & bit) != 0);
        break;
    }
    default:
        if (const auto shown = asmMenu_.update(command.id())) {
            command.enable(shown->enabled);
            command.setCheck(shown->checked);
        } else if (!updateBreakpointCommand(command)) {
            input_->onUpdateCommand(command);
        }
        break;
    }
}

void KivCodeView::tabWidthDialog() {
    KivEntryDlg dialog(185, this, "Tabwidth");
    dialog.text = std::to_string(model_.tabWidth);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    model_.setTabWidthText(dialog.text);
}

void KivCodeView::chooseFont() {
    QFontDialog dialog(font_, this);
    dialog.setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::MonospacedFonts |
                      QFontDialog::ScalableFonts | QFontDialog::NonScalableFonts);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    font_ = dialog.currentFont();
    logFont_ = ui::LogFont::fromQFont(font_);
    // writeSettings leaves the font out, so it is stored here as soon as it is chosen. The layout
    // that follows measures it and works out the rows anew.
    if (KivKey<KivConfig> config{kivConfigGate}) {
        const auto bytes = logFont_.toBytes();
        config->writeBytes(1, model_.documentName().c_str(), "Font", bytes.data(), int(bytes.size()));
    }
    layOut();
}

void KivCodeView::editColours() {
    ColorScheme& scheme = ColorScheme::instance();
    if (!scheme.editGroup("Source"))
        return;
    if (static_cast<std::int32_t>(scheme.getVersion()) > model_.colourAge) {
        model_.colourAge = static_cast<std::int32_t>(scheme.getVersion());
        loadColours(model_);
    }
    update();
}

// --- Breakpoints and run control ------------------------------------------------------------------------

const ui::MenuResource& KivCodeView::menuResource() {
    using Input = KivCodeViewInput;
    static const ui::MenuResource resource = {
        {"Source",
         {{cmdStickWithModule, "Stick with Module"},
          {"&Display Mode", {{cmdSource, "&Source"}, {cmdMixed, "&Mixed"}, {cmdDisassembly, "&Disassembly"}}},
          {},
          {cmdViewAtPc, "View at &PC"},
          {Input::cmdViewAtAddress, "&View at Address ..."},
          {cmdViewModule, "View Modu&le"},
          {},
          {cmdSetPcAtCursor, "Set PC at Cursor Line"},
          {cmdGoToCursor, "Go to &Cursor"},
          {cmdClearAllBreakpoints, "Clear &All Breakpoints"},
          {cmdToggleBreakpoint, "&Toggle Breakpoint"},
          {cmdEditBreakpoint, "&Edit Breakpoint ..."},
          {Input::cmdBreakpoints, "&Breakpoints ..."},
          {},
          {"&Code Coverage",
           {{cmdCoverageControl, "&Control ..."},
            {cmdMarkOnlyCode, "Mark only lines with code addresses known"},
            {cmdMarkExecuted, "&Mark executed code"},
            {cmdMarkNotExecuted, "Mark &not executed  code"}}},
          {},
          {Input::cmdFind, "&Find\tCtrl-F"},
          {Input::cmdFindNext, "Find Next\tF3"},
          {Input::cmdFindPrevious, "Find Previous\tShift-F3"},
          {cmdEditCurrentFile, "&Edit Current File"},
          {},
          {cmdFollowPc, "Follo&w PC"},
          {Input::cmdFollowCodeFocus, "Follow Code Foc&us"},
          {"&Options",
           {{cmdDClickGoTill, "Double Click == GO TILL"},
            {cmdSyncOnLabels, "Sync Disassembly on Labels"},
            {cmdTabWidth, "Tab Width..."},
            {cmdFont, "Font..."},
            {cmdColors, "Colors..."}}}}}};
    return resource;
}

void KivCodeView::buildContextMenu() {
    // The commands of the input side are made already; adding them again gives the same actions.
    ui::loadMenu(
        menu_, menuResource(), [this](int id, const QString& text) { return commands_.add(id, text); },
        [this](QMenu& sub) { commands_.watchMenu(&sub); });
    // The resource has a single top entry, Source, and its submenu is what the window pops up.
    popup_ = menu_.actions().front()->menu();
    // The string table's prompts of the menu's commands, shown in the status bar while hovered.
    static const std::pair<int, const char*> prompts[] = {
        {cmdSetPcAtCursor, "Sets PC to address of line with yellow cursor."},
        {cmdEditBreakpoint, "Edit breakpoint attributes (software/hardware) and priority"},
        {KivCodeViewInput::cmdBreakpoints, "Edit breakpoints"},
        {KivCodeViewInput::cmdFollowCodeFocus,
         "Will follow code focus generated in system\nFollow code focus"},
        {KivCodeViewInput::cmdCopy, "Copy the selection and put it on the Clipboard\nCopy"},
    };
    for (const auto& [id, text] : prompts)
        if (QAction* action = commands_.action(id))
            ui::setCommandPrompt(*action, QString::fromUtf8(text));
}

void KivCodeView::buildAssemblerMenu() {
    const std::vector<KivCodeAsmMenu::Item> items = asmMenu_.items();
    // With no items assemblerMenu_ stays null, which makes the next paint try again.
    if (items.empty())
        return;
    assemblerMenu_ = new QMenu(QStringLiteral("Assembler"), popup_);
    for (const KivCodeAsmMenu::Item& item : items)
        assemblerMenu_->addAction(commands_.add(item.id, QString::fromStdString(item.text)));
    commands_.watchMenu(assemblerMenu_);
    const QList<QAction*> entries = popup_->actions();
    // Index 2 is the place right after "Stick with Module" and "Display Mode", so a change to the
    // start of menuResource moves this submenu. A null position makes Qt append it at the end.
    popup_->insertMenu(entries.size() > 2 ? entries.at(2) : nullptr, assemblerMenu_);
}

bool KivCodeView::breakpointCommand(int id) {
    switch (id) {
    case cmdSetPcAtCursor:
        breakpoints_.setPcAtCursor();
        return true;
    case cmdGoToCursor:
        breakpoints_.goTill(model_.cursorRow);
        return true;
    case cmdClearAllBreakpoints:
        breakpoints_.clearAllBreakpoints();
        return true;
    case cmdToggleBreakpoint:
        breakpoints_.toggleBreakpoint(model_.cursorRow);
        return true;
    case cmdEditBreakpoint:
        breakpoints_.editBreakpoint();
        return true;
    case cmdViewAtPc:
        breakpoints_.viewAtPc(3);
        return true;
    case cmdFollowPc:
        model_.followPC = !model_.followPC;
        // Switching the option on shows the program counter at once instead of waiting for its
        // next change; switching it off leaves the view where it is.
        if (model_.followPC)
            breakpoints_.viewAtPc(1);
        return true;
    case cmdDClickGoTill:
        model_.dClickGoTill = !model_.dClickGoTill;
        return true;
    case cmdViewModule:
        viewModule();
        return true;
    case cmdEditCurrentFile:
        editCurrentFile();
        return true;
    default:
        return false;
    }
}

bool KivCodeView::updateBreakpointCommand(ui::CommandUi& command) {
    switch (command.id()) {
    case cmdSetPcAtCursor:
        command.enable(breakpoints_.canSetPc());
        return true;
    case cmdGoToCursor:
    case cmdViewAtPc:
        command.enable(breakpoints_.cpuStopped());
        return true;
    case cmdClearAllBreakpoints:
        command.enable(breakpoints_.hasBreakpoints());
        return true;
    case cmdToggleBreakpoint:
        command.enable(breakpoints_.drmConnected());
        return true;
    case cmdEditBreakpoint:
        command.enable(breakpoints_.drmConnected() && breakpoints_.canEditAttributes());
        return true;
    case cmdFollowPc:
        command.setCheck(model_.followPC);
        return true;
    case cmdDClickGoTill:
        command.setCheck(model_.dClickGoTill);
        return true;
    case cmdViewModule: {
        // The key is held while both tables are looked at. Without symbols, or with both tables
        // empty, the command is disabled.
        KivKey<KivSymBase> symbols{model_.code.symServer};
        const auto holds = [&](kivdb::Content content) {
            KivDbTable* table = symbols ? symbols->getTable(content) : nullptr;
            return table != nullptr && table->header.nofRecords > 0;
        };
        command.enable(holds(kivdb::MODU) || holds(kivdb::SORC));
        return true;
    }
    case cmdEditCurrentFile: {
        const char* file = model_.cursor.getFileName();
        command.enable(file != nullptr && *file != '\0');
        return true;
    }
    default:
        return false;
    }
}

void KivCodeView::openCoverageWindow() {
    // The application's command: the coverage window of this window's target.
    const std::string& name = model_.documentName();
    // The part up to and including the colon is kept, so a window named "T1:CODE" opens
    // "T1:COVERAGE"; a name without a colon opens plain "COVERAGE".
    const std::size_t colon = name.find(':');
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->openWindow(colon == std::string::npos ? "COVERAGE" : name.substr(0, colon + 1) + "COVERAGE", {});
}

void KivCodeView::viewModule() {
    if (KivKey<KivTargetOrvEmu> target{model_.code.target})
        target->termPuts("winopen module");
}

void KivCodeView::editCurrentFile() {
    const char* file = model_.cursor.getFileName();
    if (file == nullptr || *file == '\0')
        return;
    const int row = breakpoints_.contextRow;
    const int line = row >= 0 && row < model_.rowCount() && static_cast<std::size_t>(row) < model_.rows.size()
                         ? static_cast<int>(model_.rows[static_cast<std::size_t>(row)].position)
                         : 0;
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->openWindow("EDIT", {file, std::to_string(line), "0"});
}

int KivCodeView::rowAt(const QPoint& at) const {
    // With lines of 16 pixels, y 35 lies in row 2. The result can lie beyond the filled rows, so
    // users of it must check.
    return at.y() / std::max(model_.lineHeight, 1);
}

bool KivCodeView::inMargin(const QPoint& at) const {
    // The margin scrolls away with the text, hence firstColumn: with 10 margin columns of 8
    // pixels, x 40 is column 5 and inside, but after scrolling by 8 columns it is column 13 and
    // outside.
    const int column = at.x() / std::max(model_.charWidth, 1) + model_.firstColumn;
    return column < model_.prefixColumns + model_.coverageColumn;
}

void KivCodeView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (event->button() == Qt::LeftButton && inMargin(at)) {
        // A left press in the margin only notes the row; the toggle is left to the release.
        breakpoints_.pendingMarginRow = row;
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (inMargin(at)) {
            // editBreakpoint takes no row argument, so the row is handed over in contextRow and
            // withdrawn after the dialog, lest a later command act on it.
            breakpoints_.contextRow = row;
            breakpoints_.editBreakpoint();
            breakpoints_.contextRow = -1;
            return;
        }
        breakpoints_.contextRow = row;
    }
    QWidget::mousePressEvent(event);
}

void KivCodeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && breakpoints_.pendingMarginRow >= 0) {
        // The row of the press counts, wherever the button is released. It is cleared before the
        // toggle, so that events handled during the toggle do not find it still pending.
        const int row = std::exchange(breakpoints_.pendingMarginRow, -1);
        breakpoints_.toggleBreakpoint(row);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void KivCodeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Columns are counted from the end of the prefix: x 120 at 8 pixels a column is 15, less 10
    // prefix columns gives 5. A negative result lies in the prefix.
    const int column = at.x() / std::max(model_.charWidth, 1) - model_.prefixColumns + model_.firstColumn;
    if (event->button() != Qt::LeftButton || column < 0)
        return; // a double click in the margin does nothing
    if (model_.dClickGoTill) {
        breakpoints_.goTill(rowAt(at));
        return;
    }
    // Qt's default passes a double click on to mousePressEvent, so it is handled as one more
    // press.
    QWidget::mouseDoubleClickEvent(event);
}

int KivCodeView::messageBox(const platform::MessageRequest& request) {
    return ui::messageBox(this, request);
}

bool KivCodeView::editAttributes(KivBrkAttrEditModel& dialog) {
    KivBrkAttrEdit window(dialog, this);
    return ui::execModal(window) == QDialog::Accepted;
}

// --- Placing on a target ---------------------------------------------------------------------------------

void KivCodeView::placeOnTarget(KivTarget* target) {
    if (target == nullptr)
        return;
    KivTargetParts& parts = target->parts();
    KivCode& code = model_.code;
    // The casts below give null for a part that the target lacks or has in another kind; its gate
    // is then left as it was, and the rest are still connected.
    if (auto* symbols = dynamic_cast<KivSymBase*>(parts.symServer))
        code.symServer.connect(symbols);
    if (auto* assembler = dynamic_cast<KivAsm*>(parts.assembler))
        code.asmServer.connect(assembler);
    if (auto* sources = dynamic_cast<KivSymSourceServer*>(parts.sourceServer))
        code.srcServer.connect(sources);
    // The address universe goes to two gates, one for the shared servers and one for the model's
    // own use, and so does the CPU layer below; both must name the same object.
    if (auto* universe = dynamic_cast<CpuAddressUniverse*>(parts.addressUniverse)) {
        code.addrUniv.connect(universe);
        model_.addrUnivGate.connect(universe);
    }
    if (parts.loCpu != nullptr) {
        code.cpuServer.connect(parts.loCpu);
        model_.cpuGate.connect(parts.loCpu);
    }
    if (parts.state != nullptr)
        model_.stateGate.connect(parts.state);
    if (parts.loDrm != nullptr)
        model_.drmGate.connect(parts.loDrm);
    if (auto* eval = dynamic_cast<KivEval*>(parts.eval))
        model_.evalGate.connect(eval);
    if (auto* emulated = dynamic_cast<KivTargetOrvEmu*>(target))
        code.target.connect(emulated);
    // Every target, module-based or not, names its code memory among its parts; the window reads it
    // through a cache of its own, so that its repaints do not go to the emulator each time.
    auto* memory = dynamic_cast<KivDataSrc*>(parts.memory[1]);
    // The cache is made once and kept if the window is placed again, when only its source is
    // connected anew. Without code memory it is built with element size 1 and byte order 0 and has
    // no source.
    if (cache_ == nullptr)
        cache_ = std::make_unique<KivDataSrcCache>(model_.documentName() + "-cache", 0,
                                                   memory != nullptr ? memory->getElementSize() : 1,
                                                   memory != nullptr ? memory->getDefaultByteOrder() : 0);
    if (memory != nullptr)
        cache_->sourceGate().connect(memory);
    code.dataSrc.connect(cache_.get());
    // Looked up at each use: the server goes with the activation that made it.
    model_.coverageServer = [name = target->name()] { return coverageServerOf(name); };
    // The target's name is captured, not its pointer, so a target that has gone is simply not
    // found; the destructor relies on this null.
    model_.sourceViews = [name = target->name()]() -> SourceViewList* {
        KivKey<KivManager> targets{kivManagerGate};
        KivTarget* found = targets ? targets->findTarget(name) : nullptr;
        return found != nullptr ? &found->sourceViews() : nullptr;
    };
    target->sourceViews().addView(this);
}

// The title is set before the target because the cache takes its name from it, and the arguments
// before the first show because firstUpdate reads them then. The window is returned unshown and
// without a parent, so the caller has to place and show it.
KivCodeView* createCodeView(KivTarget* target, const std::string& title,
                            const std::vector<std::string>& argv) {
    auto* view = new KivCodeView;
    view->model().setDocumentName(title);
    view->setArguments(argv);
    // The cursor stays in mode 0 until the first paint settles it and shows the program counter.
    view->placeOnTarget(target);
    return view;
}
