// The command-entry window's model without the window: Enter running the list line by line with its
// wrap, an edited line inserted after the selection, "Execute All" with "Stop on Error", the list
// editing commands and the list files.

#include "CommandEntryModel.h"

#include "TempFolder.h"
#include "diag/test_interface/OrvTestBase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using orvtestgui::CommandEntryModel;

namespace {

// Answers each line: a line beginning with "bad" fails with its error text.
class ScriptedLines final : public OrvTestBase {
public:
    int Execute(const char* command) override {
        ran.push_back(command);
        if (std::string(command).rfind("bad", 0) == 0) {
            setError("no such command");
            return 0;
        }
        return 1;
    }
    std::vector<std::string> ran;
};

struct Model {
    Model(std::vector<std::string> lines) {
        TempFolder folder;
        const std::string path = folder.file("list.his");
        std::ofstream file(path);
        for (const std::string& line : lines)
            file << line << "\n";
        file.close();
        EXPECT_TRUE(model.loadList(path));
        model.setTest(test.asInterface());
    }
    CommandEntryModel model;
    ScriptedLines test;
};

TEST(CommandEntryModel, EnterRunsTheSelectedLineAndMovesOnWrappingToTheFirst) {
    Model m({"A", "B", "C"});
    m.model.select(1);
    m.model.execute();
    EXPECT_EQ(m.test.ran, std::vector<std::string>{"B"});
    EXPECT_EQ(m.model.selected(), 2);
    EXPECT_EQ(m.model.edit(), "C");
    EXPECT_EQ(m.model.status(), "OK: B");
    m.model.execute();
    EXPECT_EQ(m.model.selected(), 0);
    EXPECT_EQ(m.model.edit(), "A");
    EXPECT_EQ(m.model.lines(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(CommandEntryModel, AnEditedLineIsInsertedAfterTheSelectionAndRun) {
    Model m({"A", "B", "C"});
    m.model.select(0);
    m.model.setEdit("X");
    m.model.execute();
    EXPECT_EQ(m.model.lines(), (std::vector<std::string>{"A", "X", "B", "C"}));
    EXPECT_EQ(m.test.ran, std::vector<std::string>{"X"});
    EXPECT_EQ(m.model.selected(), 2);
    // After the last line the inserted line itself stays selected; without a selection it is appended.
    m.model.select(3);
    m.model.setEdit("bad Y");
    m.model.execute();
    EXPECT_EQ(m.model.selected(), 4);
    EXPECT_EQ(m.model.status(), "FAILED(no such command): bad Y");
    m.model.select(-1);
    m.model.setEdit("Z");
    m.model.execute();
    EXPECT_EQ(m.model.lines().back(), "Z");
    EXPECT_EQ(m.model.selected(), 5);
}

TEST(CommandEntryModel, ExecuteAllStopsOnTheFirstErrorWhenAsked) {
    Model m({"A", "bad B", "C"});
    std::vector<std::string> statuses;
    m.model.executeAll([&] {
        statuses.push_back(m.model.status());
        return true;
    });
    EXPECT_EQ(m.test.ran, (std::vector<std::string>{"A", "bad B"}));
    EXPECT_EQ(m.model.status(), "DONE: OK=1, FAILED=1");
    EXPECT_EQ(statuses, (std::vector<std::string>{"OK=0 Executing: A", "OK=1 Executing: bad B"}));

    m.model.stopOnError = false;
    m.test.ran.clear();
    m.model.executeAll();
    EXPECT_EQ(m.test.ran.size(), 3u);
    EXPECT_EQ(m.model.status(), "DONE: OK=2, FAILED=1");
    // A loop pass keeps counting.
    EXPECT_FALSE(m.model.loopPass());
    EXPECT_EQ(m.model.status(), "DONE: OK=4, FAILED=2");
    m.model.stopOnError = true;
    EXPECT_TRUE(m.model.loopPass());
}

TEST(CommandEntryModel, ListEditingKeepsASelectionAndTheEditInStep) {
    Model m({"A", "B", "C"});
    m.model.select(2);
    m.model.moveDown();
    EXPECT_EQ(m.model.selected(), 2);
    m.model.moveUp();
    EXPECT_EQ(m.model.lines(), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(m.model.edit(), "C");
    m.model.duplicate();
    EXPECT_EQ(m.model.lines(), (std::vector<std::string>{"A", "C", "C", "B"}));
    EXPECT_EQ(m.model.selected(), 2);
    m.model.select(3);
    m.model.deleteLine();
    EXPECT_EQ(m.model.selected(), 2);
    EXPECT_EQ(m.model.edit(), "C");
    m.model.deleteAll();
    EXPECT_TRUE(m.model.lines().empty());
    EXPECT_EQ(m.model.edit(), "");
}

// A line longer than a list file holds is left out, not cut: a cut line would run as another command
// than the one written. The status says so, and the list as loaded is not written back over the file.
TEST(CommandEntryModel, ListFilesSkipEmptyLinesLeaveOutLongOnesAndKeepTheListWhenMissing) {
    TempFolder folder;
    const std::string path = folder.file("cmds.his");
    const std::string original = "one\r\n\n" + std::string(5000, 'x') + "\ntwo";
    std::ofstream(path, std::ios::binary) << original;
    CommandEntryModel model;
    ASSERT_TRUE(model.loadList(path));
    EXPECT_EQ(model.lines(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(model.status(), "1 line of " + path + " longer than 998 characters left out");
    EXPECT_TRUE(model.unchangedSinceLoad(path));
    EXPECT_FALSE(model.unchangedSinceLoad(folder.file("other.his")));
    EXPECT_FALSE(model.loadList(folder.file("missing.his")));
    EXPECT_EQ(model.lines().size(), 2u);
    model.duplicate();
    model.select(0);
    model.duplicate();
    EXPECT_FALSE(model.unchangedSinceLoad(path));
    model.deleteLine();
    EXPECT_TRUE(model.unchangedSinceLoad(path));
    ASSERT_TRUE(model.saveList(folder.file("again.his")));
    CommandEntryModel again;
    ASSERT_TRUE(again.loadList(folder.file("again.his")));
    EXPECT_EQ(again.lines(), model.lines());

    ScriptedLines test;
    model.setTest(test.asInterface());
    model.loadAndExecute("/some/file.cmd");
    EXPECT_EQ(model.lines(), std::vector<std::string>{"exec /some/file.cmd"});
    EXPECT_EQ(test.ran, std::vector<std::string>{"exec /some/file.cmd"});
}

TEST(CommandEntryModel, OnlyRegularFilesAreLoadedAndAFailedSaveSaysSo) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.file("fifo.his").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.his"));
    CommandEntryModel model;
    model.setEdit("kept");
    model.execute();
    for (const auto& [name, what] :
         {std::pair{"fifo.his", "a FIFO, not a file"}, std::pair{"zero.his", "a device, not a file"}}) {
        EXPECT_FALSE(model.loadList(folder.file(name))) << name;
        EXPECT_EQ(model.lines(), std::vector<std::string>{"kept"}) << name;
        EXPECT_EQ(model.status(), "Cannot read " + folder.file(name) + ": " + what);
        // Nor is one written to: the FIFO would wait for a reader, the link's device is not replaced.
        EXPECT_FALSE(model.saveList(folder.file(name))) << name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("zero.his")));
    EXPECT_FALSE(model.saveList(folder.file("no/such/folder/list.his")));
    EXPECT_TRUE(model.saveList(folder.file("list.his")));
}

} // namespace
