/*
 * Checks how HotKeyManager turns text files of hotkey definitions into an accelerator table and
 * menu texts, and how it writes a set back. The fixture gives it two live menus and one menu
 * resource, whose titles make up the function names, and a sink that copies a table handed over
 * into handed. A test writes a set file into its temporary folder, loads it by bare name, then
 * compares the report, the table and the listing. Several refusals are tried on top of a loaded
 * set, so a partial change would show.
 */
#include "ui/parts/HotKeyManager.h"
#include "TempFolder.h"

#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The id in the action's data is the command number that turns up in the accelerator table. The
// menu owns the action, so the returned pointer is valid while the menu lives.
QAction* item(QMenu* menu, const QString& text, int id) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    return action;
}

// A main menu and one tool window's context menu, and a current folder of its own for the set files.
class HotKeyManagerTest : public testing::Test {
protected:
    // The old folder is read before the body moves into the temporary one. Set names are looked up
    // in the current folder, so the tests need this move.
    HotKeyManagerTest() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder.path());
        QMenu* file = bar.addMenu(QStringLiteral("&File"));
        item(file, QStringLiteral("&Load..."), 32814);
        file->addSeparator();
        QMenu* edit = bar.addMenu(QStringLiteral("&Edit"));
        // The part after the tab is no part of the function name, which is Edit.Find here. A load
        // replaces or drops this Ctrl-F, while the bracketed (DEL) of the next item stays.
        find = item(edit, QStringLiteral("&Find\tCtrl-F"), 100);
        del = item(edit, QStringLiteral("&Delete\t(DEL)"), 101);
        item(edit, QStringLiteral("Find prev."), 102);
        QMenu* watch = context.addMenu(QStringLiteral("Watch"));
        item(watch, QStringLiteral("Add"), 200);
        item(watch->addMenu(QStringLiteral("Format")), QStringLiteral("Type dependent"), 201);
        // A listing follows the order given here, with the resource's menus after the live ones:
        // File, Edit, Watch, Memory.
        manager.setMenus([this] { return std::vector<QWidget*>{&bar, &context}; });
        manager.setMenuResources({&resource});
        manager.setMainMenu(&bar);
        manager.setAcceleratorSink(
            [this](const std::vector<HotKeyManager::Accelerator>& table) { handed = table; });
    }
    // Runs before folder is destroyed, so the temporary folder is no longer the current one by
    // then.
    ~HotKeyManagerTest() override { std::filesystem::current_path(previous); }

    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the manager opens the file. An existing file of the name is overwritten.
    void file(const std::string& name, const std::string& text) { std::ofstream(folder.file(name)) << text; }
    std::string load(const char* name) {
        std::ostringstream report;
        result = manager.loadDefinitions(name, &report, nullptr);
        return report.str();
    }

    TempFolder folder;
    std::filesystem::path previous;
    QMenuBar bar;
    QMenu context;
    // A context menu of a window that is not open.
    const ui::MenuResource resource = {
        {"Memory", {{300, "&View at address..."}, {}, {"&ToolTip format", {{301, "&Address"}}}}}};
    QAction* find;
    QAction* del;
    HotKeyManager manager;
    std::vector<HotKeyManager::Accelerator> handed;
    int result = -1;
};

// Ctrl with a letter gives the control character, 1 for a in either case; Alt with a letter gives
// the lower-case letter. A function key carries VirtKey and its virtual key code, 0x74 for F5. A
// letter alone or with Shift is refused.
TEST(HotKeyParseTest, KeyTextsGiveFlagsAndKeys) {
    struct Case {
        const char* text;
        bool valid;
        std::uint8_t flags;
        std::uint16_t key;
    } cases[] = {
        {"A", false, 0, 0},
        {"Shift+A", false, 0, 0},
        {"Ctrl+a", true, HotKeyManager::Control, 1},
        {"CTRL+A", true, HotKeyManager::Control, 1},
        {"Alt+X", true, HotKeyManager::Alt, 'x'},
        {"ctrl+f5", true, HotKeyManager::Control | HotKeyManager::VirtKey, 0x74},
        {"Ctrl+Shift+F5", true, HotKeyManager::Control | HotKeyManager::Shift | HotKeyManager::VirtKey, 0x74},
        {"Ctrl+Del", false, 0, 0},
        {"Meta+F1", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t flags = 0;
        std::uint16_t key = 0;
        EXPECT_EQ(HotKeyManager::parseKey(c.text, flags, key), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(flags, c.flags) << c.text;
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
}

// A last folder named release is dropped, while bin is kept. The result ends in a slash unless the
// path is empty.
TEST(HotKeyParseTest, AProgramInAReleaseFolderUsesTheFolderAbove) {
    EXPECT_EQ(HotKeyManager::programFolder("/opt/tools/release/Krestovan"), "/opt/tools/");
    EXPECT_EQ(HotKeyManager::programFolder("/opt/tools/bin/Krestovan"), "/opt/tools/bin/");
    EXPECT_EQ(HotKeyManager::programFolder(""), "");
}

TEST_F(HotKeyManagerTest, LoadsASetIntoTheTableAndTheMenuTexts) {
    // Leading blanks and words after the key are allowed, and the two lines that are no
    // definitions pass without a warning. Blanks in a menu title are left out of the name, so Type
    // dependent becomes Typedependent. Three lines bind, one fails on its key and one on its name.
    file("mine.kbd", "; my keys\n   Watch.Add Ctrl+W\n1st line ignored\nEdit.Find Alt+f trailing words\n"
                     "Edit.Delete Ctrl+D\nWatch.Format.Typedependent Shift+A\nNo.Such F2\n");
    EXPECT_EQ(load("mine"),
              "WARNING: Line Watch.Format.Typedependent Shift+A ignored (Shift+A is not valid key name)\n"
              "WARNING: Line No.Such F2 ignored (No.Such is not valid function name)\n"
              "3 hotkey definitions successfully loaded.\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(manager.getName(), "mine");
    // The table keeps the order of the file, so Watch.Add comes first although its menu comes
    // after Edit.
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].command, 200);
    EXPECT_EQ(find->text(), QStringLiteral("&Find\tAlt+f"));
    EXPECT_EQ(del->text(), QStringLiteral("&Delete\t(DEL)")); // never shows a user's key

    std::ostringstream listing;
    // With 3 the listing has headings and the functions without a key, written as comments; with
    // 0, used further down, it has the bindings alone. Names are padded to 28 characters, and the
    // order is that of the menus, not of the file.
    manager.writeDefinitions(listing, 3);
    EXPECT_EQ(listing.str(), "\n; All currently defined hotkeys\n\n"
                             "Edit.Find                    Alt+f\n"
                             "Edit.Delete                  Ctrl+D\n"
                             "Watch.Add                    Ctrl+W\n"
                             "\n; Hotkeys not defined (names of functions only)\n\n"
                             "; File.Load\n; Edit.Findprev\n; Watch.Format.Typedependent\n"
                             "; Memory.Viewataddress\n; Memory.ToolTipformat.Address\n"
                             "\n; End\n\n");

    // A load replaces the whole set, and a file ending in .key is found as well.
    file("other.key", "File.Load F3\n");
    EXPECT_EQ(load("other"), "1 hotkey definition successfully loaded.\n");
    EXPECT_EQ(find->text(), QStringLiteral("&Find")); // no key of the previous set stays
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].command, 32814);

    EXPECT_EQ(load(""), "Hotkey definitions cleared.\n");
    EXPECT_EQ(manager.getName(), "");
    EXPECT_TRUE(handed.empty());
}

TEST_F(HotKeyManagerTest, RefusesBadNamesMissingFilesAndFilesWithoutAKey) {
    file("keep.kbd", "File.Load F3\n");
    load("keep");
    EXPECT_EQ(load("my-keys"), "ERROR: Invalid name my-keys (only letters and digits are allowed)\n");
    EXPECT_EQ(result, 0);
    std::string error;
    EXPECT_EQ(manager.loadDefinitions("my-keys", nullptr, &error), 0);
    EXPECT_EQ(error, "Invalid name my-keys (only letters and digits are allowed)");
    EXPECT_EQ(load("absent"), "ERROR: Cannot open absent hotkey definition file.\n");
    EXPECT_EQ(manager.getName(), "keep"); // nothing changed
    EXPECT_EQ(handed.size(), 1u);

    // A file without a line that binds is refused as a whole: the keys in use and the set's name stay, so
    // that what a later save writes is still the set the user works with.
    file("bad.kbd", "File.Load Shift+Q\n");
    // Emptied by hand, so a table of keys handed over during the refused load would show up.
    handed.clear();
    EXPECT_EQ(load("bad"), "WARNING: Line File.Load Shift+Q ignored (Shift+Q is not valid key name)\n"
                           "ERROR: No keys loaded from file bad.kbd (wrong file format).\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(manager.getName(), "keep");
    EXPECT_EQ(manager.keyTexts(32814), std::vector<std::string>{"F3"});
    EXPECT_TRUE(handed.empty()) << "the application's table was replaced";
    std::ostringstream listing;
    manager.writeDefinitions(listing, 0);
    EXPECT_EQ(listing.str(), "File.Load                    F3\n");

    // A file that holds no binding at all is a set without keys, and the answer says so.
    file("empty.kbd", "; nothing yet\n\n");
    EXPECT_EQ(load("empty"), "Hotkey definitions cleared: file empty.kbd holds no keys.\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(manager.getName(), "empty");
    EXPECT_TRUE(handed.empty());
}

TEST_F(HotKeyManagerTest, SavingStoresASetThatLoadsBackAndTitlesAreListedOnce) {
    file("mine.kbd", "Watch.Add Ctrl+W\nEdit.Find F7\n");
    load("mine");
    std::string error;
    EXPECT_EQ(manager.saveDefinitions("copy", &error, 3), 1);
    EXPECT_TRUE(std::filesystem::exists("copy.key"));
    // A name that could lead out of the current folder, or into a file of another kind, is refused.
    for (const char* bad : {"bad name", "../up", "sub/keys", "..", "a.kbd", ""}) {
        error.clear();
        EXPECT_EQ(manager.saveDefinitions(bad, &error, 3), 0) << bad;
        EXPECT_EQ(error, std::string("Invalid name ") + bad + " (only letters and digits are allowed)")
            << bad;
    }
    EXPECT_FALSE(std::filesystem::exists("../up.key"));
    EXPECT_EQ(load("copy"), "2 hotkey definitions successfully loaded.\n");

    // The listing goes by file names and does not need bindings inside, so the emptied copy.key
    // still counts next to mine.kbd.
    file("copy.key", "");
    EXPECT_EQ(manager.listDefinitionFiles(), 2);
    std::string title;
    std::vector<std::string> titles;
    for (int i = 0; manager.getDefinitionFileName(i, title); ++i)
        titles.push_back(title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"copy", "mine"}));
}

TEST_F(HotKeyManagerTest, AContextMenuOfAWindowNotOpenHasItsFunctionsAndAFunctionBoundTwiceKeepsBothKeys) {
    // Names match without regard to case, so the second and third line both bind command 300,
    // whose menu exists as a resource and not as an open menu.
    file("twice.kbd", "Memory.ToolTipformat.Address F5\nmemory.viewataddress Alt+x\n"
                      "Memory.ViewAtAddress ctrl+f5\n");
    EXPECT_EQ(load("twice"), "3 hotkey definitions successfully loaded.\n");
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[1].command, 300);
    EXPECT_EQ(handed[1].flags, HotKeyManager::Alt);
    EXPECT_EQ(handed[2].command, 300);
    EXPECT_EQ(handed[2].flags, HotKeyManager::Control | HotKeyManager::VirtKey);
    // The function's key text is its last one; what is written keeps both keys, and loads back as both.
    EXPECT_EQ(manager.keyTexts(300), std::vector<std::string>{"ctrl+f5"});
    std::ostringstream listing;
    manager.writeDefinitions(listing, 0);
    // The two keys of command 300 stand together, ahead of the F5 line that came first in the
    // file, because the resource lists 300 before 301.
    EXPECT_EQ(listing.str(), "Memory.Viewataddress         Alt+x\n"
                             "Memory.Viewataddress         ctrl+f5\n"
                             "Memory.ToolTipformat.Address F5\n");
    std::string error;
    ASSERT_EQ(manager.saveDefinitions("both", &error, 3), 1) << error;
    load("");
    EXPECT_EQ(load("both"), "3 hotkey definitions successfully loaded.\n");
    EXPECT_EQ(handed.size(), 3u);
    // This menu is built after the load, as for a window opened later. Of the two keys it gets the
    // last one, spelled as in the file.
    QMenu shown;
    ui::loadMenu(shown, resource);
    manager.updateMenuShortcuts(shown.actions().front()->menu());
    EXPECT_EQ(shown.actions().front()->menu()->actions().front()->text(),
              QStringLiteral("&View at address...\tctrl+f5"));
}

TEST_F(HotKeyManagerTest, ASetFileThatIsNoFileOrCannotBeReadIsNotOpenedAndChangesNothing) {
    file("keep.kbd", "File.Load F3\n");
    load("keep");
    std::filesystem::create_directory(folder.file("dirset.kbd"));
    // Opening a fifo for reading normally blocks until a writer comes, so the load has to refuse
    // it without waiting or the test would hang.
    ASSERT_EQ(::mkfifo(folder.file("fifoset.kbd").c_str(), 0600), 0);
    for (const char* set : {"dirset", "fifoset"}) {
        EXPECT_EQ(load(set), std::string("ERROR: Cannot open ") + set + " hotkey definition file.\n");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(manager.getName(), "keep");
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(manager.keyTexts(32814), std::vector<std::string>{"F3"});
    }
    // The search goes on past what does not open as a file.
    file("dirset.key", "Edit.Find F7\n");
    EXPECT_EQ(load("dirset"), "1 hotkey definition successfully loaded.\n");
    EXPECT_EQ(manager.listDefinitionFiles(), 2); // dirset (its .key) and keep
}

TEST_F(HotKeyManagerTest, TokensLongerThanTheFormatAllowsAreRefusedAndNamedForWhatTheyAre) {
    // Each warning repeats its token at full length, so a long token is not cut and then judged by
    // its shortened form. As no line binds, the whole file is refused.
    const std::string longKey = "Ctrl+" + std::string(91, 'a');           // 96 characters
    const std::string longName = "Edit." + std::string(95, 'F');          // 100 characters
    const std::string fitting = "Ctrl+Shift+Alt+" + std::string(80, 'x'); // 95, and no key name
    file("long.kbd", "Edit.Find " + longKey + "\n" + longName + " F2\nEdit.Find " + fitting + "\n");
    EXPECT_EQ(load("long"), "WARNING: Line Edit.Find " + longKey + " ignored (" + longKey +
                                " is not valid key name)\n" + "WARNING: Line " + longName + " F2 ignored (" +
                                longName + " is not valid function name)\n" + "WARNING: Line Edit.Find " +
                                fitting + " ignored (" + fitting + " is not valid key name)\n" +
                                "ERROR: No keys loaded from file long.kbd (wrong file format).\n");
}

// A saved set must load back to the same listing. The search takes .kbd before .key, so with
// older.kbd present a new older.key would not be reached, and the save is refused.
TEST_F(HotKeyManagerTest, ASavedSetIsWhatALoadOfItGives) {
    file("mine.kbd", "Watch.Add Ctrl+W\nEdit.Find F7\n");
    load("mine");
    std::ostringstream before;
    manager.writeDefinitions(before, 3);
    std::string error;

    // A ".kbd" file of the name would be found before the ".key" file: nothing is written.
    file("older.kbd", "File.Load F3\n");
    EXPECT_EQ(manager.saveDefinitions("older", &error, 3), 0);
    EXPECT_EQ(error, "older.kbd would be loaded in place of older.key");
    EXPECT_FALSE(std::filesystem::exists(folder.file("older.key")));

    // What is there and is no file is left alone; a link is written through.
    std::filesystem::create_directory(folder.file("dir.key"));
    EXPECT_EQ(manager.saveDefinitions("dir", &error, 3), 0);
    EXPECT_EQ(error, "Cannot write dir.key");
    ASSERT_EQ(::mkfifo(folder.file("fifo.key").c_str(), 0600), 0);
    EXPECT_EQ(manager.saveDefinitions("fifo", &error, 3), 0); // and does not wait for a reader
    EXPECT_EQ(error, "Cannot write fifo.key");
    file("target.txt", "old");
    std::filesystem::create_symlink(folder.file("target.txt"), folder.file("linked.key"));
    EXPECT_EQ(manager.saveDefinitions("linked", &error, 3), 1) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("linked.key")));

    EXPECT_EQ(manager.saveDefinitions("saved", &error, 3), 1) << error;
    // Clears the keys first, so that the equal listings come from the saved file and not from keys
    // left over.
    load("");
    EXPECT_EQ(load("saved"), "2 hotkey definitions successfully loaded.\n");
    std::ostringstream after;
    manager.writeDefinitions(after, 3);
    EXPECT_EQ(after.str(), before.str());
    EXPECT_EQ(load("linked"), "2 hotkey definitions successfully loaded.\n");
}

} // namespace
