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
