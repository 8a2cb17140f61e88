/*
 * Edits an ordered folder list that is held as one text, with ';' between the folders. The dialog
 * splits pathList into tree rows in prepare(), lets the buttons change the rows, and joins them
 * again in listText(). On OK that text goes through checkSourcePath(), and pathList takes it only
 * when the check returns -1. The check needs no dialog of this class: it looks for missing
 * folders, counts the trees to be searched with their subfolders, and puts what it found into a
 * single question.
 */
#include "ui/parts/CPathEditDlg.h"

#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "ui/DialogControls.h"
#include "ui/OrvWaitDialog.h"
#include "ui/Responder.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// The image of an item: 1 with subfolders, 0 without.
constexpr int imageRole = Qt::UserRole + 1;

// Keeps empty pieces, so that a piece's position stays its index in the list: "a;;b" gives "a", ""
// and "b". A ';' at the end gives a last empty piece, and an empty list gives one empty piece.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        pieces.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // A text of blanks only has to leave here, because substr() throws when it starts at npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A file of that name does not count. The error code keeps is_directory() from throwing on a path
// it cannot query, which then counts as no folder.
bool folderExists(const std::string& folder) {
    const std::optional<std::string> found = platform::findExisting(folder);
    std::error_code error;
    return found && std::filesystem::is_directory(*found, error);
}

// The steady clock is not moved when the system time is set. Each reading is cut to whole seconds,
// so a difference can be nearly a second too high: from 10.9 to 12.0 it comes out as 2.
std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the folders and files of a tree; false when the user cancelled.
bool scanFolder(const std::string& folder, std::int64_t began, long& folders, long& files,
                ui::OrvWaitDialog& wait, const SourcePathCheck& how) {
    std::error_code error;
    const std::string root = platform::findExisting(folder).value_or(folder);
    // Subfolders that may not be read are passed over without an error. Another error ends the
    // loop, and the function then returns true with what it has counted so far. Links to folders
    // are counted as folders but not entered.
    std::filesystem::recursive_directory_iterator walk(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code kind;
        // Whatever is not known to be a folder counts as a file. Both counters belong to the
        // caller and run on from one scanned folder to the next.
        if (walk->is_directory(kind))
            ++folders;
        else
            ++files;
        char text[128];
        std::snprintf(text, sizeof text, "%ld seconds, %5ld folders, %5ld total files ...",
                      static_cast<long>(secondsNow() - began), folders, files);
        wait.progress(QString::fromUtf8(text));
        if (how.onProgress)
            how.onProgress(wait);
        // Asked after onProgress, so that a cancel made there stops the walk at this same entry.
        if (wait.isCancelled())
            return false;
    }
    return true;
}

} // namespace

// Runs in two passes, first whether each folder exists, then the count of the trees marked '!'.
// The result is -1 both when there is nothing to report and when the user answers No, so No
// accepts the list as it is.
int checkSourcePath(const std::string& pathList, QWidget* parent, const SourcePathCheck& how) {
    const std::int64_t began = secondsNow();
    long folders = 0;
    long files = 0;
    // Gone before the question below is asked, so that the question is not asked behind it.
    std::optional<ui::OrvWaitDialog> wait(std::in_place, parent);
    wait->start(how.waitDelaySeconds, "Scaning Folders");
    std::string message = "Problem #1 - the following folder[s]:\n\n";
    int problem = -1;
    int problems = 0;

    struct Entry {
        // The position among all pieces, empty ones included: in "a;;b" the folder "b" has index
        // 2. Callers get this number back.
        int index;
        std::string folder;
        bool subfolders;
    };
    std::vector<Entry> entries;
    const std::vector<std::string> pieces = splitList(pathList);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // " ! /src/ " becomes "/src" with subfolders: trimmed, the mark taken off, trimmed again,
        // and one closing slash dropped. A piece with nothing left is not checked at all.
        std::string folder = trimmed(pieces[i]);
        const bool subfolders = !folder.empty() && folder[0] == '!';
        if (subfolders)
            folder = trimmed(folder.substr(1));
        if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        if (!folder.empty())
            entries.push_back({static_cast<int>(i), folder, subfolders});
    }

    int missing = 0;
    // Runs parallel to entries, one flag for each, so that the scan below can skip the missing
    // folders.
    std::vector<bool> exists;
    for (const Entry& entry : entries) {
        if (how.onEntry)
            how.onEntry(entry.index);
        exists.push_back(folderExists(entry.folder));
        if (exists.back())
            continue;
        // The first four missing folders are named, the fifth adds "..." and later ones are only
        // counted: seven missing folders give four names and the dots.
        if (missing < 4)
            message += "    " + entry.folder + "\n";
        else if (missing == 4)
            message += "    ...\n";
        // The first missing folder is the one to go back to, unless a cancelled scan replaces it
        // below.
        if (missing == 0)
            problem = entry.index;
        ++missing;
    }
    if (missing > 0) {
        message += missing == 1 ? "\ndoes not exist.\n\n" : "\ndo not exist.\n\n";
        ++problems;
    }

    bool cancelled = false;
    for (std::size_t i = 0; i < entries.size() && !cancelled; ++i) {
        // A folder without the mark is searched by itself, so it has no tree to count.
        if (!exists[i] || !entries[i].subfolders)
            continue;
        if (how.onEntry)
            how.onEntry(entries[i].index);
        // With no folder missing, the first one scanned stands for a list that takes too long. It
        // is set before the time is known and goes unused when no problem is counted.
        if (problem < 0)
            problem = entries[i].index;
        if (!scanFolder(entries[i].folder, began, folders, files, *wait, how)) {
            cancelled = true;
            // The folder being scanned when the user cancels takes precedence, even over a missing
            // one.
            problem = entries[i].index;
            ++problems;
        }
    }
    // One total for the whole list, with the time of the existence tests included, not a time for
    // each folder.
    const std::int64_t elapsed = secondsNow() - began;
    wait.reset();

    // The limit of two seconds is fixed here; waitDelaySeconds only sets when the wait dialog
    // appears. A cancelled scan was already counted as a problem in the loop, hence the test
    // inside.
    if (cancelled || elapsed >= 2) {
        if (!cancelled)
            ++problems;
        // With missing folders this becomes a second paragraph. Without them the prepared heading
        // names no folder, so the text is started anew.
        if (missing > 0)
            message += "Problem #2 ";
        else
            message = "Problem #1 ";
        char counts[128];
        std::snprintf(counts, sizeof counts, "%ld files were found during %d seconds scan.\n\n", files,
                      static_cast<int>(elapsed));
        message += " - this search path contains too many files.\n\n";
        message += counts;
        message += "Such long scan time may impact source files search speed.\n";
    }
    if (problems == 0)
        return -1;
    message += "\nDo you want to correct this source path definition?";
    // Reached when the existence tests alone took the two seconds and no folder was missing or
    // scanned; the first entry then stands in.
    if (problem < 0)
        problem = 0;
    platform::MessageRequest request;
    request.text = message;
    request.caption = "Problem with source path definition";
    request.buttons = platform::MessageButtons::YesNo;
    request.icon = platform::MessageIcon::Warning;
    return ui::messageBox(parent, request) == platform::AnswerYes ? problem : -1;
}

// An empty result covers both a cancelled browser and one left without a selection, so callers
// need a single test.
std::string browseForFolder(QWidget* owner, const char* title, const std::string& startFolder) {
    QFileDialog browser(owner, QString::fromUtf8(title != nullptr ? title : "Browse for folder"),
                        QString::fromStdString(startFolder));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly);
    browser.setOption(QFileDialog::DontUseNativeDialog);
    // A folder to search is chosen, never made: the browser offers no "Create New Folder".
    browser.setOption(QFileDialog::ReadOnly);
    if (ui::execModal(browser) != QDialog::Accepted || browser.selectedFiles().isEmpty())
        return {};
    return browser.selectedFiles().front().toStdString();
}

// The tree stays empty until prepare() is called.
CPathEditDlg::CPathEditDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Source File Path"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Order of folders to be searched for source files:"), this));
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    layout->addWidget(tree_);
    add_ = new QPushButton(QStringLiteral("Add Folder..."), this);
    up_ = new QPushButton(QStringLiteral("Up"), this);
    down_ = new QPushButton(QStringLiteral("Down"), this);
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    deleteAll_ = new QPushButton(QStringLiteral("Delete All"), this);
    includeSubfolders_ = new QCheckBox(QStringLiteral("Include Subfolders"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
    ui::setControlId(help, 57670);
    connect(help, &QPushButton::clicked, this, &CPathEditDlg::onHelp);
    ui::setControlId(tree_, 1396);
    ui::setControlId(add_, 1065);
    ui::setControlId(up_, 3);
    ui::setControlId(down_, 6);
    ui::setControlId(delete_, 1028);
    ui::setControlId(deleteAll_, 1676);
    ui::setControlId(includeSubfolders_, 1678);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    auto* row = new QHBoxLayout;
    for (QWidget* control :
         std::initializer_list<QWidget*>{add_, up_, down_, delete_, deleteAll_, includeSubfolders_})
        row->addWidget(control);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Selecting another row refreshes the buttons through this signal. Changes that leave the
    // selection alone need a direct call to updateButtons().
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CPathEditDlg::updateButtons);
    connect(add_, &QPushButton::clicked, this, &CPathEditDlg::onAddFolder);
    connect(up_, &QPushButton::clicked, this, &CPathEditDlg::onUp);
    connect(down_, &QPushButton::clicked, this, &CPathEditDlg::onDown);
    connect(delete_, &QPushButton::clicked, this, &CPathEditDlg::onDelete);
    connect(deleteAll_, &QPushButton::clicked, this, &CPathEditDlg::onDeleteAll);
    // Connected to clicked, which setChecked() does not emit. So updateButtons() can show the
    // state of another row without it being written back as if the user had chosen it.
    connect(includeSubfolders_, &QCheckBox::clicked, this, &CPathEditDlg::onIncludeSubfolders);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPathEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CPathEditDlg::onHelp() {
    // The debugger's documentation, as the main window's Help menu opens it; where it cannot be opened the
    // user hears why.
    const std::string documentation = platform::programFolder() + "/docs/docs.htm";
    std::string failure;
    if (!platform::shellOpen(documentation, failure)) {
        // The path is added only when the failure text does not already name it.
        if (failure.find(documentation) == std::string::npos)
            failure += "\n" + documentation;
        ui::messageBox(this,
                       {failure, documentation, platform::MessageButtons::Ok, platform::MessageIcon::Error});
    }
}

// A negative position appends. The number under imageRole is what listText() reads, while the icon
// is only for show, so the two must change together, as they do in onIncludeSubfolders().
void CPathEditDlg::addItem(const QString& folder, bool subfolders, int at) {
    auto* item = new QTreeWidgetItem(QStringList{folder});
    item->setData(0, imageRole, subfolders ? 1 : 0);
    item->setIcon(0, style()->standardIcon(subfolders ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
    if (at < 0)
        tree_->addTopLevelItem(item);
    else
        tree_->insertTopLevelItem(at, item);
}

void CPathEditDlg::prepare() {
    tree_->clear();
    // An empty piece names no folder, so the tree leaves it out.
    for (const std::string& piece : splitList(pathList)) {
        if (piece.empty())
            continue;
        // Only the mark is removed; spaces stay, so that listText() gives them back. A piece that
        // is just "!" names no folder and gets no row.
        const bool subfolders = piece[0] == '!';
        const std::string folder = subfolders ? piece.substr(1) : piece;
        if (!folder.empty())
            addItem(QString::fromStdString(folder), subfolders);
    }
    updateButtons();
}

// The reverse of prepare(): a plain row "/a" followed by "/b" with subfolders gives "/a;!/b".
std::string CPathEditDlg::listText() const {
    std::string list;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (i > 0)
            list += ';';
        if (item->data(0, imageRole).toInt() == 1)
            list += '!';
        list += item->text(0).toStdString();
    }
    return list;
}

void CPathEditDlg::updateButtons() {
    const int count = tree_->topLevelItemCount();
    if (tree_->currentItem() == nullptr && count > 0) {
        tree_->setCurrentItem(tree_->topLevelItem(0));
        return; // the selection change comes back here
    }
    // With no rows this is -1, which turns off both Up and Down. With three rows, row 0 can only
    // go down and row 2 only up, since 2 + 1 is not below 3.
    const int at = tree_->currentItem() != nullptr ? tree_->indexOfTopLevelItem(tree_->currentItem()) : -1;
    delete_->setEnabled(count > 0);
    deleteAll_->setEnabled(count > 0);
    includeSubfolders_->setEnabled(count > 0);
    up_->setEnabled(at > 0);
    down_->setEnabled(at >= 0 && at + 1 < count);
    includeSubfolders_->setChecked(at >= 0 && tree_->currentItem()->data(0, imageRole).toInt() == 1);
}

void CPathEditDlg::onIncludeSubfolders() {
    if (QTreeWidgetItem* item = tree_->currentItem()) {
        const bool on = includeSubfolders_->isChecked();
        item->setData(0, imageRole, on ? 1 : 0);
        item->setIcon(0, style()->standardIcon(on ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
    }
}

void CPathEditDlg::onDelete() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return;
    const int at = tree_->indexOfTopLevelItem(item);
    // Taking the item out of the tree hands its ownership to the caller, so it has to be deleted
    // here.
    delete tree_->takeTopLevelItem(at);
    const int count = tree_->topLevelItemCount();
    // The row that moved into the gap becomes current, or the last one when the end was deleted:
    // without row 2 of three, two are left and row 1 is chosen.
    if (count > 0)
        tree_->setCurrentItem(tree_->topLevelItem(at < count ? at : count - 1));
    updateButtons();
}

void CPathEditDlg::onDeleteAll() {
    tree_->clear();
    updateButtons();
}

void CPathEditDlg::move(int by) {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return;
    const int at = tree_->indexOfTopLevelItem(item);
    // The target counts as the position after the removal, which works both ways. Moving "b" down
    // in a, b, c takes it from 1, leaves a, c, and inserts it at 2 to give a, c, b.
    const int to = at + by;
    if (to < 0 || to >= tree_->topLevelItemCount())
        return;
    tree_->takeTopLevelItem(at);
    tree_->insertTopLevelItem(to, item);
    // Taking the item out made it lose its place as the current row, so it is chosen again;
    // repeated clicks then keep moving the same folder.
    tree_->setCurrentItem(item);
    updateButtons();
}

void CPathEditDlg::onUp() {
    move(-1);
}

void CPathEditDlg::onDown() {
    move(1);
}

void CPathEditDlg::onAddFolder() {
    std::string start;
    // The browser opens at the current row's folder if that exists; otherwise the start stays
    // empty.
    if (const QTreeWidgetItem* item = tree_->currentItem()) {
        const std::string folder = item->text(0).toStdString();
        if (folderExists(folder))
            start = platform::findExisting(folder).value_or(folder);
    }
    const std::string chosen =
        browseForFolder(this, "Please select folder to be added to source file path", start);
    if (chosen.empty())
        return;
    const QString folder = QString::fromStdString(chosen);
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        // The texts are compared exactly and the subfolder mark is not looked at, so a folder
        // listed with subfolders cannot be added a second time without them.
        if (tree_->topLevelItem(i)->text(0) == folder) {
            tree_->setCurrentItem(tree_->topLevelItem(i));
            platform::MessageRequest request;
            request.text = "Folder\n\n    " + chosen + "\n\nalready added";
            request.caption = "Duplicated Folder";
            request.icon = platform::MessageIcon::Error;
            ui::messageBox(this, request);
            return;
        }
    }
    addItem(folder, false);
    tree_->setCurrentItem(tree_->topLevelItem(tree_->topLevelItemCount() - 1));
    updateButtons();
}

void CPathEditDlg::accept() {
    const std::string list = listText();
    // A copy, so that the handler set here lasts for this check only. It takes the place of an
    // onEntry given through setCheck(), while the delay and onProgress are kept.
    SourcePathCheck how = check_;
    how.onEntry = [this](int index) {
        // Shows the entry being checked as the current row; an index beyond the rows is ignored.
        if (index >= 0 && index < tree_->topLevelItemCount())
            tree_->setCurrentItem(tree_->topLevelItem(index));
    };
    // The user chose to correct the list: the dialog stays open and pathList keeps its earlier
    // value.
    if (checkSourcePath(list, this, how) >= 0)
        return;
    pathList = list;
    QDialog::accept();
}
