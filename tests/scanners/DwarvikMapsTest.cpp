#include "NameMap.h"
#include "PathMap.h"
#include "TempFolder.h"
#include "TypeMaps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DwarvikMapsTest, PathMapFileBesideTheInputRewritesPaths) {
    TempFolder folder;
    writeText(folder.file("app.pmf"),
              "!PathMapFile v1\r\n; comment\r\n\r\n  /home/build/src  ;old tree\r\nc:\\src\r\n"
              "/cygdrive/c/\ne:/\nlonely\n");
    PathMap map(folder.file("app.elf").c_str(), "FILVERTO");
    EXPECT_EQ(map.entryCount(), 2);
    EXPECT_EQ(map.fileName(), folder.file("app.pmf"));
    struct Case {
        const char* in;
        const char* out;
        bool changed;
    };
    for (const Case& k :
         {Case{"/HOME/build/src/main.c", "c:\\src/main.c", true}, Case{"/cygdrive/c/a.c", "e:/a.c", true},
          Case{"/cygdrive/d/x/y.c", "D:\\x/y.c", true}, Case{"rel/z.c", "rel/z.c", false}}) {
        std::string path = k.in;
        EXPECT_EQ(map.apply(path), k.changed) << k.in;
        EXPECT_EQ(path, k.out);
    }
    EXPECT_EQ(map.changedCount(), 3);
}

TEST(DwarvikMapsTest, PathMapLookupFallsBackToFolderFileThenEnvironment) {
    TempFolder folder;
    writeText(folder.file("FILVERTO.pmf"), "!PATHMAPFILE\na\nb\n");
    EXPECT_EQ(PathMap(folder.file("app.elf").c_str(), "FILVERTO").entryCount(), 1);

    TempFolder other;
    writeText(other.file("single.pmf"), "!PathMapFile\nonly-from\n");
    writeText(other.file("env.pmf"), "!PathMapFile\nx\ny\nu\nv\n");
    ::setenv("DWVTEST_PMF", other.file("env.pmf").c_str(), 1);
    EXPECT_EQ(PathMap(other.file("single.elf").c_str(), "DWVTEST").entryCount(), 2);
    ::unsetenv("DWVTEST_PMF");
    EXPECT_EQ(PathMap(other.file("single.elf").c_str(), "DWVTEST").entryCount(), -1);
}

TEST(DwarvikMapsTest, NameTypeAndSizeMaps) {
    NameMap names;
    names.addEntry("one", "A", 7);
    names.addEntry("two", "B", 7);
    names.addExternal("counter", 8);
    const char *a = nullptr, *b = nullptr;
    EXPECT_EQ(names.find(7, &a, &b), 1);
    EXPECT_STREQ(a, "two");
    EXPECT_STREQ(b, "B");
    // An external name's address is no member declaration's position.
    EXPECT_EQ(names.find(8, &a, &b), 0);
    EXPECT_EQ(names.count(), 3);

    TMap types;
    EXPECT_EQ(types.add(0x1234), 0x1000);
    EXPECT_EQ(types.add(0x1300), 0x1001);
    EXPECT_EQ(types.find(0x1300), 0x1001);
    EXPECT_EQ(types.find(0x1301), -1);
    EXPECT_EQ(types.getLength(0x1000), TMap::kLengthNotComputed);
    EXPECT_EQ(types.getLength(0x5000), 0u);
    EXPECT_EQ(types.setTypeIndex(0x1001, 12), 1);
    EXPECT_EQ(types.getTypeIndex(0x1001), 12);
    EXPECT_EQ(types.setTypeIndex(0x1002, 1), 0);

    SZMap sizes;
    EXPECT_EQ(sizes.get(5), -1);
    EXPECT_EQ(sizes.set(200000, 8), 1);
    EXPECT_EQ(sizes.get(200000), 8);
    EXPECT_EQ(sizes.get(199999), -1);
    EXPECT_EQ(sizes.set(-1, 8), 0);
    for (int32_t index = 0; index < 3000; index += 7)
        EXPECT_EQ(sizes.set(index, index + 1), 1);
    EXPECT_EQ(sizes.get(2996), 2997);
    EXPECT_EQ(sizes.get(2997), -1);
    EXPECT_EQ(sizes.get(200000), 8);
    // Growing past the large-page size moves the table: what was set stays, what was not reads -1.
    EXPECT_EQ(sizes.set(3000000, 9), 1);
    EXPECT_EQ(sizes.get(2996), 2997);
    EXPECT_EQ(sizes.get(200000), 8);
    EXPECT_EQ(sizes.get(2999999), -1);
    EXPECT_EQ(sizes.get(3000000), 9);
}

// The texts a look-up hands out stay where they are while the map grows by many names, short and long.
TEST(DwarvikMapsTest, NameTextsStayWhileTheMapGrows) {
    NameMap names;
    names.addEntry("first", nullptr, 1);
    const char *first = nullptr, *none = nullptr;
    ASSERT_EQ(names.find(1, &first, &none), 1);
    EXPECT_STREQ(none, "");
    const std::string longText(40000, 'x');
    for (uint32_t key = 2; key < 60000; ++key)
        names.addEntry(key % 1000 == 0 ? longText.c_str() : ("name" + std::to_string(key)).c_str(), "class",
                       key);
    EXPECT_STREQ(first, "first");
    const char *a = nullptr, *b = nullptr;
    ASSERT_EQ(names.find(59999, &a, &b), 1);
    EXPECT_STREQ(a, "name59999");
    EXPECT_STREQ(b, "class");
    ASSERT_EQ(names.find(5000, &a, &b), 1);
    EXPECT_EQ(a, longText);
}

} // namespace
