#pragma once
// The memory-map text of a target's flash options: RAM and flash regions, e.g.
//
//     ram=64K@0x809800 flash=AM29LV@0x400000,x16
//     -ram 0x1_0000@0  -flash AM29LV
//
// The text comes from the user's target settings; every refusal is one message naming what was
// expected and quoting the text up to where it was found missing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MemRegion {
    enum Kind { Ram = 0, Flash = 1 };
    static constexpr std::uint32_t noAddress = 0xFFFFFFFF;

    Kind kind = Ram;
    std::uint32_t address = noAddress; // a flash entry without "@" keeps noAddress until configured
    bool hasAddress = false;
    std::uint32_t size = 0; // RAM only
    std::string type;       // flash type name
    std::string parameters; // the list as written, with its leading comma; then the text sent
    bool readThrough = false;
    bool flash = false;
};

struct MemoryMapParse {
    static constexpr int maxRegions = 10;

    std::vector<MemRegion> regions;
    // One "too many regions" message per entry beyond the last one a map may hold. Such a map is not
    // used: a flash region left out would have its data loaded into plain memory.
    std::vector<std::string> dropped;
    // The syntax error, empty when the text was read to its end.
    std::string error;
    bool ok() const { return error.empty(); }
};

MemoryMapParse parseMemoryMap(std::string_view text);
