#pragma once
// Modules as the TASKING tool chains write them, built from IEEE-695 records for the tests.

#include "Ieee695Builder.h"

#include <array>
#include <string>

// A module for the processor with the parts given by their ASW position: 2 segment, 3 external,
// 4 debug, 5 data, 6 trailer; the AD extension, environment and module end parts are always there.
inline std::string taskingModule(const std::string& processor, std::array<std::string, 8> parts = {}) {
    Ieee695Builder ad;
    ad.NN(1, "prog").ATN(1, 0, 37, {1, 2}).ATN(1, 0, 38, {1});
    Ieee695Builder environment;
    environment.NN(50, "env").ATN(50, 0, 52, {0});
    if (parts[0].empty())
        parts[0] = ad.str();
    if (parts[1].empty())
        parts[1] = environment.str();
    parts[7] = Ieee695Builder().ME().str();
    return Ieee695Builder::module(parts, "prog", processor);
}

// One public name with its ATI attribute definition and, when given, its memory id.
inline Ieee695Builder& publicName(Ieee695Builder& b, uint32_t index, const std::string& name, uint32_t value,
                                  uint32_t definition = 19, int memoryId = -1, uint32_t type = 16) {
    b.NI(index, name);
    if (memoryId >= 0)
        b.ATI(index, {type, definition, static_cast<uint32_t>(memoryId)});
    else
        b.ATI(index, {type, definition});
    return b.ASI(index, value);
}
