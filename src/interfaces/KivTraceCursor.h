#pragma once
// The trace cursor as the trace commands and the trace window reach it through a gate: the record
// description of the samples, a current sample to read fields from, moving and seeking, capture on and
// off, trace files, modes and the filter. Every operation answers 0 (or an empty index) while the
// cursor's own trace source is not connected.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivServer.h"
#include "interfaces/IOrvTraceCallback.h"

using KivTraceSampleIndex = std::uint32_t;

// One field of a trace record description.
struct KivTraceField {
    enum Kind : std::uint32_t {
        None = 0,
        SampleNumber = 1,
        Hex = 2,
        Enumeration = 3,
        TimeStamp = 4,
        Nothing = 5
    };

    std::string name;
    std::uint32_t kind = None;
    std::uint32_t bits = 0;
    std::vector<std::string> enumNames;

    // The name of the value when the field is an enumeration and the value has a name, else empty.
    std::string getEnumName(std::uint32_t value) const {
        if (kind != Enumeration || value >= enumNames.size())
            return {};
        return enumNames[value];
    }
};

class KivTraceCursorBase : public KivServer {
public:
    explicit KivTraceCursorBase(std::string_view name) : KivServer(name) {}

    virtual std::uint32_t getFieldCount() = 0;
    // Null past the last field.
    virtual const KivTraceField* getField(std::uint32_t index) = 0;
    // The field's value in the current sample as 32 bits (the sample number for a sample-number field).
    virtual std::uint32_t getFieldValue(std::uint32_t field) = 0;
    // Copies the field's (bits + 7) / 8 bytes, least significant first; wide time stamps are read so.
    virtual void getFieldBytes(std::uint32_t field, std::uint8_t* buffer) = 0;
};

class KivTraceCursor : public KivTraceCursorBase {
public:
    // The trace-layer mode groups of getMode and setMode.
    static constexpr std::int32_t modeTimeStamp = 1;
    static constexpr std::int32_t modeClear = 2;

    explicit KivTraceCursor(std::string_view name) : KivTraceCursorBase(name) {}

    virtual std::int32_t isActive() = 0;
    // Non-zero when capture was switched; 0 when the layer refused.
    virtual std::int32_t setActive(std::int32_t on) = 0;
    virtual std::int32_t isEmpty() = 0;
    // 1 with the first and last sample index; 0 when the trace is empty.
    virtual std::int32_t getRange(KivTraceSampleIndex* first, KivTraceSampleIndex* last) = 0;

    virtual std::int32_t getFormat() = 0;
    // 0 past the last format.
    virtual std::int32_t getFormatName(std::int32_t index, std::string& name) = 0;
    virtual std::int32_t setFormat(std::int32_t index) = 0;
    // Non-zero on success; on failure the layer's message is in message.
    virtual std::int32_t saveTrace(const char* file, std::string& message) = 0;
    virtual std::int32_t loadTrace(const char* file, std::string& message) = 0;

    // Group 1: the time-stamp recording (1 ON, 2 OFF, 3 MIX); group 2 with value 0 clears the trace.
    // setMode answers 0 when refused; getMode another value than 1 to 3 when it cannot tell.
    virtual std::int32_t getMode(std::int32_t group) = 0;
    virtual std::int32_t setMode(std::int32_t group, std::int32_t value, std::int32_t a, std::int32_t b) = 0;

    virtual void clearFilter() = 0;
    virtual std::int32_t addFilterValue(std::uint32_t field, std::uint32_t value) = 0;
    virtual std::int32_t addFilterMasked(std::uint32_t field, std::uint32_t mask, std::uint32_t value) = 0;
    virtual std::int32_t addFilterRange(std::uint32_t field, std::uint32_t mask, std::uint32_t low,
                                        std::uint32_t high) = 0;
    virtual std::int32_t addFilterText(std::uint32_t field, const char* text) = 0;

    // The text of the field in the current sample.
    virtual std::string getFieldText(std::uint32_t field) = 0;
    virtual std::int32_t isFieldPresent(std::uint32_t field) = 0;
    // The samples moved: forward at most to the last, backward at most to the first.
    virtual std::int32_t move(std::int32_t count) = 0;
    // The index reached, clamped to the last sample.
    virtual KivTraceSampleIndex seek(KivTraceSampleIndex index) = 0;

    // Null when the cursor's owner gives none.
    virtual IOrvTraceCallback* getCallback() = 0;
};
