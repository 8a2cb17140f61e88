/*
 * Turns fields of a description record into words, numbers and lists of child records. The list
 * readers go through fieldOf, which reduces a bad record, a missing field and a non-field handle
 * to 0, so callers test one value. Each value's class is checked before the value is fetched. No
 * state is kept between calls; results are built from the tree passed in.
 */
#include "KivTrace/events/CevDefReading.h"

#include <cstring>

namespace {

bool isWord(const DefTree& tree, DefHandle value) {
    const std::int32_t kind = tree.getValueType(value);
    return kind == DefClassIdent || kind == DefClassString;
}

// The value must have passed isWord: whatever is not an identifier is fetched as text.
std::string wordOf(const DefTree& tree, DefHandle value) {
    return tree.getValueType(value) == DefClassIdent ? tree.getIdent(value) : tree.getText(value);
}

DefHandle fieldOf(const DefTree& tree, DefHandle record, const char* field) {
    if (!DefTree::isRecord(record))
        return 0;
    const DefHandle handle = tree.findField(record, field);
    return DefTree::isField(handle) ? handle : 0;
}

} // namespace

std::vector<std::string> cevIdentList(const DefTree& tree, DefHandle record, const char* field) {
    std::vector<std::string> words;
    const DefHandle handle = fieldOf(tree, record, field);
    if (handle == 0)
        return words;
    const std::int32_t count = tree.getValueCount(handle);
    for (std::int32_t i = 0; i < count; ++i) {
        const DefHandle value = tree.getValue(handle, i);
        if (value != 0 && isWord(tree, value))
            words.push_back(wordOf(tree, value));
    }
    return words;
}

// Words are joined with no separator, so the values Trig and A give "TrigA". A missing field gives
// an empty text.
std::string cevIdentText(const DefTree& tree, DefHandle record, const char* field) {
    std::string text;
    for (const std::string& word : cevIdentList(tree, record, field))
        text += word;
    return text;
}

std::int32_t cevNumber(const DefTree& tree, DefHandle record, const char* field, std::int32_t defaultValue) {
    if (!DefTree::isRecord(record))
        return defaultValue;
    return defGetNumber(tree, record, field, defaultValue);
}

// A present field without values gives true and an empty list, so callers that need a number must
// also test for emptiness. In a mixed list the numbers are still collected although the result is
// false.
bool cevNumberList(const DefTree& tree, DefHandle record, const char* field,
                   std::vector<std::uint32_t>& numbers) {
    numbers.clear();
    const DefHandle handle = fieldOf(tree, record, field);
    if (handle == 0)
        return false;
    const std::int32_t count = tree.getValueCount(handle);
    bool allNumbers = true;
    for (std::int32_t i = 0; i < count; ++i) {
        const DefHandle value = tree.getValue(handle, i);
        const std::int32_t kind = value != 0 ? tree.getValueType(value) : 0;
        if (kind == DefClassNumber)
            numbers.push_back(static_cast<std::uint32_t>(tree.getNumber(value)));
        else if (kind == DefClassInteger)
            numbers.push_back(static_cast<std::uint32_t>(tree.getInteger(value)));
        else
            allNumbers = false;
    }
    return allNumbers;
}

// A null name takes every child record; fields that are not records are passed over.
std::vector<DefHandle> cevChildRecords(const DefTree& tree, DefHandle record, const char* name) {
    std::vector<DefHandle> records;
    if (!DefTree::isRecord(record))
        return records;
    const std::int32_t count = tree.getFieldCount(record);
    for (std::int32_t i = 0; i < count; ++i) {
        const DefHandle child = tree.getField(record, i);
        if (DefTree::isRecord(child) &&
            (name == nullptr || std::strcmp(tree.getRecordName(child), name) == 0))
            records.push_back(child);
    }
    return records;
}

bool cevHasField(const DefTree& tree, DefHandle record, const char* field) {
    return fieldOf(tree, record, field) != 0;
}
