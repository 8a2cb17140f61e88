/*
 * Shows a model's registers in a four-column tree list and turns keys, clicks, menu commands,
 * timer ticks and broadcast messages into calls on that model. The model holds the rows and calls
 * back here as its host for dialogs, questions and redrawing; rowsChanged then copies the row
 * texts into list items by index, so list row i shows model row i. The first show event restores
 * widths and settings and starts the timer, and settings are stored at destruction if that has
 * happened. A shared flag, filling_, marks changes made by code so that the list's signals are not
 * taken for the user's. The factory at the end ties the model to a target through gates, which may
 * yield nothing.
 */
#include "KivView/KivSfr.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivView/CAutoRefreshDlg.h"
#include "KivView/CRegEditDlg.h"
#include "KivView/CSfrAddRegisterDlg.h"
#include "KivView/CUserRegSelect.h"
#include "KivView/KivSfrDefinitionEdit.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/Clipboard.h"
#include "ui/Dc.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

constexpr unsigned timerRefresh = 1;
// The low byte is the red share, so 0x0000FF is red and 0xFF00FF is red plus blue. Black, 0, is
// not among them because cellColour returns 0 for "keep the list's own colour".
constexpr std::uint32_t red = 0x0000FF, magenta = 0xFF00FF, grey = 0x7F7F7F;
// The titles are also part of the configuration keys: the first column's width is stored as
// "Width_Register". Changing a title or its place loses or swaps the saved widths.
const char* const columnTitles[] = {"Register", "Value", "Address", "Attr"};

} // namespace

// Builds the menu tree once, at the first call, and hands out the same object afterwards.
// contextMenu takes the submenu of the first top-level action, so "Registers" has to stay first.
const ui::MenuResource& KivSfr::menuResource() {
    static const ui::MenuResource resource = {{"Registers",
                                               {{cmdLoadSet, "Load Register Set ..."},
                                                {cmdSaveSet, "Save Register Set ..."},
                                                {cmdAutoLoad, "Automatically load RSE file"},
                                                {"Update values",
                                                 {{cmdUpdateRecent, "From recently used register set"},
                                                  {cmdUpdateAny, "From any register set..."}}},
                                                {"Display differences",
                                                 {{cmdCompareRecent, "With recently used register set"},
                                                  {cmdCompareAny, "With any register set..."}}},
                                                {},
                                                {cmdAdd, "Add ..."},
                                                {cmdDelete, "&Delete\t(DEL)"},
                                                {cmdDeleteAll, "Delete all"},
                                                {},
                                                {cmdEditDefinition, "Edit register definition"},
                                                {cmdEdit, "&Edit\t(ENTER)"},
                                                {cmdIncrement, "Increment\t(NUM +)"},
                                                {cmdDecrement, "Decrement\t(NUM -)"},
                                                {cmdWrite, "&Write"},
                                                {cmdRead, "&Read\t(SPACE)"},
                                                {cmdReadAll, "Read all"},
                                                {},
                                                {cmdFrozen, "Frozen"},
                                                {cmdAutoRefresh, "Auto Refresh ..."}}}};
    return resource;
}

KivSfr::KivSfr(QWidget* parent)
    : ui::CListViewEx(parent), model_(this), commands_(this, *this), timers_(this, [this](unsigned id) {
          if (id == timerRefresh)
              tick();
      }) {
    // The four columns are assumed throughout: columnTitles, the default widths, userSized_ and
    // the loops over columns all have to change together with this number.
    setColumnCount(4);
    QStringList titles;
    for (const char* title : columnTitles)
        titles << QString::fromUtf8(title);
    setHeaderLabels(titles);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    // A move of the current item goes to the model as a row number, or -1 when no item is current.
    // While fillRows rebuilds the list the signal is ignored, since the model already holds the
    // selection that is about to be restored.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!filling_)
            model_.select(rowOf(item));
    });

    ui::loadMenu(
        menu_, menuResource(), [this](int id, const QString& text) { return commands_.add(id, text); },
        [this](QMenu& sub) { commands_.watchMenu(&sub); });
    // This command has no entry in the menu resource, so loading the menu does not register it. It
    // has to be added before the loop below, which looks up its action by id to set the prompt.
    commands_.add(cmdAddAll, QStringLiteral("Add all registers"));
    // The string table's status-bar texts of the commands.
    static const std::pair<int, const char*> prompts[] = {
        {cmdDelete, "Delete current register"},
        {cmdEdit, "Edit current register value"},
        {cmdAddAll, "Add all registers"},
        {cmdDeleteAll, "Delete all registers"},
        {cmdEditDefinition, "Display information about register"},
        {cmdRead, "Read register from hardware"},
        {cmdReadAll, "Read all registers from hardware"},
        {cmdWrite, "Write register"},
        {cmdIncrement, "Increment value"},
        {cmdDecrement, "Decrement value"},
    };
    for (const auto& [id, text] : prompts)
        ui::setCommandPrompt(*commands_.action(id), QString::fromUtf8(text));
    // A new window's columns, in widths of the digit 8; a saved window's own widths replace them.
    static const int columnUnits[] = {10, 14, 14, 8};
    // A stretched last section would follow the window's width, and the Attr width that is saved
    // and summed up in contentSize would no longer be its own.
    header()->setStretchLastSection(false);
    // With a digit 7 pixels wide the columns start at 70, 98, 98 and 56 pixels.
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, columnUnits[c] * digitWidth());
    // A width the user drags a column to is the user's: fitting the columns to the room leaves it.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // The default widths were set before this connection was made, so they do not count as the
        // user's; those set later by start and fitColumns are kept out by filling_.
        if (!filling_ && column >= 0 && column < 4)
            userSized_[std::size_t(column)] = true;
    });
}

// At least 1, so that a font reporting no width for the digit cannot give the columns a width of
// zero.
int KivSfr::digitWidth() const {
    return std::max(fontMetrics().horizontalAdvance(QLatin1Char('8')), 1);
}

KivSfr::~KivSfr() {
    storeSettings();
}

// Does nothing for a window that was never shown: its settings were never loaded, and writing its
// defaults would replace the saved ones. The widths are skipped as well when the configuration
// gate gives no key.
void KivSfr::storeSettings() {
    if (!started_)
        return;
    model_.saveSettings();
    if (KivKey<KivConfig> config{kivConfigGate}) {
        const std::string object = model_.settingsObject();
        for (int c = 0; c < 4; ++c)
            config->writeHex(1, object.c_str(), (std::string("Width_") + columnTitles[c]).c_str(),
                             std::uint32_t(columnWidth(c)));
    }
}

// The window's title belongs to the frame around the list; a list without a parent is its own
// window and carries the title itself.
QWidget* KivSfr::titleWidget() {
    QWidget* frame = parentWidget();
    return frame != nullptr ? frame : this;
}

// Runs once, from the first show event. The order matters: the widths come before the rows that
// are fitted to them, and the timer comes last, so no tick reaches the model before its settings
// are loaded.
void KivSfr::start() {
    if (started_)
        return;
    // Set before the work begins, so a further show event that arrives while the settings are
    // loading returns at once.
    started_ = true;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        const std::string object = model_.settingsObject();
        // Keeps the restored widths from being marked as dragged by the user; fitColumns may
        // therefore still narrow them. A stored width of 0 or of 5000 and more is ignored and the
        // default stays.
        filling_ = true;
        for (int c = 0; c < 4; ++c) {
            std::uint32_t width = 0;
            if (config->readHex(1, object.c_str(), (std::string("Width_") + columnTitles[c]).c_str(),
                                width) &&
                width > 0 && width < 5000)
                setColumnWidth(c, int(width));
        }
        filling_ = false;
    }
    tip_.create(viewport(),
                [this](const QPoint& global) { return tipTextAt(viewport()->mapFromGlobal(global)); });
    tip_.activate(true);
    // Loading the settings can lead to the add dialog; while this flag is set, addRegistersDialog
    // postpones itself instead of opening inside the show event.
    starting_ = true;
    model_.loadSettings();
    starting_ = false;
    // The period is in milliseconds, so the model is polled twice a second.
    timers_.start(timerRefresh, 500);
}

void KivSfr::tick() {
    // The tip is switched on at every refresh, whoever switched it off meanwhile.
    tip_.activate(true);
    model_.onTimer();
}

void KivSfr::showEvent(QShowEvent* event) {
    ui::CListViewEx::showEvent(event);
    start();
}

// --- The model's host ------------------------------------------------------------------------------------

void KivSfr::message(const std::string& text, const std::string& caption) {
    ui::messageBox(this, {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Information});
}

// Any answer other than Yes counts as no, and askOkCancel treats any answer other than OK in the
// same way.
bool KivSfr::askYesNo(const std::string& text, const std::string& caption) {
    return ui::messageBox(this, {text, caption, platform::MessageButtons::YesNo,
                                 platform::MessageIcon::Question}) == platform::AnswerYes;
}

bool KivSfr::askOkCancel(const std::string& text, const std::string& caption) {
    return ui::messageBox(this, {text, caption, platform::MessageButtons::OkCancel,
                                 platform::MessageIcon::Warning}) == platform::AnswerOk;
}

void KivSfr::beep() {
    QApplication::beep();
}

// Runs the bit editor for one row and returns its text and the mode it was left in, or nothing
// when it was not accepted. It writes nothing to the register; that is left to the caller.
std::optional<KivSfrModel::Host::EditorResult> KivSfr::editBits(const KivSfrElem& row, std::uint32_t value,
                                                                int mode) {
    CRegEditDlg dialog(this);
    dialog.regManager = model_.managerOf(row);
    dialog.regIndex = row.regIndex;
    dialog.initialValue = value;
    dialog.mode = mode;
    // Both editors share this position, so either one opens where the last of them closed. Both
    // coordinates at 0 stand for "none remembered yet", and the dialog then keeps its own
    // placement.
    if (editorX_ != 0 || editorY_ != 0)
        dialog.setPosition(editorX_, editorY_, 2);
    const int result = ui::execModal(dialog);
    // Read before the result is looked at, so a cancelled dialog leaves its position behind too.
    dialog.getPosition(editorX_, editorY_);
    if (result != QDialog::Accepted)
        return std::nullopt;
    return EditorResult{dialog.hexText, dialog.mode};
}

std::optional<KivSfrModel::Host::EntryResult> KivSfr::enterValue(const std::string& caption,
                                                                 const std::string& text) {
    KivEntryDlg dialog(330, this, "RegValue");
    dialog.title = caption;
    dialog.text = text;
    if (editorX_ != 0 || editorY_ != 0)
        dialog.setPosition(editorX_, editorY_, 2);
    const int result = ui::execModal(dialog);
    dialog.getPosition(editorX_, editorY_);
    if (result != QDialog::Accepted)
        return std::nullopt;
    return EntryResult{dialog.text, dialog.advanced};
}

void KivSfr::addRegistersDialog() {
    // The window starts as it first shows, before it stands at its place: a new window's offer to add
    // registers waits until it does, so the window does not jump away from under it afterwards.
    if (starting_) {
        // A zero timeout runs from the event loop, after start has returned and cleared starting_,
        // so the second call goes through to the dialog. With this as the context object the call
        // is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this] { addRegistersDialog(); });
        return;
    }
    CSfrAddRegisterDlg dialog(this);
    dialog.regManager = model_.regManager();
    // The dialog works on the model through these two callbacks: one tells by name whether a
    // register already has a row, the other shows the registers with the given indices. Both
    // capture this, which is fine for a dialog that ends within this method.
    dialog.isShown = [this](const std::string& name) { return model_.findRow(name) >= 0; };
    dialog.show = [this](const std::vector<int>& indices) { model_.showRegisters(indices); };
    if (ui::execModal(dialog) == QDialog::Accepted)
        model_.afterAddDialog();
}

// The steps depend on each other: the clipboard must be open before it can be emptied, and empty
// before the text is set. The first step that fails leaves its message and the later ones are not
// tried.
bool KivSfr::setClipboardText(const std::string& text, std::string& error) {
    ui::ClipboardSession board;
    if (!board)
        error = "Cannot open the Clipboard";
    else if (!board->empty())
        error = "Cannot empty the Clipboard";
    else if (!board->setText(text))
        error = "Unable to set Clipboard data";
    // Success is judged by the text alone and nothing here clears it, so the caller has to pass in
    // an empty string.
    return error.empty();
}

void KivSfr::rowsChanged() {
    fillRows();
}

void KivSfr::titleChanged() {
    titleWidget()->setWindowTitle(QString::fromStdString(model_.title()));
}

void KivSfr::menuChanged() {
    commands_.updateAll();
}

// --- Rows ------------------------------------------------------------------------------------------------

int KivSfr::rowOf(QTreeWidgetItem* item) const {
    // The model index keeps the row it found last, where a search of the top-level items starts at the first.
    return item != nullptr ? indexFromItem(item).row() : -1;
}

// Brings the list in line with the model's rows while touching as few items as it can. It first
// finds which existing rows differ, then clears the list, refills it outside the view or patches
// it in place, and at the end restores the selection and fits the columns.
void KivSfr::fillRows() {
    filling_ = true;
    const auto& rows = model_.rows();
    const auto textsOf = [](const KivSfrElem& row) {
        return std::array<QString, 4>{QString::fromStdString(row.name), QString::fromStdString(row.valueText),
                                      QString::fromStdString(row.addressText),
                                      QString::fromStdString(row.attrText)};
    };
    const auto fill = [](QTreeWidgetItem& item, const std::array<QString, 4>& texts) {
        for (int c = 0; c < 4; ++c)
            if (item.text(c) != texts[std::size_t(c)])
                item.setText(c, texts[std::size_t(c)]);
    };
    // A text set on a row of the list costs the list a search for the row; rows filled outside it cost
    // nothing. So many changed rows go out of the list, are filled and come back at once, the view where
    // it was; a few are changed in place.
    constexpr std::size_t fewRows = 64;
    // The rows that both sides have; only these are compared. With 10 items in the list and 12
    // rows in the model, items 0 to 9 are compared and rows 10 and 11 are appended further down.
    const int kept = std::min(topLevelItemCount(), int(rows.size()));
    std::vector<int> changed;
    // The search stops at the 65th changed row. The list of changes is then incomplete, which does
    // no harm: that many changes lead to the branch that refills every row.
    for (int i = 0; i < kept && changed.size() <= fewRows; ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        const std::array<QString, 4> texts = textsOf(rows[std::size_t(i)]);
        for (int c = 0; c < 4; ++c)
            if (item->text(c) != texts[std::size_t(c)]) {
                changed.push_back(i);
                break;
            }
    }
    if (rows.empty()) {
        clear();
    } else if (changed.size() > fewRows) {
        const int scrolled = verticalScrollBar()->value();
        // The taken items belong to this code until they are added again, so the surplus has to be
        // deleted here.
        QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
        while (items.size() > qsizetype(rows.size()))
            delete items.takeLast();
        while (items.size() < qsizetype(rows.size()))
            items << new QTreeWidgetItem;
        for (std::size_t i = 0; i < rows.size(); ++i)
            fill(*items[qsizetype(i)], textsOf(rows[i]));
        addTopLevelItems(items);
        verticalScrollBar()->setValue(scrolled);
    } else {
        // Rows are removed from the end, so the indices in changed, all below the kept count,
        // still point at the right items.
        while (topLevelItemCount() > int(rows.size()))
            delete takeTopLevelItem(topLevelItemCount() - 1);
        for (const int i : changed)
            fill(*topLevelItem(i), textsOf(rows[std::size_t(i)]));
        QList<QTreeWidgetItem*> added;
        // The new items are gathered first and added in one call, so the item count, where this
        // loop starts, does not move while it runs.
        for (std::size_t i = std::size_t(topLevelItemCount()); i < rows.size(); ++i) {
            auto* item = new QTreeWidgetItem;
            fill(*item, textsOf(rows[i]));
            added << item;
        }
        addTopLevelItems(added);
    }
    // The current item may have moved or gone while items were taken out, so it is set again from
    // the model. This happens while filling_ is still set, or the list would report the change
    // back to the model.
    const int selected = model_.selected();
    setCurrentItem(selected >= 0 ? topLevelItem(selected) : nullptr);
    fitColumns();
    filling_ = false;
    viewport()->update();
    // Told last, when the columns are fitted and filling_ is off again, so a receiver that asks
    // for contentSize gets the new measures.
    if (contentChanged_)
        contentChanged_();
}

// Widens columns that are too narrow for their text, then takes spare room back from left to right
// until the total fits the view. With needs of 50, 40, 60 and 30, widths of 70, 98, 98 and 56 and
// a view of 250, the total falls from 322 to 302 and then 244; the last two columns stay as they
// are.
void KivSfr::fitColumns() {
    // fillRows calls this with the flag already set and relies on it afterwards, so the old value
    // is put back instead of false.
    const bool wasFilling = filling_;
    filling_ = true;
    // A column grows to its widest text (an address with its space, the attribute list).
    std::array<int, 4> needed{};
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        needed[std::size_t(c)] = std::max(sizeHintForColumn(c), header()->sectionSizeHint(c));
        // This holds for a column the user has narrowed too; the user's choice protects a width
        // from being reduced, not from growing.
        if (needed[std::size_t(c)] > columnWidth(c))
            setColumnWidth(c, needed[std::size_t(c)]);
        total += columnWidth(c);
    }
    // The widths of a new window's columns are shares of a width it may not have; where they do not fit,
    // the room beyond a text goes to the texts of the other columns.
    for (int c = 0; c < 4 && total > viewport()->width(); ++c)
        if (!userSized_[std::size_t(c)] && columnWidth(c) > needed[std::size_t(c)]) {
            total -= columnWidth(c) - needed[std::size_t(c)];
            setColumnWidth(c, needed[std::size_t(c)]);
        }
    filling_ = wasFilling;
}

// The size at which the whole list shows without scrolling. With a frame of 1, a header of 24 and
// ten rows of 18, the height is 2 + 24 + 180 = 206.
QSize KivSfr::contentSize() const {
    int width = 2 * frameWidth();
    for (int c = 0; c < 4; ++c)
        width += columnWidth(c);
    // Every row is as high as the first (the list's rows are uniform); its height comes from the row's
    // own texts, so it is right also before the list has laid the rows out, as right after they came.
    const int rowHeight = topLevelItemCount() > 0 ? sizeHintForRow(0) : 0;
    // Where the list gives no usable row height, the font's height stands in, so rows still count
    // for something.
    const int height = 2 * frameWidth() + header()->sizeHint().height() +
                       topLevelItemCount() * (rowHeight > 0 ? rowHeight : fontMetrics().height());
    return {width, height};
}

void KivSfr::resizeEvent(QResizeEvent* event) {
    ui::CListViewEx::resizeEvent(event);
    // A list grown to its content's size while both scroll bars showed keeps them: each takes the room that
    // would make the other needless, and the bars are judged by the ranges of the smaller list. Where the
    // content now fits whole they are judged again without them.
    const QSize content = contentSize();
    if ((horizontalScrollBar()->isVisible() || verticalScrollBar()->isVisible()) &&
        content.width() <= width() && content.height() <= height()) {
        // With both bars forced off, updateGeometries works out the ranges for the full area.
        // Going back to "as needed" then brings back a bar only if that area really is too small.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        updateGeometries();
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

QString KivSfr::cellText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->text(column) : QString();
}

// Returns the text colour of a cell, 0 meaning the list's own. In the value column a changed value
// comes before one that is not current, and the selected row is left uncoloured; the other columns
// turn grey while the window is frozen.
std::uint32_t KivSfr::cellColour(int row, int column) const {
    // Covers the -1 that rowOf gives for no item, and a list row for which the model has no row.
    if (row < 0 || row >= int(model_.rows().size()))
        return 0;
    const std::uint32_t status = model_.rows()[std::size_t(row)].status;
    if (column == ColValue) {
        if (row != model_.selected()) {
            if (status & KivSfrElem::changed)
                return (status & KivSfrElem::onDemand) ? magenta : red;
            if (status & KivSfrElem::notCurrent)
                return grey;
        }
        return 0;
    }
    return model_.frozen() ? grey : 0;
}

void KivSfr::drawCellText(ui::Dc& dc, QTreeWidgetItem* item, int column, const QString& text,
                          const QRect& rect, int flags) {
    const std::uint32_t colour = cellColour(rowOf(item), column);
    if (colour == 0) {
        ui::CListViewEx::drawCellText(dc, item, column, text, rect, flags);
        return;
    }
    // The same drawing context may serve further cells, so the colour it had is put back once this
    // text is drawn.
    const std::uint32_t previous = dc.setTextColour(colour);
    ui::CListViewEx::drawCellText(dc, item, column, text, rect, flags);
    dc.setTextColour(previous);
}

// Takes a point in viewport coordinates, which is why start maps the global position first. Away
// from the rows, or over the address and attribute columns, the last text is returned, so the tip
// stays unchanged there.
QString KivSfr::tipTextAt(const QPoint& point) {
    QTreeWidgetItem* item = itemAt(point);
    if (item == nullptr)
        return tip_.lastText();
    const int column = columnAt(point.x());
    if (column != ColRegister && column != ColValue)
        return tip_.lastText();
    return QString::fromStdString(model_.tipText(rowOf(item), column));
}

// --- Commands --------------------------------------------------------------------------------------------

QMenu& KivSfr::contextMenu() {
    QMenu* popup = menu_.actions().first()->menu();
    // The enabled and checked states depend on the model, which may have changed since the menu
    // was last open, so they are brought up to date before it is shown.
    commands_.updateAll();
    HotKeyManager::instance().updateMenuShortcuts(popup);
    return *popup;
}

// Sets the state of one command from the model. Commands that work on rows need at least one row,
// and the "recently used" ones need a remembered file name; commands not listed keep their state.
void KivSfr::onUpdateCommand(ui::CommandUi& command) {
    const bool rows = model_.hasRows();
    switch (command.id()) {
    case cmdEdit:
    case cmdIncrement:
    case cmdDecrement:
    case cmdWrite:
    case cmdDelete:
    case cmdDeleteAll:
    case cmdRead:
    case cmdReadAll:
    case cmdEditDefinition:
        command.enable(rows);
        break;
    case cmdUpdateRecent:
    case cmdCompareRecent:
        command.enable(!model_.rseFile().empty());
        break;
    case cmdAutoLoad:
        // The check mark needs both the flag and a file: with no register-set file there is
        // nothing to load automatically, whatever the flag says.
        command.setCheck((model_.rseFlags() & KivSfrModel::rseAutoLoad) && !model_.rseFile().empty());
        break;
    case cmdFrozen:
        command.setCheck(model_.frozen());
        break;
    default:
        break;
    }
}

// Carries out one command and returns false for an id it does not know. The number given to
// loadRegisterSet picks what is done with the file: 0 loads the set, 1 updates the values, 2
// displays the differences. Loading and updating first ask checkFrozen; comparing does not.
bool KivSfr::onCommand(int id) {
    switch (id) {
    case cmdLoadSet:
        selectAndLoad(0, "Register set loading");
        return true;
    case cmdSaveSet:
        saveSet();
        return true;
    case cmdAutoLoad:
        model_.toggleAutoLoad();
        return true;
    case cmdUpdateRecent:
        if (model_.checkFrozen("Registers update"))
            model_.loadRegisterSet(model_.rseFile(), 1);
        return true;
    case cmdUpdateAny:
        selectAndLoad(1, "Registers update");
        return true;
    case cmdCompareRecent:
        model_.loadRegisterSet(model_.rseFile(), 2);
        return true;
    case cmdCompareAny:
        selectAndLoad(2, nullptr);
        return true;
    case cmdAdd:
        addRegistersDialog();
        return true;
    case cmdAddAll:
        model_.addAllRegisters();
        return true;
    case cmdDelete:
        model_.deleteRow();
        return true;
    case cmdDeleteAll:
        model_.deleteAll();
        return true;
    case cmdEditDefinition:
        // The command is enabled as soon as there are rows, even if none is selected, so the
        // selection is tested here. The editor is empty too unless createKivSfr was given an
        // emulator target.
        if (model_.selected() >= 0 && editDefinition_)
            editDefinition_(*this, model_.selected());
        return true;
    case cmdEdit:
        model_.editRow();
        return true;
    case cmdIncrement:
        model_.stepRow(+1);
        return true;
    case cmdDecrement:
        model_.stepRow(-1);
        return true;
    case cmdWrite:
        model_.writeRow();
        return true;
    case cmdRead:
        model_.readRow();
        return true;
    case cmdReadAll:
        model_.readAll();
        return true;
    case cmdFrozen:
        model_.toggleFrozen();
        return true;
    case cmdAutoRefresh:
        autoRefreshDialog();
        return true;
    default:
        return false;
    }
}

void KivSfr::autoRefreshDialog() {
    CAutoRefreshDlg dialog(this);
    dialog.enabled = model_.autoRefreshEnabled();
    dialog.mode = model_.autoRefreshMode();
    // The model keeps milliseconds and the dialog shows seconds: 2500 becomes 2.5. The
    // floating-point divisor keeps the fraction.
    dialog.seconds = model_.autoRefreshInterval() / 1000.0;
    if (ui::execModal(dialog) == QDialog::Accepted)
        model_.applyAutoRefresh(dialog.enabled, dialog.mode, dialog.seconds);
}

// Asks for a register-set file and passes it to the model with the given mode. The action names
// the operation for the frozen check; a null action skips that check, as the comparison does.
// Without a file selector, or when no file is chosen, nothing happens.
void KivSfr::selectAndLoad(int mode, const char* action) {
    if (action != nullptr && !model_.checkFrozen(action))
        return;
    if (!selectRegisterSet_)
        return;
    const std::optional<RegisterSetChoice> choice = selectRegisterSet_(this, true);
    if (choice)
        model_.loadRegisterSet(choice->file, mode);
}

void KivSfr::saveSet() {
    if (!selectRegisterSet_)
        return;
    // The same selector serves loading and saving: true asks for a set to load, false for one to
    // save, where the description is used as well.
    if (const std::optional<RegisterSetChoice> choice = selectRegisterSet_(this, false))
        model_.saveRegisterSet(choice->file, choice->description);
}

// --- Input -----------------------------------------------------------------------------------------------

void KivSfr::keyPressEvent(QKeyEvent* event) {
    // Plus and minus step the value only from the numeric keypad; on the main keys they go on to
    // the list like any other key.
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        execute(cmdEdit);
        return;
    case Qt::Key_Space:
        execute(cmdRead);
        return;
    case Qt::Key_Delete:
        execute(cmdDelete);
        return;
    case Qt::Key_Plus:
        if (keypad) {
            execute(cmdIncrement);
            return;
        }
        break;
    case Qt::Key_Minus:
        if (keypad) {
            execute(cmdDecrement);
            return;
        }
        break;
    default:
        break;
    }
    ui::CListViewEx::keyPressEvent(event);
}

void KivSfr::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Has to be worked out before the base class handles the press, because that makes the clicked
    // item the current one and every click on a row would then look like a second one.
    const bool again = event->button() == Qt::LeftButton && item != nullptr && item == currentItem();
    const int column = columnAt(event->position().toPoint().x());
    ui::CListViewEx::mousePressEvent(event);
    if (!again)
        return;
    // A first click just selects the row. A further left click on it opens the value editor in the
    // value column and the register definition in the others.
    execute(column == ColValue ? cmdEdit : cmdEditDefinition);
}

void KivSfr::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu().exec(event->globalPos());
}

// Picks the two registered messages out of the event stream and answers them with 0. A refresh
// message does the same work as a timer tick, and an update message hands its two parameters to
// the model.
bool KivSfr::event(QEvent* event) {
    const int type = int(event->type());
    // An id of 0 means the message has not been registered. Without this test it would match
    // events of type 0, which Qt calls QEvent::None, and the cast below would be wrong for them.
    if (KivRefreshMsg != 0 && type == int(KivRefreshMsg)) {
        tick();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    if (KivUpdateMsg != 0 && type == int(KivUpdateMsg)) {
        auto* message = static_cast<ui::MessageEvent*>(event);
        model_.onUpdateMsg(message->wParam(), message->lParam());
        message->setResult(0);
        return true;
    }
    return ui::CListViewEx::event(event);
}

// A direct way in for callers that do not post an event; it passes on update messages and ignores
// the rest, refresh messages included.
void KivSfr::sendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == KivUpdateMsg)
        model_.onUpdateMsg(wParam, lParam);
}

namespace {

// What "Edit register definition" needs of the window's target: its settings, its user register file and
// the broadcast to the windows.
class TargetDefinitionHost final : public KivSfrDefinitionHost {
public:
    // Both pointers are borrowed and must outlive the host, which createKivSfr builds for a single
    // edit. The target may be null: settings and names then read as empty, and writes do nothing.
    TargetDefinitionHost(QWidget* window, KivTargetOrvEmu* target) : window_(window), target_(target) {}

    void message(const std::string& text, const std::string& caption) override {
        ui::messageBox(window_,
                       {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Information});
    }
    std::optional<UserFileChoice> selectUserFile(const std::string& preset) override {
        CUserRegSelect dialog(window_);
        dialog.comboBox().setStorage(kivConfigGate.server(), 0, "USR");
        dialog.comboBox().setFileType("User Register Files", "usr");
        dialog.fileName = preset;
        // Accepting the dialog without a file name is treated like cancelling it, so a returned
        // choice has a name.
        if (ui::execModal(dialog) != QDialog::Accepted || dialog.fileName.empty())
            return std::nullopt;
        return UserFileChoice{dialog.fileName, dialog.doNotAsk};
    }
    bool hasTarget() override { return target_ != nullptr; }
    std::string targetName() override { return target_ != nullptr ? target_->name() : std::string(); }
    std::string getSetting(const std::string& name) override {
        std::string value;
        // Without a target the value stays empty, so the caller cannot tell that case from a
        // setting that is empty.
        if (target_ != nullptr)
            target_->getProperty(name, value);
        return value;
    }
    void setSetting(const std::string& name, const std::string& value) override {
        if (target_ != nullptr)
            target_->setProperty(name, value);
    }
    void saveUserRegisters(const std::string& file) override {
        if (target_ != nullptr)
            target_->saveUserRegisters(file.c_str());
    }
    // Lists the descriptions of the target's address spaces. Spaces that are absent or have no
    // description are left out, so a position in the result is not a space number.
    std::vector<std::string> memoryNames() override {
        std::vector<std::string> names;
        auto* universe = target_ != nullptr
                             ? dynamic_cast<CpuAddressUniverse*>(target_->parts().addressUniverse)
                             : nullptr;
        // The null test sits in the loop condition, so a missing target or another kind of address
        // universe gives an empty list.
        for (std::int32_t i = 0; universe != nullptr && i < CPU_SPACE_COUNT; ++i)
            if (const CpuAddressSpace* space = universe->getSpace(i); space != nullptr)
                if (!space->getDescription().empty())
                    names.push_back(space->getDescription());
        return names;
    }
    void broadcast(std::uintptr_t code, const KivUpdateRegister& changed) override {
        // The request carries a plain address to a non-const object, hence the local copy. The
        // address is valid until this method returns, so a receiver has to copy what it wants to
        // keep.
        KivUpdateRegister pair = changed;
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->sendGuiRequest23(KivUpdateMsg, code, reinterpret_cast<std::intptr_t>(&pair), "*");
    }

private:
    QWidget* window_;
    KivTargetOrvEmu* target_;
};

} // namespace

// Creates the window without a parent and returns it to the caller, who has to place or delete it.
// With a null target it still works as a list, but with no gates, definition editor, manager or
// auto-refresh client connected.
KivSfr* createKivSfr(KivTarget* target, const std::string& title) {
    auto* view = new KivSfr;
    KivSfrModel& model = view->model();
    model.setDocumentTitle(title);
    if (target != nullptr) {
        KivTargetParts& parts = target->parts();
        // The casts connect just the parts that offer the needed interface; a part that is null or
        // of another kind leaves its gate unconnected.
        if (auto* registers = dynamic_cast<KivSymAccWithWrite*>(parts.symAccRegisters))
            model.symAccGate.connect(registers);
        if (auto* eval = dynamic_cast<KivEval*>(parts.eval))
            model.evalGate.connect(eval);
        if (auto* emulated = dynamic_cast<KivTargetOrvEmu*>(target)) {
            // The manager and the auto-refresh client go with each activation of the target; the gate
            // lives as long as the window asks for them.
            auto gate = std::make_shared<KivGate<KivTargetOrvEmu>>("KivSfr-kivTarget");
            gate->connect(emulated);
            view->setDefinitionEditor([gate](KivSfr& window, int row) {
                // The key lives until the lambda ends and so covers the whole edit, during which
                // the host uses the bare target pointer taken from it.
                KivKey<KivTargetOrvEmu> key{*gate};
                KantelleClient editor;
                TargetDefinitionHost host(&window, key ? &*key : nullptr);
                editRegisterDefinition(window.model(), row, editor, host);
            });
            // The lambdas share ownership of the gate, so it outlives this function. The manager
            // is looked up at each call, and null is returned when the gate gives no key.
            model.setRegManagerSource([gate]() -> IRegManager* {
                KivKey<KivTargetOrvEmu> key{*gate};
                return key ? key->regManager() : nullptr;
            });
            model.setAutoRefreshSource(
                [gate]() -> AutoRefreshClient* {
                    // Each link may be missing: no key gives no activation, and no activation
                    // gives no client, so the model gets null instead of a pointer into a target
                    // that is not active.
                    KivKey<KivTargetOrvEmu> key{*gate};
                    const KivTargetActivation* graph = key ? key->activation() : nullptr;
                    return graph != nullptr ? graph->autoRefresh.get() : nullptr;
                },
                view);
        }
    }
    return view;
}
