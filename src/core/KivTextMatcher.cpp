/*
 * Searches a text from left to right for a plain or wildcard pattern and records where the match
 * lies. find produces a candidate position and length, by wildcardAt or by direct comparison, and
 * then applies the whole-word test; a rejected candidate moves the start forward and the search
 * goes on. The pattern and the options persist between calls, so they are set before find and each
 * result replaces the previous one.
 */
#include "core/KivTextMatcher.h"

#include <cctype>
#include <cstring>

namespace {

// The cast matters: the character functions are undefined for negative values, which a plain char
// above 127 can have. Digits do not count as word characters, so "cat" is a whole word in "cat9".
bool isWordChar(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

int KivTextMatcher::setPattern(const char* pattern) {
    if (pattern == nullptr)
        return 0;
    pattern_ = pattern;
    return 1;
}

bool KivTextMatcher::sameChar(char a, char b) const {
    return (options_ & IGNORE_CASE) != 0 ? lower(a) == lower(b) : a == b;
}

bool KivTextMatcher::onWordBoundaries(const char* text, int position, int length) const {
    // At the end of the text the character after the match is the terminator, which is not a word
    // character, so no length check is needed.
    return (position == 0 || !isWordChar(text[position - 1])) && !isWordChar(text[position + length]);
}

// Walks pattern and text together: "a*c?" on "abbcd" takes "a", skips "bb" to reach "c", lets "?"
// take "d" and returns 5. The text may go on after the match.
int KivTextMatcher::wildcardAt(const char* text) const {
    const char* p = pattern_;
    const char* t = text;
    while (*p != 0) {
        // With the text used up, the rest of the pattern can match only if it is a single "*",
        // which may stand for nothing.
        if (*t == 0)
            return (p[0] == '*' && p[1] == 0) ? static_cast<int>(t - text) : -1;
        if (*p == '?') {
            ++p;
            ++t;
        } else if (*p == '*') {
            if (p[1] == 0)
                return static_cast<int>(std::strlen(text));
            if (p[1] == '*' || p[1] == '?') {
                ++p;
                continue;
            }
            while (*t != 0 && !sameChar(*t, p[1]))
                ++t;
            if (*t == 0)
                return -1;
            // The character after the star was matched by the scan above, so both are passed at
            // once.
            p += 2;
            ++t;
        } else {
            if (!sameChar(*p, *t))
                return -1;
            ++p;
            ++t;
        }
    }
    return static_cast<int>(t - text);
}

int KivTextMatcher::find(const char* text) {
    if (text == nullptr || *text == 0 || *pattern_ == 0)
        return 0;
    const int textLength = static_cast<int>(std::strlen(text));
    const bool wholeWord = (options_ & WHOLE_WORD) != 0;
    int start = 0;
    while (start < textLength) {
        int length = -1;
        int position = start;
        if ((options_ & WILDCARDS) != 0) {
            for (; position < textLength && (length = wildcardAt(text + position)) < 0; ++position) {
            }
        } else {
            const int patternLength = static_cast<int>(std::strlen(pattern_));
            // The bound keeps each comparison inside the text; a pattern longer than the text is
            // never compared and length stays -1.
            for (; position + patternLength <= textLength; ++position) {
                int i = 0;
                while (i < patternLength && sameChar(pattern_[i], text[position + i]))
                    ++i;
                if (i == patternLength) {
                    length = patternLength;
                    break;
                }
            }
        }
        if (length < 0)
            break;
        if (!wholeWord || onWordBoundaries(text, position, length)) {
            matchPos_ = position;
            matchLength_ = length;
            return 1;
        }
        // The case-insensitive plain search tries the next start; the others skip the occurrence.
        const bool plainIgnoringCase = (options_ & (WILDCARDS | IGNORE_CASE)) == IGNORE_CASE;
        // Always moves at least one character, so the loop ends. Whole word "cat" in "cats cat" is
        // rejected at 0 because of the "s", resumes at 3 and is accepted at 5.
        start = plainIgnoringCase ? position + 1 : position + (length > 0 ? length : 1);
    }
    matchPos_ = 0;
    matchLength_ = -1;
    return 0;
}
