#pragma once
// The records and keys of the JTAG configuration database: a key holds either a text or a record of
// its own. Names match without regard to case, and a "*" in a pattern matches the rest of the name.

#include <memory>
#include <string>
#include <vector>

class DefTree;

struct JtagCfgRecord {
    struct Key {
        std::string name;
        std::string text;
        std::unique_ptr<JtagCfgRecord> record; // set when the key holds a record
    };

    JtagCfgRecord* parent = nullptr;
    std::vector<Key> keys;

    static bool matches(const char* pattern, const std::string& name);

    // The n-th key matching the pattern, or null.
    Key* find(const char* pattern, int n);
    int count(const char* pattern) const;
    JtagCfgRecord* addRecord(const char* name, int n);
    bool setText(const char* name, const char* text, int n);
    bool removeKey(const char* pattern, int n);

    // Appends the keys of a compiled definition file's record, values turned into text.
    void appendCompiled(const DefTree& tree, unsigned handle);
    // The keys as definition text, `depth` levels in.
    void writeDefinition(std::string& out, int depth) const;
};

// The record that the n-th key matching the pattern holds; null for a missing record or a text key.
JtagCfgRecord* jtagCfgSubRecord(JtagCfgRecord* record, const char* pattern, int n);

// Numbers are kept as text: leading white space, then "0x" and hexadecimal digits or a decimal number
// with its sign. False for anything else.
bool jtagCfgNumber(const std::string& text, long& value);
