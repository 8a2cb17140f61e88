/*
 * Holds the rules of the probe header page: which pins and extra lines a header has, how the
 * stored masks translate to pin functions and back, and how the probe picture is laid out and
 * hit-tested. Data travels from the record through readValues into a Values set, is changed there
 * by the rule functions, and returns through writeValues. The rules depend on JtagHeader, so that
 * value must be right before they run. The picture functions take the header index directly and
 * share the pin tables with no other state.
 */
#include "JtagHeaderRules.h"

#include "JtagClockText.h"

#include <cstdio>
#include <cstdlib>

namespace jtag_header {

namespace {

constexpr ExtraLine ArmLines[] = {{0x04, "nSRTS"}, {0x01, "DBGRQ"}};
constexpr ExtraLine TiLines[] = {{0x01, "EMU0"}, {0x02, "EMU1"}};
constexpr ExtraLine ResetOnly[] = {{0x04, "nSRTS"}};
constexpr ExtraLine OcdsLines[] = {{0x04, "nRESET"}, {0x01, "nBRKIN"}, {0x02, "nOCDSE"}};

// A pin is its name, the byte it is read from ('X' for the extra pins, 'P' for the JTAG pins), its
// bit there and its kind. Kind 0 is drawn without a level circle.
constexpr HeaderPin Gnd{"GND", 0, 0, 0};
constexpr HeaderPin Bare{"", 0, 0, 0};

// Pin 1 first; the left column holds the odd pins.
constexpr HeaderPin Arm20[] = {{"VTRef", 'X', 0x80, 1},  {"VSupply", 0, 0, 0},
                               {"TRST", 'P', 0x08, 2},   Gnd,
                               {"TDI", 'P', 0x01, 2},    Gnd,
                               {"TMS", 'P', 0x02, 2},    Gnd,
                               {"TCK", 'P', 0x04, 2},    Gnd,
                               {"RTCK", 'P', 0x10, 1},   Gnd,
                               {"TDO", 'P', 0x20, 1},    Gnd,
                               {"nSRST", 'X', 0x04, 3},  Gnd,
                               {"DBGRQ", 'X', 0x01, 2},  Gnd,
                               {"DBGACK", 'X', 0x20, 1}, Gnd};
// The entry without a name keeps the place of pin 6, so that the pins after it keep their numbers;
// drawPicture skips it.
constexpr HeaderPin Ti14[] = {{"TMS", 'P', 0x02, 2},    {"TRST", 'P', 0x08, 2},
                              {"TDI", 'P', 0x01, 2},    Gnd,
                              {"PD", 'X', 0x80, 1},     {nullptr, 0, 0, 0},
                              {"TDO", 'P', 0x20, 1},    Gnd,
                              {"TCKRET", 'P', 0x10, 1}, Gnd,
                              {"TCK", 'P', 0x04, 2},    Gnd,
                              {"EMU0", 'X', 0x01, 3},   {"EMU1", 'X', 0x02, 3}};
constexpr HeaderPin Arm14[] = {{"VTRef", 'X', 0x80, 1}, Gnd, {"TRST", 'P', 0x08, 2}, Gnd,
                               {"TDI", 'P', 0x01, 2},   Gnd, {"TMS", 'P', 0x02, 2},  Gnd,
                               {"TCK", 'P', 0x04, 2},   Gnd, {"TDO", 'P', 0x20, 1},  {"nSRST", 'X', 0x04, 3},
                               {"VSupply", 0, 0, 0},    Gnd};
constexpr HeaderPin Ocds16[] = {{"TMS", 'P', 0x02, 2},
                                {"VCC", 'X', 0x80, 1},
                                {"TDO", 'P', 0x20, 1},
                                Gnd,
                                {"EBUCLK", 0, 0, 0},
                                Gnd,
                                {"TDI", 'P', 0x01, 2},
                                {"nRESET", 'X', 0x04, 3},
                                {"TRST", 'P', 0x08, 2},
                                {"nBRKOUT", 'X', 0x20, 1},
                                {"TCK", 'P', 0x04, 2},
                                Gnd,
                                {"nBRKIN", 'X', 0x01, 2},
                                {"nOCDSEN", 'X', 0x02, 3},
                                Bare,
                                Bare};

// "ARM-SWD 20/10pin": the ARM header whose pins 17 and 19 carry nothing of ours.
constexpr std::array<HeaderPin, 20> armSwdPins() {
    std::array<HeaderPin, 20> pins{};
    for (size_t i = 0; i < pins.size(); ++i)
        pins[i] = Arm20[i];
    // Indices count from 0, so 16 and 18 are pins 17 and 19.
    pins[16] = Bare;
    pins[18] = Bare;
    return pins;
}
constexpr std::array<HeaderPin, 20> ArmSwd20 = armSwdPins();

// "cTI 20 pin": the TI header and six more pins.
constexpr std::array<HeaderPin, 20> ctiPins() {
    constexpr HeaderPin More[] = {{"nSYSRST", 0, 0, 0},  Gnd, {"EMU2(NC)", 0, 0, 0}, {"EMU3(NC)", 0, 0, 0},
                                  {"EMU4(NC)", 0, 0, 0}, Gnd};
    std::array<HeaderPin, 20> pins{};
    for (size_t i = 0; i < 14; ++i)
        pins[i] = Ti14[i];
    for (size_t i = 0; i < 6; ++i)
        pins[14 + i] = More[i];
    return pins;
}
constexpr std::array<HeaderPin, 20> Cti20 = ctiPins();

struct KeyInfo {
    const char* name;
    bool hex;
};
// Indexed by Key, so the order here must follow that enumeration. The flag decides how a number is
// written back, not how it is read.
constexpr KeyInfo Keys[KeyCount] = {
    {"JtagSpeed", false},     {"JtagHeader", false},   {"XPinFixedMask", true}, {"PinFixedMask", true},
    {"XPinFixedValue", true}, {"PinFixedValue", true}, {"XPinReset", true},     {"XPinPowerUp", true},
    {"PinPowerUp", true},     {"TrstMode", false},     {"DeviceCount", true},   {"TotalIR", false},
    {"JtagSpeedAuto", false}, {"PinDefaults", false},  {"ResetTime", false},    {"TrstTime", false},
    {"InitDelay", false}};

// These bits apply to the JTAG pins byte. The same 0x04 in the extra pins byte is the reset line,
// so the two bytes must not be mixed up.
constexpr int TrstBit = 0x08;
constexpr int TckLowBit = 0x04;

void setBits(long& value, long bits, bool on) {
    value = on ? (value | bits) : (value & ~bits);
}

// Every header but the TI ones has its CPU reset line in the first row.
bool firstRowIsReset(int header) {
    return header != 1 && header != 4;
}

} // namespace

// An unknown header gives an empty span, so the loops over the rows simply do nothing.
std::span<const ExtraLine> extraLines(int header) {
    switch (header) {
    case 0:
        return ArmLines;
    case 1:
    case 4:
        return TiLines;
    case 3:
        return OcdsLines;
    case 2:
    case 5:
    case 6:
        return ResetOnly;
    default:
        return {};
    }
}

// Header 6 has an extra line but no pin table, so it gets no picture.
std::span<const HeaderPin> headerPins(int header) {
    switch (header) {
    case 0:
        return Arm20;
    case 1:
        return Ti14;
    case 2:
        return Arm14;
    case 3:
        return Ocds16;
    case 4:
        return Cti20;
    case 5:
        return ArmSwd20;
    default:
        return {};
    }
}

const char* keyName(Key key) {
    return Keys[key].name;
}

// A key missing from the record reads as 0, so a new record starts with every value at 0.
Values readValues(IOrvJtagCfg* cfg, JtagCfgRecord* record) {
    Values values;
    for (int k = 0; k < KeyCount; ++k)
        values.v[k] = cfg->GetNumber(record, Keys[k].name, 0, 0);
    return values;
}

void writeValues(IOrvJtagCfg* cfg, JtagCfgRecord* record, const Values& values) {
    for (int k = 0; k < KeyCount; ++k) {
        if (Keys[k].hex)
            cfg->SetHex(record, Keys[k].name, static_cast<unsigned long>(values.v[k]), 0);
        else
            cfg->SetLong(record, Keys[k].name, values.v[k], 0);
    }
}

// JtagHeader, DeviceCount and TotalIR are left as they are, and the header is read to choose the
// reset defaults. Set it before calling.
void applyDefaults(Values& values) {
    values[JtagSpeed] = 10000;
    values[XPinFixedMask] = 0;
    values[PinFixedMask] = 0;
    values[XPinFixedValue] = 0xFF;
    values[PinFixedValue] = 0xFF;
    values[XPinReset] = 4;
    if (values[JtagHeader] == 1) {
        values[XPinReset] = 0;
        values[XPinFixedMask] = 3;
    }
    values[JtagSpeedAuto] = 0;
    values[XPinPowerUp] = 0xFF;
    values[PinPowerUp] = 0xFF;
    values[TrstMode] = 1;
    values[PinDefaults] = 1;
    values[InitDelay] = 200;
    values[ResetTime] = 100;
    values[TrstTime] = 10;
}

// Applies only while PinDefaults is on; with 0 there the user's own pin functions stay untouched.
void applyDefaultPinFunctions(Values& values) {
    if (values[PinDefaults] == 0)
        return;
    values[PinFixedMask] = 0;
    // Sets the TRST and TCK bits, which functionsOf reads, with a clear mask, as function 0 for
    // both lines.
    values[PinFixedValue] = 0x0C;
    values[XPinFixedMask] = 0;
    values[XPinFixedValue] = 0x3F;
    long header = values[JtagHeader];
    if (header == 1 || header == 4) {
        values[XPinReset] = 0;
        values[XPinFixedMask] = 3;
    } else if (header == 3) {
        values[XPinReset] = 4;
    } else {
        values[XPinFixedMask] = 1;
        values[XPinReset] = 4;
        values[XPinFixedValue] = 0x3E;
    }
}

// Function 0 leaves a line free, 1 fixes it high, 2 fixes it low and 3 makes an extra line the CPU
// reset. TCK is simpler: 1 means its value bit is clear.
Functions functionsOf(const Values& values) {
    Functions f;
    f.tck = values.has(PinFixedValue, TckLowBit) ? 0 : 1;
    f.trst = !values.has(PinFixedMask, TrstBit) ? 0 : values.has(PinFixedValue, TrstBit) ? 1 : 2;
    std::span<const ExtraLine> rows = extraLines(static_cast<int>(values[JtagHeader]));
    for (size_t r = 0; r < rows.size() && r < f.extra.size(); ++r) {
        int b = rows[r].bit;
        // The reset role is tested first, because a reset line may also have its fixed bit set.
        // The comparison is with the whole value, so it matches when XPinReset holds this one bit.
        f.extra[r] = values[XPinReset] == b          ? 3
                     : !values.has(XPinFixedMask, b) ? 0
                     : values.has(XPinFixedValue, b) ? 1
                                                     : 2;
    }
    return f;
}

// The way back from functionsOf. For TRST, function 0 clears the mask bit and sets the value bit,
// 1 sets both, and 2 sets the mask bit and clears the value bit.
void applyFunctions(Values& values, const Functions& f) {
    setBits(values[PinFixedValue], TckLowBit, f.tck != 1);
    setBits(values[PinFixedMask], TrstBit, f.trst != 0);
    setBits(values[PinFixedValue], TrstBit, f.trst != 2);
    int header = static_cast<int>(values[JtagHeader]);
    std::span<const ExtraLine> rows = extraLines(header);
    // Collects the rows chosen as reset, to be compared with the old XPinReset after the loop.
    // With 0x04 stored and rows 0x04 and 0x02 both chosen, the set is 0x06, the newly added part
    // is 0x02, and that alone remains.
    long resetSet = 0;
    for (size_t r = 0; r < rows.size() && r < f.extra.size(); ++r) {
        long b = rows[r].bit;
        switch (f.extra[r]) {
        case 0:
        case 1:
        case 2:
            setBits(values[XPinFixedMask], b, f.extra[r] != 0);
            setBits(values[XPinFixedValue], b, f.extra[r] != 2);
            break;
        // The mask bit keeps its earlier state here; the value bit is set so that the line rests
        // high.
        case 3:
            resetSet |= b;
            values[XPinFixedValue] |= b;
            break;
        default:
            break;
        }
    }
    // A second reset line chosen replaces the first.
    if (long added = resetSet & ~values[XPinReset])
        resetSet = added;
    values[XPinReset] = resetSet;
    if (firstRowIsReset(header)) {
        if (values[XPinReset] != 0 && !values.has(XPinFixedMask, 0x04)) {
            values[XPinFixedMask] |= 0x04;
            values[XPinFixedValue] |= 0x04;
        } else if (values[XPinReset] == 0 && f.extra[0] == 0) {
            values[XPinReset] = 4;
        }
    }
}

// A reset method can be ticked only while its line is usable: TRST must be free and a CPU reset
// line must be defined. The mode bits are cleared but not set again, so a box that becomes usable
// later stays unticked.
ResetBoxes applyResetBoxRules(Values& values) {
    ResetBoxes boxes{functionsOf(values).trst == 0, values[XPinReset] != 0};
    if (!boxes.trstEnabled)
        values[TrstMode] &= ~1L;
    if (!boxes.cpuEnabled)
        values[TrstMode] &= ~2L;
    return boxes;
}

// Takes a bit number, not a mask: 0 changes the TRST bit (1) and 1 the CPU reset bit (2).
void setTrstModeBit(Values& values, int bit, bool on) {
    setBits(values[TrstMode], 1L << bit, on);
}

std::string powerUpText(const Values& values) {
    auto level = [](bool high) { return high ? ":1      " : ":0      "; };
    std::string text;
    for (auto [name, bit] : {std::pair{"TRST", 0x08}, {"TMS", 0x02}, {"TDI", 0x01}, {"TCK", 0x04}})
        text += std::string(name) + level(values.has(PinPowerUp, bit));
    // The extra lines are taken from their own power-up byte and follow the header, so the text
    // grows with the number of rows.
    for (const ExtraLine& row : extraLines(static_cast<int>(values[JtagHeader])))
        text += std::string(row.name) + level(values.has(XPinPowerUp, row.bit));
    return text;
}

// Packs both bytes into one: the top bit set, three extra lines in bits 4 to 6, four JTAG pins
// below. Pins 0x08 with extra pins 0x04 give 0x80 + 0x40 + 0x08 = 0xC8.
int powerUpParameter(long pins, long xpins) {
    return static_cast<int>(0x80 + ((xpins & 7) << 4) + (pins & 0x0F));
}

// Searches the radios before ClockOther and returns -1 for a speed none of them stands for.
int clockRadioFor(int kHz) {
    for (int i = 0; i < ClockOther; ++i) {
        if (parseClockText(ClockRadios[i]) == kHz)
            return i;
    }
    return -1;
}

const char* testResultText(int rc) {
    if (rc >= 0)
        return "OK";
    switch (rc) {
    case -1:
        return "Failed - RTCK clock not present";
    case -2:
        return "Failed - TRST pin is held permanently low on the target";
    case -3:
        return "Failed - TDO changes, but TDI pattern does not match";
    case -4:
        return "Failed - TDI pattern does not match (TDO pin is always 0)";
    case -5:
        return "Failed - TDI pattern does not match (TDO pin is always 1)";
    case -7:
        return "Test not possible - no access to JTAG";
    case -8:
        return "Test not started - no power";
    case -9:
        return "Failed - power lost during testing";
    case -10:
        return "Failed - during detailed testing (noise on JTAG lines)";
    case -100:
        return "Bypass is not working after test";
    case -101:
        return "TRST kept low";
    case -102:
        return "RESET kept low";
    default:
        break;
    }
    // Codes without a text of their own are grouped by range: -6 and -11 to -99 are bypass
    // failures, -103 to -199 reset failures, and -200 or below has no details.
    if (rc > -100)
        return "Bypass test failed";
    if (rc > -200)
        return "TRST/Reset test failed";
    return "Failed - no details";
}

int clockTestResetFlags(const Values& values, bool hasCfg) {
    if (!hasCfg)
        return 4;
    // Chosen when the user's own pin functions hold TRST low, that is, with its mask bit set and
    // its value bit clear. Defaults in force rule this out whatever the masks say.
    if (values[PinDefaults] == 0 && values.has(PinFixedMask, TrstBit) && !values.has(PinFixedValue, TrstBit))
        return 2;
    return 1;
}

bool trstFixed(const Values& values) {
    return values.has(PinFixedMask, TrstBit);
}

int resetTestRequest(const Values& values) {
    return static_cast<int>((values[XPinReset] << 8) + (trstFixed(values) ? 0 : 8));
}

// Bit 0 of the result speaks for TRST and bit 1 for the CPU reset. Each is read only if its line
// could be tested, which mirrors the conditions in resetTestRequest.
std::string resetTestReport(int rc, const Values& values) {
    std::string report;
    if (trstFixed(values))
        report += "TRST pin is defined as fixed - not tested.\n";
    else if (rc & 1)
        report += "TRST pin resets the JTAG.\n    This is normal function of TRST pin.\n";
    else
        report += "TRST pin does not reset the JTAG.\n    Probably TRST pins is not connected or used "
                  "differently.\n";
    if (values[XPinReset] == 0)
        report += "No RESET pin is defined - not tested.\n";
    else if (rc & 2)
        report +=
            "CPU RESET pin resets the JTAG\n    It may not be possible to stop the CPU on reset vector.\n";
    else
        report +=
            "CPU RESET does not reset the JTAG\n    It should be possible to stop the CPU on reset vector.\n";
    return report;
}

// ---- the probe picture

namespace {

// Colours hold red in the lowest byte, so 0x0000FF is red and not blue.
constexpr uint32_t Red = 0x0000FF;
constexpr uint32_t Green = 0x008000;
constexpr uint32_t Black = 0;
constexpr int PowerBit = 0x80;

} // namespace

ProbePicture drawPicture(int header, const Rect& control, bool noAccess, const Lines& lines) {
    ProbePicture p;
    std::span<const HeaderPin> pins = headerPins(header);
    if (pins.empty())
        return p;
    p.drawn = true;
    p.frame = control;
    int width = control.right - control.left;
    int inset = width / 3 + 3;
    p.rows = static_cast<int>(pins.size()) / 2;
    // Shorter headers get a smaller body around the same centre, which keeps the pin spacing
    // equal. Ten rows shrink by 0 and share 182 units; seven shrink by 27 at both ends and share
    // 128. Both give a pitch of 18.
    int shrink = 18 * (10 - p.rows) / 2;
    p.body = {control.left + inset, control.top + 32 + shrink, control.right - inset,
              control.top + 214 - shrink};
    p.pitch = (p.body.bottom - p.body.top) / p.rows;
    p.firstRow = p.body.top + p.pitch / 2;
    p.leftColumn = p.body.left + 14;
    p.rightColumn = p.body.right - 14;

    int count = static_cast<int>(pins.size());
    p.texts.push_back({p.body.left + 6, p.body.top - 14, "1", PictureText::Left, Black});
    p.texts.push_back({p.body.right - 12, p.body.top - 14, "2", PictureText::Left, Black});
    p.texts.push_back(
        {p.body.left + 6, p.body.bottom + 1, std::to_string(count - 1), PictureText::Left, Black});
    p.texts.push_back(
        {p.body.right - 15, p.body.bottom + 1, std::to_string(count), PictureText::Left, Black});

    int centre = (control.left + control.right) / 2;
    bool powerOk = false;
    // Access is tested first, because without it the power bit says nothing. In both failing cases
    // powerOk stays false and the circles below turn grey.
    if (noAccess)
        p.texts.push_back({centre, control.top + 4, "** NO JTAG ACCESS **", PictureText::Centre, Red});
    else if (!(lines.xpins & PowerBit))
        p.texts.push_back({centre, control.top + 4, "** NO POWER **", PictureText::Centre, Red});
    else {
        powerOk = true;
        p.texts.push_back({centre, control.top + 4, "**POWER OK**", PictureText::Centre, Green});
    }

    for (int i = 0; i < count; ++i) {
        const HeaderPin& pin = pins[static_cast<size_t>(i)];
        // A null name leaves the position blank, while an empty one still gets its stub line
        // without a label.
        if (!pin.name)
            continue;
        bool left = i % 2 == 0;
        int x = left ? p.leftColumn : p.rightColumn;
        int y = p.firstRow + (i / 2) * p.pitch;
        if (pin.kind >= 1 && pin.kind <= 3) {
            PictureCircle c{x, y, PictureCircle::White, ""};
            int byte = pin.line == 'X' ? lines.xpins : lines.pins;
            bool high = (byte & pin.bit) != 0;
            // A line that is changing turns grey whatever its level, and a high one still gets its
            // "1" below. Changes are tracked for the extra pins only.
            if (pin.line == 'X' && (lines.delta & pin.bit))
                c.fill = PictureCircle::Grey;
            else if (high)
                c.fill = PictureCircle::Black;
            if (high)
                c.label = "1";
            // The power line stays readable when the target has no power, since it is the one that
            // shows this. Without access it turns grey like the rest.
            bool isPowerLine = pin.line == 'X' && pin.bit == PowerBit;
            if (noAccess || (!powerOk && !isPowerLine)) {
                c.fill = PictureCircle::Grey;
                // Pins of kind 2 keep their level even when grey: "1" from above or "0" from the
                // next step. The others show a question mark, as their level is unknown.
                if (pin.kind != 2)
                    c.label = "?";
            }
            if (c.fill == PictureCircle::Grey && c.label.empty())
                c.label = "0";
            p.circles.push_back(c);
        }
        if (left) {
            p.lines.push_back({x - CircleRadius, y, p.body.left - 2, y});
            if (*pin.name)
                p.texts.push_back({p.body.left - 10, y - CircleRadius, pin.name, PictureText::Right, Black});
        } else {
            p.lines.push_back({x + CircleRadius, y, p.body.right + 2, y});
            if (*pin.name)
                p.texts.push_back({p.body.right + 10, y - CircleRadius, pin.name, PictureText::Left, Black});
        }
    }
    return p;
}

// Gives the index into headerPins, counted from 0, or -1. The header must be the one the picture
// was drawn for, since the final bound is taken from its table.
int pinAt(const ProbePicture& p, int header, int x, int y) {
    if (!p.drawn || x < p.frame.left || x >= p.frame.right || y < p.frame.top || y >= p.frame.bottom)
        return -1;
    int column;
    if (std::abs(x - p.leftColumn) <= CircleRadius)
        column = 0;
    else if (std::abs(x - p.rightColumn) <= CircleRadius)
        column = 1;
    else
        return -1;
    // Measures from half a pitch above the first row, so a row reaches halfway to its neighbours.
    // With pitch 18, a point 20 below the first row has offset 29 and lies in row 1; in the right
    // column that is index 3, pin 4.
    int offset = p.pitch / 2 + y - p.firstRow;
    // Negative offsets must go before the division, which rounds towards zero and would count a
    // point just above the body as row 0.
    if (offset < 0 || p.pitch <= 0)
        return -1;
    int row = offset / p.pitch;
    if (row >= p.rows)
        return -1;
    int pin = row * 2 + column;
    return pin < static_cast<int>(headerPins(header).size()) ? pin : -1;
}

} // namespace jtag_header
