#pragma once
// What a trace sample holds, bit by bit, as a definition file describes it: the "Display" of the "UI"
// record chooses a "TraceRecord" and says in its "Format" which of the record's fields are shown, in
// which order and how. The field table built here is what a trace cursor shows as columns.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivTrace/KivTraceCursor.h"

class DefTree;

// width bits of a sample, starting shift bits above bit 0 of byte byteOffset; shift + width <= 32.
struct KivTraceLocationPart {
    std::uint8_t byteOffset = 0;
    std::uint8_t shift = 0;
    std::uint8_t width = 0;

    bool operator==(const KivTraceLocationPart&) const = default;
};

// One column: the shown field with where its value lies in a sample.
struct KivTraceRecordField : KivTraceField {
    // The one-part field that decides whether this field has a value in a sample; none: always.
    std::optional<KivTraceLocationPart> condition;
    std::uint8_t conditionValue = 0;
    // Empty for the sample number and for text columns that no record field backs.
    std::vector<KivTraceLocationPart> location;
    // Sample number 16; numbers and time stamps their bits; enumerations their count of names; texts
    // the width the description gives.
    std::int32_t size = 0;
    // The description's line of the record field, for what is said of it; 0 for columns no field backs.
    std::int32_t line = 0;

    bool operator==(const KivTraceRecordField&) const = default;
};

class KivTraceRecord {
public:
    // Enumerations wider than this are shown as numbers: their table of names would be too large.
    static constexpr std::uint32_t maxEnumBits = 16;

    // Builds the field table from the description; displayName null takes the first Display that
    // applies. A Display with a Condition applies only when the target's system variable it names
    // (read through callback) equals its Value, ignoring case. False leaves no fields.
    bool loadDescription(const DefTree* def, const char* displayName, IOrvTraceCallback* callback);

    const std::vector<KivTraceRecordField>& fields() const { return fields_; }
    // Why the last load left no fields, with the description's line where one is to blame; empty after
    // a load that succeeded.
    const std::string& error() const { return error_; }
    // The Display the last load chose and its "Format" record; 0 when the load failed.
    std::uint32_t display() const { return display_; }
    std::uint32_t format() const { return format_; }
    // The index of the column of that name, -1 when there is none.
    std::int32_t fieldIndex(const char* name) const;
    // What is wrong with the loaded fields for samples of sampleSize bytes: the first field whose
    // Location or Condition reaches past the sample, with its line; empty when all fit or the size is not
    // known (0).
    std::string sampleError(std::uint32_t sampleSize) const;

    // The field's value in a sample of sampleSize bytes into out (outSize bytes; 0 takes the bytes of
    // the field's bits, 3 rounded up to 4): parts of 32, 16 and 8 bits that lead the location as
    // little-endian pieces, the rest joined into one value with the first part highest. False with
    // out cleared when the field's condition fails; false when a part lies beyond the sample.
    static bool extractField(const KivTraceRecordField& field, const std::uint8_t* sample,
                             std::uint32_t sampleSize, std::uint8_t* out, std::uint32_t outSize);

    // Whether the field has a value in the sample: it has no condition, or its condition holds.
    static bool conditionHolds(const KivTraceRecordField& field, const std::uint8_t* sample,
                               std::uint32_t sampleSize);

private:
    static bool buildFields(const DefTree* def, const char* displayName, IOrvTraceCallback* callback,
                            std::vector<KivTraceRecordField>& table, std::uint32_t& display,
                            std::uint32_t& format, std::string& error);

    std::vector<KivTraceRecordField> fields_;
    std::string error_;
    std::uint32_t display_ = 0;
    std::uint32_t format_ = 0;
};
