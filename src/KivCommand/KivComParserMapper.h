#pragma once
// The command set "Mapper control": shows and changes the memory map of the target, which is the
// attribute word per address of each memory's data source:
//
//     MAP      MAP Code /ALL      MAP 0 TO 0xFFFF RdOnly      MAP Data ALL User 16      MAP CLEAR
//
// The set keeps no map of its own; the memory layers apply changes to the emulator's mapper.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "KivCommand/KivComParser.h"
#include "KivDataSrc/KivDataSrc.h"

class KivComParserMapper : public KivComParser {
public:
    explicit KivComParserMapper(std::string_view name);
    ~KivComParserMapper() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;

private:
    // What one memory of a command offers.
    struct Memory {
        std::int32_t index;
        std::string name;
        KivDataSrc& source;
        std::array<std::uint16_t, 10> bits;
        std::uint32_t lowest;
        std::uint32_t highest;
    };
    // The texts of one MAP line, after a memory name standing where the start was looked for.
    struct Line {
        const char* from;
        const char* to;
        const char* len;
        std::vector<std::string> words;
    };

    std::int32_t map(const Memory& memory, const std::string& tag, const Line& line, KivCommandEval* eval,
                     CpuAddressUniverse& universe, std::ostream& out);
    void display(const Memory& memory, bool all, std::ostream& out, CpuAddressUniverse& universe);
    void listAttributes(const Memory& memory, std::ostream& out);
};
