/*
 * Checks the path helpers on literal inputs, with backslash and slash treated alike as separators
 * whatever the platform. The first test takes names apart, the second joins a folder and a name
 * and tidies the result, and the last runs joins on two threads at once to show that they share no
 * state.
 */
#include "KivFiles/FilePaths.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(FilePathsTest, ExtensionsAndNameParts) {
    struct Case {
        const char* name;
        // Only a dot after the last separator counts, and only the last such dot: file.tar.gz
        // loses .gz, while dir.old\file stays whole.
        const char* removed;
    } removals[] = {{"dir.old\\file", "dir.old\\file"}, {"file.tar.gz", "file.tar"}, {"a\\b/c.d", "a\\b/c"}};
    for (const Case& c : removals) {
        std::string name = c.name;
        EXPECT_EQ(RemoveExtension(name), c.removed) << c.name;
    }
    std::string out = "out", db = "out.db", plain = "out";
    EXPECT_EQ(AddDefaultExtension(out, "kdb"), "out.kdb");
    EXPECT_EQ(AddDefaultExtension(db, "kdb"), "out.db");
    EXPECT_EQ(AddDefaultExtension(plain, ""), "out");
    EXPECT_EQ(GetBaseName("C:\\tools\\filverto.exe"), "filverto");
    // Unlike RemoveExtension, this cuts at the first dot of the file name, so x.y.z gives x and
    // not x.y.
    EXPECT_EQ(GetBaseName("x.y.z"), "x");
    EXPECT_EQ(GetBaseName("/opt/kiv.1/bin/Filverto"), "Filverto");
    EXPECT_EQ(GetFileName("C:name.oxf"), "name.oxf");

    // A drive without a separator is relative to that drive's current folder.
    EXPECT_FALSE(IsAbsolutePath("C:x"));
    EXPECT_FALSE(IsAbsolutePath(nullptr));
    for (const char* absolute : {"C:\\x", "\\x", "/x"})
        EXPECT_TRUE(IsAbsolutePath(absolute)) << absolute;
    EXPECT_STREQ(FileNamePart("a/b\\c.d"), "c.d");
    EXPECT_STREQ(ExtensionPart("a.b/c"), "");
    EXPECT_STREQ(ExtensionPart("a/c.d.e"), ".e");
    std::string part;
    DirectoryPart(part, "a/b\\c.d");
    EXPECT_EQ(part, "a/b\\");
    StemPart(part, "a.x/c.d");
    EXPECT_EQ(part, "a.x/c");
}

TEST(FilePathsTest, JoinNormalises) {
    struct Case {
        const char* folder;
        const char* name;
        // A ".." removes the folder before it, is dropped at a root, and stays when a relative
        // path has nothing left to remove.
        const char* joined;
    } cases[] = {
        {"C:\\tools", "SymCache", "C:\\tools\\SymCache"},
        {"C:\\", "a.kdb", "C:\\a.kdb"},
        {"C:\\tools", "D:\\x", "D:\\x"},
        {"", "a", "a"},
        {"C:/a//b/./c", "d", "C:/a/b/c/d"},
        {"C:\\a\\b\\..", "c", "C:\\a\\c"},
        {"..\\..", "x", "..\\..\\x"},
        {"C:\\..\\..", "x", "C:\\x"},
        {"\\\\server\\share", "f", "\\\\server\\share\\f"},
        {"./cache/", "x.kdb", "cache/x.kdb"},
        {"/tmp/cache", "../x", "/tmp/x"},
        {"/..", "x", "/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    // Starts non-empty so that a null name is seen to clear the result.
    std::string result = "old";
    JoinPath(result, "a", nullptr);
    EXPECT_EQ(result, "");
    // No fixed buffer: a folder far longer than any path buffer joins whole.
    const std::string deep(5000, 'd');
    EXPECT_EQ(JoinPath("/" + deep, "f"), "/" + deep + "/f");
}

TEST(FilePathsTest, JoinsOnSeveralThreadsInsertTheirOwnSeparators) {
    // The scanner joins the paths of several units at once: the separator one join met is not another's.
    const auto joinMany = [](const char* folder, const char* joined, int& wrong) {
        for (int i = 0; i < 200000; ++i)
            wrong += JoinPath(folder, "c") != joined;
    };
    // Each thread counts into its own variable, read only after both joins, so the counting itself
    // cannot race.
    int wrongBack = 0, wrongForward = 0;
    std::thread back(joinMany, "a\\b", "a\\b\\c", std::ref(wrongBack));
    std::thread forward(joinMany, "a/b", "a/b/c", std::ref(wrongForward));
    back.join();
    forward.join();
    EXPECT_EQ(wrongBack, 0);
    EXPECT_EQ(wrongForward, 0);
}

} // namespace
