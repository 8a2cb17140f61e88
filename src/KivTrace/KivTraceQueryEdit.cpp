/*
 * Holds the state of the query dialog and derives what its controls show. Changes to the selected
 * entry's type or texts go into entries_ first and are then read back through select(), so the
 * radio index, texts, choices and enabled controls are refreshed together. accept() later compiles
 * the same entries in list order.
 */
#include "KivTrace/KivTraceQueryEdit.h"

#include <algorithm>

std::vector<std::string> KivTraceQueryEdit::lines() const {
    std::vector<std::string> texts;
    for (const KivTraceQuery& entry : entries_)
        texts.push_back(formatTraceQuery(entry));
    return texts;
}

void KivTraceQueryEdit::select(std::int32_t line) {
    choices_.clear();
    fieldKind_ = 0;
    if (line < 0 || static_cast<std::size_t>(line) >= entries_.size()) {
        selected_ = radio_ = -1;
        mask_.clear();
        a_.clear();
        b_.clear();
        updateControls();
        return;
    }
    selected_ = line;
    KivTraceQuery& entry = entries_[static_cast<std::size_t>(line)];
    radio_ = static_cast<std::int32_t>(entry.type);
    // When the gate yields no cursor, or the cursor no such field, fieldKind_ stays 0 and no names
    // are offered; the texts can still be shown.
    if (KivKey<KivTraceCursor> cursor{gate_}) {
        if (const KivTraceField* field = cursor->getField(static_cast<std::uint32_t>(entry.field))) {
            fieldKind_ = field->kind;
            if (field->kind == KivTraceField::Enumeration)
                for (const std::string& name : field->enumNames)
                    if (!name.empty())
                        choices_.push_back(name);
        }
    }
    // Selecting can change the entry itself: with the names Write and Read, an empty A becomes
    // Read, the first in sort order. Since setTexts() ends here too, erasing A fills it in again.
    if (entry.aText.empty() && !choices_.empty())
        entry.aText = *std::min_element(choices_.begin(), choices_.end());
    mask_ = entry.maskText;
    a_ = entry.aText;
    b_ = entry.bText;
    updateControls();
}

void KivTraceQueryEdit::updateControls() {
    controls_ = Controls{};
    // The field's kind decides which radio buttons are enabled, while the chosen type below
    // decides which text fields are.
    if (selected_ >= 0) {
        const std::uint32_t types = traceQueryTypesFor(fieldKind_);
        for (std::uint32_t t = 0; t < KivTraceQuery::typeCount; ++t)
            controls_.radio[t] = (types >> t & 1) != 0;
    }
    switch (radio_) {
    case KivTraceQuery::Equal:
    case KivTraceQuery::Contains:
        controls_.a = true;
        break;
    case KivTraceQuery::MaskedEqual:
        controls_.a = controls_.mask = true;
        break;
    case KivTraceQuery::Range:
        controls_.a = controls_.b = controls_.mask = true;
        break;
    default:
        break;
    }
}

void KivTraceQueryEdit::setType(std::int32_t type) {
    if (selected_ < 0 || type < 0 || static_cast<std::uint32_t>(type) >= KivTraceQuery::typeCount)
        return;
    entries_[static_cast<std::size_t>(selected_)].type = static_cast<std::uint32_t>(type);
    select(selected_);
}

void KivTraceQueryEdit::setTexts(const std::string& mask, const std::string& a, const std::string& b) {
    if (selected_ < 0)
        return;
    KivTraceQuery& entry = entries_[static_cast<std::size_t>(selected_)];
    // The copies must be made before select(), because chooseA() and chooseB() pass mask_, a_ or
    // b_ by reference and select() overwrites those members.
    entry.maskText = mask;
    entry.aText = a;
    entry.bText = b;
    select(selected_);
}

void KivTraceQueryEdit::chooseA(const std::string& text) {
    if (selected_ >= 0)
        setTexts(mask_, text, b_);
}

void KivTraceQueryEdit::chooseB(const std::string& text) {
    if (selected_ >= 0)
        setTexts(mask_, a_, text);
}

std::optional<std::string> KivTraceQueryEdit::accept() {
    KivKey<KivTraceCursor> cursor{gate_};
    IOrvTraceCallback* evaluator = cursor ? cursor->getCallback() : nullptr;
    for (KivTraceQuery& entry : entries_) {
        std::string error;
        const KivTraceField* field =
            cursor ? cursor->getField(static_cast<std::uint32_t>(entry.field)) : nullptr;
        // The first failure ends the loop and leaves later entries uncompiled. For an entry named
        // Addr with the text foo+ the result reads Addr: "foo+".
        if (evalQuery(entry, field, evaluator, error) == -1)
            return entry.name + ": \"" + error + "\"";
    }
    return std::nullopt;
}
