/*
 * Keeps the column choice as two plain lists: load fills both from the cursor and the current
 * header, the edit methods change only the chosen one, and fields returns its field numbers in
 * order.
 */
#include "KivTrace/KivTraceFieldList.h"

#include <utility>

#include "KivTrace/KivTraceCursor.h"

void KivTraceFieldList::load(KivTraceCursor* cursor, const std::vector<KivTraceHeaderItem>& header) {
    available.clear();
    chosen.clear();
    selected = -1;
    if (cursor == nullptr)
        return;
    // Indices without a field are skipped, so a row can differ from its field index; the line
    // therefore carries the index itself.
    for (std::uint32_t i = 0; i < cursor->getFieldCount(); ++i)
        if (const KivTraceField* field = cursor->getField(i))
            available.push_back({field->name, static_cast<std::int32_t>(i)});
    for (const KivTraceHeaderItem& item : header)
        if (const KivTraceField* field = cursor->getField(static_cast<std::uint32_t>(item.field)))
            chosen.push_back({field->name, item.field});
}

void KivTraceFieldList::add(std::int32_t row) {
    if (row >= 0 && static_cast<std::size_t>(row) < available.size())
        chosen.push_back(available[static_cast<std::size_t>(row)]);
}

void KivTraceFieldList::moveUp() {
    if (!hasSelection() || selected == 0)
        return;
    std::swap(chosen[static_cast<std::size_t>(selected)], chosen[static_cast<std::size_t>(selected - 1)]);
    --selected;
}

void KivTraceFieldList::moveDown() {
    if (!hasSelection() || static_cast<std::size_t>(selected) + 1 == chosen.size())
        return;
    std::swap(chosen[static_cast<std::size_t>(selected)], chosen[static_cast<std::size_t>(selected + 1)]);
    ++selected;
}

void KivTraceFieldList::remove() {
    if (!hasSelection())
        return;
    chosen.erase(chosen.begin() + selected);
    // Deleting the last of 3 lines moves the selection from 2 to 1; deleting the sole line gives
    // -1, which means no selection.
    if (static_cast<std::size_t>(selected) >= chosen.size())
        selected = static_cast<std::int32_t>(chosen.size()) - 1;
}

std::vector<std::int32_t> KivTraceFieldList::fields() const {
    std::vector<std::int32_t> result;
    for (const Line& line : chosen)
        result.push_back(line.field);
    return result;
}
