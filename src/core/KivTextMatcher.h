#pragma once
// Finds a pattern in one line of text and keeps where the last match lies. Option bits:
//   1  the pattern uses the wildcards "*" (any run of characters) and "?" (any one character). The find
//      dialog's "Regular expression" box sets this bit; it means these wildcards and nothing more.
//   2  letters are compared without regard to case;
//   4  only whole words match: the characters around a match are neither letters nor "_".
// A "*" followed by a character takes the text up to the first such character and never goes back to a
// later one, so "a*bc" does not match "abxbc"; test files are written against this rule.

#include <cstdint>

class KivTextMatcher {
public:
    static constexpr std::uint32_t WILDCARDS = 1, IGNORE_CASE = 2, WHOLE_WORD = 4;

    void setOptions(std::uint32_t bits) { options_ = bits; }
    // The pattern is not copied: the caller keeps it alive. 0 for a null pattern, which changes nothing.
    int setPattern(const char* pattern);
    // 1 when the pattern occurs in the text; matchPos and matchLength then describe the first qualifying
    // occurrence. 0 otherwise, with position 0 and length -1, except that an empty text or pattern is
    // not searched and leaves both as they were.
    int find(const char* text);
    int matchPos() const { return matchPos_; }
    int matchLength() const { return matchLength_; }

private:
    // The length of a match of the pattern at the start of text, or -1.
    int wildcardAt(const char* text) const;
    bool sameChar(char a, char b) const;
    bool onWordBoundaries(const char* text, int position, int length) const;

    std::uint32_t options_ = 0;
    const char* pattern_ = "";
    int matchPos_ = 0;
    int matchLength_ = -1;
};
