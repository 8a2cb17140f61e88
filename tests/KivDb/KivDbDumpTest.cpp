// The text dumps, compared character for character.

#include "KivDbTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The detailed dump is a process-wide switch; every test leaves it off.
struct DetailedDump {
    DetailedDump() { KivDb::setDetailedDump(true); }
    // Runs at the end of the test body, and also when a failed ASSERT returns from it early, so a
    // failing test cannot leave the switch on for the next one.
    ~DetailedDump() { KivDb::setDetailedDump(false); }
};

} // namespace

// Tables get their numbers in the order they are added: 0 and 2 hold fixed rows, 1 is the variable
// one and gets a single skip line. The values sit on both sides of the switch in number format:
// 0xFFFF prints as 65535, 0x10000 as 0x00010000, and 0xFFFFFFFF as -1.
TEST(KivDbDumpTest, PlainDumpWritesEveryTableInNumberOrder) {
    KivDb db;
    addRows(db, 3, {{0, 0xFFFF, 0x10000}, {0xFFFFFFFF, 12345, 0xDEADBEEF}});
    db.addTable(0)->appendVar("abc", 3);
    addRows(db, 1, {{7}});
    std::ostringstream out;
    db.dump(out);
    EXPECT_EQ(out.str(), "Table #0\n"
                         "    0:          0      65535 0x00010000\n"
                         "    1:         -1      12345 0xDEADBEEF\n"
                         "Table #1\n"
                         "  Skipped (variable record)\n"
                         "Table #2\n"
                         "    0:          7\n");
}

// Table 0 is not printed itself, and the names and code bytes get layouts of their own. Each name
// stands between bars, so the empty one shows as ||. The code row 32768, 0, 20 is followed by its
// 20 bytes in hex, sixteen to a line, so the second line starts at 00008010 and holds four.
TEST(KivDbDumpTest, DetailedDumpFollowsTheDirectory) {
    TempFolder folder;
    KivDb built;
    buildSymbolDb(built, true);
    ASSERT_EQ(built.write(folder.file("a.kdb")), 0);
    KivDb db;
    ASSERT_EQ(db.open(folder.file("a.kdb"), true), 0);
    DetailedDump detailed;
    std::ostringstream out;
    db.dump(out);
    EXPECT_EQ(out.str(),
              "Table #1\n"
              "    0:      32768          2         13          0          0          0         -1         "
              "-1          "
              "0      32768          0\n"
              "    1: 0x20001000          1          5         16          0          0         -1         "
              "-1          "
              "0       4096 0x00050000\n"
              "    2:          0          3         15          1          0          0          0          "
              "0          "
              "1          0          0\n"
              "    3:      32768          2        100          0          0          0         -1         "
              "-1          "
              "0      32768          0\n"
              "Table #2\n"
              "    0:          2          2          0          1\n"
              "Table #3\n"
              "    0:          1          0          3\n"
              "Table #4\n"
              "    0:      32768      32787         -1          0          2          1\n"
              "    1:      32772      32784          0          0         -1          0\n"
              "Table #5\n"
              "    0:      32768         10          0          0      32768          0\n"
              "    1:      32772         12          0          0      32772          0\n"
              "    2:      32784         11          0          0      32784          0\n"
              "Table #6\n"
              "    0:         57          2          0          0         15         -1          0\n"
              "Table #7\n"
              "    0:          3         15          4          0\n"
              "Table #8\n"
              "    0:      32772      32784          4          1\n"
              "Table NAMES\n"
              "    0:||\n"
              "    1:|counter|\n"
              "    2:|main|\n"
              "    3:|x|\n"
              "Table CODES\n"
              "    0:      32768          0         20\n"
              "          00008000: a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af\n"
              "          00008010: b0 b1 b2 b3\n"
              "\n");
}

// Here too table 0 has no output of its own; the text must end after the two tables that its rows
// lead to.
TEST(KivDbDumpTest, DetailedDumpStopsAtAMissingTag) {
    KivDb db;
    // Each row pairs a tag with a table number. The numbers 1 and 2 are right only because the two
    // tables are added next, in this order.
    addRows(db, 2, {{kivDbTag("SYMB"), 1}, {kivDbTag("MODU"), 2}});
    addRows(db, 1, {{1}});
    addRows(db, 1, {{2}});
    DetailedDump detailed;
    std::ostringstream out;
    db.dump(out);
    EXPECT_EQ(out.str(), "Table #1\n"
                         "    0:          1\n"
                         "Table #2\n"
                         "    0:          2\n");
}
