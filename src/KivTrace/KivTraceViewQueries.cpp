// The trace window's filter and search lists: stored conditions, loading them into the cursor, the
// Filter switch and the commands that take a cell's value as a condition.

#include <strings.h>

#include "KivTrace/KivTraceViewModel.h"
#include "core/KivConfig.h"

namespace {

// Reading and writing have to use the same scope, or a stored condition would not be found again.
constexpr int querySettingsScope = 1;

// Setting name prefixes of one list. The field's name is appended, so the filter type of a field
// "Data" is kept under "FilterTypeData" and its search type under "QueryTypeData".
struct ListKeys {
    const char* type;
    const char* mask;
    const char* a;
    const char* b;
};
constexpr ListKeys searchKeys{"QueryType", "QueryMask", "QueryA", "QueryB"};
constexpr ListKeys filterKeys{"FilterType", "FilterMask", "FilterA", "FilterB"};

// A type that cannot be read leaves the entry's own type in place. A number outside 0 .. typeCount
// - 1, such as -1, becomes Any.
void readQuery(const KivConfig& config, const char* object, const ListKeys& keys, KivTraceQuery& query) {
    std::int32_t type = 0;
    if (config.readInt(querySettingsScope, object, (keys.type + query.name).c_str(), type))
        // Only damaged settings hold another type; they ask for nothing.
        query.type = type >= 0 && static_cast<std::uint32_t>(type) < KivTraceQuery::typeCount
                         ? static_cast<std::uint32_t>(type)
                         : KivTraceQuery::Any;
    config.readString(querySettingsScope, object, (keys.mask + query.name).c_str(), query.maskText);
    config.readString(querySettingsScope, object, (keys.a + query.name).c_str(), query.aText);
    config.readString(querySettingsScope, object, (keys.b + query.name).c_str(), query.bText);
}

void writeQuery(KivConfig& config, const char* object, const ListKeys& keys, const KivTraceQuery& query) {
    config.writeInt(querySettingsScope, object, (keys.type + query.name).c_str(),
                    static_cast<std::int32_t>(query.type));
    config.writeString(querySettingsScope, object, (keys.mask + query.name).c_str(), query.maskText);
    config.writeString(querySettingsScope, object, (keys.a + query.name).c_str(), query.aText);
    config.writeString(querySettingsScope, object, (keys.b + query.name).c_str(), query.bText);
}

// Strips spaces only, no tabs. "  1F " has its first other character at 2 and its last at 3, so
// two characters from 2 remain: "1F". A blank text gives an empty one.
std::string trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// Looks for the record index, not the position in the list: the two differ once rebuildQueries has
// left out "#" or a time stamp. Such a field gives null. The pointer leads into the vector and
// lasts only until the list is resized or replaced.
KivTraceQuery* entryOf(std::vector<KivTraceQuery>& list, std::int32_t field) {
    for (KivTraceQuery& entry : list)
        if (entry.field == field)
            return &entry;
    return nullptr;
}

bool anyCondition(const std::vector<KivTraceQuery>& list) {
    for (const KivTraceQuery& entry : list)
        if (entry.type != KivTraceQuery::Any)
            return true;
    return false;
}

// Takes the condition of the entry of the same name from a list built before; false when it had none.
bool keepCondition(const std::vector<KivTraceQuery>& before, KivTraceQuery& entry) {
    for (const KivTraceQuery& old : before)
        if (old.name == entry.name) {
            // The field index is not taken over: the new record may hold the same name at another
            // index.
            entry.type = old.type;
            entry.maskText = old.maskText;
            entry.aText = old.aText;
            entry.bText = old.bText;
            return true;
        }
    return false;
}

} // namespace

void KivTraceViewModel::rebuildQueries(const KivConfig* config, const std::string& object) {
    // Without a cursor both lists stay as they are, conditions included.
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return;
    // The lists follow the record, however many fields it has. The settings hold the conditions only as
    // the window last closed: a field this window already had keeps what the user set since.
    std::vector<KivTraceQuery> oldFilter = std::move(filterQuery);
    std::vector<KivTraceQuery> oldSearch = std::move(searchQuery);
    filterQuery.clear();
    searchQuery.clear();
    const std::uint32_t count = cursor->getFieldCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const KivTraceField* field = cursor->getField(i);
        // With the fields "#", "Address", "Data" and a time stamp, the lists get two entries, with
        // field 1 and 2.
        if (field == nullptr || field->name == "#" || field->kind == KivTraceField::TimeStamp)
            continue;
        KivTraceQuery entry;
        entry.field = static_cast<std::int32_t>(i);
        entry.name = field->name;
        filterQuery.push_back(entry);
        searchQuery.push_back(entry);
        // An old entry counts even when its type is Any, so a condition the user has removed does
        // not come back from the settings.
        if (!keepCondition(oldFilter, filterQuery.back()) && config != nullptr)
            readQuery(*config, object.c_str(), filterKeys, filterQuery.back());
        if (!keepCondition(oldSearch, searchQuery.back()) && config != nullptr)
            readQuery(*config, object.c_str(), searchKeys, searchQuery.back());
    }
    // Without settings a load is needed only when a condition was carried over. The filter list is
    // not loaded here; rebuildFromRecord does that when the filter is on.
    if (config != nullptr || anyCondition(searchQuery))
        loadTraceQueries(*cursor, searchQuery, false);
}

bool KivTraceViewModel::rebuildFromRecord(const KivConfig* config, const std::string& object) {
    // Once the columns exist, only a new connection of the gate can change the record.
    if (!columnField.empty() && !gate_.takeChanged())
        return false;
    // Losing the cursor also counts as a rebuild if a header was there, as the window then has to
    // drop it.
    const bool hadHeader = !header.empty();
    header.clear();
    groupField = -1;
    // This key is still held while rebuildQueries takes its own, so the gate must allow nested
    // keys.
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return hadHeader;
    rebuild();
    rebuildQueries(config, object);
    // A new cursor holds no filter: the switch would read on while every sample shows.
    if (filterOn && loadTraceQueries(*cursor, filterQuery, true) != 0) {
        filterOn = false;
        cursor->clearFilter();
    }
    return true;
}

// Entries without a condition are written too, so that a removed condition replaces the one stored
// earlier.
void KivTraceViewModel::storeQueries(KivConfig& config, const std::string& object) const {
    for (const KivTraceQuery& entry : searchQuery)
        writeQuery(config, object.c_str(), searchKeys, entry);
    for (const KivTraceQuery& entry : filterQuery)
        writeQuery(config, object.c_str(), filterKeys, entry);
}

// Loads the list whatever filterOn says, and leaves both the switch and the focus alone.
std::int32_t KivTraceViewModel::applyFilter() {
    KivKey<KivTraceCursor> cursor{gate_};
    return cursor ? loadTraceQueries(*cursor, filterQuery, true) : -2;
}

std::int32_t KivTraceViewModel::applySearch() {
    KivKey<KivTraceCursor> cursor{gate_};
    return cursor ? loadTraceQueries(*cursor, searchQuery, false) : -2;
}

void KivTraceViewModel::refocus(KivTraceCursor& cursor) {
    // With every sample filtered out there is nothing to move to; the focus waits for the filter to go.
    const KivTraceIndex reached = cursor.seek(focusIndex);
    if (reached != kivTraceIndexInvalid)
        focusIndex = reached;
    ensureFocusVisible(cursor);
}

// Toggles the switch and brings the cursor in line with it. Without a cursor, switching on answers
// false, while switching off still succeeds.
bool KivTraceViewModel::switchFilter() {
    KivKey<KivTraceCursor> cursor{gate_};
    filterOn = !filterOn;
    bool loaded = true;
    if (filterOn && (!cursor || loadTraceQueries(*cursor, filterQuery, true) != 0)) {
        filterOn = false;
        loaded = false;
    }
    // A filter that failed half way must not go on hiding samples while the window says it is off.
    if (!filterOn && cursor)
        cursor->clearFilter();
    // Needed both ways: a new filter may hide the focus sample, and removing one changes which
    // samples surround it on screen.
    if (cursor)
        refocus(*cursor);
    return loaded;
}

bool KivTraceViewModel::queriesEdited(bool filter, std::vector<KivTraceQuery> edited) {
    (filter ? filterQuery : searchQuery) = std::move(edited);
    // While the filter is off the edited list is only kept. A condition that does not compile
    // shows up when switchFilter loads it.
    if (filter && !filterOn)
        return true;
    KivKey<KivTraceCursor> cursor{gate_};
    if (cursor && loadTraceQueries(*cursor, filter ? filterQuery : searchQuery, filter) == 0)
        return true;
    // The edited list stays in place after a failure, so the user's text is not lost. A failed
    // filter is switched off and removed from the cursor; a failed search list leaves tagOn as it
    // was.
    if (filter) {
        filterOn = false;
        if (cursor) {
            cursor->clearFilter();
            refocus(*cursor);
        }
    }
    return false;
}

std::int32_t KivTraceViewModel::tagOrFilterByValue(bool filter, bool andMode) {
    // An enabled item means that clickedColumn is in range, the field has a description and the
    // list has an entry for it. The code below uses all three without asking again.
    if (!tagFilterItem(filter, andMode).enabled)
        return 0;
    {
        KivKey<KivTraceCursor> cursor{gate_};
        if (!cursor || cursor->seek(focusIndex) == kivTraceIndexInvalid)
            return 0;
        const std::int32_t field = columnField[static_cast<std::size_t>(clickedColumn)];
        std::vector<KivTraceQuery>& list = filter ? filterQuery : searchQuery;
        // Only the types are reset; the texts of the other conditions remain in their entries.
        if (!andMode)
            for (KivTraceQuery& entry : list)
                entry.type = KivTraceQuery::Any;
        KivTraceQuery* entry = entryOf(list, field);
        const KivTraceField* description = cursor->getField(static_cast<std::uint32_t>(field));
        const std::string text = trimmed(cursor->getFieldText(static_cast<std::uint32_t>(field)));
        entry->type = KivTraceQuery::Equal;
        // The cell shows a hex number without a prefix: "1F" becomes "0x1F". The text of an
        // enumeration is taken as it is.
        entry->aText = description->kind == KivTraceField::Hex ? "0x" + text : text;
        entry->a = cursor->getFieldValue(static_cast<std::uint32_t>(field));
        if (!filter) {
            // Tags are switched on so that the new condition shows at once.
            tagOn = true;
            return loadTraceQueries(*cursor, searchQuery, false) == 0 ? 1 : -1;
        }
    }
    // switchFilter toggles, so the switch is set to off first: the call then turns it on and loads
    // the changed list, even if a filter was on before. The key of the block above has been given
    // back by now.
    filterOn = false;
    return switchFilter() ? 1 : -1;
}

KivTraceViewModel::CellItem KivTraceViewModel::tagFilterItem(bool filter, bool andMode) {
    CellItem item;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || clickedColumn < 0 || static_cast<std::size_t>(clickedColumn) >= columnField.size())
        return item;
    const std::int32_t field = columnField[static_cast<std::size_t>(clickedColumn)];
    const KivTraceField* description =
        field < 0 ? nullptr : cursor->getField(static_cast<std::uint32_t>(field));
    if (description == nullptr)
        return item;
    std::vector<KivTraceQuery>& list = filter ? filterQuery : searchQuery;
    const bool number = description->kind == KivTraceField::Hex;
    // seek may stop at another sample when the focus sample cannot be reached. The cell text would
    // then belong to the wrong sample, so only an exact hit counts.
    const bool present = cursor->seek(focusIndex) == focusIndex &&
                         cursor->isFieldPresent(static_cast<std::uint32_t>(field)) != 0;
    // The "And" commands need a condition to add to; with none in the list only the "only"
    // commands are offered.
    item.enabled = (number || description->kind == KivTraceField::Enumeration) && present &&
                   entryOf(list, field) != nullptr && (!andMode || anyCondition(list));
    const char* prefix =
        filter ? (andMode ? "And Filter with " : "Filter only ") : (andMode ? "And Tag with " : "Tag only ");
    std::string text = std::string(prefix) + description->name + " = ";
    // For a hex field "Data" showing "1F" the item reads "Tag only Data = 0x1F", and "Tag only
    // Data = ..." while it is disabled.
    if (item.enabled)
        text += (number ? "0x" : "") + trimmed(cursor->getFieldText(static_cast<std::uint32_t>(field)));
    else
        text += "...";
    item.text = std::move(text);
    return item;
}
