#pragma once
// The trace cursor, through which the trace commands and the trace window read a trace: it stands on
// one sample, moves over the samples that pass its filter, formats each field of the current sample as
// text, and searches with its search set, asking the trace source (and through it the trace hardware)
// before it checks samples one by one. Its trace source, normally the target's sample cache, is reached
// through the gate "<cursor>-traceSrc". Every public operation holds a key on that gate while it runs,
// follows a new age of the source, a reconnection of the gate and a new state age on its own, and
// answers its "nothing" result (0, false, empty, or the invalid index) without a source or a callback.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KivTrace/KivTraceSrc.h"
#include "KivTrace/KivTraceSrcGate.h"
#include "core/KivServer.h"
#include "interfaces/IOrvTraceCallback.h"

class DefTree;
class KivTraceRecord;
struct KivTraceRecordField;

using KivTraceSampleIndex = KivTraceIndex;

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

    bool operator==(const KivTraceField&) const = default;
};

// One entry of a filter or search set.
struct KivTraceCursorCondition {
    enum Kind : std::uint32_t { Text = 1, Value = 2, MaskedValue = 3, Range = 4, MaskedRange = 5 };
    static constexpr std::size_t maxText = 20;

    std::int32_t field = 0;
    std::uint32_t kind = Value;
    std::string text;
    std::uint32_t mask = 0xFFFFFFFFu;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;

    bool isRange() const { return kind == Range || kind == MaskedRange; }
};

// Conditions of one field stand together: a text alone, or values in ascending order followed by at
// most one range, all under one mask.
struct KivTraceConditionSet {
    static constexpr std::size_t capacity = 20;
    std::vector<KivTraceCursorCondition> conditions;

    bool empty() const { return conditions.empty(); }
    // 1 when added; 0 with the reason in the program log.
    std::int32_t addText(std::int32_t field, std::int32_t fieldCount, const char* text);
    std::int32_t addValue(std::int32_t field, std::int32_t fieldCount, std::uint32_t mask, std::uint32_t lo,
                          std::uint32_t hi);
};

// The field table of a record description, as the trace commands list and filter it.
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
    // Samples larger than this are validated with a buffer of their own size.
    static constexpr std::uint32_t queryBytes = 256;

    // Called while a long scan runs with the sample reached and a step count, and once more with
    // (0, -1) when it ends; a non-zero answer cancels the scan.
    using ProgressFunction = std::int32_t (*)(KivTraceIndex index, std::int32_t step, void* argument);

    explicit KivTraceCursor(std::string_view name);
    ~KivTraceCursor();

    KivGate<KivTraceSrc>& sourceGate() { return sourceGate_; }
    // Not owned; set by whoever creates the cursor.
    void setCallback(IOrvTraceCallback* callback);
    virtual IOrvTraceCallback* getCallback();

    // Builds the field table from the description (kept, not owned); displayName null takes the first
    // Display that applies. Empties both condition sets. 1 when the description gave a table.
    virtual std::int32_t loadDescription(const DefTree* def, const char* displayName);
    // Why the last loadDescription gave no table, with the description's line; empty after one that did.
    std::string descriptionError() const;
    // A field of the loaded table that samples of sampleSize bytes cannot hold, with its line; empty when
    // every field fits.
    std::string descriptionSampleError(std::uint32_t sampleSize) const;
    // The samples moved, counted without sign (negative n moves towards the start).
    virtual std::int32_t step(std::int32_t n);
    // The index reached; the invalid index when no sample passes the filter.
    virtual KivTraceIndex seek(KivTraceIndex index);
    virtual KivTraceIndex first();
    virtual KivTraceIndex last();
    // The text of the field in the current sample.
    virtual std::string getFieldText(std::uint32_t field);
    // Reads count, size and age of the source again.
    virtual void resync();
    virtual void loadSample();
    // The source line whose code starts at the current sample: with line null its text, else the line
    // number in line and the file's state as the result; 0 when there is none.
    virtual std::int32_t getSourceLine(std::int32_t* line, std::string* text);
    virtual std::int32_t getMode(std::int32_t group);
    virtual std::int32_t setMode(std::int32_t group, std::int32_t value, std::int32_t a, std::int32_t b);
    virtual std::int32_t getCodeAddr(std::uint32_t* address);
    virtual std::int32_t getDataAddr(std::uint32_t* address);
    virtual std::int32_t getIoAddr(std::uint32_t* address);
    virtual std::int32_t findCodeAddr(std::uint32_t address);
    virtual std::int32_t findDataAddr(std::uint32_t address);
    virtual std::int32_t findIoAddr(std::uint32_t address);
    // Non-zero on success; on failure the layer's message is in message.
    virtual std::int32_t saveTrace(const char* file, std::string& message);
    virtual std::int32_t loadTrace(const char* file, std::string& message);
    // The trace file formats of the source.
    virtual std::int32_t getFormat();
    // 0 past the last format.
    virtual std::int32_t getFormatName(std::int32_t index, std::string& name);
    virtual std::int32_t setFormat(std::int32_t index);
    virtual std::int32_t isStopSample(const std::uint8_t* sample);
    virtual std::uint32_t getSampleAddr(const std::uint8_t* sample);
    virtual std::int32_t getSampleData(const std::uint8_t* sample, void* out);
    // Finds the next (or previous) fetch cycle from from; 0 when there is none.
    virtual std::int32_t findFetch(KivTraceIndex from, std::uint32_t forward, KivTraceIndex* found);

    std::uint32_t getFieldCount() override;
    const KivTraceField* getField(std::uint32_t index) override;
    std::uint32_t getFieldValue(std::uint32_t field) override;
    void getFieldBytes(std::uint32_t field, std::uint8_t* buffer) override;

    KivTraceIndex getIndex();
    // False for a bad index or an empty trace; true when the field has a value in the current sample.
    virtual std::int32_t isFieldPresent(std::uint32_t field);
    void setProgressCallback(ProgressFunction function, void* argument);
    std::uint32_t getAge();
    virtual std::int32_t isEmpty();
    // 1 with the first and last sample index; 0 when the trace is empty.
    virtual std::int32_t getRange(KivTraceSampleIndex* first, KivTraceSampleIndex* last);
    virtual std::int32_t isActive();
    // Non-zero when capture was switched; 0 when the layer refused.
    virtual std::int32_t setActive(std::int32_t on);
    // The trace commands' name for step.
    virtual std::int32_t move(std::int32_t count) { return step(count); }

    virtual void clearFilter();
    virtual std::int32_t addFilterText(std::uint32_t field, const char* text);
    virtual std::int32_t addFilterValue(std::uint32_t field, std::uint32_t value);
    virtual std::int32_t addFilterMasked(std::uint32_t field, std::uint32_t mask, std::uint32_t value);
    virtual std::int32_t addFilterRange(std::uint32_t field, std::uint32_t mask, std::uint32_t low,
                                        std::uint32_t high);
    void clearSearch();
    std::int32_t addSearchText(std::uint32_t field, const char* text);
    std::int32_t addSearchValue(std::uint32_t field, std::uint32_t value);
    std::int32_t addSearchMasked(std::uint32_t field, std::uint32_t mask, std::uint32_t value);
    std::int32_t addSearchRange(std::uint32_t field, std::uint32_t mask, std::uint32_t low,
                                std::uint32_t high);
    // The current sample matches a non-empty search set.
    std::int32_t matchesSearch();
    // Searches from from (itself included) towards the end (forward non-zero) or the start; 1 and the
    // cursor on the sample found, else 0.
    std::int32_t find(KivTraceIndex from, std::uint32_t forward);

    const KivTraceConditionSet& filterSet() const { return filter_; }
    const KivTraceConditionSet& searchSet() const { return search_; }

    // The search query for the source's find built from a set, and whether samples it finds must be
    // checked again because it leaves out values (ranges, fields it cannot express) or texts.
    struct Query {
        std::vector<std::uint8_t> bytes;
        bool partialValues = false;
        bool partialText = false;
    };
    Query buildQuery(const KivTraceConditionSet& set) const;

protected:
    // Holds a key on the source gate for one public operation and refreshes; false (with the key
    // empty) when the cursor has no source or no callback.
    class Session {
    public:
        // Without refreshFirst the cursor keeps what it knows: for reads that an analysis in progress
        // makes, which a reset under its feet would break.
        explicit Session(KivTraceCursor& cursor, bool refreshFirst = true);
        ~Session();
        explicit operator bool() const { return ok_; }

    private:
        KivTraceCursor& cursor_;
        KivKey<KivTraceSrc> key_;
        KivTraceSrc* previous_;
        bool ok_ = false;
    };

    // Only while a Session runs.
    KivTraceSrc* source() const { return source_; }
    IOrvTraceCallback* callback() const { return callback_; }
    const DefTree* description() const { return description_; }
    const KivTraceRecord& record() const { return *record_; }
    const KivTraceRecordField* recordField(std::int32_t index) const;
    std::int32_t recordFieldCount() const;
    // The current sample, loaded when it is not; null for an empty trace.
    const std::uint8_t* currentSample();
    std::uint32_t sampleSize() const { return sampleSize_; }
    KivTraceIndex count() const { return count_; }
    // The field's value in the given sample bytes; false when it has none there.
    bool valueIn(const KivTraceRecordField& field, const std::uint8_t* sample, std::uint32_t& value) const;
    std::int32_t findMatch(const KivTraceConditionSet& set, KivTraceIndex from, KivTraceIndex limit,
                           bool forward, KivTraceIndex& found);
    // Replaces the search set, for the family cursors' address searches.
    KivTraceConditionSet& searchConditions() { return search_; }

    std::string lineText_;

private:
    bool refresh();
    std::string fieldText(std::uint32_t field);
    bool matches(const KivTraceConditionSet& set, const std::uint8_t* sample, KivTraceIndex index);
    bool conditionMatches(const KivTraceCursorCondition& condition, const std::uint8_t* sample,
                          KivTraceIndex index);
    enum Direction { Forwards = 1, Backwards = 2, Both = 3 };
    bool settle(Direction direction);
    void resetFilterIndex();
    void mark(KivTraceIndex from, KivTraceIndex to, std::uint8_t state);
    std::int32_t progress(KivTraceIndex index, std::int32_t step);
    std::int32_t addCondition(KivTraceConditionSet& set, bool filter, std::uint32_t field, std::uint32_t mask,
                              std::uint32_t lo, std::uint32_t hi);

    KivTraceSrcGate sourceGate_;
    IOrvTraceCallback* callback_ = nullptr;
    KivTraceSrc* source_ = nullptr;
    const DefTree* description_ = nullptr;
    std::unique_ptr<KivTraceRecord> record_;
    std::uint32_t age_ = 0;
    KivTraceIndex count_ = 0;
    KivTraceIndex current_ = 0;
    bool sampleLoaded_ = false;
    std::uint32_t sampleSize_ = 0;
    std::vector<std::uint8_t> buffer_;
    KivTraceConditionSet search_;
    bool filterDirty_ = true;
    KivTraceConditionSet filter_;
    // Per sample: 0 not yet known, 1 fails the filter, 2 passes it.
    std::vector<std::uint8_t> filterIndex_;
    ProgressFunction progress_;
    void* progressArgument_ = nullptr;
    std::uint32_t reporting_ = 0;
    std::uint32_t stateAge_ = 0;
};

// A trace window's gate to its cursor: the window builds its columns and conditions again when the gate
// is connected anew.
using KivTraceCursorGate = KivTraceChangeGate<KivTraceCursor>;
