/*
 * Turns column commands into masked changes of a format word, and that word back into header text,
 * widths and cell text. One table drives the menu side: the change, enabled and checked questions
 * all look up the same row. Sizing and cell text share the radix helpers, so a column is measured
 * with the same KivFormat that later prints its values. Nothing is remembered between calls; the
 * caller holds the format word and passes it in.
 */
#include "KivTrace/KivTraceColumns.h"

#include <algorithm>

#include "KivTrace/KivTraceTime.h"
#include "KivFormat/KivFormat.h"

namespace {

using namespace KivTraceColumnFormat;

constexpr std::uint32_t kindBit(std::uint32_t kind) {
    return 1u << kind;
}
constexpr std::uint32_t numberKinds = kindBit(KivTraceField::SampleNumber) | kindBit(KivTraceField::Hex);
constexpr std::uint32_t timeKinds = kindBit(KivTraceField::TimeStamp);

// One row per command. The two kind sets are bit masks over the field kinds, so a command can be
// enabled for a kind without ever showing a check mark there, as the default command is for sample
// numbers.
struct FormatCommand {
    int id;
    KivTraceFormatChange change;
    std::uint32_t enabledKinds;
    std::uint32_t checkedKinds;
    // The masked format word that shows the check mark.
    KivTraceFormatChange check;
};

// Number rows replace the radix and the signed flag together: signed writes 0x80A under mask
// 0x8FF, and a later unsigned choice clears the 0x800 again. Unit rows leave the mode alone and
// mode rows leave the unit alone. The relative row checks fewer bits than it changes, so its mark
// stays when the radix is changed afterwards.
constexpr FormatCommand formatCommands[] = {
    {traceColumnDefault, {numberMask, 0}, numberKinds, kindBit(KivTraceField::Hex), {numberMask, 0}},
    {traceColumnBinary, {numberMask, 2}, numberKinds, kindBit(KivTraceField::Hex), {numberMask, 2}},
    {traceColumnUnsigned, {numberMask, 10}, numberKinds, numberKinds, {numberMask, 10}},
    {traceColumnSigned,
     {numberMask, signedFlag | 10},
     numberKinds,
     numberKinds,
     {numberMask, signedFlag | 10}},
    {traceColumnHex, {numberMask, 16}, numberKinds, numberKinds, {numberMask, 16}},
    {traceColumnAbsolute, {modeMask, 0}, timeKinds, timeKinds, {modeMask, 0}},
    // Relative times can be negative, so they switch to signed decimal as well.
    {traceColumnRelative,
     {modeMask | numberMask, 0x100 | signedFlag | 10},
     timeKinds,
     timeKinds,
     {modeMask, 0x100}},
    {traceColumnDelta, {modeMask, 0x200}, timeKinds, timeKinds, {modeMask, 0x200}},
    {traceColumnCycles, {unitMask, 0}, timeKinds, timeKinds, {unitMask, 0}},
    {traceColumnNsec, {unitMask, 0x1000}, timeKinds, timeKinds, {unitMask, 0x1000}},
    {traceColumnUsec, {unitMask, 0x2000}, timeKinds, timeKinds, {unitMask, 0x2000}},
    {traceColumnMsec, {unitMask, 0x3000}, timeKinds, timeKinds, {unitMask, 0x3000}},
    {traceColumnSec, {unitMask, 0x4000}, timeKinds, timeKinds, {unitMask, 0x4000}},
};

const FormatCommand* findCommand(int id) {
    for (const FormatCommand& command : formatCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

// Kinds of 32 and above are refused before the shift, which would be undefined for a 32-bit word.
bool hasKind(std::uint32_t kinds, std::uint32_t kind) {
    return kind < 32 && (kinds & kindBit(kind)) != 0;
}

// A value of the field as the radix byte and signed flag show it; the cursor gives at most 32 bits.
KivFormat numberFormat(const KivTraceField& field, std::uint32_t format) {
    // Keeps the width within 1 to 32: a 40-bit field is formatted as 32 bits, a field of 0 bits as
    // 1.
    const int width = static_cast<int>(std::clamp<std::uint32_t>(field.bits, 1, 32));
    return KivFormat(width, static_cast<int>(format & radixMask), (format & signedFlag) != 0 ? 1 : 0, 0, 1);
}

// Radix 0 is the raw setting; it and any other unlisted radix make traceCellText take the cursor's
// own text.
bool knownRadix(std::uint32_t format) {
    const std::uint32_t radix = format & radixMask;
    return radix == KivFormat::Binary || radix == KivFormat::Decimal || radix == KivFormat::Hexadecimal;
}

std::int32_t formatCharacters(const KivTraceField& field, std::uint32_t format) {
    // Without a known radix the count is one character per bit, as many as binary digits would
    // need.
    return knownRadix(format) ? numberFormat(field, format).getWidth()
                              : static_cast<std::int32_t>(field.bits);
}

// Two characters of margin are added to the name: "Addr" at a thumb unit of 8 needs (4 + 2) * 8 =
// 48.
std::int32_t nameRoom(std::size_t length, const KivTraceColumnMetrics& metrics) {
    return static_cast<std::int32_t>(length + 2) * metrics.thumbUnit;
}

const char* modeSuffix(std::uint32_t format) {
    switch (format & modeMask) {
    case 0x100:
        return " (rel)";
    case 0x200:
        return " (dt)";
    default:
        return " (abs)";
    }
}

const char* unitSuffix(std::uint32_t format) {
    switch (format & unitMask) {
    case 0x1000:
        return " [ns]";
    case 0x2000:
        return " [us]";
    case 0x3000:
        return " [ms]";
    case 0x4000:
        return " [s]";
    default:
        return " [cyc]";
    }
}

} // namespace

// change is written only when the id is found, so after false the caller still has its old value.
bool traceFormatChange(int id, std::uint32_t kind, KivTraceFormatChange& change) {
    const FormatCommand* command = findCommand(id);
    if (command == nullptr)
        return false;
    change = command->change;
    // A time stamp's default is decimal: its raw text would be the cursor's hexadecimal.
    if (id == traceColumnDefault && kind == KivTraceField::TimeStamp)
        change.value = KivFormat::Decimal;
    return true;
}

bool traceFormatEnabled(int id, std::uint32_t kind) {
    const FormatCommand* command = findCommand(id);
    return command != nullptr && hasKind(command->enabledKinds, kind);
}

bool traceFormatChecked(int id, std::uint32_t kind, std::uint32_t format) {
    const FormatCommand* command = findCommand(id);
    // Bits outside the mask do not count: 0x190A shows the relative mark, because 0x190A & 0x300
    // is 0x100.
    return command != nullptr && hasKind(command->checkedKinds, kind) &&
           (format & command->check.mask) == command->check.value;
}

KivTraceFormatChange traceNextTimeMode(std::uint32_t format) {
    KivTraceFormatChange change;
    // The step to relative carries mask 0xBFF and value 0x90A and so replaces the radix too, while
    // the steps to delta and absolute touch the mode bits only.
    const int next = (format & modeMask) == 0       ? traceColumnRelative
                     : (format & modeMask) == 0x100 ? traceColumnDelta
                                                    : traceColumnAbsolute;
    traceFormatChange(next, KivTraceField::TimeStamp, change);
    return change;
}

KivTraceHeaderItem traceHeaderItem(const KivTraceField& field, std::int32_t index,
                                   const KivTraceColumnMetrics& metrics) {
    KivTraceHeaderItem item;
    item.field = index;
    item.text = field.name;
    const auto bits = static_cast<std::int32_t>(field.bits);
    switch (field.kind) {
    case KivTraceField::Hex:
        // Hexadecimal digits are rounded up: 13 bits take (13 + 3) / 4 = 4 characters.
        item.width = (bits + 3) / 4 * metrics.charWidth;
        break;
    case KivTraceField::Nothing:
        item.width = bits * metrics.charWidth;
        break;
    default:
        item.width = 5 * metrics.charWidth;
        break;
    }
    item.width = std::max(item.width, nameRoom(field.name.size(), metrics));
    return item;
}

// Kinds other than the three handled here leave the item's text and width as traceHeaderItem set
// them.
void traceApplyFormat(KivTraceHeaderItem& item, const KivTraceField& field, std::uint32_t format,
                      const KivTraceColumnMetrics& metrics) {
    const auto bits = static_cast<std::int32_t>(field.bits);
    const bool raw = (format & radixMask) == 0;
    std::int32_t width = 0;
    switch (field.kind) {
    case KivTraceField::SampleNumber: {
        // A raw number of 16 bits or more gets 5 characters and one of 8 bits gets 2; the next
        // line adds one more.
        const std::int32_t characters =
            raw ? (bits >= 16 ? 5 : (bits + 3) / 4) : formatCharacters(field, format);
        width = std::max((characters + 1) * metrics.charWidth, nameRoom(field.name.size(), metrics));
        break;
    }
    case KivTraceField::Hex: {
        const std::int32_t characters = raw ? (bits + 3) / 4 : formatCharacters(field, format) + 1;
        width = std::max(characters * metrics.charWidth, nameRoom(field.name.size(), metrics));
        break;
    }
    case KivTraceField::TimeStamp: {
        // Built from the field's name and not from the item's old text, or the suffixes would pile
        // up with every change.
        item.text = field.name + modeSuffix(format) + unitSuffix(format);
        width = 12 * metrics.charWidth;
        // Only cycle counts follow the field's own width; the other units get the fixed 12
        // characters.
        if ((format & unitMask) == 0)
            width = (raw ? (bits + 3) / 4 : formatCharacters(field, format) + 1) * metrics.charWidth;
        // Measured with the suffixes: "Time (abs) [ns]" has 15 characters, so (15 + 2) * 8 = 136
        // wins over 12 * 8 = 96.
        width = std::max(width, nameRoom(item.text.size(), metrics));
        break;
    }
    default:
        return;
    }
    item.width = width;
}

KivTraceCell traceCellText(KivTraceCursor& cursor, std::uint32_t field, std::uint32_t format,
                           const KivTraceTimeContext& time) {
    KivTraceCell cell;
    // Every question to the cursor may find the description changed and load it again: the column is
    // asked for after the others, and what is needed of it taken before the next question.
    if (!cursor.isFieldPresent(field))
        return cell;
    const KivTraceField* description = cursor.getField(field);
    if (description == nullptr)
        return cell;
    const bool raw = !knownRadix(format);
    // Copied, because the pointer must not be used again once the cursor has been asked something
    // else.
    const std::uint32_t kind = description->kind;
    switch (kind) {
    case KivTraceField::SampleNumber:
    case KivTraceField::Hex:
        if (raw) {
            cell.text = cursor.getFieldText(field);
            if (kind == KivTraceField::SampleNumber)
                cell.align = KivTraceCellAlign::Left;
        } else {
            // The format is taken from the description before getFieldValue, which may load the
            // description again and leave the pointer stale.
            const KivFormat shown = numberFormat(*description, format);
            const std::uint32_t value = cursor.getFieldValue(field);
            // One byte of room beyond the width, then the text is cut to the length that format
            // returns.
            std::string text(static_cast<std::size_t>(shown.getWidth()) + 1, '\0');
            text.resize(static_cast<std::size_t>(shown.format(text.data(), &value)));
            cell.text = std::move(text);
        }
        break;
    case KivTraceField::TimeStamp:
        formatTraceTime(cursor, cell.text, format, static_cast<std::uint32_t>(time.bits), field,
                        static_cast<std::int64_t>(time.refTime), time.clockHz);
        break;
    case KivTraceField::Nothing:
        cell.text = cursor.getFieldText(field);
        cell.align = KivTraceCellAlign::Left;
        break;
    default:
        cell.text = cursor.getFieldText(field);
        break;
    }
    return cell;
}
