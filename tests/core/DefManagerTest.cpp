/*
 * Loads definition files by name, and sections embedded in other files, through the manager, and
 * checks which file was found, the error text and the log. A successful load hands over a compiled
 * tree; a failed one returns null. The files of the search test carry a Where field that tells
 * which folder they came from. Loading also sets a search path shared by the whole process, which
 * the fixture clears after each test.
 */
#include "core/DefManager.h"
#include "core/TxtScanFile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testfiles::defData;

class DefManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each message is stored with its source in front, so the tests can check both at once.
        manager.setLogSink([this](const char* source, const std::string& message) {
            logged.push_back(std::string(source) + ": " + message);
        });
    }
    // The search path is not part of the manager, so without this it would carry over into the
    // next test.
    void TearDown() override { txtSetSearchPath(nullptr); }

    // Gives the mark of the file that was found, or ? if the field is missing.
    static std::string where(const DefComp& file) { return defGetIdent(file, file.getRoot(), "Where", "?"); }

    // Must stay above the manager, because members are initialized in the order of their
    // declaration and the manager is built from this folder.
    const std::string programFolder = defData("manager/bin");
    DefManager manager{programFolder};
    std::vector<std::string> logged;
};

TEST_F(DefManagerTest, SearchesTheProgramFolderItsParentAndItsDefFolderInOrder) {
    const struct {
        // A name without an extension gets .def, while cpu.txt is taken as it stands; that is how
        // cpu and cpu.txt lead to different files.
        const char* name;
        const char* where;
    } cases[] = {
        {"cpu", "bin"}, {"cpu.txt", "txt"}, {"order", "bin"}, {"parent", "parent"}, {"deep", "def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "unchanged";
        std::unique_ptr<DefComp> file = manager.load(c.name, &error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(where(*file), c.where);
        // A successful load leaves the caller's error text as it was.
        EXPECT_EQ(error, "unchanged");
        DefManager::release(std::move(file));
    }
    EXPECT_EQ(std::string(txtGetSearchPath()), programFolder);
    EXPECT_TRUE(logged.empty());
}

TEST_F(DefManagerTest, FailuresGoToTheErrorTextAndTheLog) {
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"nothing", "nothing.def file cannot be opened"},
        {"nothing.txt", "nothing.txt file cannot be opened"},
        {"syntax", "syntax.def(12): (col=7)  - syntax error: 12: Empty list of values not allowed"},
        {"wrongfield", "Line 3: Unknown field Color defined"},
        {"noident", "File noident.def not correct - Ident field not defined or bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case logged, so that exactly one message is expected from the
        // next load.
        logged.clear();
        std::string error;
        EXPECT_EQ(manager.load(c.name, &error), nullptr);
        EXPECT_EQ(error, c.message);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], "DefManager: " + c.message);
        // The error pointer may be null; the load still fails in the ordinary way.
        EXPECT_EQ(manager.load(c.name, nullptr), nullptr);
    }
    // Names and paths longer than any buffer are an ordinary failure.
    std::string longName(5000, 'x');
    std::string error;
    EXPECT_EQ(manager.load(longName.c_str(), &error), nullptr);
    EXPECT_EQ(error, longName + ".def file cannot be opened");
    // loadSection adds no extension, so its message names the path just as it was given.
    EXPECT_EQ(manager.loadSection(longName.c_str(), &error), nullptr);
    EXPECT_EQ(error, longName + " file cannot be opened");
}

TEST_F(DefManagerTest, SectionsInsideOtherFiles) {
    const std::string host = defData("manager/host.txt");
    std::string error = "unchanged";
    std::unique_ptr<DefComp> file = manager.loadSection(host.c_str(), &error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(where(*file), "section");
    EXPECT_EQ(file->getFieldCount(file->getRoot()), 2);
    // Lines count from the start marker.
    EXPECT_EQ(file->getLine(file->findField(file->getRoot(), "Where")), 3);

    // Without Ident the section is not checked.
    file = manager.loadSection(defData("manager/host_noident.txt").c_str(), &error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->getValueCount(file->findField(file->getRoot(), "Extra")), 3);

    // Missing markers: no section and no message.
    for (const char* name : {"manager/host_noend.txt", "manager/host_endfirst.txt", "manager/bin/cpu.def"}) {
        EXPECT_EQ(manager.loadSection(defData(name).c_str(), &error), nullptr) << name;
        EXPECT_EQ(error, "unchanged");
    }
    EXPECT_TRUE(logged.empty());

    const std::string syntax = defData("manager/host_syntax.txt");
    EXPECT_EQ(manager.loadSection(syntax.c_str(), &error), nullptr);
    // Unlike the message of load, this one has no line and column behind the path; the line stands
    // only in the text itself and counts from the start marker.
    EXPECT_EQ(error, syntax + " - syntax error: 2: Empty list of values not allowed");
    EXPECT_EQ(manager.loadSection(defData("manager/host_badcheck.txt").c_str(), &error), nullptr);
    EXPECT_EQ(error, "Line 3: Unknown field Color defined");
    EXPECT_EQ(manager.loadSection(defData("manager/none.txt").c_str(), &error), nullptr);
    EXPECT_EQ(error, defData("manager/none.txt") + " file cannot be opened");
    // A folder gives a message of its own, which differs from that of a file that cannot be
    // opened.
    EXPECT_EQ(manager.loadSection(defData("manager").c_str(), &error), nullptr);
    EXPECT_EQ(error, defData("manager") + " file cannot be read");
}

TEST(DefProgramFolderTest, IsTheFolderOfTheRunningProgramNotTheWorkingFolder) {
    const std::string before = std::filesystem::current_path().string();
    // Moving to another working folder makes the two differ, so a function that returned the
    // working folder would fail.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::string folder = defProgramFolder();
    // The old folder is restored before the comparisons, so the tests that follow start from it
    // even if one of them fails.
    std::filesystem::current_path(before);
    // The link in /proc is resolved to the real path of the program before its folder is taken.
    EXPECT_EQ(std::filesystem::path(folder), std::filesystem::canonical("/proc/self/exe").parent_path());
    // A manager built without a folder uses this one.
    EXPECT_EQ(DefManager().getProgramFolder(), folder);
}

} // namespace
