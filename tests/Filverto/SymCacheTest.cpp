#include "KivFiles/SymCache.h"

#include "FilvertoTestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

std::string index(const std::string& entries, int clearDays = 0) {
    return "Version  =1\nClearDays=" + std::to_string(clearDays) + "\n" + entries;
}

std::string entry(const std::string& key, const std::string& cache, std::uint32_t day, std::uint32_t size = 1,
                  std::uint32_t time = 1) {
    return "SymFile  =" + key + "\n  Cache  =" + cache + "\n  TStamp =" + std::to_string(day) +
           "\n  FSize  =" + std::to_string(size) + "\n  FTime  =" + std::to_string(time) + "\n";
}

TEST(SymCacheTest, NewFolderGetsAnIndexAndUnwritableOneIsRefused) {
    WorkFolder dir;
    {
        SymCache cache;
        EXPECT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
        EXPECT_STREQ(cache.getDirectory(), dir.path.c_str());
    }
    EXPECT_EQ(readText(dir.file("symcache.txt")), "Version  =1\nClearDays=0\n");
    SymCache missing;
    EXPECT_STREQ(missing.setDirectory(dir.file("no/such").c_str()), "Invalid directory");
}

TEST(SymCacheTest, NamesAndIndexRoundTrip) {
    WorkFolder dir;
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    EXPECT_EQ(std::string(cache.getKdbName("C:\\a\\prog.elf")), dir.file("prog.kdb"));
    EXPECT_EQ(std::string(cache.getOxfName("C:\\b\\prog.elf")), dir.file("prog_1.oxf"));
    EXPECT_EQ(std::string(cache.getKdbName("/x/prog.elf(0x100)+/x/boot.elf")), dir.file("prog_2.kdb"));
    EXPECT_EQ(std::string(cache.getKdbName("C:\\a\\prog.elf")), dir.file("prog.kdb")); // found again
    // Every new name was written at once; another cache reads the same entries back.
    SymCache again;
    ASSERT_EQ(again.setDirectory(dir.path.c_str()), nullptr);
    ASSERT_EQ(again.entries().size(), 3u);
    EXPECT_EQ(again.entries()[1].key, "C:\\b\\prog.elf");
    EXPECT_EQ(again.entries()[1].cacheName, "prog_1");
    EXPECT_EQ(again.entries()[2].cacheName, "prog_2");
    EXPECT_EQ(again.entries()[0].lastUseDay, SymCache::today());
}

TEST(SymCacheTest, IndexReadingRules) {
    WorkFolder dir;
    writeText(dir.file("symcache.txt"), "; comment\n\n  version=1\r\n"
                                        "symfile = x\n"
                                        "  cache=keep\n"
                                        "  TStamp=0\n"
                                        "  FSize=4294967295\n"
                                        "  FTime=77\n"
                                        "  CacheX=ignored\n"
                                        "SymFile\n");
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    ASSERT_EQ(cache.entries().size(), 1u); // the key-less last entry is no entry
    const SymCacheEntry& e = cache.entries()[0];
    EXPECT_EQ(e.key, " x"); // the value starts right after '=', blanks included
    EXPECT_EQ(e.cacheName, "keep");
    EXPECT_EQ(e.lastUseDay, 0u);
    EXPECT_EQ(e.sizeSum, 0u);
    EXPECT_EQ(e.timeSum, 77u);

    // Another version stops the reading; what was read stays.
    writeText(dir.file("symcache.txt"), "Version=2\n" + entry("k", "k", 5));
    ASSERT_EQ(cache.setDirectory(nullptr), nullptr);
    EXPECT_EQ(cache.version(), 2);
    EXPECT_TRUE(cache.entries().empty());
}

TEST(SymCacheTest, PurgeRemovesOldEntriesWithTheirFilesAndStaysInsideTheFolder) {
    WorkFolder dir, outside;
    const std::uint32_t today = SymCache::today();
    writeText(outside.file("victim.kdb"), "keep me");
    writeText(dir.file("old.kdb"), "x");
    writeText(dir.file("old.oxf"), "x");
    writeText(dir.file("new.kdb"), "x");
    // A hand-edited index names files outside the folder: they must survive every purge.
    writeText(dir.file("symcache.txt"),
              index(entry("old", "old", today - 7) + entry("new", "new", today - 6) +
                        entry("evil", outside.file("victim"), today - 30) +
                        entry("evil2", "../victim", today - 30),
                    7));
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    EXPECT_FALSE(fileExists(dir.file("old.kdb")));
    EXPECT_FALSE(fileExists(dir.file("old.oxf")));
    EXPECT_TRUE(fileExists(dir.file("new.kdb")));
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.entries()[0].key, "new");
    EXPECT_EQ(cache.clearDays(), 7);

    EXPECT_EQ(cache.purge(-1), 1); // all entries; the clear days stay
    EXPECT_EQ(cache.clearDays(), 7);
    EXPECT_FALSE(fileExists(dir.file("new.kdb")));
    EXPECT_TRUE(fileExists(outside.file("victim.kdb")));
    EXPECT_EQ(cache.purge(0), 0);
    EXPECT_EQ(cache.clearDays(), 0);
    EXPECT_EQ(readText(dir.file("symcache.txt")), index(""));

    // A dropped name is made anew when the entry is used.
    writeText(dir.file("symcache.txt"), index(entry("/p/evil.elf", "../../evil", today)));
    ASSERT_EQ(cache.setDirectory(nullptr), nullptr);
    EXPECT_EQ(std::string(cache.getKdbName("/p/evil.elf")), dir.file("evil.kdb"));
}

// A zero byte would end a name where the system reads it: such a name in an edited index is dropped, and
// a key made of such bytes gets a name of its own.
TEST(SymCacheTest, NamesWithZeroBytesAreNoNames) {
    WorkFolder dir;
    using namespace std::string_literals;
    writeText(dir.file("symcache.txt"), index(entry("/x/prog.elf", "p\0\0x"s, SymCache::today()) +
                                              entry("\0\0"s, "", SymCache::today())));
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].cacheName, "");
    EXPECT_EQ(std::string(cache.getKdbName("/x/prog.elf")), dir.file("prog.kdb"));
    EXPECT_EQ(std::string(cache.getKdbName("\0\0"s)), dir.file("__.kdb"));
}

TEST(SymCacheTest, LookupTellsWhetherTheInputChanged) {
    WorkFolder dir, inputs;
    const std::string a = inputs.file("a.elf"), b = inputs.file("b.elf");
    writeText(a, "1234");
    writeText(b, "56");
    const std::string list = a + "(0x100)+" + b;
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    // A completed conversion of the inputs as measured stamps the entry.
    auto converted = [&] {
        SymCacheStamp stamp;
        ASSERT_TRUE(SymCache::measure(list, stamp));
        EXPECT_TRUE(cache.recordConversion(list, cache.getKdbName(list), stamp, [] { return true; }));
    };
    EXPECT_EQ(cache.lookup(inputs.file("none.elf")), -1);
    EXPECT_EQ(cache.lookup(list), 3);
    // Looking up records nothing: a conversion that never completes leaves the entry unstamped.
    EXPECT_EQ(cache.lookup(list), 3);
    converted();
    EXPECT_EQ(cache.entries()[0].sizeSum, 6u);
    EXPECT_EQ(cache.lookup(list), 0);
    writeText(a, "12345");
    EXPECT_EQ(cache.lookup(list), 4);
    converted();
    struct stat info {};
    ASSERT_EQ(stat(a.c_str(), &info), 0);
    utimbuf times{info.st_atime, info.st_mtime + 100};
    ASSERT_EQ(utime(a.c_str(), &times), 0);
    EXPECT_EQ(cache.lookup(list), 5);
    converted();
    EXPECT_EQ(cache.lookup(list), 0);
    // A commit that failed stamps nothing.
    writeText(b, "57");
    SymCacheStamp stamp;
    ASSERT_TRUE(SymCache::measure(list, stamp));
    EXPECT_FALSE(cache.recordConversion(list, cache.getKdbName(list), stamp, [] { return false; }));
    EXPECT_EQ(cache.lookup(list), 5);
    converted();
    // A failed conversion forgets the stamps: the next lookup converts again.
    cache.invalidate(list);
    EXPECT_EQ(cache.lookup(list), 3);
    std::filesystem::remove(b);
    EXPECT_EQ(cache.lookup(list), -1);
}

// Files of the same size and whole second still differ in their time below the second or in their
// content: a rebuild within one second, or a copy that keeps the time, is converted again.
TEST(SymCacheTest, SameSizeAndSecondIsStillAChange) {
    WorkFolder dir, inputs;
    const std::string prog = inputs.file("prog.elf");
    const timespec same[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    auto write = [&](const std::string& text, long nanoseconds) {
        writeText(prog, text);
        timespec times[2] = {same[0], same[1]};
        times[1].tv_nsec = nanoseconds;
        ASSERT_EQ(utimensat(AT_FDCWD, prog.c_str(), times, 0), 0);
    };
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    write("build one", 250000000);
    SymCacheStamp first;
    ASSERT_TRUE(SymCache::measure(prog, first));
    cache.recordConversion(prog, cache.getKdbName(prog), first, [] { return true; });
    EXPECT_EQ(cache.lookup(prog), 0);
    write("build two", 250000000); // same size, same time to the nanosecond: only the content differs
    EXPECT_EQ(cache.lookup(prog), 5);
    write("build one", 750000000); // same content and second
    EXPECT_EQ(cache.lookup(prog), 5);
    write("build one", 250000000);
    EXPECT_EQ(cache.lookup(prog), 0);
}

// An index written before the check existed reads as it did; its entries are converted once more.
TEST(SymCacheTest, IndexWithoutChecksStillReads) {
    WorkFolder dir, inputs;
    const std::string prog = inputs.file("prog.elf");
    writeText(prog, "x");
    struct stat info {};
    ASSERT_EQ(stat(prog.c_str(), &info), 0);
    writeText(dir.file("symcache.txt"),
              index(entry(prog, "prog", SymCache::today(), 1, std::uint32_t(info.st_mtime))));
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    EXPECT_EQ(cache.lookup(prog), 3);
    EXPECT_EQ(std::string(cache.getKdbName(prog)), dir.file("prog.kdb"));
    SymCacheStamp stamp;
    ASSERT_TRUE(SymCache::measure(prog, stamp));
    cache.recordConversion(prog, dir.file("prog.kdb"), stamp, [] { return true; });
    // The old keys stay as they were, the check is a line of its own that older readers pass over.
    const std::string text = readText(dir.file("symcache.txt"));
    EXPECT_NE(text.find("  FSize  =1\n  FTime  =" + std::to_string(std::uint32_t(info.st_mtime)) +
                        "\n  FCheck =" + stamp.check + "\n"),
              std::string::npos)
        << text;
    SymCache again;
    ASSERT_EQ(again.setDirectory(dir.path.c_str()), nullptr);
    EXPECT_EQ(again.lookup(prog), 0);
}

// The index keeps each program by its whole path: one name converted in two folders is two programs, as
// it is when the debugger gives the whole paths. A list of whole paths stays as it was given.
TEST(SymCacheTest, KeysHoldWholePaths) {
    WorkFolder dir, x, y;
    writeText(x.file("prog.elf"), "x");
    writeText(x.file("boot.elf"), "b");
    writeText(y.file("prog.elf"), "y");
    const std::filesystem::path before = std::filesystem::current_path();
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    std::filesystem::current_path(x.path);
    // The folder as the system names it, links followed.
    const std::string inX = std::filesystem::current_path().string() + "/prog.elf";
    EXPECT_EQ(SymCache::keyOf("prog.elf"), inX);
    EXPECT_EQ(SymCache::keyOf("./prog.elf(0x1_00)+" + x.file("boot.elf")),
              inX + "(0x100)+" + x.file("boot.elf"));
    EXPECT_EQ(std::string(cache.getKdbName("prog.elf")), dir.file("prog.kdb"));
    std::filesystem::current_path(y.path);
    const std::string inY = std::filesystem::current_path().string() + "/prog.elf";
    EXPECT_EQ(std::string(cache.getKdbName("prog.elf")), dir.file("prog_1.kdb"));
    EXPECT_EQ(cache.lookup("prog.elf"), 3);
    std::filesystem::current_path(before);
    EXPECT_EQ(std::string(cache.getKdbName(inY)), dir.file("prog_1.kdb"));
    const std::string given = x.file("prog.elf") + "(0X1_0)";
    EXPECT_EQ(SymCache::keyOf(given), given);
    EXPECT_EQ(SymCache::keyOf("no such.elf"), "no such.elf");
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].key, inX);
    EXPECT_EQ(cache.entries()[1].key, inY);
}

// Any name reads back from the index as itself, line ends and all, and gets a database of its own name;
// the "SymFile" line of a name it cannot hold names no program for the readers before this one.
TEST(SymCacheTest, AnyNameReadsBackAsItself) {
    WorkFolder dir;
    const std::vector<std::string> keys = {"/x/pro\ng.elf", "/x/cr.elf\r", "/x/ lead and tab\t.elf",
                                           "/x/plain.elf", std::string("/x/\x01\x7f\xff.elf")};
    {
        SymCache cache;
        ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
        for (const std::string& key : keys)
            cache.getKdbName(key);
        EXPECT_EQ(std::string(cache.getKdbName(keys[0])), dir.file("pro_g.kdb"));
    }
    const std::string text = readText(dir.file("symcache.txt"));
    EXPECT_NE(text.find("SymFile  =/x/pro?g.elf\n  FName  =2f782f70726f0a672e656c66\n  Cache  =pro_g\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SymFile  =/x/plain.elf\n  Cache  =plain\n"), std::string::npos) << text;
    SymCache again;
    ASSERT_EQ(again.setDirectory(dir.path.c_str()), nullptr);
    ASSERT_EQ(again.entries().size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(again.entries()[i].key, keys[i]) << i;
    EXPECT_EQ(std::string(again.getKdbName(keys[1])), dir.file("cr.kdb"));
    // A line of hexadecimal digits that are none, or odd, leaves the key as its line shows it.
    writeText(dir.file("symcache.txt"),
              index("SymFile  =/x/a?b\n  FName  =2f7\n" + entry("/y/c", "c", 1) + "  FName  =zz\n"));
    ASSERT_EQ(again.setDirectory(nullptr), nullptr);
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].key, "/x/a?b");
    EXPECT_EQ(again.entries()[1].key, "/y/c");
}

// Cached files of two programs whose names differ in case only are two files on any file system, and a
// name as long as a file system takes still leaves room for the cache's endings.
TEST(SymCacheTest, CacheNamesFitAndNeverDifferInCaseOnly) {
    WorkFolder dir;
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(dir.path.c_str()), nullptr);
    EXPECT_EQ(std::string(cache.getKdbName("/x/a.elf")), dir.file("a.kdb"));
    EXPECT_EQ(std::string(cache.getKdbName("/x/A.elf")), dir.file("A_1.kdb"));
    const std::string stem(251, 'p');
    EXPECT_EQ(std::string(cache.getKdbName("/x/" + stem + ".elf")), dir.file(stem + ".kdb"));
    EXPECT_EQ(std::string(cache.getKdbName("/x/" + stem + "q")), dir.file(stem.substr(0, 249) + "_1.kdb"));
    EXPECT_EQ(std::string(cache.getOxfName("/y/" + stem + "pp.elf")),
              dir.file(stem.substr(0, 249) + "_2.oxf"));
}

// Two caches on one folder, as two programs at once: each change reads the index again under its lock,
// so a name one of them gave is never given again and no entry is lost.
TEST(SymCacheTest, TwoCachesOnOneFolderNeverShareAName) {
    WorkFolder dir;
    SymCache first, second;
    ASSERT_EQ(first.setDirectory(dir.path.c_str()), nullptr);
    ASSERT_EQ(second.setDirectory(dir.path.c_str()), nullptr);
    EXPECT_EQ(std::string(first.getKdbName("/x/prog.elf")), dir.file("prog.kdb"));
    EXPECT_EQ(std::string(second.getKdbName("/y/prog.elf")), dir.file("prog_1.kdb"));
    EXPECT_EQ(std::string(first.getKdbName("/y/prog.elf")), dir.file("prog_1.kdb"));
    SymCache third;
    ASSERT_EQ(third.setDirectory(dir.path.c_str()), nullptr);
    ASSERT_EQ(third.entries().size(), 2u);
    // The lock file is the owner's alone.
    struct stat info {};
    ASSERT_EQ(stat(dir.file("symcache.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

} // namespace
