#pragma once
// The command set "TRACE access": trace capture on and off, trace files in the layer's formats, the
// visible fields, a filter on one field's value, how time stamps are shown, trace-module options, and
// the 80186 emulator's trace clearing and time-stamp recording. Listing and exporting samples share one
// writer. A target without a trace description of its own gets the new-trace form instead, whose only
// command hands its text to the target's extended trace module.
//
//     TRACE FIELDS addr data        LT -20        TRACE EXPORT run.csv FORMAT excel

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "KivCommand/KivComParser.h"
#include "KivTrace/KivTraceCursor.h"

class IOrvXTrace;

class KivComParserTrace : public KivComParser {
public:
    // The time-stamp display flags every trace set shares: absolute CPU cycles at start.
    static std::uint32_t timeStampFlags();
    static void setTimeStampFlags(std::uint32_t flags);

    // The usual table, or the new-trace form's when the name contains ".NewTrace".
    explicit KivComParserTrace(std::string_view name);
    ~KivComParserTrace() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;

    // Writes count samples from first with the visible fields in columns; format "excel" (any case)
    // writes quoted comma-separated values instead. 1 when written, also when the user stopped it (then
    // stopped is set); -1 after an error line.
    std::int32_t listSamples(KivTraceCursor& cursor, KivTraceSampleIndex first, std::uint32_t count,
                             KivCommandInput* input, std::ostream& out, const char* format,
                             bool* stopped = nullptr);

    bool isFieldVisible(std::uint32_t field) const;

    KivGate<KivTraceCursor> cursorGate;

    // Also connects the cursor gate to the target's trace cursor, when the target has one.
    void connectLinks(const KivCommandLinks& links) override;

protected:
    // The target's extended trace module; none until targets acquire one.
    virtual IOrvXTrace* extendedTrace(KivTarget& target);

private:
    std::int32_t runNewTrace(KivCommandParams& params, std::ostream& out);
    std::int32_t showStatus(KivTraceCursor& cursor, std::ostream& out);
    // The result, or -1 after the error when the target's trace layer says its samples are not the
    // emulator's record.
    std::int32_t reportSourceError(std::int32_t result, std::ostream& out);
    // Why the target's trace layer cannot switch recording now; empty when it does not say.
    std::string recordingRefusal(bool on);
    std::int32_t save(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                      std::ostream& out);
    std::int32_t load(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                      std::ostream& out);
    std::int32_t fields(KivTraceCursor& cursor, KivCommandParams& params, std::ostream& out);
    std::int32_t filter(KivTraceCursor& cursor, KivCommandParams& params, std::ostream& out);
    std::int32_t timeStampMode(KivCommandParams& params, std::ostream& out);
    std::int32_t option(KivCommandParams& params, std::ostream& out);
    std::int32_t recordingMode(KivTraceCursor& cursor, const char* tag, std::ostream& out);
    struct ListRange;
    struct ExportFile;
    std::int32_t list(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                      std::ostream& out);
    bool listRange(const ListRange& range, std::uint32_t& start, std::uint64_t& count, std::ostream& out);
    std::int32_t exportTrace(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                             std::ostream& out);
    std::int32_t writeExport(KivTraceCursor& cursor, const ExportFile& exported, KivCommandInput* input,
                             std::ostream& out);
    // 0 with the value; -1 after the error line "ERROR: Bad sample index ...".
    std::int32_t evaluateIndex(const char* text, std::uint32_t& value, std::ostream& out);
    // Grows the flags to the record description, new fields visible.
    void fitVisibility(std::uint32_t fieldCount);

    mutable std::mutex visibilityLock_;
    std::vector<std::uint32_t> visible_;
};
