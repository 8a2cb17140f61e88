/*
 * Turns a parsed trace description into a table of columns and reads the columns' values out of
 * raw sample bytes. Loading picks a Display, finds the TraceRecord it names, cuts the Locations of
 * that record's fields into parts of at most 32 bits, and makes columns from the Display's Format
 * entries. A refusal anywhere on that path leaves an empty table and a reason in error_. Reading
 * works from a finished column alone: its parts, and an optional condition on another part of the
 * same sample. Parts are measured by withinSample before readPart touches the bytes.
 */
#include "KivTrace/KivTraceRecord.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/DefTree.h"

namespace {

// A record field's part list; invalid when a Location cannot be expressed as parts.
struct PartList {
    std::string name;
    // Kept for the line number in messages and for finding the field's Condition later.
    DefHandle record = 0;
    std::vector<KivTraceLocationPart> parts;
    // The sum of the Location sizes, counted before they are cut into parts.
    std::int64_t bits = 0;
    bool valid = true;
};

// A single value as text, whatever its class; empty when the field holds none.
std::string valueText(const DefTree& def, DefHandle value) {
    if (value == 0 || !DefTree::isValue(value))
        return {};
    switch (def.getValueType(value)) {
    case DefClassString:
        return def.getText(value);
    case DefClassIdent:
        return def.getIdent(value);
    case DefClassInteger:
        return std::to_string(def.getInteger(value));
    case DefClassNumber:
        return std::to_string(def.getNumber(value));
    default:
        return {};
    }
}

std::string fieldText(const DefTree& def, DefHandle record, const char* name) {
    const DefHandle field = def.findField(record, name);
    // A field holding several values is treated like a missing one, so callers get an empty text
    // rather than the first value.
    if (!DefTree::isField(field) || def.getValueCount(field) != 1)
        return {};
    return valueText(def, def.getValue(field, 0));
}

std::optional<std::int64_t> valueNumber(const DefTree& def, DefHandle value) {
    // Nothing is returned instead of 0 so that callers can pick their own default: partList()
    // falls back to 0, conditionOf() to 1.
    if (value == 0 || !DefTree::isValue(value))
        return std::nullopt;
    switch (def.getValueType(value)) {
    case DefClassInteger:
        return def.getInteger(value);
    case DefClassNumber:
        return def.getNumber(value);
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> fieldNumber(const DefTree& def, DefHandle record, const char* name) {
    const DefHandle field = def.findField(record, name);
    if (!DefTree::isField(field) || def.getValueCount(field) != 1)
        return std::nullopt;
    return valueNumber(def, def.getValue(field, 0));
}

// The children of one name under parent, in order: records ("Display { ... }") or fields ("Field = ...;").
std::vector<DefHandle> children(const DefTree& def, DefHandle parent, const char* name, bool wantRecords) {
    std::vector<DefHandle> found;
    // One name can stand for both forms, so each item is tested: "Field" is a record inside a
    // TraceRecord but a plain field inside a Format.
    for (DefHandle item = def.findField(parent, name); item != 0; item = def.getNextSame(item))
        if (wantRecords ? DefTree::isRecord(item) : DefTree::isField(item))
            found.push_back(item);
    return found;
}

std::vector<DefHandle> records(const DefTree& def, DefHandle parent, const char* name) {
    return children(def, parent, name, true);
}

// Every Location of a record field as parts of at most 32 bits; a Size of 0 ends the list as a part of
// width 0 would.
PartList partList(const DefTree& def, DefHandle field) {
    PartList list;
    list.name = fieldText(def, field, "Name");
    list.record = field;
    for (DefHandle location : records(def, field, "Location")) {
        // Start counts bits from the beginning of the sample. Start 16 with Size 40 gives two
        // parts: byte 2, shift 0, width 32, then byte 6, shift 0, width 8.
        std::int64_t start = fieldNumber(def, location, "Start").value_or(0);
        std::int64_t size = fieldNumber(def, location, "Size").value_or(0);
        if (size <= 0)
            break;
        list.bits += size;
        while (size > 0) {
            // The byte offset is stored in 8 bits, so the last start that fits is bit 2047, in
            // byte 255. Beyond that the cast would wrap to a wrong byte, so the whole list is
            // marked invalid.
            if (start < 0 || start / 8 > 0xFF) {
                list.valid = false;
                return list;
            }
            const std::int64_t width = std::min<std::int64_t>(size, 32);
            list.parts.push_back({static_cast<std::uint8_t>(start / 8), static_cast<std::uint8_t>(start % 8),
                                  static_cast<std::uint8_t>(width)});
            start += 32;
            size -= 32;
        }
    }
    return list;
}

// Parts that reach more than four bytes from their byte offset cannot be read as one piece.
bool readable(const std::vector<KivTraceLocationPart>& parts) {
    // An empty list passes this test, so callers have to rule out a field without any Location
    // themselves.
    return std::all_of(parts.begin(), parts.end(), [](const KivTraceLocationPart& part) {
        return part.width > 0 && part.shift + part.width <= 32;
    });
}

std::uint32_t readPart(const KivTraceLocationPart& part, const std::uint8_t* sample) {
    // The bytes are joined with the lowest address as the low byte, then shifted and masked. With
    // shift 4 and width 8 the reach is 12 bits, so two bytes are read; 0x34 0x12 gives 0x1234, and
    // the result is 0x23. The caller must have checked the part with withinSample.
    const std::uint32_t reach = part.shift + part.width;
    const std::uint32_t bytes = reach <= 8 ? 1 : reach <= 16 ? 2 : 4;
    std::uint32_t raw = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        raw |= std::uint32_t{sample[part.byteOffset + i]} << (8 * i);
    raw >>= part.shift;
    // Shifting a 32-bit 1 by 32 is undefined in C++, so a full-width part skips the mask.
    return part.width >= 32 ? raw : raw & ((std::uint32_t{1} << part.width) - 1);
}

bool withinSample(const KivTraceLocationPart& part, std::uint32_t sampleSize) {
    // The rounding must match readPart, which reads four bytes for any reach above 16 bits. A part
    // at byte 5 with a reach of 17 bits therefore needs a sample of 9 bytes.
    const std::uint32_t reach = part.shift + part.width;
    const std::uint32_t bytes = reach <= 8 ? 1 : reach <= 16 ? 2 : 4;
    return std::uint32_t{part.byteOffset} + bytes <= sampleSize;
}

void littleEndianBytes(std::uint32_t value, std::uint32_t bytes, std::uint8_t*& out, std::uint32_t& room) {
    // Both out and room belong to the caller and move along, so successive calls append. Writing
    // stops when the room is used up, and bytes past the fourth are zero.
    for (std::uint32_t i = 0; i < bytes && room > 0; ++i, --room)
        *out++ = i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}

// The column every row begins with.
KivTraceRecordField sampleNumberColumn() {
    // This column has no location, so extractField() answers false for it.
    KivTraceRecordField number;
    number.name = "#";
    number.kind = KivTraceField::SampleNumber;
    number.bits = 32;
    number.size = 16;
    return number;
}

// The columns of a description as they are built: the description, its record's part lists, and the
// reason when the description is refused.
struct FieldsBuild {
    const DefTree* def;
    // A reference to the caller's string, which is why the const methods here can still set it.
    std::string& error;
    DefHandle root = 0;
    std::vector<PartList> lists{};

    // The answer is false in each case so that a caller can return the refusal directly. A handle
    // of 0 leaves out the line number and does not touch def.
    bool refuse(DefHandle at, const std::string& why) const {
        error = at != 0 ? "Line " + std::to_string(def->getLine(at)) + ": " + why : why;
        return false;
    }

    // The Display named, or the first whose Condition the target's property meets; 0 for none.
    DefHandle displayFor(DefHandle ui, const char* displayName, IOrvTraceCallback* callback) const {
        for (DefHandle each : records(*def, ui, "Display")) {
            // The Condition is tested before the name, so a Display asked for by name is still
            // passed over when its Condition fails. Without a callback the length is -1 and a
            // Display with a Condition cannot be chosen. The property's value is compared without
            // regard to case, the Display's name exactly.
            if (const DefHandle condition = def->findField(each, "Condition"); DefTree::isRecord(condition)) {
                const std::string variable = fieldText(*def, condition, "Name");
                char text[100] = {};
                const std::int32_t length =
                    callback == nullptr
                        ? -1
                        : callback->GetTargetPropertyText(variable.c_str(), sizeof text, text);
                if (length < 1 || strcasecmp(text, fieldText(*def, condition, "Value").c_str()) != 0)
                    continue;
            }
            if (displayName == nullptr || fieldText(*def, each, "Name") == displayName)
                return each;
        }
        return 0;
    }

    // The TraceRecord of that name, or the first without a name; 0 for none.
    DefHandle traceRecordNamed(const std::string& recordName) const {
        for (DefHandle each : records(*def, root, "TraceRecord"))
            if (recordName.empty() || fieldText(*def, each, "Name") == recordName)
                return each;
        return 0;
    }

    const PartList* listNamed(const std::string& name) const {
        // The pointer returned points into lists, so lists must not grow while it is in use. Among
        // fields of the same name the first one counts.
        for (const PartList& list : lists)
            if (list.name == name)
                return &list;
        return nullptr;
    }

    // The column of one Format field; false, refused, when its record field cannot be read.
    bool addColumn(DefHandle entry, std::vector<KivTraceRecordField>& table) const {
        const std::int32_t values = def->getValueCount(entry);
        // The values are the column's name, its type, and then a width or the name of an
        // enumeration. A missing one becomes handle 0, which valueText() and valueNumber() turn
        // into an empty result.
        auto value = [&](std::int32_t i) { return i < values ? def->getValue(entry, i) : DefHandle{0}; };
        KivTraceRecordField column;
        column.name = valueText(*def, value(0));
        // An entry without a name adds no column but does not refuse the description.
        if (column.name.empty())
            return true;
        const std::string type = valueText(*def, value(1));
        const PartList* list = listNamed(column.name);
        // A name that matches no record field is not an error: it becomes a column without a
        // location, like "string". Its width is clamped, so 70000 becomes 65535 and a negative
        // width 0.
        if (type == "string" || list == nullptr) {
            const std::int64_t width = valueNumber(*def, value(2)).value_or(0);
            column.kind = KivTraceField::Nothing;
            column.size = static_cast<std::int32_t>(std::clamp<std::int64_t>(width, 0, 0xFFFF));
            column.bits = static_cast<std::uint32_t>(column.size);
            table.push_back(std::move(column));
            return true;
        }
        // The test on bits catches a field with no usable Location, which readable() would let
        // through with its empty list.
        if (!list->valid || !readable(list->parts) || list->bits < 1)
            return refuse(list->record, "field " + column.name +
                                            ": a Location that cannot be read (each must have a Size of at "
                                            "least 1 and reach at most 32 bits from its byte)");
        column.location = list->parts;
        column.line = def->getLine(list->record);
        if (!conditionOf(*list, column))
            return false;
        std::uint32_t bits = 0;
        for (const KivTraceLocationPart& part : column.location)
            bits += part.width;
        column.bits = bits;
        // For now the size is the number of bits; enumerate() replaces it with the number of
        // names.
        column.size = static_cast<std::int32_t>(bits);
        column.kind = type == "timestamp" ? KivTraceField::TimeStamp : KivTraceField::Hex;
        // The bit limit keeps the name table small, since it doubles with each bit. A wider field,
        // or one whose EnumDef is not found, stays a Hex column.
        if (type == "enum" && list->bits <= KivTraceRecord::maxEnumBits)
            enumerate(column, *list, valueText(*def, value(2)));
        table.push_back(std::move(column));
        return true;
    }

    // A column shown only where another field, of one readable Location, holds the Condition's Value.
    bool conditionOf(const PartList& list, KivTraceRecordField& column) const {
        if (const DefHandle condition = def->findField(list.record, "Condition");
            DefTree::isRecord(condition)) {
            const PartList* deciding = listNamed(fieldText(*def, condition, "Name"));
            // The deciding field has to be a single part because the condition is stored as one
            // part and tested with one readPart() call.
            if (deciding == nullptr || !deciding->valid || deciding->parts.size() != 1 ||
                !readable(deciding->parts))
                return refuse(condition, "field " + column.name +
                                             ": its Condition names no field of one readable Location");
            column.condition = deciding->parts.front();
            column.conditionValue =
                static_cast<std::uint8_t>(fieldNumber(*def, condition, "Value").value_or(1));
        }
        return true;
    }

    // The names of an enumerated column, from the EnumDef of that name when there is one.
    void enumerate(KivTraceRecordField& column, const PartList& list, const std::string& enumName) const {
        // A field of 3 bits gets 8 slots. Values 0 to 7 fill them, values outside are skipped, and
        // a slot without an Enum keeps an empty name. If two Enums share a value, the later one
        // stays.
        const std::uint32_t names = std::uint32_t{1} << list.bits;
        for (DefHandle enumDef : records(*def, root, "EnumDef")) {
            if (fieldText(*def, enumDef, "Name") != enumName)
                continue;
            column.kind = KivTraceField::Enumeration;
            column.enumNames.assign(names, std::string());
            for (DefHandle each : records(*def, enumDef, "Enum")) {
                const std::optional<std::int64_t> at = fieldNumber(*def, each, "Value");
                if (at && *at >= 0 && *at < names)
                    column.enumNames[static_cast<std::size_t>(*at)] = fieldText(*def, each, "Name");
            }
            column.size = static_cast<std::int32_t>(names);
            // Only the first EnumDef of that name is used.
            break;
        }
    }
};

} // namespace

bool KivTraceRecord::loadDescription(const DefTree* def, const char* displayName,
                                     IOrvTraceCallback* callback) {
    std::vector<KivTraceRecordField> table;
    std::uint32_t display = 0;
    std::uint32_t format = 0;
    std::string error;
    const bool loaded = buildFields(def, displayName, callback, table, display, format, error);
    // buildFields() may have added columns before it refused, and a partial table must not be
    // taken over.
    if (!loaded)
        table.clear();
    error_ = loaded ? std::string() : error;
    // The cursor loads the description again each time the target's state changes, which a running
    // target does while a window paints its rows from the columns it holds: the same columns found
    // again are the ones kept.
    if (table != fields_)
        fields_ = std::move(table);
    // These are set even when the old columns are kept, so they follow the description that was
    // just read.
    display_ = loaded ? display : 0;
    format_ = loaded ? format : 0;
    return loaded;
}

bool KivTraceRecord::buildFields(const DefTree* def, const char* displayName, IOrvTraceCallback* callback,
                                 std::vector<KivTraceRecordField>& table, std::uint32_t& displayFound,
                                 std::uint32_t& formatFound, std::string& error) {
    FieldsBuild build{def, error};
    // Passing 0 matters here: with any other handle refuse() would ask def for a line, and def may
    // be null.
    if (def == nullptr || def->getNodeCount() == 0)
        return build.refuse(0, "the description is empty");
    build.root = def->getRoot();
    const std::vector<DefHandle> uis = records(*def, build.root, "UI");
    if (uis.empty())
        return build.refuse(0, "no UI record");

    // Only the first UI record is searched for a Display.
    const DefHandle display = build.displayFor(uis.front(), displayName, callback);
    if (display == 0)
        return build.refuse(uis.front(), displayName != nullptr
                                             ? "no Display named " + std::string(displayName)
                                             : std::string("no Display applies to the target"));

    const std::string recordName = fieldText(*def, display, "Record");
    const DefHandle record = build.traceRecordNamed(recordName);
    const DefHandle format = def->findField(display, "Format");
    if (record == 0)
        return build.refuse(display, recordName.empty() ? std::string("no TraceRecord")
                                                        : "no TraceRecord named " + recordName);
    if (!DefTree::isRecord(format))
        return build.refuse(display, "the Display has no Format record");

    // All part lists must exist before the first column is built. A Format entry or a Condition
    // can name a field declared anywhere in the record, and listNamed() hands out pointers into
    // this vector.
    for (DefHandle field : records(*def, record, "Field"))
        build.lists.push_back(partList(*def, field));
    // The sample number therefore has index 0 in a loaded table, and the Format's columns start at
    // 1.
    table.push_back(sampleNumberColumn());
    for (DefHandle entry : children(*def, format, "Field", false))
        if (!build.addColumn(entry, table))
            return false;
    displayFound = display;
    formatFound = format;
    return true;
}

std::int32_t KivTraceRecord::fieldIndex(const char* name) const {
    if (name == nullptr || *name == 0)
        return -1;
    // The comparison is exact and case-sensitive, and the first of several columns with the same
    // name is found.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::string KivTraceRecord::sampleError(std::uint32_t sampleSize) const {
    // A trace that has not said how large its samples are gives nothing to measure against.
    if (sampleSize == 0)
        return {};
    // The first column that does not fit is reported, and a Location is named in preference to the
    // Condition when both reach too far. A column without parts fits any sample.
    for (const KivTraceRecordField& field : fields_) {
        const bool fits =
            std::all_of(field.location.begin(), field.location.end(),
                        [&](const KivTraceLocationPart& part) { return withinSample(part, sampleSize); });
        const bool decided = !field.condition || withinSample(*field.condition, sampleSize);
        if (!fits || !decided)
            return "Line " + std::to_string(field.line) + ": field " + field.name + ": " +
                   (fits ? "its Condition" : "a Location") + " reaches past the " +
                   std::to_string(sampleSize) + "-byte sample";
    }
    return {};
}

bool KivTraceRecord::extractField(const KivTraceRecordField& field, const std::uint8_t* sample,
                                  std::uint32_t sampleSize, std::uint8_t* out, std::uint32_t outSize) {
    // A false result leaves out untouched, except when the condition is readable but not met; then
    // the output is zeroed.
    if (sample == nullptr || out == nullptr || field.location.empty())
        return false;
    // An outSize of 0 asks for the field's own size, and out must have room for it: 12 bits take 2
    // bytes, 20 bits round up to 3 and are widened to 4, and 40 bits take 5.
    if (outSize == 0) {
        std::uint32_t bits = 0;
        for (const KivTraceLocationPart& part : field.location)
            bits += part.width;
        outSize = (bits + 7) / 8;
        if (outSize == 3)
            outSize = 4;
    }
    // All parts are checked before the first byte is written, so a field that reaches too far
    // cannot leave a half-filled output.
    for (const KivTraceLocationPart& part : field.location)
        if (!withinSample(part, sampleSize))
            return false;
    if (field.condition) {
        if (!withinSample(*field.condition, sampleSize))
            return false;
        if (readPart(*field.condition, sample) != field.conditionValue) {
            std::memset(out, 0, outSize);
            return false;
        }
    }
    std::uint32_t room = outSize;
    auto part = field.location.begin();
    // Leading parts of 32, then 16, then 8 bits are copied one after the other in sample order.
    // The iterator does not go back, so with widths 32 and 8 both are copied whole, while with 8
    // and 16 the 16-bit part is left for the join below.
    for (std::uint32_t width : {32u, 16u, 8u})
        for (; part != field.location.end() && part->width == width; ++part)
            littleEndianBytes(readPart(*part, sample), width / 8, out, room);
    // The rest is one 32-bit value; a wider join keeps its low bits.
    std::uint32_t value = 0;
    // Earlier parts end up higher: 4 bits of 0xA followed by 3 bits of 0x5 give 0x55. The 64-bit
    // step is needed because a part can be 32 bits wide, and a 32-bit value cannot be shifted that
    // far.
    for (; part != field.location.end(); ++part)
        value = static_cast<std::uint32_t>((std::uint64_t{value} << part->width) | readPart(*part, sample));
    // The first room is taken by value and fixes the loop's length while the second counts down,
    // so all remaining bytes are written. With no parts left the value is 0 and this clears the
    // rest of the output.
    littleEndianBytes(value, room, out, room);
    return true;
}

bool KivTraceRecord::conditionHolds(const KivTraceRecordField& field, const std::uint8_t* sample,
                                    std::uint32_t sampleSize) {
    // A column without a condition holds for any sample, even a null one.
    if (!field.condition)
        return true;
    // The order of the tests matters, as readPart() needs a sample that exists and is large
    // enough.
    return sample != nullptr && withinSample(*field.condition, sampleSize) &&
           readPart(*field.condition, sample) == field.conditionValue;
}
