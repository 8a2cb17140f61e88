/*
 * Cuts a command text into words, quoted names and numbers by moving one cursor, at_, forward. The
 * text is not copied, so it must outlive the reader. Each reading passes blanks first, and the
 * next one starts where the last one stopped.
 */
#include "KivTrace/coverage/CvrCommandWords.h"

#include <cctype>
#include <strings.h>

#include "core/HexDigit.h"

bool sameWord(const std::string& word, const char* keyword) {
    return strcasecmp(word.c_str(), keyword) == 0;
}

void CvrCommandWords::skipBlanks() {
    while (*at_ != '\0' && std::isspace(static_cast<unsigned char>(*at_)))
        ++at_;
}

bool CvrCommandWords::atEnd() {
    skipBlanks();
    return *at_ == '\0';
}

bool CvrCommandWords::word(std::string& out) {
    skipBlanks();
    const char* begin = at_;
    while (*at_ != '\0' && !std::isspace(static_cast<unsigned char>(*at_)))
        ++at_;
    out.assign(begin, at_);
    return !out.empty() && out.size() <= maxWord;
}

bool CvrCommandWords::fileName(std::string& out) {
    skipBlanks();
    if (*at_ != '"')
        return word(out);
    const char* begin = at_ + 1;
    const char* close = begin;
    while (*close != '\0' && *close != '"')
        ++close;
    // An unclosed or empty quote is refused before the cursor moves, so the next reading meets the
    // opening quote again.
    if (*close != '"' || close == begin)
        return false;
    out.assign(begin, close);
    at_ = close + 1;
    // The closing quote ends the word: "a b"/add is not two words.
    return *at_ == '\0' || std::isspace(static_cast<unsigned char>(*at_));
}

bool CvrCommandWords::number(std::uint32_t& out) {
    skipBlanks();
    const char* p = at_;
    std::uint32_t value = 0;
    // A prefix without a hex digit after it is read as decimal: "0xg" gives 0 and leaves "xg",
    // while "0x1Fh" gives 31 and leaves "h". Values past 32 bits wrap.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) {
        for (p += 2; hexDigit(*p) >= 0; ++p)
            value = value * 16 + static_cast<std::uint32_t>(hexDigit(*p));
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    } else {
        return false;
    }
    at_ = p;
    out = value;
    return true;
}
