/*
 * Drives the shared link log with a clock, a folder and a failure callback of the tests' own and
 * compares its text character by character. Entries gather in memory, where pending() shows them,
 * until flush() writes them to a file and empties the ring. As the instance outlives a test, the
 * fixture restarts it before and after, so a test's text begins with the start banner.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KivManager/KivLinkLog.h"
#include "TempFolder.h"

namespace {

std::vector<std::uint64_t> ticks;
std::size_t tick = 0;

// Repeats the last tick once the script runs out, so a test that leaves the single tick 1000 gets
// "0ms" on its entries. The script must not be empty.
std::uint64_t scriptedClock() {
    return tick < ticks.size() ? ticks[tick++] : ticks.back();
}

class KivLinkLogTest : public ::testing::Test {
protected:
    KivLinkLogTest() {
        log.restart();
        log.setLevel(1);
        log.setFolder(folder.path().string());
        ticks = {1000};
        tick = 0;
        log.setClock(&scriptedClock);
    }
    ~KivLinkLogTest() override {
        log.setClock(nullptr);
        log.setFailure(nullptr);
        log.setFolder({});
        log.setLevel(0);
        log.restart();
    }
    std::string file(const std::string& name) {
        std::ifstream in(folder.file(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    KivLinkLog& log = KivLinkLog::instance();
    TempFolder folder;
};

// Stamps count from a base, not from the entry before: 105000 gives 105000 - 5000 = 100000, not
// 99988. The base has then moved, as 105007 gives 7.
TEST_F(KivLinkLogTest, StampsStayWithinSixDigits) {
    ticks = {5000, 5012, 105000, 105007};
    log.append("open", "Demo");
    log.append("sent 4", "");
    log.append("late", "Demo");
    log.append("next", "Demo");
    EXPECT_EQ(log.pending(), "\n\nStarting LOG\n\n\n"
                             "      0ms Demo:open"
                             "     12ms sent 4"
                             " 100000ms Demo:late"
                             "      7ms Demo:next");
}

TEST_F(KivLinkLogTest, AnEntryThatDoesNotFitStartsAtTheBeginningAndTheOlderPartIsWrittenFirst) {
    const std::string block(1000, 'x');
    std::size_t written = 17; // the start text
    // Each entry costs ten characters of stamp besides its text; the loop ends when another block
    // would not fit.
    while (written + 10 + block.size() + 1 < KivLinkLog::ringSize) {
        log.append(block, "");
        written += 10 + block.size();
    }
    log.append("last", "");
    const std::string text = log.pending();
    // The newest entry opened the ring again, whole; the older text comes before it.
    ASSERT_GE(text.size(), 14u);
    EXPECT_EQ(text.substr(text.size() - 14), "      0ms last");
    // The search runs from the front, so this also proves the newest entry appears only once.
    EXPECT_EQ(text.find("      0ms last"), text.size() - 14);
    EXPECT_EQ(text[text.size() - 15], 'x'); // the older entries end whole, just before it
    log.flush("Demo");
    EXPECT_EQ(file("Demo.log"), text);
    EXPECT_EQ(log.pending(), "");
}

TEST_F(KivLinkLogTest, FirstFlushTruncatesLaterOnesAppendAndAFailureKeepsTheRing) {
    // The old file has to vanish with the first flush; an empty name selects OrvCom.log.
    std::ofstream(folder.file("OrvCom.log")) << "old run\n";
    log.append("one", "A");
    log.flush("");
    log.append("two", "A");
    log.flush("");
    EXPECT_EQ(file("OrvCom.log"), "\n\nStarting LOG\n\n\n      0ms A:one      0ms A:two");

    std::vector<std::string> failures;
    log.setFailure([&](const std::string& name) { failures.push_back(name); });
    log.setFolder(folder.file("missing/folder"));
    log.append("kept", "A");
    log.flush("Demo");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], folder.file("missing/folder") + "/Demo.log");
    EXPECT_EQ(log.pending(), "      0ms A:kept");

    log.setLevel(0);
    log.append("ignored", "A");
    log.setLevel(1);
    EXPECT_EQ(log.pending(), "      0ms A:kept");
}

} // namespace
