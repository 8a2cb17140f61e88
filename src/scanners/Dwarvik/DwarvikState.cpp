#include "DwarvikState.h"

#include "OxfWriter.h"
#include "UnitContext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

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
    char text[2048];
    int n = std::vsnprintf(text, sizeof text, format, args);
    size_t length = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof text - 1);
    std::string line = "// ";
    line.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            line += "\\n";
        else if (text[i] == '\r')
            line += "\\r";
        else
            line += text[i];
    }
    line += "\r\n";
    WriteOxfText(line);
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
