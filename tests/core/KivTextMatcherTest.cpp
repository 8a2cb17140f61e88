// The text matcher's three searches. Its wildcards do not go back to a later character, so no library
// matcher can serve as the reference; the cases spell the answers out.

#include <gtest/gtest.h>

#include "core/KivTextMatcher.h"

namespace {

constexpr std::uint32_t W = KivTextMatcher::WILDCARDS, I = KivTextMatcher::IGNORE_CASE,
                        WW = KivTextMatcher::WHOLE_WORD;

TEST(KivTextMatcherTest, FindsTheFirstQualifyingOccurrence) {
    struct Case {
        std::uint32_t options;
        const char* pattern;
        const char* text;
        int found, position, length;
    } cases[] = {
        // Wildcards.
        {W, "a*c", "xxabbbcdd", 1, 2, 5},
        {W, "a?c", "abc", 1, 0, 3},
        {W, "b*", "abc", 1, 1, 2},
        {W, "*", "abc", 1, 0, 3},
        {W, "a**?c", "xabc", 1, 1, 3}, // a star before a wildcard is dropped
        {W, "ab*", "ab", 1, 0, 2},     // the text ends before a lone star
        {W, "ab?", "ab", 0, 0, -1},
        {W, "abc", "xab", 0, 0, -1},
        {W, "a?c", "ABC", 0, 0, -1},
        {W | I, "a?c", "xABC", 1, 1, 3},
        {W, "a*c", "abd", 0, 0, -1},
        // No going back to a later character after a star.
        {W, "a*c", "abxbc", 1, 0, 5},
        {W, "a*b*c", "abxbc", 1, 0, 5},
        {W, "a*bc", "abxbc", 0, 0, -1},
        // Plain text: "*" and "?" are characters like any other.
        {0, "a*c", "xxa*c", 1, 2, 3},
        {0, "a*c", "abc", 0, 0, -1},
        {0, "ABC", "xabcx", 0, 0, -1},
        {I, "ABC", "xabcx", 1, 1, 3},
        {I, "abcd", "xabc", 0, 0, -1}, // the text ends inside the comparison
        // Whole words: letters and "_" join a word, digits and signs do not.
        {WW, "cnt", "cnt_x cnt", 1, 6, 3},
        {WW, "cnt", "x9cnt", 1, 2, 3},
        {WW, "cnt", "cnts", 0, 0, -1},
        {WW | I, "CNT", "acnt cnt+1", 1, 5, 3},
        {WW | W, "c?t", "cat_ cut", 1, 5, 3},
        {WW | W, "a*b", "xa ab", 0, 0, -1}, // the search goes on after the whole rejected match
        // The plain search skips a whole occurrence, the case-insensitive one a single character.
        {WW, "a a", "xa a a", 0, 0, -1},
        {WW | I, "a a", "xa a a", 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text + " options " + std::to_string(c.options));
        KivTextMatcher matcher;
        matcher.setOptions(c.options);
        ASSERT_EQ(matcher.setPattern(c.pattern), 1);
        EXPECT_EQ(matcher.find(c.text), c.found);
        EXPECT_EQ(matcher.matchPos(), c.position);
        EXPECT_EQ(matcher.matchLength(), c.length);
    }
}

TEST(KivTextMatcherTest, EmptyTextOrPatternKeepsThePreviousMatch) {
    KivTextMatcher matcher;
    EXPECT_EQ(matcher.matchLength(), -1);
    EXPECT_EQ(matcher.find("abc"), 0) << "a new matcher has an empty pattern";
    EXPECT_EQ(matcher.setPattern("b"), 1);
    ASSERT_EQ(matcher.find("abc"), 1);
    EXPECT_EQ(matcher.find(""), 0);
    EXPECT_EQ(matcher.find(nullptr), 0);
    EXPECT_EQ(matcher.setPattern(nullptr), 0);
    EXPECT_EQ(matcher.find("xb"), 1) << "a null pattern changed nothing";
    EXPECT_EQ(matcher.matchPos(), 1);
    EXPECT_EQ(matcher.setPattern(""), 1);
    EXPECT_EQ(matcher.find("abc"), 0);
    EXPECT_EQ(matcher.matchPos(), 1);
    EXPECT_EQ(matcher.matchLength(), 1);
    matcher.setPattern("z");
    EXPECT_EQ(matcher.find("abc"), 0);
    EXPECT_EQ(matcher.matchPos(), 0);
    EXPECT_EQ(matcher.matchLength(), -1);
}

} // namespace
