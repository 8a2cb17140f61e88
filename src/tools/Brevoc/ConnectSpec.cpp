/*
 * Reads and extends specification lines by walking pointers through the text, without building a
 * parsed copy. findEntry and addValue step over entries with entryKey and nextEntry, and over the
 * items of one entry with entryValue and nextListItem, testing each with wildcardMatch. A
 * backslash protects the character after it throughout, so an escaped separator does not split
 * anything. An entry with an empty key ends these walks, and what follows it is not seen.
 */
#include "tools/Brevoc/ConnectSpec.h"

#include <cctype>
#include <strings.h>

namespace brevoc {

namespace {

bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

const char* skipBlanks(const char* text) {
    while (*text && blank(*text))
        ++text;
    return text;
}

// The end of the current entry: its unescaped ';' or the end of the text.
const char* entryEnd(const char* text) {
    while (*text && *text != ';') {
        if (*text == '\\' && text[1])
            ++text;
        ++text;
    }
    return text;
}

char folded(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

const char* nextEntry(const char* text) {
    if (!text)
        return nullptr;
    for (; *text; ++text) {
        if (*text == '\\') {
            if (!text[1])
                return nullptr;
            ++text;
            continue;
        }
        if (*text == ';') {
            // A closing ';' followed only by white space yields null, so it does not count as one
            // more, empty entry.
            const char* next = skipBlanks(text + 1);
            return *next ? next : nullptr;
        }
    }
    return nullptr;
}

int entryKey(const char* text, std::string& out) {
    out.clear();
    if (!text)
        return 0;
    for (; *text && *text != '=' && *text != ';'; ++text) {
        // The backslash is kept along with its character, and an escaped blank survives: " Ba ud
        // =9" gives "Baud", while "A\=B=1" gives "A\=B".
        if (*text == '\\' && text[1]) {
            out += *text++;
            out += *text;
            continue;
        }
        if (!blank(*text))
            out += *text;
    }
    return static_cast<int>(out.size());
}

// What follows the first unescaped mark of the entry, blanks skipped; nullptr when the entry has none.
static const char* afterMarkInEntry(const char* text, char mark) {
    if (!text)
        return nullptr;
    // Stopping at ';' keeps the search inside the entry. A mark with nothing behind it still gives
    // a position, so "Emu=" has an empty list while a bare "Emu" has none, and "A=1," has a
    // second, empty item.
    for (; *text && *text != ';'; ++text) {
        if (*text == '\\' && text[1]) {
            ++text;
            continue;
        }
        if (*text == mark)
            return skipBlanks(text + 1);
    }
    return nullptr;
}

const char* entryValue(const char* text) {
    return afterMarkInEntry(text, '=');
}

int listItem(const char* text, std::string& out) {
    out.clear();
    if (!text)
        return 0;
    // Blanks within and after an item stay: "LPT , COM" gives "LPT " and "COM".
    for (; *text && *text != ',' && *text != ';'; ++text) {
        if (*text == '\\' && text[1])
            out += *text++;
        out += *text;
    }
    return static_cast<int>(out.size());
}

const char* nextListItem(const char* text) {
    return afterMarkInEntry(text, ',');
}

bool wildcardMatch(const char* text, const char* pattern) {
    if (!text || !pattern)
        return false;
    for (;; ++text, ++pattern) {
        // Tested before the end of the text, so "LPT*" also matches "LPT". Pattern characters
        // after the '*' are never looked at.
        if (*pattern == '*')
            return true;
        if (!*text)
            return !*pattern;
        if (!*pattern)
            return false;
        // The end of the text was ruled out above, so '?' needs a real character: "LPT?" matches
        // "LPT1" but not "LPT".
        if (*pattern == '?')
            continue;
        // A backslash at the very end stands for itself.
        if (*pattern == '\\' && pattern[1])
            ++pattern;
        if (folded(*text) != folded(*pattern))
            return false;
    }
}

int findEntry(const char* line, const char* keyPattern, const char* valuePattern, std::string* out) {
    std::string key;
    std::string item;
    // In "Port=USB,LPT1;Mode=STD" the patterns "Port" and "LPT*" find "LPT1". An entry whose key
    // matches but whose items do not is passed over, so a later entry of the same key can still
    // match. When nothing matches, out is left untouched.
    for (const char* entry = line; entry && entryKey(entry, key) > 0; entry = nextEntry(entry)) {
        if (!wildcardMatch(key.c_str(), keyPattern))
            continue;
        const char* value = entryValue(entry);
        if (!value) {
            if (!valuePattern || *valuePattern == '*') {
                if (out)
                    out->clear();
                return 1;
            }
            continue;
        }
        for (const char* at = value; at; at = nextListItem(at)) {
            listItem(at, item);
            if (wildcardMatch(item.c_str(), valuePattern ? valuePattern : "*")) {
                if (out)
                    *out = item;
                return 1;
            }
        }
    }
    return 0;
}

void addValue(std::string& line, const char* key, const char* value) {
    if (!key || !*key || !value)
        return;
    // start, entry and list point into line's own buffer. An insert may move that buffer, so each
    // insertion below is followed by a return and the offset is worked out beforehand.
    const char* start = line.c_str();
    std::string entryName;
    std::string item;
    const char* entry = start;
    for (; entry && entryKey(entry, entryName) > 0; entry = nextEntry(entry)) {
        if (!wildcardMatch(entryName.c_str(), key))
            continue;
        const char* list = entryValue(entry);
        std::size_t end = static_cast<std::size_t>(entryEnd(entry) - start);
        if (!list) {
            // A bare key takes the value as its first item.
            line.insert(end, std::string("=") + value);
            return;
        }
        for (const char* at = list; at; at = nextListItem(at))
            if (listItem(at, item) >= 0 && wildcardMatch(item.c_str(), value))
                return;
        // "Port=" becomes "Port=USB" without a comma, while "Port=USB" becomes "Port=USB,LPT". A
        // value holding commas is compared as one item and added whole.
        bool emptyList = *list == '\0' || *list == ';';
        line.insert(end, emptyList ? std::string(value) : std::string(",") + value);
        return;
    }
    std::string added = std::string(key) + "=" + value;
    if (entry && *skipBlanks(entry)) {
        // The visit stopped at an empty entry: the new one goes before it, where the readers see it.
        line.insert(static_cast<std::size_t>(entry - start), added + ";");
        return;
    }
    // "Emu=WEX;" already ends in a separator and takes the new entry directly; "Emu=WEX" or a line
    // ending in an escaped "\;" gets a ';' first. A line of white space is replaced.
    std::size_t last = line.find_last_not_of(" \t\r\n");
    if (last == std::string::npos)
        line = added;
    else if (line[last] == ';' && (last == 0 || line[last - 1] != '\\'))
        line += added;
    else
        line += ";" + added;
}

// An empty result can also mean a bare key or an empty item; hasEntry tells whether the key is
// there.
std::string entryText(const std::string& line, const char* key, const char* pattern) {
    std::string out;
    return findEntry(line.c_str(), key, pattern, &out) ? out : std::string();
}

bool hasEntry(const std::string& line, const char* key) {
    return findEntry(line.c_str(), key, "*", nullptr) != 0;
}

// The key is compared as plain text here, so '*' and '?' have no special meaning. The result
// points into line and holds only while that string lives unchanged.
const char* entryList(const std::string& line, const char* key) {
    std::string name;
    for (const char* at = line.c_str(); at && entryKey(at, name) > 0; at = nextEntry(at))
        if (::strcasecmp(name.c_str(), key) == 0)
            return entryValue(at);
    return nullptr;
}

} // namespace brevoc
