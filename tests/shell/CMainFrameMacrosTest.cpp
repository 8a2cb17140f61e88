#include "ShellGuiFixture.h"

#include <QMenu>
#include <QToolBar>
#include <set>

#include "shell/KivShellHost.h"
#include "shell/KivShellMacros.h"
#include "shell/KivShellOpen.h"
#include "shell/KivVersion.h"
#include "ui/parts/KivTip.h"

namespace {

class CMainFrameMacrosTest : public ShellGuiTest {
protected:
    void SetUp() override {
        // Done before the fixture's own setup, so that the frame made there does not start with
        // entries left by an earlier test.
        setKivMacroLib(nullptr);
        ShellGuiTest::SetUp();
    }
    void TearDown() override {
        // Tests replace this tracker with lambdas that hold references to their local variables;
        // one left in place would be called with dangling references by a later test.
        CMainFrame::menuTracker() = [](QMenu& menu) { return menu.exec(QCursor::pos()); };
        setKivMacroEditor({});
        ShellGuiTest::TearDown();
        setKivMacroLib(nullptr);
    }
    // A new frame that reads the entries stored now.
    void recreateFrame() {
        // The old frame is destroyed first. Assigning alone would construct the new frame while
        // the old one still existed.
        frame.reset();
        frame = std::make_unique<CMainFrame>();
        frame->buildBars();
        frame->resize(1000, 800);
        frame->show();
        settle();
    }
    // Call with index 0, 1, 2 and so on: each call sets Count to index + 1, so storing a lower
    // index last would cut off the entries above it. The options are hexadecimal text, and the
    // configuration must be filled before recreateFrame().
    void storeEntry(int index, const std::string& title, const std::string& file, const char* options,
                    const std::string& targetsText = {}) {
        const std::string object = "Macro" + std::to_string(index);
        config->writeInt(0, "Macros", "Count", index + 1);
        config->writeString(0, object.c_str(), "Title", title);
        config->writeString(0, object.c_str(), "File", file);
        config->writeString(0, object.c_str(), "Options", options);
        config->writeString(0, object.c_str(), "Targets", targetsText);
    }
    QStringList menuTexts() const {
        QStringList texts;
        for (QAction* action : frame->macrosMenu()->actions())
            texts << action->text();
        return texts;
    }
};

TEST_F(CMainFrameMacrosTest, WithoutEntriesTheBarHoldsTheMacrosButtonAndTheSeparator) {
    QToolBar* bar = frame->toolBars()[0];
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(ui::commandId(bar->actions()[0]), 8000);
    EXPECT_TRUE(bar->actions()[1]->isSeparator());
    EXPECT_EQ(menuTexts(), QStringList{"Edit ..."});
}

TEST_F(CMainFrameMacrosTest, StoredEntriesBecomeButtonsAndMenuItems) {
    // Only this entry's file is given a [menu] line here; its menu text is then expected to end in
    // " ...", while "Boot" keeps its bare title.
    dir.write("menu.mac", ":start [menu] ; first run\n");
    storeEntry(0, "Boot", dir.file("boot.mac"), "00000000");
    storeEntry(1, "Menu", dir.file("menu.mac"), "00000080", "T2");
    recreateFrame();
    EXPECT_EQ(kivMacroLib().getTargets(1), "T2");
    QToolBar* bar = frame->toolBars()[0];
    // The Macros button, the separator and two entries make four, so action 3 is entry 1 with
    // command 8001 + 1 = 8002.
    ASSERT_EQ(bar->actions().size(), 4);
    EXPECT_EQ(ui::commandId(bar->actions()[3]), 8002);
    EXPECT_EQ(menuTexts(), QStringList({"Edit ...", "Boot", "Menu ..."}));

    // The faces: "Macros" and entry 2 in black, entry 1 (no target list) in blue.
    const QImage faces = frame->macroBitmap().toImage();
    // The bitmap is one row of three equal faces: face 0 belongs to the Macros button and face i +
    // 1 to entry i.
    const int cell = faces.width() / 3;
    auto inks = [&](int index) {
        std::set<QRgb> colours;
        for (int x = index * cell; x < (index + 1) * cell; ++x)
            for (int y = 0; y < faces.height(); ++y)
                colours.insert(faces.pixel(x, y));
        return colours;
    };
    // Looks for one exact colour in the set, because a face also contains its background and
    // possibly blended edge pixels.
    EXPECT_TRUE(inks(1).count(qRgb(0, 0, 255)) != 0);
    EXPECT_TRUE(inks(2).count(qRgb(0, 0, 255)) == 0);
    EXPECT_TRUE(inks(2).count(qRgb(0, 0, 0)) != 0);

    // The tool tip names the file of the button under the cursor.
    QWidget* button = bar->widgetForAction(bar->actions()[2]);
    // The tool tip lookup takes screen coordinates, hence the mapping from the button's own.
    const QPoint centre = button->mapToGlobal(button->rect().center());
    EXPECT_EQ(frame->onMacroToolTip(centre).toStdString(), dir.file("boot.mac"));
    QWidget* first = bar->widgetForAction(bar->actions()[0]);
    EXPECT_EQ(frame->onMacroToolTip(first->mapToGlobal(first->rect().center())), "Customize macros");
    EXPECT_EQ(frame->onMacroToolTip(QPoint(-5000, -5000)), "");
}

TEST_F(CMainFrameMacrosTest, RunningAnEntryTypesTheDoLineIntoTheCommandWindow) {
    dir.write("my macro.mac", "GO\n");
    dir.write("plain.mac", "GO\n");
    dir.write("it's.mac", "GO\n");
    storeEntry(0, "Blank", dir.file("my macro.mac"), "00000000");
    storeEntry(1, "Plain", dir.file("plain.mac"), "00000005");
    storeEntry(2, "Quote", dir.file("it's.mac"), "00000000");
    storeEntry(3, "Bad", dir.file("bad\"name.mac"), "00000000");
    recreateFrame();

    // The new frame has no target list yet, so the macro is refused with a message. The command
    // still returns true: that means it was handled, not that the macro ran.
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "No targets are active");
        return static_cast<int>(platform::AnswerOk);
    });
    EXPECT_TRUE(frame->commands().execute(8001));
    EXPECT_TRUE(targets->typed.empty());

    frame->rebuildTargetList("T2");
    EXPECT_TRUE(frame->commands().execute(8001));
    EXPECT_NE(window("T2:command.1"), nullptr);
    ASSERT_EQ(targets->typed.size(), 1u);
    // The blank in the path forces the quotes; the apostrophe in entry 2's path does the same
    // below, while the plain path goes out bare.
    EXPECT_EQ(targets->typed[0].second, "do \"" + dir.file("my macro.mac") + "\"");
    EXPECT_TRUE(frame->commands().execute(8003));
    EXPECT_EQ(targets->typed.back().second, "do \"" + dir.file("it's.mac") + "\"");
    // Bit 0: the window-less terminal; bit 2: "dodir".
    EXPECT_TRUE(frame->commands().execute(8002));
    // Options 5 is 1 + 4, so bits 0 and 2 are both set: the line is queued for T2 instead of
    // typed, and starts with "dodir" instead of "do".
    ASSERT_EQ(targets->queued.size(), 1u);
    EXPECT_EQ(targets->queued[0], std::make_pair(std::string("T2"), "dodir " + dir.file("plain.mac")));
    // A path with a double quote cannot be passed as one argument: it is refused.
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    EXPECT_TRUE(frame->commands().execute(8004));
    // Still the two lines from 8001 and 8003; the refused entry added nothing to either list.
    EXPECT_EQ(targets->typed.size(), 2u);
    EXPECT_EQ(targets->queued.size(), 1u);
    std::string line;
    // A line break in the path would end the command early and leave "GO" as a second one, so no
    // command line is built.
    EXPECT_FALSE(CMainFrame::macroCommandLine(0, "a\nGO", line));
}

TEST_F(CMainFrameMacrosTest, MenuLinesOfAMacroFileOfferTheirLabels) {
    // Covers four cases: leading blanks before the colon, a remark after the semicolon that
    // becomes the item's description, a slash that puts "reset" into a submenu "tools", and a
    // label without [menu], which is not offered.
    dir.write("labels.mac", "  :start [menu] ; first run\nGO\n:tools/reset [menu]\n: plain label\n");
    storeEntry(0, "Labels", dir.file("labels.mac"), "00000000");
    recreateFrame();
    frame->rebuildTargetList("T1");
    QStringList top;
    QStringList sub;
    // Stands in for the modal menu, which would wait for a user. It records the texts and picks
    // the last submenu item, here "reset".
    CMainFrame::menuTracker() = [&](QMenu& menu) -> QAction* {
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            top << action->text();
            if (action->menu() != nullptr)
                for (QAction* inner : action->menu()->actions()) {
                    sub << inner->text();
                    chosen = inner;
                }
        }
        return chosen;
    };
    EXPECT_TRUE(frame->commands().execute(8001));
    // The empty text is the separator between running the whole file and its labels.
    EXPECT_EQ(top, QStringList({"Execute this macro", "", "start\t - first run", "tools"}));
    EXPECT_EQ(sub, QStringList{"reset"});
    ASSERT_EQ(targets->typed.size(), 1u);
    EXPECT_EQ(targets->typed[0].second, "do " + dir.file("labels.mac") + "@tools/reset");

    // Nothing chosen: nothing runs.
    CMainFrame::menuTracker() = [](QMenu&) -> QAction* { return nullptr; };
    EXPECT_TRUE(frame->commands().execute(8001));
    EXPECT_EQ(targets->typed.size(), 1u);
}

TEST_F(CMainFrameMacrosTest, AddedFilesAreStoredOnceWithTheirTarget) {
    dir.write("Boot.mac", "GO\n");
    frame->rebuildTargetList("T1");
    // The result is an error text, or nullopt on success.
    EXPECT_EQ(CMainFrame::addMacroFile(dir.file("nothere"), "", false, -1), std::string("Cannot find macro"));
    EXPECT_EQ(CMainFrame::addMacroFile(dir.file("Boot"), "", false, -1), std::nullopt);
    std::uint32_t options = 0;
    EXPECT_TRUE(config->readHex(0, "Macro0", "Options", options));
    // 0x84 is bit 7 (the entry has a target list) plus bit 2 ("dodir"). No target was named, so
    // the list holds the current one, T1.
    EXPECT_EQ(options, 0x84u);
    std::string text;
    EXPECT_TRUE(config->readString(0, "Macro0", "Targets", text));
    EXPECT_EQ(text, "T1");
    EXPECT_EQ(kivMacroLib().getTitle(0), "Boot");
    // The same file in other letter case and with its extension: the call succeeds, but the count
    // stays at 1.
    EXPECT_EQ(CMainFrame::addMacroFile(dir.file("BOOT.MAC"), "", true, 0), std::nullopt);
    EXPECT_EQ(kivMacroLib().getCount(), 1);
    settle(); // the posted rebuild
    EXPECT_EQ(frame->toolBars()[0]->actions().size(), 3);
}

TEST_F(CMainFrameMacrosTest, TheEditorsChangesRebuildTheBarAndAreStored) {
    targets->list[0].processorType = "C3x";
    frame->rebuildTargetList("T1");
    std::string seenPath;
    setKivMacroEditor(
        [&](std::string& defaultPath, KivShellMacroLib& library, const char* (*targetName)(int)) {
            seenPath = defaultPath;
            // Indexes count through the target list, -1 stands for the current target, and an
            // index past the end gives null.
            EXPECT_STREQ(targetName(1), "T2");
            EXPECT_STREQ(targetName(-1), "T1");
            EXPECT_EQ(targetName(2), nullptr);
            library.add("/m/a.mac", "A", 1);
            // True means the changes were accepted; the checks after the command expect the menu
            // and the stored count to have followed by the time it returns.
            return true;
        });
    EXPECT_TRUE(frame->commands().execute(32992));
    EXPECT_EQ(seenPath, shellProgramFolder() + "/C3x/*.mac");
    EXPECT_EQ(menuTexts(), QStringList({"Edit ...", "A"}));
    std::int32_t count = 0;
    EXPECT_TRUE(config->readInt(0, "Macros", "Count", count));
    EXPECT_EQ(count, 1);
}

TEST_F(CMainFrameMacrosTest, StoredEntriesComeBackUnchangedAfterTheEditorsOk) {
    storeEntry(0, "First", "/m/first.mac", "00000084", "T1,T2");
    // Options 1 lacks bit 7, so this target text is dropped on the way through the library and
    // comes back empty.
    storeEntry(1, "Second", "/m/second.mac", "00000001", "ignored without bit 7");
    storeEntry(2, "Third", "/m/third.mac", "00000080", "");
    recreateFrame();
    setKivMacroEditor([](std::string&, KivShellMacroLib&, const char* (*)(int)) { return true; });
    EXPECT_TRUE(frame->commands().execute(32992));
    std::int32_t count = 0;
    EXPECT_TRUE(config->readInt(0, "Macros", "Count", count));
    EXPECT_EQ(count, 3);
    const std::vector<std::vector<std::string>> expected = {{"First", "/m/first.mac", "00000084", "T1,T2"},
                                                            {"Second", "/m/second.mac", "00000001", ""},
                                                            {"Third", "/m/third.mac", "00000080", ""}};
    for (int i = 0; i < 3; ++i) {
        const std::string object = "Macro" + std::to_string(i);
        std::vector<std::string> stored(4);
        int key = 0;
        for (const char* name : {"Title", "File", "Options"})
            EXPECT_TRUE(config->readString(0, object.c_str(), name, stored[key++])) << object << ' ' << name;
        // An empty text is stored as an absent setting, which reads as empty.
        config->readString(0, object.c_str(), "Targets", stored[3]);
        EXPECT_EQ(stored, expected[static_cast<std::size_t>(i)]) << object;
    }
}

// What a command shell reaches through the host the program installs.
TEST_F(CMainFrameMacrosTest, TheShellHostReachesTheMacroLibraryTargetsAndVersion) {
    dir.write("Boot.mac", "GO\n");
    frame->rebuildTargetList("T1");
    // T2 becomes inactive but stays in the list, so it can still be named as a macro's target and
    // must be reported as inactive, not as missing.
    targets->list[1].active = false;
    KivShellHost host;
    EXPECT_EQ(host.addMacroFile(dir.file("nothere"), "", false, -1), std::string("Cannot find macro"));
    EXPECT_EQ(host.addMacroFile(dir.file("Boot"), "T2", true, -1), std::nullopt);
    EXPECT_EQ(kivMacroLib().getTitle(0), "Boot");
    std::string text;
    EXPECT_TRUE(config->readString(0, "Macro0", "Targets", text));
    EXPECT_EQ(text, "T2");

    // Starts at -1 so that a part the host failed to fill cannot pass for a zero; the host gives
    // the first three of the four version parts.
    int parts[3] = {-1, -1, -1};
    ASSERT_TRUE(host.programVersion(parts));
    int version[4] = {};
    ASSERT_TRUE(programVersionParts(version));
    EXPECT_EQ(formatVersion(version), versionText());
    EXPECT_EQ((std::vector<int>(parts, parts + 3)), (std::vector<int>(version, version + 3)));

    const struct {
        const char* asked;
        ShellHost::TargetLookup lookup;
        const char* found;
    } lookups[] = {{"t1", ShellHost::TargetLookup::active, "T1"},
                   {"T2", ShellHost::TargetLookup::inactive, "T2"},
                   {"T3", ShellHost::TargetLookup::notFound, "T3"}};
    for (const auto& lookup : lookups) {
        // The name is passed in and out: "t1" comes back in the target's own spelling "T1", and an
        // unknown name comes back as it was.
        std::string name = lookup.asked;
        EXPECT_EQ(host.findTarget(name), lookup.lookup) << lookup.asked;
        EXPECT_EQ(name, lookup.found);
    }
    std::vector<ShellTargetInfo> listed;
    ASSERT_TRUE(host.listTargets(listed));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "T1");
    EXPECT_TRUE(listed[0].active);
    EXPECT_FALSE(listed[1].active);
    settle(); // the posted rebuild
}

} // namespace
