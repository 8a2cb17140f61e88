/*
 * Turns the typed texts of a field condition into numbers, hands the result to a cursor's filter
 * or search set, and words the condition as a line for a list. loadTraceQueries joins the first
 * two steps: it clears the chosen set, then compiles and adds the entries one after the other.
 * Compiling has to come first, because addTraceQuery passes on the a, b and mask that evalQuery
 * left in the query. A Contains condition hands over aText itself and needs no number.
 */
#include "KivTrace/KivTraceQuery.h"

#include <strings.h>

#include "KivTrace/KivTraceCursor.h"

namespace {

constexpr std::uint32_t allBits = 0xFFFFFFFFu;

bool evaluate(IOrvTraceCallback& evaluator, const std::string& text, std::uint32_t& value,
              std::string& error) {
    // The text is stored before the outcome is known, so error means something to the caller only
    // after a failure; after a success it still holds the last text tried.
    error = text;
    return evaluator.EvalExpression(text.c_str(), &value) != 0;
}

bool evaluateMask(IOrvTraceCallback& evaluator, KivTraceQuery& query, std::string& error) {
    if (query.maskText.empty()) {
        query.mask = allBits;
        return true;
    }
    return evaluate(evaluator, query.maskText, query.mask, error);
}

std::string format(const char* pattern, const std::string& one, const std::string& two = {},
                   const std::string& three = {}, const std::string& four = {}) {
    // The user's texts have no length limit, so the line is put together rather than printed.
    const std::string* arguments[] = {&one, &two, &three, &four};
    // A pattern may hold at most four %s, one for each argument. Inserted text is not scanned
    // again, so a %s typed by the user stays as it is.
    std::string line;
    std::size_t next = 0;
    for (const char* at = pattern; *at != 0; ++at) {
        if (at[0] == '%' && at[1] == 's') {
            line += *arguments[next++];
            ++at;
        } else
            line += *at;
    }
    return line;
}

} // namespace

std::int32_t evalQuery(KivTraceQuery& query, const KivTraceField* description, IOrvTraceCallback* evaluator,
                       std::string& error) {
    // This comes before the look at the type, so even a condition with nothing to compile answers
    // -2 here.
    if (evaluator == nullptr)
        return -2;
    switch (query.type) {
    case KivTraceQuery::Equal:
        // For Equal on an enumeration the text has to be a name from the table, and its index
        // becomes the value: with the names Idle, Read and Write, "read" gives a = 1. Case is
        // ignored and the lowest index wins among equal names. Unnamed slots are skipped, or an
        // empty text would match the first of them.
        if (description != nullptr && description->kind == KivTraceField::Enumeration) {
            error = query.aText;
            for (std::size_t value = 0; value < description->enumNames.size(); ++value) {
                const std::string& name = description->enumNames[value];
                if (!name.empty() && strcasecmp(name.c_str(), query.aText.c_str()) == 0) {
                    query.a = static_cast<std::uint32_t>(value);
                    return 0;
                }
            }
            return -1;
        }
        return evaluate(*evaluator, query.aText, query.a, error) ? 0 : -1;
    case KivTraceQuery::MaskedEqual:
        return evaluate(*evaluator, query.aText, query.a, error) && evaluateMask(*evaluator, query, error)
                   ? 0
                   : -1;
    case KivTraceQuery::Range:
        // The order A, B, mask decides which text is reported, because the chain stops at the
        // first failure and error keeps that text.
        return evaluate(*evaluator, query.aText, query.a, error) &&
                       evaluate(*evaluator, query.bText, query.b, error) &&
                       evaluateMask(*evaluator, query, error)
                   ? 0
                   : -1;
    default:
        // "any" and "contains" have nothing to compile; a damaged type counts as "any".
        return 0;
    }
}

std::int32_t evalQuery(KivTraceQuery& query, KivTraceCursorBase& cursor, IOrvTraceCallback* evaluator,
                       std::string& error) {
    return evalQuery(query, cursor.getField(static_cast<std::uint32_t>(query.field)), evaluator, error);
}

std::int32_t addTraceQuery(KivTraceCursor& cursor, const KivTraceQuery& query, bool filter) {
    const auto field = static_cast<std::uint32_t>(query.field);
    switch (query.type) {
    case KivTraceQuery::Equal:
        return filter ? cursor.addFilterValue(field, query.a) : cursor.addSearchValue(field, query.a);
    case KivTraceQuery::MaskedEqual:
        return filter ? cursor.addFilterMasked(field, query.mask, query.a)
                      : cursor.addSearchMasked(field, query.mask, query.a);
    case KivTraceQuery::Range:
        return filter ? cursor.addFilterRange(field, query.mask, query.a, query.b)
                      : cursor.addSearchRange(field, query.mask, query.a, query.b);
    case KivTraceQuery::Contains:
        return filter ? cursor.addFilterText(field, query.aText.c_str())
                      : cursor.addSearchText(field, query.aText.c_str());
    default:
        return 0;
    }
}

std::int32_t loadTraceQueries(KivTraceCursor& cursor, std::vector<KivTraceQuery>& queries, bool filter) {
    if (filter)
        cursor.clearFilter();
    else
        cursor.clearSearch();
    IOrvTraceCallback* evaluator = cursor.getCallback();
    for (KivTraceQuery& query : queries) {
        std::string error;
        // Without an evaluator evalQuery answers -2, so a list with entries fails at its first
        // one, while an empty list still returns 0. The old set is already cleared by then.
        if (evalQuery(query, cursor, evaluator, error) != 0)
            return -1;
        // The cursor logs why it refuses a condition; the rest of the list still applies.
        addTraceQuery(cursor, query, filter);
    }
    return 0;
}

std::string formatTraceQuery(const KivTraceQuery& query) {
    switch (query.type) {
    case KivTraceQuery::MaskedEqual:
        if (!query.maskText.empty())
            return format("%s:\t(Value & (%s)) == (%s)", query.name, query.maskText, query.aText);
        // An empty mask compiles to all bits, which makes the condition a plain comparison, so it
        // is worded like Equal.
        [[fallthrough]];
    case KivTraceQuery::Equal:
        return format("%s:\tValue == (%s)", query.name, query.aText);
    case KivTraceQuery::Range:
        if (query.maskText.empty())
            return format("%s:\t(%s) <= Value <= (%s)", query.name, query.aText, query.bText);
        return format("%s:\t(%s) <= (Value & (%s)) <= (%s)", query.name, query.aText, query.maskText,
                      query.bText);
    case KivTraceQuery::Contains:
        return format("%s:\tcontains \"%s\"", query.name, query.aText);
    default:
        return format("%s:\t(any)", query.name);
    }
}

std::uint32_t traceQueryTypesFor(std::uint32_t fieldKind) {
    constexpr std::uint32_t any = 1u << KivTraceQuery::Any;
    switch (fieldKind) {
    case KivTraceField::Hex:
        // With five types this is (1 << 5) - 1 = 31, bits 0 to 4, so a new type is offered here as
        // soon as typeCount grows.
        return (1u << KivTraceQuery::typeCount) - 1;
    case KivTraceField::Enumeration:
        // Shifts bind tighter than |, so this is 1 | 2 | 16 = 19: Any, Equal and Contains.
        return any | 1u << KivTraceQuery::Equal | 1u << KivTraceQuery::Contains;
    case KivTraceField::Nothing:
        return any | 1u << KivTraceQuery::Contains;
    case KivTraceField::SampleNumber:
    case KivTraceField::TimeStamp:
        return any;
    default:
        return 0;
    }
}
