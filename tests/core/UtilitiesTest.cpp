/*
 * Covers a stop watch, path helpers and a bit pattern with places that do not matter. Two of the
 * stop watch tests read time from a counter they move by hand, so their results are exact numbers;
 * the third uses the real clock and checks only that it advances. The pattern tests look at the
 * object mainly through textOf, which shows one character per bit, highest bit first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Eventually.h"
#include "core/BitPattern.h"
#include "core/PathFunctions.h"
#include "core/StopWatch.h"

namespace {

// Shared by the tests, so each one that uses it sets a start value first.
std::int64_t fakeTicks = 0;
std::int64_t fakeCounter() {
    return fakeTicks;
}

TEST(StopWatchTest, RunsAreCollectedOnStopAndARunningWatchShowsOnlyItsRun) {
    fakeTicks = 1000;
    StopWatch watch(&fakeCounter, 2000000); // two ticks per microsecond
    fakeTicks += 500;
    EXPECT_EQ(watch.elapsedMicroseconds(), 0u);
    watch.start();
    fakeTicks += 200;
    watch.stop();
    fakeTicks += 999;
    // Only the 200 ticks between start and stop count, 100 microseconds at two ticks each; the 999
    // after stop do not.
    EXPECT_EQ(watch.elapsedMicroseconds(), 100u);
    watch.start();
    fakeTicks += 61;
    EXPECT_EQ(watch.elapsedMicroseconds(), 31u); // 30.5 rounds away from zero
    watch.stop();
    // Both runs together make 261 ticks, or 130.5 microseconds, rounded to 131.
    EXPECT_EQ(watch.elapsedMicroseconds(), 131u);
    watch.reset();
    EXPECT_EQ(watch.elapsedMicroseconds(), 0u);
    EXPECT_EQ(watch.calibrate(), 1u);
}

TEST(StopWatchTest, ReadingsPastAnHourDoNotWrap) {
    fakeTicks = 0;
    StopWatch watch(&fakeCounter, 1000000);
    watch.start();
    // 7.2 billion ticks exceed 32 bits, so the product needs the LL to be computed in 64.
    fakeTicks = 2LL * 3600 * 1000000; // two hours
    EXPECT_EQ(watch.elapsedMicroseconds(), 7200000000ull);
    StopWatch none(&fakeCounter, 0);
    EXPECT_EQ(none.calibrate(), 0u);
}

TEST(StopWatchTest, RealClockMovesForward) {
    StopWatch watch;
    watch.start();
    const std::uint64_t first = watch.elapsedMicroseconds();
    // Bounded by the system clock, so that a stopped watch fails the test instead of hanging it.
    eventually([&] { return watch.elapsedMicroseconds() != first; }, kStateLimit,
               std::chrono::milliseconds(1));
    EXPECT_GT(watch.elapsedMicroseconds(), first);
}

TEST(PathFunctionsTest, JoinPathNormalisesRelativeSteps) {
    // A step up cancels the part before it, stops at a root, and is kept when a relative path has
    // nothing left to cancel: a with ..\..\x becomes ..\x. The separator added follows the base,
    // or is a backslash when the base has none, and an absolute second path replaces the base.
    struct Case {
        const char* base;
        const char* path;
        const char* joined;
    } cases[] = {
        {"c:\\work", "src\\..\\inc\\file.h", "c:\\work\\inc\\file.h"},
        {"c:\\work\\", ".\\a.c", "c:\\work\\a.c"},
        {"c:\\", "..\\x", "c:\\x"},
        {"c:\\work", "d:\\abs\\x.c", "d:\\abs\\x.c"},
        {"", "rel\\x.c", "rel\\x.c"},
        {"/home/u/proj", "../lib/./x.c", "/home/u/lib/x.c"},
        {"/", "../x", "/x"},
        {"a", "b", "a\\b"},
        {"..\\..", "..\\x", "..\\..\\..\\x"},
        {"a", "..\\..\\x", "..\\x"},
        {"c:\\work", "sub\\", "c:\\work\\sub"},
        {"c:/work", "a\\\\b", "c:/work/a\\b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinPath(c.base, c.path), c.joined) << c.base << " + " << c.path;
    // A null base leaves the path alone, but a null path gives an empty result even with a base.
    EXPECT_EQ(joinPath(nullptr, "p"), "p");
    EXPECT_EQ(joinPath(nullptr, nullptr), "");
    EXPECT_EQ(joinPath("b", nullptr), "");
}

TEST(PathFunctionsTest, AppendPathPartKeepsNetworkNamesAndCollapsesDoubles) {
    std::string out;
    EXPECT_EQ(appendPathPart(out, "\\\\server\\share"), 14u);
    EXPECT_EQ(out, "\\\\server\\share");
    std::string plain;
    appendPathPart(plain, "a\\\\b");
    EXPECT_EQ(plain, "a\\b");
}

TEST(PathFunctionsTest, NamePartsOfAPath) {
    EXPECT_STREQ(fileNamePart("c:\\dir/x.c"), "x.c");
    EXPECT_STREQ(extensionPart("dir.d\\name"), "");
    EXPECT_STREQ(extensionPart("dir/a.b.c"), ".c");
    EXPECT_EQ(extensionPart(nullptr), nullptr);
    EXPECT_EQ(pathWithoutExtension("a.b.c"), "a.b");
    EXPECT_EQ(pathWithoutExtension("noext"), "noext");
    // A name that starts with its only dot is all extension, so nothing remains.
    EXPECT_EQ(pathWithoutExtension(".profile"), "");
    EXPECT_EQ(directoryPart("c:\\dir\\x.c"), "c:\\dir\\");
    EXPECT_EQ(directoryPart("x.c"), "");
    EXPECT_STREQ(pathFileName("c:x.c"), "x.c");
    EXPECT_TRUE(isAbsolutePath("\\x"));
    EXPECT_TRUE(isAbsolutePath("c:/x"));
    EXPECT_FALSE(isAbsolutePath("c:x"));
    EXPECT_FALSE(isAbsolutePath(nullptr));

    char small[4];
    strCopyN(small, sizeof small, "abcdef");
    EXPECT_STREQ(small, "abc");
    strCopyN(small, sizeof small, "ab");
    EXPECT_STREQ(small, "ab");
}

std::string textOf(const BitPattern& pattern) {
    char buffer[40];
    pattern.getText(buffer, sizeof buffer);
    return buffer;
}

TEST(BitPatternTest, TextIsRightAlignedAndSetsTheMasks) {
    BitPattern pattern(8);
    EXPECT_TRUE(pattern.setText("1x0"));
    EXPECT_EQ(textOf(pattern), "xxxxx1x0");
    BitPatternMasks masks;
    pattern.getMasks(masks);
    // Bit 2 must be one and bit 0 zero; the x places appear in neither mask.
    EXPECT_EQ(masks.oneBits, 4u);
    EXPECT_EQ(masks.zeroBits, 1u);
    // Refused for a character that is no pattern digit, for nine places in a width of 8, and for
    // no text; the earlier pattern stays.
    EXPECT_FALSE(pattern.setText("10201"));
    EXPECT_FALSE(pattern.setText("101010101"));
    EXPECT_FALSE(pattern.setText(""));
    EXPECT_EQ(textOf(pattern), "xxxxx1x0");
    EXPECT_TRUE(pattern.setText("X1"));
    EXPECT_EQ(textOf(pattern), "xxxxxxX1");
}

TEST(BitPatternTest, MasksValuesAndPositions) {
    BitPattern pattern(4);
    // 0x3 is the zero mask and 0x6 the one mask: bit 2 is 1, bit 0 is 0, and bit 3 is in neither.
    pattern.setMasks({0x3, 0x6}); // bit 1 set in both does not matter
    EXPECT_EQ(textOf(pattern), "x1x0");
    pattern.setValue(0xA5);
    EXPECT_EQ(textOf(pattern), "0101");
    // Positions count from the left, and a space steps the place from 0 to 1 to x and back to 0.
    EXPECT_TRUE(pattern.setPosition(0, ' '));
    EXPECT_EQ(textOf(pattern), "1101");
    EXPECT_TRUE(pattern.setPosition(0, ' '));
    EXPECT_EQ(textOf(pattern), "x101");
    EXPECT_TRUE(pattern.setPosition(0, ' '));
    EXPECT_EQ(textOf(pattern), "0101");
    EXPECT_TRUE(pattern.setPosition(3, 'X'));
    EXPECT_EQ(textOf(pattern), "010x");
    EXPECT_FALSE(pattern.setPosition(4, '1'));
    BitPatternMasks masks;
    pattern.getMasks(masks);
    EXPECT_EQ(masks.zeroBits, 0xAu);
    EXPECT_EQ(masks.oneBits, 0x4u);

    BitPattern wide(32);
    wide.setValue(0x80000001u);
    EXPECT_EQ(textOf(wide), "10000000000000000000000000000001");
    // 33 is not accepted, which leaves the width at 32.
    wide.setWidth(33);
    EXPECT_EQ(wide.width(), 32);
    BitPattern standard;
    EXPECT_EQ(textOf(standard), std::string(16, 'x'));
}

} // namespace
