/*
 * Keeps configuration records as ordered lists of keys, reads them from compiled definitions and
 * writes them back as definition text. Lookups go through find, which compares names with matches
 * and counts the hits, so several keys may share one name and are told apart by index and order.
 * Values turn into text on loading, and numbers are recognised again from that text on saving or
 * when a caller asks for one. Nested records sit on the heap, so their addresses and parent
 * pointers survive when the key list grows or shifts.
 */
#include "JtagCfgRecord.h"

#include "core/DefTree.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// Saved without quotes: "0x" and hexadecimal digits, or decimal digits, then white space at most.
bool savesAsNumber(const std::string& text) {
    std::size_t i = 0;
    // The size test needs a digit place after the prefix: a bare "0x" is taken as decimal, stops
    // at the x and ends up quoted.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex)
        i = 2;
    const std::size_t first = i;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                   : std::isdigit(static_cast<unsigned char>(text[i]))))
        ++i;
    // A number the definition compiler cannot hold in 32 bits keeps its quotes.
    if (i == first || (hex ? i - first > 8 : std::strtoull(text.c_str(), nullptr, 10) > 0x7FFFFFFFull))
        return false;
    for (; i < text.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string valueText(const DefTree& tree, DefHandle value) {
    // Numbers become "0x" text and integers plain decimals, which savesAsNumber can recognise; a
    // negative integer has a sign and is therefore saved in quotes.
    char buffer[40];
    switch (tree.getValueType(value)) {
    case DefClassString:
        return tree.getText(value);
    case DefClassIdent:
        return tree.getIdent(value);
    case DefClassNumber:
        std::snprintf(buffer, sizeof buffer, "0x%X", unsigned(tree.getNumber(value)));
        return buffer;
    case DefClassInteger:
        std::snprintf(buffer, sizeof buffer, "%d", tree.getInteger(value));
        return buffer;
    case DefClassReal:
        std::snprintf(buffer, sizeof buffer, "%g", tree.getReal(value));
        return buffer;
    default:
        return {};
    }
}

} // namespace

bool JtagCfgRecord::matches(const char* pattern, const std::string& name) {
    if (!pattern)
        return false;
    // The first "*" ends the comparison and whatever follows it is ignored: "Dev*" matches
    // "device", while "Dev" does not, as the whole name must be used up.
    std::size_t i = 0;
    for (; pattern[i] && pattern[i] != '*'; ++i) {
        if (i >= name.size() || std::tolower(static_cast<unsigned char>(pattern[i])) !=
                                    std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return pattern[i] == '*' || i == name.size();
}

JtagCfgRecord::Key* JtagCfgRecord::find(const char* pattern, int n) {
    if (n < 0)
        return nullptr;
    // n drops only on a match, as && skips the decrement otherwise. The result points into keys,
    // so adding or removing keys invalidates it.
    for (Key& key : keys) {
        if (matches(pattern, key.name) && n-- == 0)
            return &key;
    }
    return nullptr;
}

int JtagCfgRecord::count(const char* pattern) const {
    int n = 0;
    for (const Key& key : keys)
        n += matches(pattern, key.name) ? 1 : 0;
    return n;
}

JtagCfgRecord* JtagCfgRecord::addRecord(const char* name, int n) {
    if (!name)
        return nullptr;
    // The new key goes in front of the n-th match, or at the end when there is none; -1 therefore
    // appends, and 0 puts it before its namesakes.
    auto place = keys.end();
    if (Key* before = find(name, n))
        place = keys.begin() + (before - keys.data());
    Key key;
    key.name = name;
    key.record = std::make_unique<JtagCfgRecord>();
    key.record->parent = this;
    return keys.insert(place, std::move(key))->record.get();
}

bool JtagCfgRecord::setText(const char* name, const char* text, int n) {
    if (!name)
        return false;
    Key* key = find(name, n);
    if (!key) {
        keys.push_back(Key{name, {}, nullptr});
        key = &keys.back();
    }
    // A key holds either a record or a text, so setting a text destroys the record below it.
    key->record.reset();
    key->text = text ? text : "";
    return true;
}

bool JtagCfgRecord::removeKey(const char* pattern, int n) {
    // A negative n removes every match and succeeds even when there was none; otherwise a missing
    // n-th key is a failure.
    if (n >= 0) {
        Key* key = find(pattern, n);
        if (!key)
            return false;
        keys.erase(keys.begin() + (key - keys.data()));
        return true;
    }
    std::erase_if(keys, [pattern](const Key& key) { return matches(pattern, key.name); });
    return true;
}

void JtagCfgRecord::appendCompiled(const DefTree& tree, DefHandle handle) {
    const int32_t count = tree.getFieldCount(handle);
    for (int32_t i = 0; i < count; ++i) {
        const DefHandle item = tree.getField(handle, i);
        Key key;
        if (DefTree::isRecord(item)) {
            key.name = tree.getRecordName(item);
            key.record = std::make_unique<JtagCfgRecord>();
            // The record is filled before its key moves into the list; the move passes on the
            // pointer only, so the parents set further down stay valid.
            key.record->parent = this;
            key.record->appendCompiled(tree, item);
        } else {
            key.name = tree.getFieldName(item);
            if (tree.getValueCount(item) > 0)
                key.text = valueText(tree, tree.getValue(item, 0));
        }
        keys.push_back(std::move(key));
    }
}

void JtagCfgRecord::writeDefinition(std::string& out, int depth) const {
    const std::string indent(std::size_t(depth) * 4, ' ');
    bool afterValue = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key& key = keys[i];
        if (key.record) {
            // One blank line separates a record from its neighbours: this one follows values, the
            // one after the closing brace is written only when more keys come.
            if (afterValue)
                out += "\n";
            out += indent + key.name + " {\n";
            key.record->writeDefinition(out, depth + 1);
            out += indent + "}\n";
            if (i + 1 < keys.size())
                out += "\n";
            afterValue = false;
            continue;
        }
        out += indent + key.name + " = ";
        if (savesAsNumber(key.text)) {
            out += key.text;
        } else {
            out += '"';
            for (char c : key.text) {
                if (c == '\\' || c == '"')
                    out += '\\';
                out += c;
            }
            out += '"';
        }
        out += ";\n";
        afterValue = true;
    }
}

bool jtagCfgNumber(const std::string& text, long& value) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        value = long(std::strtoul(p + 2, nullptr, 16));
        return true;
    }
    if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+') {
        // Base 10 is given explicitly, so "010" reads as ten and not as octal eight; text after
        // the digits is ignored.
        value = std::strtol(p, nullptr, 10);
        return true;
    }
    return false;
}

JtagCfgRecord* jtagCfgSubRecord(JtagCfgRecord* record, const char* pattern, int n) {
    JtagCfgRecord::Key* key = record ? record->find(pattern, n) : nullptr;
    return key ? key->record.get() : nullptr;
}
