#pragma once
// One field condition of a trace window's filter or search, or of TRACE FILTER: the texts the user typed
// and the values they compile to. The texts are what is stored; the values are computed again whenever a list
// is loaded into the cursor, so that a symbol that moved is followed.

#include <cstdint>
#include <string>
#include <vector>

class IOrvTraceCallback;
class KivTraceCursor;
class KivTraceCursorBase;
struct KivTraceField;

struct KivTraceQuery {
    enum Type : std::uint32_t { Any = 0, Equal = 1, MaskedEqual = 2, Range = 3, Contains = 4 };
    static constexpr std::uint32_t typeCount = 5;

    std::int32_t field = 0;
    std::string name;
    std::uint32_t type = Any;
    std::string maskText; // empty: all bits
    std::string aText;
    std::string bText;
    std::uint32_t mask = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

// Compiles the condition's texts: 0 when it is ready, -1 when an expression does not evaluate or an
// enumeration name is not in the field's table (error holds that text), -2 without an evaluator.
// description null: the field is taken as a number.
std::int32_t evalQuery(KivTraceQuery& query, const KivTraceField* description, IOrvTraceCallback* evaluator,
                       std::string& error);
std::int32_t evalQuery(KivTraceQuery& query, KivTraceCursorBase& cursor, IOrvTraceCallback* evaluator,
                       std::string& error);

// Hands one compiled condition to the cursor's filter set (filter) or search set; "any" adds nothing.
// Non-zero when added.
std::int32_t addTraceQuery(KivTraceCursor& cursor, const KivTraceQuery& query, bool filter);

// Compiles every entry in order and hands it to the cursor's filter set (filter) or search set, which is
// cleared first. 0; -1 at the first entry that does not compile, with the entries before it loaded.
std::int32_t loadTraceQueries(KivTraceCursor& cursor, std::vector<KivTraceQuery>& queries, bool filter);

// The condition's line in the query dialog's list: the field's name, a tab, the condition.
std::string formatTraceQuery(const KivTraceQuery& query);

// The condition types a field of this kind offers, bit t for type t; none without a kind.
std::uint32_t traceQueryTypesFor(std::uint32_t fieldKind);
