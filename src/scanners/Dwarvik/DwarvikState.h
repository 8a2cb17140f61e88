#pragma once
// Module state of the scanner library: one conversion run per load, one input file at a time.

#include "InputImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the debugging sections of the current file lie in its image; an offset of 0 means absent.
struct DebugSections {
    uint32_t infoOffset = 0, infoSize = 0, infoAlign = 1;
    uint32_t lineOffset = 0, lineSize = 0;
    uint32_t locOffset = 0, locSize = 0;
    uint32_t abbrevOffset = 0, abbrevSize = 0;
    uint32_t strOffset = 0, strSize = 0;
    uint32_t rangesOffset = 0, rangesSize = 0;
    bool stab = false;
};

struct DwarvikState {
    // Options of SetOptions; they live for the whole load.
    std::string compilerText;
    bool fixGnu = false;
    int includeDirectories = 1;
    bool iarFix = true;
    bool compilerIdentified = false;
    int compilerKind = 3;
    bool compilerWritten = false;

    // The run.
    int testLevel = 0;
    bool attributeCheck = false;
    bool layoutCheck = false;
    uint32_t warnings = 0;
    uint32_t notes = 0;
    // Compilation units met and those whose debugging information could not be read (for the console).
    uint32_t unitsSeen = 0;
    uint32_t unitsSkipped = 0;
    // Units whose debugging information damage made unreadable (for the console and the refusal).
    uint32_t unitsDamaged = 0;
    int codeRecord = 0;
    int fileNumber = 0;

    // The current file.
    bool bigEndian = false;
    int dwarfFormat = 0; // 0 none, 1 DWARF 1, 2 DWARF 2, 3 DWARF 2 with .debug_ranges
    int addressUnitFactor = 0;
    uint32_t machine = 0;
    uint32_t listOffset = 0;
    bool hasLoadableSections = false;
    // A program placed from address 0 (its code section or a label there): a unit at 0 is then real.
    bool placedAtZero = false;
    // The first whole part of the file that damage took (its error text for Convert), or null.
    const char* damagedPart = nullptr;
    DebugSections sections;
    InputImage image;
    size_t imageSize = 0;
};

// Every reader of the image asks for the state, often once per byte read; an inline access to an object
// initialised before any code runs costs nothing per call.
extern DwarvikState dwarvikState;
inline DwarvikState& dwarvik() {
    return dwarvikState;
}
// True with a non-zero test level, which adds the trace comments to the output.
bool TestMode();

// Image bounds: true when [p, p + n) lies inside the current file.
inline bool InImage(const uint8_t* p, size_t n) {
    const DwarvikState& s = dwarvik();
    const uint8_t* start = s.image.data();
    return p >= start && n <= s.imageSize && static_cast<size_t>(p - start) <= s.imageSize - n;
}
const uint8_t* ImageStart();
const uint8_t* ImageEnd();

// Comment lines of the OXF output ("// " + text + CR LF). A line break inside the text would end the
// comment and let the rest be read as records, so CR and LF are written as \r and \n.
void WriteOxfComment(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A "****" message: a comment that raises the warning count.
void WriteOxfWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A "~~~~" note (or another message counted as a note): a comment that raises the note count.
void WriteOxfNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A comment written only with a non-zero test level.
void WriteOxfTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A fixed line that carries its own comment mark, followed by CR LF.
void WriteOxfCommentLine(const char* text);
