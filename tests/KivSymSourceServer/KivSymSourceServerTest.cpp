// The source-file locator over hand-made symbol databases and temporary source trees.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "KivSymSourceServer/KivSymSourceServer.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "core/KivGateManager.h"
#include "core/KivOStream.h"
#include "core/KivSysLog.h"

namespace {

namespace fs = std::filesystem;
using namespace kivdb;

// Binary mode keeps line ends exactly as given, which matters for the test that mixes CRLF and LF.
// The temporary stream is closed at the end of the statement, so the file is complete on return.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Wires a server to real symbols, a state gate and a log kept in memory, so that tests can load
// programs repeatedly and read back what was reported.
class KivSymSourceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KivGateManager::setLocking(true);
        sysLog.connect(&logWindow);
        symbols.stateGate().connect(&symbolAge);
        server.symbolGate().connect(&symbols);
        server.stateGate().connect(&state);
        server.setSysLog([this](std::string_view text) { sysLog.write(text); });
    }
    // Disconnects while locking is still on, before the members are destroyed.
    void TearDown() override {
        server.symbolGate().disconnect();
        KivGateManager::setLocking(false);
    }

    // Loads a program whose source-file table records these names, with lines given as address, line
    // number and source.
    void load(const std::vector<std::string>& sources, const std::vector<SymDbBuilder::Row>& lines = {}) {
        // The builder sorts the names, but the source rows are added in the caller's order. A
        // file's number in the tests is therefore its position in the list passed here, whatever
        // its name.
        SymDbBuilder db(std::multiset<std::string>(sources.begin(), sources.end()));
        for (const std::string& source : sources)
            db.add(SORC, {db.name(source), 0, 1});
        for (const SymDbBuilder::Row& line : lines)
            db.add(LINE, {line[0], line[1], line[2], 0, line[0], 0});
        // Each load writes a new file, so a database that is already open is not overwritten.
        const std::string file = temp.file("program" + std::to_string(++loads) + ".kdb");
        ASSERT_TRUE(db.write(file));
        ASSERT_EQ(symbols.open(file), 0);
        // Opening alone does not touch the age; this change is what marks the symbols as newer.
        symbolAge.change(KivState::SYMBOLS_STATE);
    }
    std::string messages() const { return logText.str(); }
    // Log messages arrive wrapped in the terminal sequences for blinking on and off. Having the
    // closing one in the expected text also makes a search for "util" miss a message about
    // "util.s".
    static std::string message(const std::string& text) { return "\x1b[5m" + text + "\x1b[25m\n"; }
    std::string root() const { return temp.path().string(); }

    TempFolder temp;
    int loads = 0;
    std::stringbuf logText;
    KivOStream logWindow{&logText, "KivSymSourceServerTest.SYSLOG"};
    KivSysLog sysLog;
    // The symbols' age as the target's state server keeps it; a load makes it newer.
    KivState symbolAge{"KivSymSourceServerTest.symbolAge"};
    KivSymBase symbols{"KivSymSourceServerTest.kivSym"};
    KivState state{"KivSymSourceServerTest.state"};
    KivSymSourceServer server{"KivSymSourceServerTest.KivSymSourceServer"};
};

// Records each candidate the server offers to the resolver and compares the whole sequence, order
// included.
TEST_F(KivSymSourceServerTest, PassesTryTheCandidatesInOrder) {
    const auto expand = [](const std::string& stem, std::vector<std::string> extensions) {
        std::vector<std::string> result;
        for (const std::string& extension : extensions)
            result.push_back(stem + "." + extension);
        return result;
    };
    // These extensions are tried, in this order, for a recorded name that has none.
    const std::vector<std::string> defaults = {"c", "asm", "cpp", "h", "inc", "plc"};
    // A name with an extension is tried as recorded first, then with its folder below each path
    // element, then by base name alone. Without an extension, the recorded name itself is not
    // tried and each step runs through the default extensions. If there is no folder part, the
    // last two steps coincide and run once. The dot in "v1.2" belongs to a folder and does not
    // count as an extension.
    struct Case {
        const char* recorded;
        std::vector<std::vector<std::string>> expected;
    } cases[] = {
        {R"(..\src\util)",
         {expand(R"(D:\a\..\src\util)", defaults), expand(R"(D:\b\..\src\util)", defaults),
          expand(R"(D:\a\util)", defaults), expand(R"(D:\b\util)", defaults)}},
        {R"(..\src\util.c)",
         {{R"(..\src\util.c)", R"(D:\a\..\src\util.c)", R"(D:\b\..\src\util.c)", R"(D:\a\util.c)",
           R"(D:\b\util.c)"}}},
        {"util", {expand(R"(D:\a\util)", defaults), expand(R"(D:\b\util)", defaults)}},
        {"util.s", {{"util.s", R"(D:\a\util.s)", R"(D:\b\util.s)"}}},
        {"lib/v1.2/util",
         {expand(R"(D:\a\lib/v1.2\util)", defaults), expand(R"(D:\b\lib/v1.2\util)", defaults),
          expand(R"(D:\a\util)", defaults), expand(R"(D:\b\util)", defaults)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        load({c.recorded});
        std::vector<std::string> tried;
        // Refusing each candidate forces the server through its full list; an accepted one would
        // end the search early.
        server.setResolver([&](const std::string& candidate) {
            tried.push_back(candidate);
            return std::optional<std::string>();
        });
        // Empty elements and the trailing backslash must leave no trace: the expected candidates
        // come from D:\a and D:\b alone.
        server.setSourcePath(R"(;D:\a\;;D:\b)");
        std::vector<std::string> expected;
        for (const auto& group : c.expected)
            expected.insert(expected.end(), group.begin(), group.end());
        // A file that is not found still has a path, namely its recorded name.
        EXPECT_EQ(server.getFilePath(0), std::optional<std::string>(c.recorded));
        EXPECT_EQ(tried, expected);
        EXPECT_NE(messages().find(message(std::string("WARNING - source not found: ") + c.recorded)),
                  std::string::npos);
        // Not found is remembered until the generation changes.
        tried.clear();
        EXPECT_EQ(server.getLineCount(0), -1);
        EXPECT_TRUE(tried.empty());
        // Setting an equal path would not count as a change, so the path is emptied before the
        // next case sets it again.
        server.setSourcePath("");
    }
}

TEST_F(KivSymSourceServerTest, FilesAreFoundOnDiskWhateverTheCaseAndServedByLine) {
    // The first line ends in CRLF and the others in LF; the text served below must contain
    // neither.
    writeFile(temp.path() / "tree/Lib/Main.C", "int main(void)\r\n{\n  return 0; // done\n}\n");
    writeFile(temp.path() / "tree/.git/util.c", "hidden\n");
    writeFile(temp.path() / "direct/Inc/Defs.H", "#define X 1\n");
    writeFile(temp.path() / "direct/DEFS.h", "#define Y 1\n");
    writeFile(temp.path() / "abs/exact.c", "x\n");
    writeFile(temp.path() / "listed/list.c", "one\ntwo\n");
    // The list holds a comment, an empty line, and entries with blanks, a tab and a trailing slash
    // around them, all of which have to be stripped.
    writeFile(temp.path() / "dirs.lst",
              "; comment\n\n   " + root() + "/nowhere  \n\t" + root() + "/listed/ \n");
    // The checks below use positions in this list: 0 is main.c, 2 the absolute defs.h, 4 and 5 the
    // names without extension, 6 the relative defs.h.
    load({"main.c", "util.c", R"(C:\build\inc\defs.h)", root() + "/abs/exact.c", "list", "main",
          R"(inc\defs.h)"});

    // The leading "!" makes an element recursive, so main.c is found in tree/Lib. The second
    // element is searched without descending and mixes both kinds of separator.
    server.setSourcePath(("!" + root() + "/tree;" + root() + "\\direct").c_str());
    EXPECT_EQ(server.getFileCount(), 7);
    EXPECT_EQ(server.getFilePath(0), root() + "/tree/Lib/Main.C");
    EXPECT_EQ(server.getLineCount(0), 4);
    std::string text;
    std::vector<std::uint8_t> attributes;
    ASSERT_TRUE(server.getLineText(0, 0, text, &attributes));
    EXPECT_EQ(text, "int main(void)");
    EXPECT_EQ(attributes.size(), text.size());
    EXPECT_EQ(attributes[0], SourceKeyword);
    // Lines count from 0, so 4 is the first one past the end of this four-line file.
    EXPECT_FALSE(server.getLineText(0, 4, text, nullptr));
    // Folders whose names begin with "." are never searched.
    EXPECT_EQ(server.getFilePath(1), "util.c");
    EXPECT_EQ(server.getLineCount(1), -1);
    // The same base name leads to two files: the absolute recorded path falls back to the base
    // name directly in the folder, while the relative inc\defs.h in file 6 is joined to it and
    // reaches Inc/Defs.H.
    EXPECT_EQ(server.getFilePath(2), root() + "/direct/DEFS.h");
    EXPECT_EQ(server.getFilePath(6), root() + "/direct/Inc/Defs.H");
    // A name that exists as recorded needs no source path.
    EXPECT_EQ(server.getFilePath(3), root() + "/abs/exact.c");
    // A recursive element needs a name with an extension.
    EXPECT_EQ(server.getFilePath(5), "main");

    server.setSourcePath(("@" + root() + "/dirs.lst").c_str());
    // The leading "@" names a file listing the folders. "list" has no extension and is found
    // through the default "c".
    EXPECT_EQ(server.getFilePath(4), root() + "/listed/list.c");
    EXPECT_EQ(server.getFilePath(0), "main.c") << "a list file has no recursive elements";

    server.setSourcePath(("@" + root() + "/missing.lst").c_str());
    const std::string before = messages();
    // With no readable list, only file 3 is still found, because it exists as recorded. The failed
    // lookups must not add warnings to the log.
    for (int file = 0; file < 7; ++file)
        EXPECT_EQ(server.getLineCount(file), file == 3 ? 1 : -1);
    EXPECT_EQ(messages(), before);

    // Out of range and no symbol server.
    EXPECT_EQ(server.getFilePath(7), std::nullopt);
    EXPECT_EQ(server.getLineCount(-1), -1);
    // Without symbols even file 3, found a moment ago, must no longer be served from memory.
    server.symbolGate().disconnect();
    EXPECT_EQ(server.getFileCount(), -1);
    EXPECT_EQ(server.getFilePath(3), std::nullopt);
    EXPECT_FALSE(server.getLineText(3, 0, text, nullptr));
}

// A source of the recorded name that is a FIFO, or a source path's list that is one, is passed over at
// once: nothing waits on its open, and a file further on is found.
TEST_F(KivSymSourceServerTest, AFifoIsNoSourceAndNoList) {
    writeFile(temp.path() / "later/piped.c", "found\n");
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a server that opened it would hang the test.
    ASSERT_EQ(::mkfifo(temp.file("piped.c").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(temp.file("dirs.lst").c_str(), 0600), 0);
    // File 0 names the FIFO by its full path; file 1 has the bare name and can be found elsewhere
    // later.
    load({root() + "/piped.c", "piped.c"});
    server.setSourcePath(("@" + root() + "/dirs.lst").c_str());
    EXPECT_EQ(server.getLineCount(0), -1);
    EXPECT_EQ(server.getLineCount(1), -1);
    // The new path makes the server look again, so the earlier failure for file 1 does not stick.
    server.setSourcePath((root() + "/later").c_str());
    EXPECT_EQ(server.getFilePath(1), root() + "/later/piped.c");
    EXPECT_EQ(server.getLineCount(1), 1);
}

// The age is how others notice that lookups may now give different results, so it has to rise on a
// real change and stay put otherwise.
TEST_F(KivSymSourceServerTest, SourcePathEditsRenewTheGeneration) {
    struct Case {
        const char* before;
        const char* added;
        const char* after;
    } cases[] = {
        {"@list", R"(D:\x)", R"(D:\x)"},
        {R"(D:\a)", R"(D:\x)", R"(D:\a;D:\x)"},
        {R"(D:\a;)", R"(D:\x)", R"(D:\a;D:\x)"},
        {"", R"(D:\x)", R"(D:\x)"},
    };
    for (const Case& c : cases) {
        server.setSourcePath(c.before);
        const std::uint32_t age = server.getAge();
        server.addSourcePath(c.added);
        EXPECT_EQ(server.getSourcePath(), c.after);
        EXPECT_GT(server.getAge(), age);
    }
    const std::uint32_t age = server.getAge();
    // Null adds nothing and must not cost a renewal.
    server.addSourcePath(nullptr);
    EXPECT_EQ(server.getAge(), age);

    server.setSourcePath("E:\\p");
    const std::uint32_t once = server.getAge();
    EXPECT_GT(once, age);
    // Setting the same path again leaves the age alone, so files already found need not be looked
    // up again.
    server.setSourcePath("E:\\p");
    EXPECT_EQ(server.getAge(), once);
    // Here null means an empty path and, unlike in addSourcePath, counts as a change.
    server.setSourcePath(nullptr);
    EXPECT_EQ(server.getSourcePath(), "");
    EXPECT_GT(server.getAge(), once);
}

TEST_F(KivSymSourceServerTest, AutomaticPathMapIsAnnouncedOncePerPair) {
    writeFile(temp.path() / "copy/proj/src/sub/main.c", "main\n");
    writeFile(temp.path() / "copy/proj/src/sub/Other.c", "other\n");
    writeFile(temp.path() / "copy/proj/src/lib/x.c", "x\n");
    // The first two files lie in the folder the source path names. The third is in its neighbour
    // lib, and the fourth has similar folder names but a different project and no copy on disk.
    load({R"(C:\work\proj\src\sub\main.c)", R"(C:\work\proj\src\sub\other.c)", R"(C:\work\proj\src\lib\x.c)",
          R"(C:\work\other\src\sub\none.c)"});
    server.setSourcePath((root() + "/copy/proj/src/sub").c_str());
    EXPECT_EQ(server.getFilePath(0), root() + "/copy/proj/src/sub/main.c");
    EXPECT_EQ(server.getFilePath(1), root() + "/copy/proj/src/sub/Other.c");
    EXPECT_EQ(server.getFilePath(2), root() + "/copy/proj/src/lib/x.c");
    EXPECT_EQ(server.getFilePath(3), R"(C:\work\other\src\sub\none.c)");
    const std::string announce =
        message(R"(INFO - Auto PATHMAP C:\work\proj\src\ TO )" + root() + "/copy/proj/src/");
    const std::string log = messages();
    // Three files lie under the mapped folder, yet the second search, starting just after the
    // first hit, must find no further announcement.
    const std::size_t first = log.find(announce);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(announce, first + 1), std::string::npos);
    EXPECT_NE(log.find(message(R"(WARNING - source not found: C:\work\other\src\sub\none.c)")),
              std::string::npos);
}

// If a path element ends in a folder called Debug or Release, the file is also looked for in the
// folder above it.
TEST_F(KivSymSourceServerTest, BuildFolderRuleLooksBesideTheDebugFolder) {
    writeFile(temp.path() / "proj/main.c", "main\n");
    writeFile(temp.path() / "proj/start.asm", "start\n");
    load({R"(C:\build\proj\main.c)", "start"});
    // The two spellings show that neither case nor a trailing slash matters.
    for (const char* folder : {"/proj/Debug", "/proj/RELEASE/"}) {
        SCOPED_TRACE(folder);
        server.setSourcePath((root() + folder).c_str());
        EXPECT_EQ(server.getFilePath(0), root() + "/proj/main.c");
        // Such a find is reported as a warning with its location, as the file was not in a folder
        // the user named.
        EXPECT_NE(messages().find(message("WARNING - source found at: " + root() + "/proj/main.c")),
                  std::string::npos);
        // Without an extension the rule tries the base name alone.
        EXPECT_EQ(server.getFilePath(1), "start");
    }
    // The whole folder name has to match; ending in "Debug" is not enough.
    server.setSourcePath((root() + "/proj/NotDebug").c_str());
    EXPECT_EQ(server.getFilePath(0), R"(C:\build\proj\main.c)");
}

// File numbers belong to one load. After the second load, number 0 means b.c instead of a.c, so a
// remembered path or line count would give 1 here instead of 2.
TEST_F(KivSymSourceServerTest, ReloadedSymbolsLookEveryFileUpAgain) {
    writeFile(temp.path() / "a.c", "a\n");
    writeFile(temp.path() / "b.c", "b1\nb2\n");
    server.setSourcePath(root().c_str());
    load({"a.c"});
    EXPECT_EQ(server.getLineCount(0), 1);
    load({"b.c", "a.c"});
    EXPECT_EQ(server.getFileCount(), 2);
    EXPECT_EQ(server.getLineCount(0), 2);
    // A program without sources has a count of 0, unlike the -1 given when no symbols are
    // connected.
    load({});
    EXPECT_EQ(server.getFileCount(), 0);
    EXPECT_EQ(server.getLineCount(0), -1);
}

TEST_F(KivSymSourceServerTest, FindSourceGivesTheLineStartAtOrBelow) {
    // None of these sources exists on disk; finding a line start needs the symbols alone.
    load({"a.c", "b.c"}, {{0x1000, 10, 0}, {0x1004, 13, 0}, {0x1200, 3, 1}});
    struct Case {
        std::uint32_t address;
        int result;
        std::uint32_t file, line, start;
    } cases[] = {
        {0x0FFF, 0, 0, 0, 0},       {0x1000, 1, 0, 9, 0x1000}, {0x1003, 1, 0, 9, 0x1000},
        {0x1006, 1, 0, 12, 0x1004}, {0x1200, 1, 1, 2, 0x1200}, {0xFFFFFFFF, 1, 1, 2, 0x1200},
    };
    for (const Case& c : cases) {
        // The value 99 occurs in no expected result, so an output left unwritten on success is
        // noticed.
        std::uint32_t file = 99, line = 99, start = 99;
        EXPECT_EQ(server.findSource(c.address, &file, &line, &start), c.result) << std::hex << c.address;
        if (c.result == 1) {
            EXPECT_EQ(std::tie(file, line, start), std::tie(c.file, c.line, c.start))
                << std::hex << c.address;
        }
    }
    EXPECT_EQ(server.findFile("a.c"), -1);
}

// A view keeps reading lines while the program is loaded again and another query rebuilds the table.
TEST_F(KivSymSourceServerTest, ReadersAndRebuildsShareTheTable) {
    std::string big;
    // The file is long so that loading it takes a while, and the reader asks for its last line,
    // which would be wrong or absent in a table that is only partly filled.
    for (int k = 0; k < 2000; ++k)
        big += "int line" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
    writeFile(temp.path() / "a.c", big);
    server.setSourcePath(root().c_str());
    load({"a.c"});
    KivGate<KivSymBase> loader("KivSymSourceServerTest.loader");
    loader.connect(&symbols);
    std::atomic<bool> stop{false};
    std::thread view([&] {
        std::string text;
        while (!stop.load()) {
            // A read may fail while the symbols are being replaced, which is accepted; a read that
            // succeeds must deliver the right text.
            if (server.getLineText(0, 1999, text, nullptr)) {
                EXPECT_EQ(text, "int line1999 = 1999;");
            }
        }
    });
    // Each round replaces the symbols under the exclusive lock and then, with the lock released at
    // the end of the inner block, asks for the line count so that the table is renewed while the
    // other thread reads.
    for (int round = 0; round < 20; ++round) {
        {
            KivGateWriteLock<KivSymBase> exclusive{loader};
            ASSERT_TRUE(exclusive);
            load({"a.c"});
        }
        EXPECT_EQ(server.getLineCount(0), 2000);
    }
    // The thread uses locals of this test by reference, so it has to end before they go out of
    // scope.
    stop = true;
    view.join();
}

} // namespace
