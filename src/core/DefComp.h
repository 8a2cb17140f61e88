#pragma once
// The definition-file compiler: reads records, fields and values through the tokenizer and builds the
// compact tree of DefTree. The compiled file is this object and owns everything.

#include "core/DefTree.h"

#include <array>
#include <cstdint>
#include <vector>

class TxtScan;

class DefComp : public DefTree {
public:
    // Records nested deeper than this are refused: outside input must not exhaust the stack of the
    // compiler or of anyone who walks the tree.
    static constexpr int MaxDepth = 256;

    DefComp();

    // Compiles the whole text of a scanner positioned at its start. Returns null on success or the
    // error text, which stays valid until the next compilation (or, for a tokenizer error, while the
    // scanner lives). After an error the tree is incomplete and must not be used.
    const char* Compile(TxtScan* source);
    const char* getError() const { return error; }

private:
    static constexpr int RecentCount = 40;

    const char* error = nullptr;
    TxtScan* scan = nullptr;
    std::vector<uint32_t> textOffsets; // pool offset of each text, by text number
    std::vector<uint32_t> nextSibling; // while parsing: the node after this one in its parent
    std::array<uint32_t, RecentCount> recent{};
    int recentUsed = 0;
    char errorBuffer[256] = {};

    bool fail(const char* message);
    // Whether the current integer token (negated when `negative`) fits a value's 32-bit word.
    bool fits32(bool negative) const;
    bool next();
    bool isChar(char c) const;
    bool newNode(uint32_t flags, uint32_t& index);
    uint32_t addText(const char* text, bool remember);
    bool parseItem(uint32_t& item, int depth);
    bool parseField(uint32_t name, uint32_t& item);
    bool parseRecord(uint32_t name, uint32_t& item, int depth);
    bool parseValue(uint32_t& value);
    void finalise();
};
