#include "platform/Paths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

using namespace platform;

TEST(PathsTest, MapsSystemNamesOntoHostNames) {
    struct Case {
        const char* given;
        const char* library;
    } cases[] = {
        {"OrvAPI.dll", "OrvAPI.so"}, {"Dwarvik.DLL", "Dwarvik.so"}, {"filverto.exe", "filverto.exe"},
        {"plain", "plain"},          {"a.dll.txt", "a.dll.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(libraryFileName(c.given), c.library) << c.given;
    EXPECT_EQ(toHostPath("C3x\\UrdoC3xStrovik.dll"), "C3x/UrdoC3xStrovik.dll");
}

TEST(PathsTest, FindsANameWrittenInAnotherCaseFolderByFolder) {
    TempFolder temp;
    std::filesystem::create_directories(temp.path() / "Data" / "Defs");
    std::ofstream(temp.path() / "Data" / "Defs" / "Target.def") << "x";

    std::string base = temp.path().string();
    EXPECT_EQ(findExisting(base + "/Data/Defs/Target.def"), base + "/Data/Defs/Target.def");
    EXPECT_EQ(findExisting(base + "\\DATA\\defs\\target.DEF"), base + "/Data/Defs/Target.def");
    EXPECT_EQ(findExisting(base + "/data/missing.def"), std::nullopt);
    EXPECT_EQ(findExisting(""), std::nullopt);
}

// A file written by name keeps its name's case where case matters: A.kdb beside a.kdb is a file of its
// own. Its folder is found as a read finds it.
TEST(PathsTest, AnOutputKeepsItsOwnNamesCase) {
    TempFolder temp;
    std::filesystem::create_directories(temp.path() / "Data");
    std::ofstream(temp.path() / "Data" / "a.kdb") << "x";
    const std::string base = temp.path().string();
    EXPECT_EQ(outputPath(base + "/Data/A.kdb"), base + "/Data/A.kdb");
    EXPECT_EQ(outputPath(base + "\\DATA\\A.kdb"), base + "/Data/A.kdb");
    EXPECT_EQ(outputPath(base + "/Data/a.kdb"), base + "/Data/a.kdb");
    EXPECT_EQ(outputPath(base + "/none/A.kdb"), base + "/none/A.kdb");
    EXPECT_EQ(outputPath("A.kdb"), "A.kdb");
}

// Names of files beside another (a temporary, one set aside) fit the file system's 255 bytes however long
// the other's name is, and those beside two long names that begin alike differ.
TEST(PathsTest, ANameBesideAnotherFitsTheFileSystem) {
    EXPECT_EQ(sideStem("prog.kdb"), "prog.kdb");
    EXPECT_EQ(sidePath("/x/prog.kdb", ".tmp42"), "/x/prog.kdb.tmp42");
    const std::string fits(255 - sideNameRoom, 'p');
    EXPECT_EQ(sideStem(fits), fits);
    for (std::size_t length : {fits.size() + 1, std::size_t(254), std::size_t(255)}) {
        const std::string name(length, 'p');
        const std::string stem = sideStem(name);
        EXPECT_LE(stem.size() + sideNameRoom, 255u) << length;
        EXPECT_EQ(stem.compare(0, 200, name, 0, 200), 0) << length;
        EXPECT_EQ(sideStem(name), stem) << length;
        EXPECT_NE(sideStem(name.substr(0, length - 1) + "q"), stem) << length;
    }
    TempFolder temp;
    const std::string longName(254, 'n');
    const std::string beside = sidePath((temp.path() / longName).string(), ".tmp4194304-99");
    std::ofstream(beside) << "x";
    EXPECT_TRUE(std::filesystem::exists(beside)) << beside;
}

TEST(PathsTest, ProgramFolderHoldsTheRunningProgram) {
    std::string folder = programFolder();
    EXPECT_TRUE(std::filesystem::exists(folder + "/platform_tests")) << folder;
}

TEST(PathsTest, JoinsFolderAndName) {
    EXPECT_EQ(joinFolder("/a/b", "c.so"), "/a/b/c.so");
    EXPECT_EQ(joinFolder("/a/b/", "c.so"), "/a/b/c.so");
    EXPECT_EQ(joinFolder("/a/b", "/abs/c.so"), "/abs/c.so");
    EXPECT_EQ(joinFolder("", "c.so"), "c.so");
}

// Files a program keeps beside itself go to its own folder where it may write there, else to the user's.
TEST(PathsTest, WritableProgramFolderFallsBackToTheUsersCache) {
    const struct {
        bool writable;
        const char* cacheHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {true, "/c", "/h", "/opt/kiv"},
        {false, "/c", "/h", "/c/Krestovan"},
        {false, nullptr, "/h", "/h/.cache/Krestovan"},
        {false, "", "/h", "/h/.cache/Krestovan"},
        {false, "relative", "/h", "/h/.cache/Krestovan"}, // only an absolute cache home counts
        {false, nullptr, nullptr, "/opt/kiv"},            // no folder of the user's own: nothing shared
        {false, nullptr, "", "/opt/kiv"},
    };
    for (const auto& c : cases) {
        const bool moved = std::string(c.expected) != "/opt/kiv";
        bool perUser = !moved; // the opposite of what the call must leave
        EXPECT_EQ(chooseWritableFolder("/opt/kiv", c.writable, c.cacheHome, c.home, &perUser), c.expected);
        EXPECT_EQ(perUser, moved);
    }
    EXPECT_FALSE(writableProgramFolder().empty());
}

TEST(PathsTest, ANameFromOutsideIsOneFileNameInItsFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"Demo", "Demo"},
        {"../../../x/escaped", ".._.._.._x_escaped"},
        {"..", "__"},
        {".", "_"},
        {"a\\b", "a_b"},
        {"/abs", "_abs"},
        {"tab\there", "tab_here"},
        {"..hidden", "..hidden"},
        {"", ""},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(platform::fileNameFrom(name), file) << name;
}
