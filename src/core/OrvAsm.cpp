/*
 * Holds the display parameters of an assembler module and builds the trailing comment of a line.
 * The comment is collected in a member buffer: commentStart resets it, the add methods append to
 * it, and commentFinish copies it behind the instruction text. commentFinish does not clear the
 * buffer, so each line needs its own commentStart. A CommentPos of 0 or less turns all four steps
 * off.
 */
#include "core/OrvAsm.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The order must match the values and fields arrays below, which are indexed alongside it.
const char* const PARAMETER_NAMES[] = {"CommentPos", "SymDisp", "SymColor"};

} // namespace

OrvAsm::OrvAsm() {
    setInterface(IORV_ASM_NAME, IORV_ASM_VERSION);
    setName("OrvAsm");
    setVersion(100);
}

int OrvAsm::ParamGetName(int index, char* buffer) {
    if (index < 0 || index > 2 || !buffer)
        return 0;
    std::strcpy(buffer, PARAMETER_NAMES[index]);
    return 1;
}

int OrvAsm::ParamGetValue(const char* name, char* buffer) {
    if (!name || !buffer)
        return 0;
    const int values[] = {commentPos_, symDisp_, symColor_};
    for (int i = 0; i < 3; ++i) {
        if (::strcasecmp(name, PARAMETER_NAMES[i]) == 0) {
            std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%d", values[i]);
            return 1;
        }
    }
    return 0;
}

// Text without a leading number is stored as 0, so "abc" for CommentPos switches comments off.
int OrvAsm::ParamSet(const char* name, const char* value) {
    if (!name || !value)
        return 0;
    int* fields[] = {&commentPos_, &symDisp_, &symColor_};
    for (int i = 0; i < 3; ++i) {
        if (::strcasecmp(name, PARAMETER_NAMES[i]) == 0) {
            *fields[i] = static_cast<int>(std::strtol(value, nullptr, 10));
            return 1;
        }
    }
    return 0;
}

void OrvAsm::commentStart() {
    if (commentPos_ <= 0)
        return;
    std::strcpy(comment_, ";");
    commentLength_ = 1;
}

void OrvAsm::commentAddWord(const char* word) {
    if (commentPos_ <= 0 || !word)
        return;
    int length = static_cast<int>(std::strlen(word));
    // Counts the blank before the word and keeps a byte for the NUL: at length 150 a word of 8
    // gives 159 and fits, one of 9 gives 160 and is dropped whole.
    if (commentLength_ + length + 1 >= COMMENT_SIZE)
        return;
    comment_[commentLength_++] = ' ';
    std::memcpy(comment_ + commentLength_, word, static_cast<std::size_t>(length) + 1);
    commentLength_ += length;
}

void OrvAsm::commentAddValue(const char* name, const char* format, std::uint32_t value) {
    if (commentPos_ <= 0 || !name || !format)
        return;
    char formatted[COMMENT_SIZE];
    std::snprintf(formatted, sizeof formatted, format, value);
    // A value cut by the snprintf above is 159 characters long and fails the test below, so no
    // partial value is added.
    int length = static_cast<int>(std::strlen(name) + 1 + std::strlen(formatted));
    if (commentLength_ + length + 1 >= COMMENT_SIZE)
        return;
    commentLength_ +=
        std::snprintf(comment_ + commentLength_, static_cast<std::size_t>(COMMENT_SIZE - commentLength_),
                      " %s=%s", name, formatted);
}

void OrvAsm::commentFinish(char* line, std::size_t size) {
    if (commentPos_ <= 0 || commentLength_ <= 1 || !line || size == 0)
        return;
    std::size_t length = ::strnlen(line, size - 1);
    std::size_t column = static_cast<std::size_t>(commentPos_);
    // With CommentPos 30, a line of 12 characters gets 18 blanks and one of 30 gets a single
    // blank. If comment and NUL do not fit, the line stays as it was.
    std::size_t target = length < column ? column : length + 1;
    if (target + static_cast<std::size_t>(commentLength_) >= size)
        return;
    std::memset(line + length, ' ', target - length);
    std::memcpy(line + target, comment_, static_cast<std::size_t>(commentLength_) + 1);
}

int OrvAsm::symbolMark(char* out, std::size_t size, unsigned char colour, const char* text) const {
    if (!out || !text)
        return 0;
    std::size_t length = std::strlen(text);
    // Two marks of two bytes each: "abc" in colour needs 7 characters and a buffer of at least 8.
    std::size_t needed = symColor_ ? length + 4 : length;
    if (needed + 1 > size)
        return 0;
    char* at = out;
    if (symColor_) {
        *at++ = static_cast<char>(COLOUR_MARK);
        *at++ = static_cast<char>(colour);
    }
    std::memcpy(at, text, length);
    at += length;
    if (symColor_) {
        *at++ = static_cast<char>(COLOUR_MARK);
        *at++ = static_cast<char>(COLOUR_END);
    }
    *at = '\0';
    return static_cast<int>(needed);
}
