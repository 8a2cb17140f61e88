#pragma once
// The columns of a trace window without a window: what the column menu's format commands do to a
// column's format word, the header text and width a format gives, and the text of a cell.

#include <cstdint>
#include <string>

#include "KivTrace/KivTraceCursor.h"

// The column format word: radix in the low byte, time mode, signed flag and time unit.
namespace KivTraceColumnFormat {
constexpr std::uint32_t radixMask = 0xFF;
constexpr std::uint32_t signedFlag = 0x800;
constexpr std::uint32_t numberMask = radixMask | signedFlag;
constexpr std::uint32_t modeMask = 0x300;
constexpr std::uint32_t unitMask = 0xF000;
} // namespace KivTraceColumnFormat

// The format commands of the column menu.
enum KivTraceColumnCommand : int {
    traceColumnDefault = 32880,
    traceColumnBinary = 32875,
    traceColumnUnsigned = 32873,
    traceColumnSigned = 32883,
    traceColumnHex = 32874,
    traceColumnAbsolute = 32877,
    traceColumnRelative = 32878,
    traceColumnDelta = 32879,
    traceColumnCycles = 32892,
    traceColumnNsec = 32894,
    traceColumnUsec = 32893,
    traceColumnMsec = 32895,
    traceColumnSec = 32896,
};

struct KivTraceFormatChange {
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
};

// False for an id that is no format command. The change for a column of the field kind kind.
bool traceFormatChange(int id, std::uint32_t kind, KivTraceFormatChange& change);
// Whether the command applies to a column of the field kind, and whether it shows a check mark for
// the column's format word.
bool traceFormatEnabled(int id, std::uint32_t kind);
bool traceFormatChecked(int id, std::uint32_t kind, std::uint32_t format);
// A double-click on a time stamp: absolute, relative, delta and round again.
KivTraceFormatChange traceNextTimeMode(std::uint32_t format);

// Sizes the header works with: one character of the font, and half a scroll bar thumb, the least room a
// header text needs per character.
struct KivTraceColumnMetrics {
    std::int32_t charWidth = 8;
    std::int32_t thumbUnit = 8;
};

struct KivTraceHeaderItem {
    std::int32_t column = -1;
    std::int32_t field = -1;
    std::string text;
    std::int32_t width = 0;
};

// The header item of a new column, before its format is applied.
KivTraceHeaderItem traceHeaderItem(const KivTraceField& field, std::int32_t index,
                                   const KivTraceColumnMetrics& metrics);
// The item's text and width after its column's format changed to format.
void traceApplyFormat(KivTraceHeaderItem& item, const KivTraceField& field, std::uint32_t format,
                      const KivTraceColumnMetrics& metrics);

// What a time-stamp cell needs beside the cursor: the time field's width, the reference of relative
// times and the clock that counts the stamps.
struct KivTraceTimeContext {
    std::int32_t bits = 0;
    std::uint64_t refTime = 0;
    double clockHz = 0.0;
};

enum class KivTraceCellAlign { Left, Centre };
struct KivTraceCell {
    std::string text;
    KivTraceCellAlign align = KivTraceCellAlign::Centre;
};

// The cell of field in the cursor's current sample, shown in format; empty without a value.
KivTraceCell traceCellText(KivTraceCursor& cursor, std::uint32_t field, std::uint32_t format,
                           const KivTraceTimeContext& time);
