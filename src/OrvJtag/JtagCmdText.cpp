/*
 * Small readers that move a text pointer through a command line, plus the one scan state
 * interpreters share. The end tests nest: whatever ends a segment also ends its items. The
 * skipping loops stop at the terminating zero and so stay inside the text.
 */
#include "JtagCmdText.h"

#include "JtagCmdNumber.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace jtagcmd {

SharedScanState& shared() {
    static SharedScanState state;
    return state;
}

const char* const STATE_NAMES[16] = {
    "TestLogicReset", "RunTestIdle", "SElectDr",  "CAptureDr", "SHiftDr", "Exit1Dr", "PAuseDr", "Exit2Dr",
    "UPdateDr",       "SElectIr",    "CAptureIr", "SHiftIr",   "Exit1Ir", "PAuseIr", "Exit2Ir", "UPdateIr"};

// "SElectDr" gives "SED" and "Exit1Dr" gives "E1D".
std::string abbreviation(const char* name) {
    std::string a;
    for (const char* c = name; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c)) || std::isdigit(static_cast<unsigned char>(*c)))
            a.push_back(*c);
    return a;
}

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

void skipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}

bool segmentEnd(const char* p) {
    return *p == '\0' || *p == '|' || *p == '\r' || *p == '\n';
}

bool itemsEnd(const char* p) {
    return segmentEnd(p) || *p == '=' || *p == ';' || (p[0] == '/' && p[1] == '/');
}

void skipSegment(const char*& p) {
    while (!segmentEnd(p))
        ++p;
}

bool keyword(const char*& p, const char* word) {
    const std::size_t n = std::strlen(word);
    if (strncasecmp(p, word, n) != 0)
        return false;
    // A word ending in "." may be followed directly by more letters; another word must end here,
    // so "word" does not match "words". On a mismatch p stays where it was.
    if (word[n - 1] != '.' && isWordChar(p[n]))
        return false;
    p += n;
    while (isWordChar(*p))
        ++p;
    if (*p == '.')
        ++p;
    skipBlanks(p);
    return true;
}

bool decimal(const char*& p, long long& value) {
    return jtagDecimal(p, value);
}

// The pattern must take long long values; text beyond 63 characters is cut off.
std::string format(const char* pattern, long long a, long long b) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

} // namespace jtagcmd
