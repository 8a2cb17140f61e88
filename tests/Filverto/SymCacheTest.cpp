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
    EXPECT_EQ(std::string(cache.getKdbName("\0\0"s)), dir.file("symbols.kdb"));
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
