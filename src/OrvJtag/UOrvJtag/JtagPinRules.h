#pragma once
// The choices of the pin dialog without its window: the probe's four JTAG output lines and up to three
// extra lines as Low/High rows over the controller's JTAG pins byte and extra pins byte; and the filter
// texts of the configuration file formats.

#include <array>
#include <cstdint>
#include <string>

struct JtagPinChoice {
    static constexpr int Rows = 7;
    static constexpr int ExtraRows = 3;
    // The JTAG pins byte bits of rows 0 to 3: TRST, TMS, TDI, TCK.
    static constexpr std::array<uint8_t, 4> JtagBits = {0x08, 0x02, 0x01, 0x04};

    uint8_t pins = 0;
    uint8_t extraPins = 0;
    // Each extra row's bit in the extra pins byte; 0: no such line.
    std::array<uint8_t, ExtraRows> extraBits = {};
    std::array<bool, Rows> high = {};

    // The rows as the bytes show them.
    void load();
    // The bytes as the rows show them; bits that no row stands for keep their values.
    void store();
};

// "Target Definition Files (*.td)|*.td|" and the others by format index; null for no such format.
const char* formatFilterText(int index);
