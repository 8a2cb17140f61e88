#pragma once
// One filter or search condition on one field of a trace record, as TRACE FILTER and the trace
// window's query build them: texts as the user gave them, and the numbers they compile to.

#include <cstdint>
#include <string>

class IOrvTraceCallback;
class KivTraceCursor;

struct KivTraceCondition {
    enum Kind : std::uint32_t { None = 0, Value = 1, Masked = 2, Range = 3, Text = 4 };

    std::uint32_t field = 0;
    std::string note;
    std::uint32_t kind = None;
    std::string maskText; // empty: all bits
    std::string valueText;
    std::string highText;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    std::uint32_t high = 0;

    // 0 when every text compiled; -1 when one does not evaluate or names no enumeration value (error
    // holds that text); -2 without a callback to evaluate with.
    std::int32_t compile(KivTraceCursor& cursor, IOrvTraceCallback* callback, std::string& error);
    // Hands the compiled condition to the cursor's filter; kind None adds nothing. Non-zero when added.
    std::int32_t addTo(KivTraceCursor& cursor) const;
};
