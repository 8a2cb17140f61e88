#include "DwarvikState.h"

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
    // 48 units): the line is put together on the stack, its line ends escaped, and written in one piece.
    char text[2048];
    int n = std::vsnprintf(text, sizeof text, format, args);
    size_t length = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof text - 1);
    char line[3 + 2 * sizeof text + 2];
    std::memcpy(line, "// ", 3);
    size_t at = 3;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            line[at++] = '\\';
            line[at++] = c == '\n' ? 'n' : 'r';
        } else {
            line[at++] = c;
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
