#pragma once
// The text of one part of an OXF output written apart from it, as a compilation unit scanned on a worker
// thread writes it: its record numbers count from 0 and are kept beside the text rather than in it. Merged
// into the output in the order of the parts, every number is shifted by the records written before it,
// the Source records of paths that the output already holds are dropped and their references point at
// the records written first, so that the output is the same bytes as if it had been written in one piece.

#include "OxfSourceTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a number left out of the text stands for.
enum class OxfUnitNumber : uint8_t {
    Attrib,
    Block,
    Line,
    Type,
    Member,
    Symbol,
    Range,
    Source,
    SourceRecord, // the whole Source record from offset to end, dropped when its path is known
};

// Short lines written into a few kilobytes of their own and added to the text a block at a time, not
// one by one: the record writers write tens of millions of them. Whatever reads the text, or writes to
// it otherwise, adds them first.
struct OxfPendingText {
    static constexpr uint32_t Room = 4096;
    char text[Room];
    uint32_t used = 0;
};

struct OxfUnitCounts {
    int attrib = 0, module = 0, block = 0, line = 0, type = 0, member = 0, symbol = 0, range = 0;
};

struct OxfUnitOutput {
    struct Number {
        size_t offset; // where the number stands in the text
        size_t end;    // of a SourceRecord
        OxfUnitNumber kind;
        int32_t value;
    };
    std::string text;
    OxfPendingText pending; // lines behind the text, added to it by EndOxfUnit at the latest
    std::vector<Number> numbers;
    // Records written; the Module count is the output's own, given when the part begins: a part refers to
    // the module of the unit before it, and whether a reference is written depends on its number.
    OxfUnitCounts counts;
    OxfSourceTable sources;
    int currentSource = -1;
    long generatedNames = 0;

    // Empties the part and keeps its room for the next.
    void clear() {
        text.clear();
        pending.used = 0;
        numbers.clear();
        counts = OxfUnitCounts{};
        sources.clear();
        currentSource = -1;
        generatedNames = 0;
    }
};

// Until EndOxfUnit, whatever this thread writes goes into the part; its next Module record is number
// nextModule of the output.
void BeginOxfUnit(OxfUnitOutput& unit, int nextModule);
void EndOxfUnit();
// Where the output's text differs from a part's: a number put in, a generated name's mark numbered, or a
// Source record left out. Between two changes the part's text is the output's, moved.
struct OxfTextChange {
    size_t from;      // in the part's text
    size_t length;    // of the part's text it stands for
    size_t to;        // in the output
    uint32_t written; // characters of the number, or none
    long value;
};

// Where a part lands in the output: the records before it, and its paths among the output's.
struct OxfUnitPlace {
    OxfUnitCounts base;
    long nameBase = 0;
    int sourceBefore = -1;
    std::vector<int> sourceMap;         // the output's ordinal of each of the part's paths
    std::vector<char> sourceKnown;      // written by an earlier part: the part's record is dropped
    std::vector<OxfTextChange> changes; // worked out as the part is formatted, their room kept
};

// Appending a part to the output, in three steps so that the long one can run on another thread.
// On the thread that owns the output, after the parts before it: counts the part's records as the
// output's and places its paths among the output's.
void PlaceOxfUnit(const OxfUnitOutput& unit, OxfUnitPlace& place);
// On any thread: turns the part's text into the output's, where it lies.
void FormatOxfUnit(OxfUnitOutput& unit, OxfUnitPlace& place);
// On the thread that owns the output, in the order of the parts: hands the text to the file whole (given
// back empty, with the room of a text written before where the file has one to give).
void WriteOxfUnitText(std::string& text);
// The three at once; the part's text goes to the file.
void MergeOxfUnit(OxfUnitOutput& unit);

// Names of types that have none, numbered across the output: ".1f", ".2f", ...
std::string NextOxfGeneratedName();
void ResetOxfGeneratedNames();
