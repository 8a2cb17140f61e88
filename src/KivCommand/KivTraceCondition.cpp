/*
 * Turns the texts of a trace condition into numbers and passes them to the cursor's filter. For
 * numeric kinds compile must succeed before addTo, which hands on mask, value and high unchecked.
 * Enumeration fields are matched by name, while other fields need the callback to evaluate their
 * texts.
 */
#include "KivCommand/KivTraceCondition.h"

#include <strings.h>

#include "KivTrace/KivTraceCursor.h"

namespace {

// The text itself names the failure when it does not evaluate.
bool evaluateText(IOrvTraceCallback& callback, const std::string& text, std::uint32_t& value) {
    return callback.EvalExpression(text.c_str(), &value) != 0;
}

} // namespace

std::int32_t KivTraceCondition::compile(KivTraceCursor& cursor, IOrvTraceCallback* callback,
                                        std::string& error) {
    error.clear();
    if (kind == None || kind == Text)
        return 0;
    const KivTraceField* description = cursor.getField(field);
    if (description != nullptr && description->kind == KivTraceField::Enumeration) {
        // With the names Read and Write, the text "write" gives value 1 and high 1, so a Range
        // covers just that value; maskText and highText are not looked at.
        for (std::size_t i = 0; i < description->enumNames.size(); ++i) {
            if (strcasecmp(description->enumNames[i].c_str(), valueText.c_str()) == 0) {
                value = static_cast<std::uint32_t>(i);
                mask = 0xFFFFFFFFu;
                high = value;
                return 0;
            }
        }
        error = valueText;
        return -1;
    }
    // Checked only here, because enumeration names compile without a callback.
    if (callback == nullptr)
        return -2;
    mask = 0xFFFFFFFFu;
    // Evaluated for every kind that gets this far, so a maskText that does not evaluate fails a
    // Value condition too.
    if (!maskText.empty() && !evaluateText(*callback, maskText, mask)) {
        error = maskText;
        return -1;
    }
    if (!evaluateText(*callback, valueText, value)) {
        error = valueText;
        return -1;
    }
    high = value;
    if (kind == Range && !evaluateText(*callback, highText, high)) {
        error = highText;
        return -1;
    }
    return 0;
}

std::int32_t KivTraceCondition::addTo(KivTraceCursor& cursor) const {
    switch (kind) {
    case Value:
        return cursor.addFilterValue(field, value);
    case Masked:
        return cursor.addFilterMasked(field, mask, value);
    case Range:
        return cursor.addFilterRange(field, mask, value, high);
    case Text:
        return cursor.addFilterText(field, valueText.c_str());
    default:
        return 0;
    }
}
