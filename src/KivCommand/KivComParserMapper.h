#pragma once
// The command set "Mapper control": shows and changes the memory map of the target, which is the
// attribute word per address of each memory's data source:
//
//     MAP      MAP Code /ALL      MAP 0 TO 0xFFFF RdOnly      MAP Data ALL User 16      MAP CLEAR
//
// The set keeps no map of its own; the memory layers apply changes to the emulator's mapper.

#include <array>
#include <cstdint>
#include <optional>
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

    // What the words of a MAP line ask of the attribute word: the bits to set, the bits the change
    // writes (the others keep what they are), and the access width's bits, none when no width was given.
    struct MapChange {
        std::uint16_t value = 0;
        std::uint16_t mask = 0;
        std::optional<std::uint16_t> width;
    };

    std::int32_t map(const Memory& memory, const std::string& tag, const Line& line, KivCommandEval* eval,
                     CpuAddressUniverse& universe, std::ostream& out);
    // The steps of map, each false once it has said why the line cannot be mapped: the range the line
    // names, the change its words ask for, and the rules that make the change whole.
    static bool mapRange(const Memory& memory, const Line& line, KivCommandEval* eval,
                         CpuAddressUniverse& universe, std::ostream& out, std::uint32_t& first,
                         std::uint32_t& last);
    static bool readMapWords(const Memory& memory, const std::vector<std::string>& words, std::ostream& out,
                             MapChange& change);
    static bool completeMapChange(const Memory& memory, const std::string& tag, const Line& line,
                                  std::ostream& out, MapChange& change);
    void display(const Memory& memory, bool all, std::ostream& out, CpuAddressUniverse& universe);
    void listAttributes(const Memory& memory, std::ostream& out);
};
