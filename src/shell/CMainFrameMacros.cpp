// The main frame's macro bar and "Macros" menu: the entries of the macro library as buttons and menu
// items, running an entry in the current target, the pop-up menu of a macro file's labels, the hand-over
// to the macro editor and the bar's tool tips.

#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <fstream>

#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "platform/UserFiles.h"
#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivShellMacros.h"
#include "shell/KivShellOpen.h"
#include "shell/KivWindowKinds.h"
#include "ui/Responder.h"
#include "ui/parts/KivTip.h"

namespace {

// The carriage return counts as a blank because std::getline leaves it at the end of each line of
// a CRLF file; otherwise it would stick to labels and comments.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns text.size() when only blanks are left, so callers compare the result with the size
// before they index.
std::size_t skipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// A label line of a macro file that offers a menu entry.
struct MenuLine {
    std::string group;
    std::string item;
    std::string comment;
    char separator = 0; // '\\' or '/' when the label named a group
};

// Takes a line whose first non-blank character is a colon and which holds a [menu] or [menu:...]
// tag. ":Setup\clock [menu] ; start clock" gives group "Setup", separator '\', item "clock" and
// comment "start clock"; ":init [menu:Setup]" gives group "Setup", item "init" and no separator.
// On false, out keeps its earlier contents.
bool parseMenuLine(const std::string& line, MenuLine& out) {
    std::size_t at = skipBlanks(line, 0);
    if (at >= line.size() || line[at] != ':')
        return false;
    at = skipBlanks(line, at + 1);
    const std::string rest = line.substr(at);
    if (rest.find("[menu]") == std::string::npos && rest.find("[menu:") == std::string::npos)
        return false;
    // The label runs to the first blank, so a tag has to be set off from it by one.
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string label = line.substr(at, end - at);
    out = {};
    // Only the first slash of either kind splits, so "A/B\C" gives group "A" and item "B\C". A
    // group named this way takes precedence over one in a [menu:...] tag.
    if (const std::size_t split = label.find_first_of("\\/"); split != std::string::npos) {
        out.group = label.substr(0, split);
        out.separator = label[split];
        out.item = label.substr(split + 1);
    } else {
        out.item = label;
        if (const std::size_t tag = rest.find("[menu:"); tag != std::string::npos) {
            // The 6 is the length of "[menu:". In "init [menu:Setup]" the tag is at 5 and the
            // bracket at 16, so 16 - 5 - 6 = 5 characters, "Setup", are taken. Without a closing
            // bracket the group is the rest of the line.
            const std::size_t close = rest.find(']', tag + 6);
            out.group =
                rest.substr(tag + 6, close == std::string::npos ? std::string::npos : close - tag - 6);
        }
    }
    at = skipBlanks(line, end);
    // Steps over each bracketed tag after the label, as a comment is recognised only where its
    // semicolon follows them. An unclosed bracket moves to the end of the line, which leaves the
    // comment empty.
    while (at < line.size() && line[at] == '[') {
        const std::size_t close = line.find(']', at);
        at = close == std::string::npos ? line.size() : skipBlanks(line, close + 1);
    }
    if (at < line.size() && line[at] == ';') {
        at = skipBlanks(line, at + 1);
        std::string comment = line.substr(at);
        while (!comment.empty() && isBlank(comment.back()))
            comment.pop_back();
        out.comment = comment;
    }
    return true;
}

// The configuration object of one entry: index 0 is "Macro0". Reading and writing both use it, so
// the two stay in step.
std::string macroObject(int index) {
    return "Macro" + std::to_string(index);
}

} // namespace

// Returned by reference so that the way a menu is shown can be replaced. The default blocks in
// exec at the mouse pointer and gives null when the menu is dismissed; a replacement has to keep
// that meaning, since chooseMacroEntry takes null as a cancel.
std::function<QAction*(QMenu&)>& CMainFrame::menuTracker() {
    static std::function<QAction*(QMenu&)> tracker = [](QMenu& menu) { return menu.exec(QCursor::pos()); };
    return tracker;
}

// Stops at the first line that offers a menu entry. The result of opening is not needed: reading
// from a stream that did not open fails at once, and the answer is false.
bool CMainFrame::macroHasMenu(const std::string& file) {
    std::ifstream in;
    platform::openFileForReading(in, file);
    std::string line;
    MenuLine parsed;
    while (std::getline(in, line))
        if (parseMenuLine(line, parsed))
            return true;
    return false;
}

// Builds the command that runs a macro: bit 0x4 of the options selects "dodir" instead of "do".
// With 0x4 set, the argument "/m/my setup.mac@init" becomes: dodir "/m/my setup.mac@init". On
// false, line is left untouched and the caller has to report the refusal.
bool CMainFrame::macroCommandLine(std::uint32_t options, const std::string& argument, std::string& line) {
    bool quote = false;
    for (const char c : argument) {
        // A double quote would end the quoted argument early, and a line end would start another command.
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            // A tab is the one control character let through; the test below then has the argument
            // quoted.
            if (c != '\t')
                return false;
        }
        if (c == ' ' || c == '\t' || c == '\'')
            quote = true;
    }
    line = (options & 0x4) != 0 ? "dodir " : "do ";
    line += quote ? "\"" + argument + "\"" : argument;
    return true;
}

// Looks the menu up afresh on each call. Null means that there is no Tools menu or no "Macros"
// submenu in it, and callers have to cope with that.
QMenu* CMainFrame::macrosMenu() const {
    QMenu* tools = findSubmenu("&Tools");
    if (tools == nullptr)
        return nullptr;
    for (QAction* action : tools->actions())
        if (action->menu() != nullptr && action->text() == "Macros")
            return action->menu();
    return nullptr;
}

// Adds the stored entries behind whatever the library already holds; it does not clear the library
// first. The loop trusts Count for the number of "Macro<i>" objects.
void CMainFrame::readMacroEntries() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    std::int32_t count = 0;
    if (!config->readCount(0, "Macros", "Count", count))
        return;
    KivShellMacroLib& library = kivMacroLib();
    for (int i = 0; i < count; ++i) {
        const std::string object = macroObject(i);
        std::string title;
        std::string file;
        std::uint32_t options = 0;
        config->readString(0, object.c_str(), "Title", title);
        config->readString(0, object.c_str(), "File", file);
        config->readHex(0, object.c_str(), "Options", options);
        library.add(file, title, options);
        std::string targets;
        // The target list is read only for entries with bit 0x80. It goes to the last entry of the
        // library, which relies on add having just put this one at the end.
        if ((options & 0x80) != 0 && config->readString(0, object.c_str(), "Targets", targets) &&
            !targets.empty())
            library.setTargets(library.getCount() - 1, targets);
    }
}

// Writes the whole library, renumbered from 0. Objects of a longer earlier list are not removed
// here, but the new Count keeps readMacroEntries from reaching them.
void CMainFrame::writeMacroEntries() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const KivShellMacroLib& library = kivMacroLib();
    const int count = library.getCount();
    config->writeInt(0, "Macros", "Count", count);
    for (int i = 0; i < count; ++i) {
        const std::string object = macroObject(i);
        config->writeString(0, object.c_str(), "Title", library.getTitle(i));
        config->writeString(0, object.c_str(), "File", library.getFile(i));
        config->writeHex(0, object.c_str(), "Options", library.getOptions(i));
        config->writeString(0, object.c_str(), "Targets", library.getTargets(i));
    }
}

// Rebuilds the bar and the menu from the library. The faces are drawn as text into one pixmap,
// from which each button gets its icon, so the text has to be measured first and the pixmap
// finished before icons are cut from it.
void CMainFrame::buildMacroBar() {
    QMenu* menu = macrosMenu();
    QByteArray dockState;
    if (QToolBar* old = toolBars_.empty() ? nullptr : toolBars_[0]) {
        // The layout has to be saved while the old bar is still in place, so that the new one can
        // return to the same position at the end.
        dockState = saveState();
        removeToolBar(old);
        // The old bar goes only once the event loop runs again (its own button may have asked for the
        // new one); until then it must not take the new bar's place when the state is restored.
        old->setObjectName(QString());
        old->deleteLater();
        toolBars_[0] = nullptr;
    }
    if (menu != nullptr) {
        const QList<QAction*> items = menu->actions();
        // Removes from the back and stops before index 0, so the menu's first item stays and the
        // entries are added after it again.
        for (qsizetype i = items.size() - 1; i >= 1; --i)
            menu->removeAction(items[i]);
    }

    auto* bar = new QToolBar(QString::fromUtf8(barTable[0].title), this);
    bar->setObjectName(QString::number(barTable[0].id));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (toolBars_.empty())
        toolBars_.push_back(nullptr);
    toolBars_[0] = bar;

    const KivShellMacroLib& library = kivMacroLib();
    const int n = library.getCount();
    std::vector<QString> faces;
    for (int i = 0; i < n; ++i) {
        QString face = QString::fromStdString(library.getTitle(i));
        // Each rebuild opens every macro file here; the dots tell the user that the button opens a
        // menu of labels.
        if (macroHasMenu(library.getFile(i)))
            face += " ...";
        faces.push_back(face);
    }
    const QFont barFont = statusBar()->font();
    const QFontMetrics plain{QFont()};
    const QFontMetrics metrics(barFont);
    // All cells share one size, that of the widest and tallest face. The minimum of 16 also keeps
    // the pixmap from being empty when the library holds no entries.
    int w = std::max(16, plain.horizontalAdvance("Macros"));
    int h = std::max(16, plain.height());
    for (const QString& face : faces) {
        w = std::max(w, metrics.horizontalAdvance(face));
        h = std::max(h, metrics.height());
    }

    // One row of n + 1 cells: cell 0 is the "Macros" button and cell i + 1 is entry i. With two
    // entries and w = 60 the row is 180 wide and entry 1 starts at x = 120.
    macroBitmap_ = QPixmap(w * (n + 1), h);
    macroBitmap_.fill(palette().color(QPalette::Button));
    {
        // The inner block ends the painter before the pixmap is copied from.
        QPainter painter(&macroBitmap_);
        painter.setFont(QFont());
        painter.setPen(Qt::black);
        // drawText takes the baseline, not the top edge, hence the added ascent. A text 40 wide in
        // a cell of 60 starts at x = 10.
        painter.drawText(
            QPoint((w - plain.horizontalAdvance("Macros")) / 2, (h - plain.height()) / 2 + plain.ascent()),
            "Macros");
        painter.setFont(barFont);
        for (int i = 0; i < n; ++i) {
            const QString& face = faces[static_cast<std::size_t>(i)];
            // Entries with bit 0x80, those that can carry a target list, are black; the others are
            // blue.
            painter.setPen((library.getOptions(i) & 0x80) != 0 ? QColor(Qt::black) : QColor(0, 0, 255));
            painter.drawText(QPoint((i + 1) * w + (w - metrics.horizontalAdvance(face)) / 2,
                                    (h - metrics.height()) / 2 + metrics.ascent()),
                             face);
        }
    }

    auto cell = [&](int image) { return QIcon(macroBitmap_.copy(image * w, 0, w, h)); };
    // The status bar shows on hover what the tool tip shows.
    QAction* customize = commands_->add(8000, "Macros");
    ui::setCommandPrompt(*customize, QStringLiteral("Customize macros\nCustomize macros"));
    customize->setIcon(cell(0));
    bar->addAction(customize);
    bar->addSeparator()->setProperty("separatorWidth", h / 2);
    for (int i = 0; i < n; ++i) {
        // Command 8001 + i stands for library index i; runMacro and onMacroToolTip subtract 8001
        // again. The numbers therefore hold only until the library's order changes, after which
        // the bar has to be rebuilt.
        QAction* action = commands_->add(8001 + i, faces[static_cast<std::size_t>(i)]);
        action->setText(faces[static_cast<std::size_t>(i)]);
        const QString path = QString::fromStdString(library.getFile(i));
        ui::setCommandPrompt(*action, path + '\n' + path);
        action->setIcon(cell(i + 1));
        // The icon is a picture of the entry's text, so a menu showing it would repeat the title.
        action->setIconVisibleInMenu(false);
        bar->addAction(action);
        if (menu != nullptr)
            menu->addAction(action);
    }
    bar->setIconSize(QSize(w, h));
    addToolBar(Qt::TopToolBarArea, bar);
    // Done after the actions are added, because the bar creates a button only for an action it
    // holds.
    for (QAction* action : bar->actions())
        if (QWidget* button = bar->widgetForAction(action); button != nullptr && !action->isSeparator())
            tip_->addTool(button);
    // restoreState finds bars by object name, so the new bar needs its name and its place in the
    // window before this call.
    if (!dockState.isEmpty())
        restoreState(dockState);
}

// Finds the button under a point in screen coordinates and returns its macro's path, or an empty
// text when there is none. A found text is also kept in tipText_, which stays as it was when
// nothing is hit.
QString CMainFrame::onMacroToolTip(const QPoint& global) {
    QString text;
    QToolBar* bar = toolBars_.empty() ? nullptr : toolBars_[0];
    if (bar != nullptr && rect().contains(mapFromGlobal(global))) {
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                continue;
            QWidget* button = bar->widgetForAction(action);
            if (button == nullptr ||
                !QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(global))
                continue;
            const int id = ui::commandId(action);
            if (id == 8000)
                text = "Customize macros";
            else if (id > 8000)
                text = QString::fromStdString(kivMacroLib().getFile(id - 8001));
            break;
        }
    }
    if (!text.isEmpty())
        tipText_ = text;
    return text;
}

// Runs the command of a bar button or menu item. Customizing comes first because, unlike running a
// macro, it needs no active target.
void CMainFrame::runMacro(int command) {
    if (command == 8000) {
        customizeMacros();
        return;
    }
    // A copy, because the label menu below runs its own event loop, in which the current target
    // may change; the macro still goes to the target that was active at the click.
    const std::string target = currentTarget_;
    if (target.empty()) {
        ui::messageBox(this, {"No targets are active", "Krestovan", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error});
        return;
    }
    const int index = command - 8001;
    const KivShellMacroLib& library = kivMacroLib();
    const std::string file = library.getFile(index);
    if (file.empty())
        return;
    const std::uint32_t options = library.getOptions(index);
    const std::string argument = chooseMacroEntry(file, this);
    // Empty means that the user dismissed the label menu, so nothing is run or reported.
    if (argument.empty())
        return;
    std::string line;
    if (!macroCommandLine(options, argument, line)) {
        ui::messageBox(this, {"The macro cannot be run: its path " + argument +
                                  " holds a character that cannot be passed to the command.",
                              "Krestovan", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return;
    }
    // With bit 0x1 the line is queued for the target without opening a window; otherwise the
    // target's command window is opened first and the line is typed as input.
    if ((options & 0x1) != 0) {
        kivShellTargets().queueCommand(target, line);
        return;
    }
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate}) {
        manager->openNamed(target + ":Command.1");
        kivShellTargets().typeInput(target, line);
    }
}

// Returns what to run: the file alone, file@label for a chosen label, or an empty string when the
// menu is dismissed. A file that cannot be opened or offers no menu entries is returned as it is,
// with no menu shown.
std::string CMainFrame::chooseMacroEntry(const std::string& file, QWidget* owner) {
    (void)owner;
    std::ifstream in;
    if (!platform::openFileForReading(in, file))
        return file;
    QMenu top;
    QMenu* group = nullptr;
    std::string previousGroup;
    std::vector<std::string> labels;
    std::string line;
    MenuLine parsed;
    while (std::getline(in, line)) {
        if (!parseMenuLine(line, parsed))
            continue;
        // True only at the first menu line, so the entry for the whole file and its separator are
        // added once, and a file without labels leaves the menu empty.
        if (labels.empty() && top.actions().isEmpty()) {
            top.addAction("Execute this macro")->setData(8000);
            top.addSeparator();
        }
        QMenu* into = &top;
        if (!parsed.group.empty()) {
            // Only neighbouring lines share a submenu. With groups A, A, B, A the last line opens
            // a second submenu A, and an ungrouped line in between has the same effect because it
            // empties previousGroup.
            if (group == nullptr || parsed.group != previousGroup) {
                QString text = QString::fromStdString(parsed.group);
                if (parsed.item.empty() && !parsed.comment.empty())
                    text += QString::fromStdString("\t - " + parsed.comment);
                group = top.addMenu(text);
            }
            into = group;
        }
        // Has to come before the skip below, so that a heading line also counts as the previous
        // group.
        previousGroup = parsed.group;
        if (parsed.item.empty())
            continue;
        // Keeps the label as the file spells it, with its own slash. A group from a [menu:...] tag
        // is not part of the label, so ":init [menu:Setup]" is stored as "init".
        labels.push_back(parsed.separator != 0 ? parsed.group + parsed.separator + parsed.item : parsed.item);
        QString text = QString::fromStdString(parsed.item);
        if (!parsed.comment.empty())
            text += QString::fromStdString("\t - " + parsed.comment);
        // The label is already stored, so the first one gets 8001 and is found again at index 8001
        // - 8001 = 0.
        into->addAction(text)->setData(8000 + static_cast<int>(labels.size()));
    }
    if (top.actions().isEmpty())
        return file;
    QAction* chosen = menuTracker()(top);
    if (chosen == nullptr)
        return {};
    const int command = chosen->data().toInt();
    if (command <= 8000)
        return file;
    return file + "@" + labels[static_cast<std::size_t>(command - 8001)];
}

// Hands the library to the registered editor. If there is no editor or it returns false, the bars
// are not rebuilt and nothing is saved.
void CMainFrame::customizeMacros() {
    static std::string defaultPath;
    // The path is put together on the first call and kept from then on; the processor type is a
    // subfolder of it only if a target was current and found at that time.
    if (defaultPath.empty()) {
        defaultPath = shellProgramFolder();
        if (!currentTarget_.empty())
            if (auto target = kivShellTargets().find(currentTarget_))
                defaultPath += "/" + target->processorType;
        defaultPath += "/*.mac";
    }
    const KivMacroEditor& editor = kivMacroEditor();
    if (!editor || !editor(defaultPath, kivMacroLib(), &CMainFrame::getTargetName))
        return;
    buildBars();
    writeMacroEntries();
}

// A negative index asks for the current target, others count through the list until null marks its
// end. The pointer refers to one static string that the next call overwrites, so a caller has to
// copy a name it wants to keep.
const char* CMainFrame::getTargetName(int index) {
    static std::string name;
    if (index < 0) {
        CMainFrame* frame = instance();
        if (frame == nullptr || frame->currentTarget_.empty())
            return nullptr;
        name = frame->currentTarget_;
        return name.c_str();
    }
    const std::vector<KivShellTarget> all = kivShellTargets().targets();
    if (index >= static_cast<int>(all.size()))
        return nullptr;
    name = all[static_cast<std::size_t>(index)].name;
    return name.c_str();
}

// Adds a macro file to the library for one target, by default the current one. No value means
// success, also when the path is already listed, in which case that entry stays unchanged; an
// empty string means there is no frame, and other text is the error.
std::optional<std::string> CMainFrame::addMacroFile(const std::string& file, const std::string& target,
                                                    bool atTop, int options) {
    // -1 stands for the default 0x84: bit 0x80 for an entry with a target list and 0x4 for running
    // it with "dodir".
    const std::uint32_t word = options == -1 ? 0x84u : static_cast<std::uint32_t>(options);
    CMainFrame* frame = instance();
    if (frame == nullptr)
        return std::string();
    const std::string owner = target.empty() ? frame->currentTarget_ : target;
    const std::optional<std::string> path = kivShellTargets().findFile(owner, file, ".mac");
    if (!path)
        return std::string("Cannot find macro");
    KivShellMacroLib& library = kivMacroLib();
    for (int i = 0; i < library.getCount(); ++i)
        if (equalNoCase(library.getFile(i), *path))
            return std::nullopt;
    int index = 0;
    if (atTop) {
        library.insert(0, *path, "", word);
    } else {
        // Appending at the end gives the entry its base name as well.
        library.insert(library.getCount(), *path, "", word);
        index = library.getCount() - 1;
    }
    // index is 0 after an insert at the top and the last position otherwise. The targets have to
    // be set before the library is written, or the stored entry would lack them.
    library.setTargets(index, owner);
    writeMacroEntries();
    if (frame->isCreated())
        frame->postTargetStateUpdate(0, 0);
    return std::nullopt;
}
