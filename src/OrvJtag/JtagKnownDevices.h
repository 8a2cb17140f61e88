#pragma once
// Devices the chain detection knows by their IDCODE: a row matches when its mask is not 0 and the
// masked IDCODEs agree. Rows in a run with the same non-empty part are one chip with several TAPs, in
// chain order; a "%d" in a name pattern is replaced by a number.

#include <cstdint>
#include <string>
#include <vector>

struct JtagKnownDevice {
    std::uint32_t id;
    std::uint32_t mask;
    int irLength;
    std::string name;
    std::string family;
    std::string model;
    std::string part;

    bool matches(std::uint32_t idcode) const { return mask != 0 && (idcode & mask) == (id & mask); }
};

// The rows built into the chain layer, in table order.
std::vector<JtagKnownDevice> jtagBuiltInDevices();
