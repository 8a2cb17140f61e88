/*
 * Moves the seven Low/High rows to and from the two pin bytes. load() fills the rows, edits change
 * them, and store() merges them back. A separate lookup gives the file filter texts.
 */
#include "JtagPinRules.h"

void JtagPinChoice::load() {
    for (std::size_t row = 0; row < JtagBits.size(); ++row)
        high[row] = (pins & JtagBits[row]) != 0;
    for (std::size_t row = 0; row < ExtraRows; ++row)
        high[JtagBits.size() + row] = extraBits[row] != 0 && (extraPins & extraBits[row]) != 0;
}

void JtagPinChoice::store() {
    uint8_t jtag = 0;
    for (std::size_t row = 0; row < JtagBits.size(); ++row)
        if (high[row])
            jtag |= JtagBits[row];
    // With pins at 0xF5 and only the TMS row high, the result is 0xF2.
    pins = static_cast<uint8_t>((pins & ~0x0F) | jtag);
    uint8_t mask = 0, set = 0;
    // Ends at the first zero entry, so extra lines must fill extraBits from the front.
    for (std::size_t row = 0; row < ExtraRows && extraBits[row] != 0; ++row) {
        mask |= extraBits[row];
        if (high[JtagBits.size() + row])
            set |= extraBits[row];
    }
    extraPins = static_cast<uint8_t>((extraPins & ~mask) | set);
}

const char* formatFilterText(int index) {
    static const char* const Filters[] = {"Target Definition Files (*.td)|*.td|",
                                          "JTAG Configuration Files (*.cfg)|*.cfg|",
                                          "Emulation Parameter Files (*.par)|*.par|"};
    return index >= 0 && index < 3 ? Filters[index] : nullptr;
}
