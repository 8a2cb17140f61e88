#pragma once
// The one-line grammar of connection specifications and allowed choices: ';'-separated entries, each a
// key with an optional '=' and a ','-separated value list. The readers work on the text in place and
// hand back positions inside it; keys and items are read whole, however long.

#include <string>

namespace brevoc {

// The longest specification the module takes from a caller, a file or the environment.
constexpr std::size_t MAX_SPEC_LENGTH = 259;

// The start of the entry after the current one, past the white space after its ';'; null when no
// unescaped ';' follows, only white space follows it, or a backslash stands last.
const char* nextEntry(const char* text);
// The current entry's key, every white-space character removed; its length. 0 for null or "".
int entryKey(const char* text, std::string& out);
// The start of the current entry's value list (after '=' and white space); null without '='.
const char* entryValue(const char* text);
// The current item, up to ',' or ';' or the end; its length. 0 for null.
int listItem(const char* text, std::string& out);
// The start of the next item of the same entry (after ',' and white space); null at ';' or the end.
const char* nextListItem(const char* text);
// Case-insensitive; '?' any one character, '*' succeeds at once, '\' makes the next pattern character
// literal. Null text or pattern never matches.
bool wildcardMatch(const char* text, const char* pattern);
// 1 when an entry whose key matches `keyPattern` has an item matching `valuePattern` (copied to `out`
// when given), or has no value while `valuePattern` is null or begins with '*' (`out` emptied).
int findEntry(const char* line, const char* keyPattern, const char* valuePattern, std::string* out);
// Adds `value` to the first entry whose key matches `key`, unless an item there matches it already;
// with no such entry, appends "key=value" as an entry of its own.
void addValue(std::string& line, const char* key, const char* value);

// The first item of an entry whose key matches `key` that matches `pattern`; empty when there is none.
std::string entryText(const std::string& line, const char* key, const char* pattern = "*");
bool hasEntry(const std::string& line, const char* key);
// The value list of the first entry of that key, null when there is none.
const char* entryList(const std::string& line, const char* key);

} // namespace brevoc
