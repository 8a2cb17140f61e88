#pragma once
// The JTAG header specification of an ARM emulator's "JtagHeader" parameter: the probe's connector and
// the role of each control line, as one line of text such as "ARM,RESET:r,DBGRQ:0,TRST:1".

#include <cstdint>
#include <string>

class JtagHeaderSpec {
public:
    enum Kind : uint8_t { NoKind = 0, TI = 1, ARM = 2, OCDS = 3, CTI = 4, ETM = 5, ARM_SWD = 6 };

    // Line bits. Bits 0x01 and 0x02 name a different line on each probe.
    static constexpr uint8_t TrstBit = 0x40;
    static constexpr uint8_t ResetBit = 0x04;
    static constexpr uint8_t Emu0Bit = 0x01, DbgrqBit = 0x01, BrkinBit = 0x01;
    static constexpr uint8_t Emu1Bit = 0x02, OcdsenBit = 0x02;

    // Line styles, as the style queries give them.
    enum Style {
        Low = 0,
        High = 1,
        HighImpedance = 2,
        Controlled = 3,
        ResetLine = 4,
        Selector0 = 5,
        Selector1 = 6
    };

    uint8_t kind = ARM;
    uint8_t resetPin = 0;  // the bit of the reset line, or 0
    uint8_t outputs = 0;   // lines the probe drives
    uint8_t fixed = 0;     // driven lines held at a fixed level; the others are software controlled
    uint8_t level = 0;     // the fixed levels
    uint8_t selector0 = 0; // the bit of the line used as selector 0, or 0
    uint8_t selector1 = 0;

    JtagHeaderSpec();

    // Null on success, else an error text; a failed parse leaves the record as it was. A null text
    // stands for "ARM".
    const char* parse(const char* text);
    // The canonical text of the record; empty for a record of no known kind.
    std::string format() const;

    Style pinStyle(uint8_t bit) const;
    Style trstStyle() const { return pinStyle(TrstBit); }
};
