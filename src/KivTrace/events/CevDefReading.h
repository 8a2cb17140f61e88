#pragma once
// Reading the fields of an events description. A wrongly typed field reads as absent, and nothing here
// asks the tree for a value of another class than the one it holds.

#include <cstdint>
#include <string>
#include <vector>

#include "core/DefTree.h"

// The identifier values of a field joined into one text; quoted texts count as identifiers, since a
// description needs them for names and value lists that hold signs.
std::string cevIdentText(const DefTree& tree, DefHandle record, const char* field);
// Each identifier (or quoted) value of a field.
std::vector<std::string> cevIdentList(const DefTree& tree, DefHandle record, const char* field);
// A number in either numeric form, else the default.
std::int32_t cevNumber(const DefTree& tree, DefHandle record, const char* field, std::int32_t defaultValue);
// Whether every value of a field is a number; the numbers. Absent: false with no numbers.
bool cevNumberList(const DefTree& tree, DefHandle record, const char* field,
                   std::vector<std::uint32_t>& numbers);
// The child records of a record with the given name, in the tree's order.
std::vector<DefHandle> cevChildRecords(const DefTree& tree, DefHandle record, const char* name);
bool cevHasField(const DefTree& tree, DefHandle record, const char* field);
