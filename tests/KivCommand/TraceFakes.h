/*
 * Lets trace commands run without a target: public members set what the fakes hold and how they
 * answer, and lists of text record the calls. A test fills the fields and samples, then seek and
 * move set the position at which value() reads for the number, byte and text getters. Filter calls
 * are recorded but select nothing; whether a seek finds a sample is decided by filteredOut alone.
 * The cursor owns its callback, so a test sets the clocks through the cursor.
 */
#pragma once
// A trace cursor over samples held in memory, recording the calls that change the trace, and a
// callback with a settable clock, and an extended trace module with nothing behind it; the trace commands run
// against them.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KivTrace/KivTraceCursor.h"
#include "NullTraceCallback.h"
#include "interfaces/IOrvXTrace.h"

class FakeTraceCallback : public NullTraceCallback {
public:
    // Answers for TRCFREQ alone, and just when hasTraceFreq is set; otherwise it returns 0 and
    // leaves the caller's value untouched.
    std::uint32_t GetTargetProperty(const char* name, std::uint32_t* value) override {
        if (std::string_view(name) != "TRCFREQ" || !hasTraceFreq)
            return 0;
        *value = traceFreqKHz;
        return 1;
    }
    // Zero, the default, or a negative clock stands for an unknown one: the call returns 0 and
    // writes nothing.
    std::uint32_t GetCpuClock(std::uint32_t* kHz) override {
        if (cpuClockKHz <= 0)
            return 0;
        *kHz = static_cast<std::uint32_t>(cpuClockKHz);
        return 1;
    }
    // The whole text must be a number: "0x10" gives 16, while "12ab" returns 0 although 12 has
    // already been written.
    std::uint32_t EvalExpression(const char* text, std::uint32_t* value) override {
        char* end = nullptr;
        *value = static_cast<std::uint32_t>(std::strtoul(text, &end, 0));
        return end != text && *end == 0 ? 1 : 0;
    }

    bool hasTraceFreq = false;
    std::uint32_t traceFreqKHz = 0;
    std::int32_t cpuClockKHz = 0;
};

// Samples are rows of 64-bit values, one per field; sample i has index first + i.
class FakeTraceCursor : public KivTraceCursor {
public:
    explicit FakeTraceCursor(const char* name = "FakeTraceCursor") : KivTraceCursor(name) {}
    // Here virtual calls made by shutdown still reach this class's overrides; from the base
    // destructor they no longer would.
    ~FakeTraceCursor() { shutdown(); }

    std::uint32_t getFieldCount() override { return static_cast<std::uint32_t>(fields.size()); }
    // The pointer goes into the fields vector, so it holds until that vector is changed, for
    // instance by fillStandard.
    const KivTraceField* getField(std::uint32_t index) override {
        return index < fields.size() ? &fields[index] : nullptr;
    }
    std::uint32_t getFieldValue(std::uint32_t field) override {
        return static_cast<std::uint32_t>(value(field));
    }
    // Writes the low byte first and rounds the width up: 2 bits take one byte, 16 bits take two.
    // The buffer needs that many bytes, at most eight, and the field must exist.
    void getFieldBytes(std::uint32_t field, std::uint8_t* buffer) override {
        const std::uint64_t v = value(field);
        for (std::uint32_t i = 0; i < (fields[field].bits + 7) / 8 && i < 8; ++i)
            buffer[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::int32_t isActive() override { return active ? 1 : 0; }
    std::int32_t setActive(std::int32_t on) override {
        if (refuseActive)
            return 0;
        active = on != 0;
        return 1;
    }
    std::int32_t isEmpty() override { return samples.empty() ? 1 : 0; }
    // Both ends are inclusive: three samples with first at 5 give 5 to 7. With no samples the
    // outputs stay unwritten.
    std::int32_t getRange(KivTraceSampleIndex* from, KivTraceSampleIndex* to) override {
        if (samples.empty())
            return 0;
        *from = first;
        *to = first + static_cast<KivTraceSampleIndex>(samples.size()) - 1;
        return 1;
    }
    std::int32_t getFormat() override { return format; }
    std::int32_t getFormatName(std::int32_t index, std::string& name) override {
        if (index < 0 || static_cast<std::size_t>(index) >= formats.size())
            return 0;
        name = formats[static_cast<std::size_t>(index)];
        return 1;
    }
    // Takes any number, even one for which getFormatName has no name.
    std::int32_t setFormat(std::int32_t index) override {
        format = index;
        return 1;
    }
    // Records the file with the format in force, such as "a.trc@1", also when the save is to fail.
    // A non-empty saveError makes it fail and becomes the message.
    std::int32_t saveTrace(const char* file, std::string& message) override {
        saved.push_back(std::string(file) + "@" + std::to_string(format));
        message = saveError;
        return saveError.empty() ? 1 : 0;
    }
    // The message is filled in on success too, so the return value alone tells the outcome.
    std::int32_t loadTrace(const char* file, std::string& message) override {
        loaded.push_back(file);
        message = "cannot read";
        return loadOk ? 1 : 0;
    }
    std::int32_t getMode(std::int32_t group) override { return group == 1 ? timeStampMode : 0; }
    // The call is recorded as "group:value" before a refusal, so a test sees refused attempts too.
    // Group 1 is the one that keeps its value.
    std::int32_t setMode(std::int32_t group, std::int32_t v, std::int32_t, std::int32_t) override {
        modeCalls.push_back(std::to_string(group) + ":" + std::to_string(v));
        if (refuseMode)
            return 0;
        if (group == 1)
            timeStampMode = v;
        return 1;
    }
    // Adds an entry instead of emptying the list, so a test can check that the clearing came
    // before the adding.
    void clearFilter() override { filter.push_back("clear"); }
    std::int32_t addFilterValue(std::uint32_t field, std::uint32_t v) override {
        filter.push_back("value " + std::to_string(field) + "=" + std::to_string(v));
        return 1;
    }
    std::int32_t addFilterMasked(std::uint32_t field, std::uint32_t, std::uint32_t) override {
        filter.push_back("masked " + std::to_string(field));
        return 1;
    }
    std::int32_t addFilterRange(std::uint32_t field, std::uint32_t, std::uint32_t, std::uint32_t) override {
        filter.push_back("range " + std::to_string(field));
        return 1;
    }
    std::int32_t addFilterText(std::uint32_t field, const char*) override {
        filter.push_back("text " + std::to_string(field));
        return 1;
    }
    // Hex digits are the bits divided by four, rounded up: 16 bits show 0x102 as "0102".
    // Enumerations give their name, and other kinds are right-aligned in six places.
    std::string getFieldText(std::uint32_t field) override {
        char buffer[32];
        const KivTraceField& f = fields[field];
        if (f.kind == KivTraceField::Hex)
            std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>((f.bits + 3) / 4),
                          static_cast<unsigned long long>(value(field)));
        else if (f.kind == KivTraceField::Enumeration)
            return f.getEnumName(getFieldValue(field));
        else
            std::snprintf(buffer, sizeof buffer, "%6llu", static_cast<unsigned long long>(value(field)));
        return buffer;
    }
    // The default of -1 matches no field number, because the comparison is made in 64 bits.
    std::int32_t isFieldPresent(std::uint32_t field) override {
        return absentField == static_cast<std::int64_t>(field) ? 0 : 1;
    }
    // Stops at the ends and returns the distance really covered: from position 1 of three samples,
    // a move by 5 ends at 2 and returns 1. With no samples the position becomes 0.
    std::int32_t move(std::int32_t count) override {
        const std::int64_t target = static_cast<std::int64_t>(at) + count;
        const std::int64_t clamped =
            std::max<std::int64_t>(0, std::min<std::int64_t>(target, std::int64_t(samples.size()) - 1));
        const auto moved = static_cast<std::int32_t>(clamped - static_cast<std::int64_t>(at));
        at = static_cast<std::size_t>(clamped);
        return moved < 0 ? -moved : moved;
    }
    // Takes the nearest sample: with first at 10 and three samples, index 50 lands on 12 and index
    // 3 on 10. The lower bound is tested before subtracting, as a negative difference would become
    // a huge size. Position and seek count change even when filteredOut makes the result invalid.
    KivTraceSampleIndex seek(KivTraceSampleIndex index) override {
        at = index < first ? 0
                           : std::min<std::size_t>(index - first, samples.empty() ? 0 : samples.size() - 1);
        ++seeks;
        if (filteredOut)
            return kivTraceIndexInvalid;
        return first + static_cast<KivTraceSampleIndex>(at);
    }
    IOrvTraceCallback* getCallback() override { return withCallback ? &callback : nullptr; }

    // Sample number, a 16-bit hex address, an enumeration and a 32-bit time stamp counting by 10.
    void fillStandard(std::size_t count, std::uint64_t timeStep = 10) {
        fields = {{"nr", KivTraceField::SampleNumber, 32, {}},
                  {"addr", KivTraceField::Hex, 16, {}},
                  {"cyc", KivTraceField::Enumeration, 2, {"FETCH", "READ", "WRITE"}},
                  {"time", KivTraceField::TimeStamp, 32, {}}};
        samples.clear();
        // Indexes start from first, so set it before filling. With the defaults, row 4 has address
        // 0x104, cycle 1 (READ) and time 1040. The position is left as it was.
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back({first + i, 0x100 + i, i % 3, 1000 + i * timeStep});
    }
    // Returns 0 when there are no samples, so the getters work on an empty trace. Otherwise the
    // field must lie within the row, as it is not checked here.
    std::uint64_t value(std::uint32_t field) const {
        if (samples.empty())
            return 0;
        return samples[at][field];
    }

    std::vector<KivTraceField> fields;
    // A row needs one value for each entry in fields, in the same order.
    std::vector<std::vector<std::uint64_t>> samples;
    KivTraceSampleIndex first = 0;
    std::size_t at = 0;
    bool active = false;
    bool refuseActive = false;
    std::int32_t format = 0;
    std::vector<std::string> formats{"BIN", "TRC"};
    std::string saveError;
    bool loadOk = true;
    std::int32_t timeStampMode = 2;
    bool refuseMode = false;
    std::int64_t absentField = -1;
    bool withCallback = true;
    FakeTraceCallback callback;
    std::vector<std::string> saved, loaded, modeCalls, filter;
    int seeks = 0;
    // As a filter that no sample passes: a seek finds nothing.
    bool filteredOut = false;
};

// The extended trace module with nothing behind it: a test says what its command operation does.
class XTraceStandIn : public IOrvXTrace {
public:
    const char* InterfaceName() override { return IORV_XTRACE_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvXTrace"; }
    int Version() override { return 100; }
    // Hands out no interface, so ReleaseInterface has nothing to give back.
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Link(const char*, void*) override { return 0; }
    const char* Init(const char*, std::uint32_t) override { return nullptr; }
    void Term() override {}
    int Reserved11(std::uint32_t) override { return 0; }
    int Reserved12(std::uint32_t) override { return 0; }
    void Stop() override {}
    int Reserved14(std::uint32_t) override { return 0; }
    const char* GetInfo(std::uint32_t) override { return nullptr; }
};
