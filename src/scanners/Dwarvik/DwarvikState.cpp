#include "DwarvikState.h"

#include "CommentFormat.h"

#include "OxfWriter.h"
#include "UnitContext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

DwarvikState dwarvikState;

bool TestMode() {
    return dwarvik().testLevel != 0;
}

const uint8_t* ImageStart() {
    return dwarvik().image.data();
}

const uint8_t* ImageEnd() {
    return dwarvik().image.data() + dwarvik().imageSize;
}

namespace {

void writeComment(const char* format, va_list args) {
    // Large programs write a warning for every variable of some shapes (a million and a half lines at
    // 48 units): the line is put together on the stack, in place behind its mark, and written at once.
    // A line end within the text, which hardly any has, is escaped.
    constexpr size_t TextSize = 2048;
    char line[3 + 2 * TextSize + 2];
    std::memcpy(line, "// ", 3);
    char* const text = line + 3;
    const size_t length = FormatComment(text, TextSize, format, args);
    size_t at = 3 + length;
    if (std::memchr(text, '\n', length) || std::memchr(text, '\r', length)) {
        char copy[TextSize];
        std::memcpy(copy, text, length);
        at = 3;
        for (size_t i = 0; i < length; ++i) {
            const char c = copy[i];
            if (c == '\n' || c == '\r') {
                line[at++] = '\\';
                line[at++] = c == '\n' ? 'n' : 'r';
            } else {
                line[at++] = c;
            }
        }
    }
    line[at++] = '\r';
    line[at++] = '\n';
    WriteOxfText(line, at);
}

} // namespace

void WriteOxfComment(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeComment(format, args);
    va_end(args);
}

void WriteOxfWarning(const char* format, ...) {
    if (UnitContext* unit = ParallelUnit())
        ++unit->warnings;
    else
        ++dwarvik().warnings;
    va_list args;
    va_start(args, format);
    writeComment(format, args);
    va_end(args);
}

void WriteOxfNote(const char* format, ...) {
    if (UnitContext* unit = ParallelUnit())
        ++unit->notes;
    else
        ++dwarvik().notes;
    va_list args;
    va_start(args, format);
    writeComment(format, args);
    va_end(args);
}

void WriteOxfTrace(const char* format, ...) {
    if (dwarvik().testLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    writeComment(format, args);
    va_end(args);
}

void WriteOxfCommentLine(const char* text) {
    WriteOxfText(std::string(text) + "\r\n");
}
