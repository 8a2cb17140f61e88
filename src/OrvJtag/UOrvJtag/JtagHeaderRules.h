#pragma once
// The header and clock pages' rules over a configuration's "JTAG" record that need no window: the
// probe headers and their lines, the pin functions and their bits, the power-up state, the clock
// choices, the test results and the probe picture.

#include "interfaces/IOrvJtagCfg.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jtag_header {

constexpr int HeaderCount = 7;
constexpr const char* const Headers[HeaderCount] = {
    "ARM 20 pin", "TI 14 pin", "ARM 14 pin", "OCDS1 16 pin", "cTI 20 pin", "ARM-SWD 20/10pin", "ETM 38 pin"};

// One of the header's extra outputs as a row of function radios.
struct ExtraLine {
    int bit;
    const char* name;
};
std::span<const ExtraLine> extraLines(int header);

// A pin of the probe picture. line 'P': the JTAG pins byte, 'X': the extra pins byte, 0: none.
// kind 0 passive, 1 sensed, 2 driven, 3 driven and sensed. A null name is not drawn at all.
struct HeaderPin {
    const char* name;
    char line;
    int bit;
    int kind;
};
// Empty for a header without a picture.
std::span<const HeaderPin> headerPins(int header);

// The seventeen keys the page keeps, in the order they are written back.
enum Key {
    JtagSpeed,
    JtagHeader,
    XPinFixedMask,
    PinFixedMask,
    XPinFixedValue,
    PinFixedValue,
    XPinReset,
    XPinPowerUp,
    PinPowerUp,
    TrstMode,
    DeviceCount,
    TotalIR,
    JtagSpeedAuto,
    PinDefaults,
    ResetTime,
    TrstTime,
    InitDelay,
    KeyCount
};
const char* keyName(Key key);

struct Values {
    std::array<long, KeyCount> v{};
    long& operator[](Key key) { return v[key]; }
    long operator[](Key key) const { return v[key]; }
    bool has(Key key, long bits) const { return (v[key] & bits) != 0; }
};

Values readValues(IOrvJtagCfg* cfg, JtagCfgRecord* record);
void writeValues(IOrvJtagCfg* cfg, JtagCfgRecord* record, const Values& values);

// "Defaults": every value but the header.
void applyDefaults(Values& values);
// The header's own pin functions, applied while "PinDefaults" is set.
void applyDefaultPinFunctions(Values& values);

// The function radios: TCK 0 pulses low, 1 high; TRST and the extra rows 0 controlled by the debugger,
// 1 pull-up, 2 driven low, 3 CPU reset (extra rows only); -1 for a row the header lacks.
struct Functions {
    int tck = 0;
    int trst = 0;
    std::array<int, 3> extra{-1, -1, -1};
};
Functions functionsOf(const Values& values);
// A click on a function radio: the bits follow the radios, and a second reset line replaces the first.
void applyFunctions(Values& values, const Functions& functions);

// Which reset boxes may be used; a bit the page may not offer is cleared from "TrstMode".
struct ResetBoxes {
    bool trstEnabled;
    bool cpuEnabled;
};
ResetBoxes applyResetBoxRules(Values& values);
// A click on "TRST resets JTAG" (bit 0) or "CPU reset resets JTAG" (bit 1).
void setTrstModeBit(Values& values, int bit, bool on);

std::string powerUpText(const Values& values);
// The controller parameter 3 value for the power-up lines.
int powerUpParameter(long pins, long xpins);

// The clock radios in dialog order; the last one is "Other:".
constexpr int ClockRadioCount = 9;
constexpr int ClockOther = ClockRadioCount - 1;
constexpr const char* const ClockRadios[ClockRadioCount] = {
    "Adaptive/RTCK", "30MHz (highest)", "20MHz", "15MHz", "10MHz (default)", "3MHz", "1MHz",
    "1KHz",          "Other:"};
constexpr const char* const ClockItems[] = {"Adaptive/RTCK",   "30MHz (highest)", "20MHz", "15MHz",
                                            "10MHz (default)", "7.5MHz",          "3MHz",  "1MHz",
                                            "100KHz",          "10KHz",           "1KHz"};
// The first radio whose caption is that clock, or -1.
int clockRadioFor(int kHz);

// The result of a clock or TRST/Reset test as the header pages tell it.
const char* testResultText(int rc);
// The reset flags of the header page's clock test: 4 without a database.
int clockTestResetFlags(const Values& values, bool hasCfg);
// The request word of the TRST and CPU reset test.
int resetTestRequest(const Values& values);
bool trstFixed(const Values& values);
std::string resetTestReport(int rc, const Values& values);

// The probe picture in page coordinates: what is drawn, and where a double click lands.
struct Rect {
    int left, top, right, bottom;
};
struct PictureCircle {
    int x, y;
    enum Fill { White, Black, Grey } fill;
    std::string label;
};
struct PictureText {
    int x, y;
    std::string text;
    enum Align { Left, Right, Centre } align;
    uint32_t colour; // 0x00BBGGRR
};
struct PictureLine {
    int x1, y1, x2, y2;
};
struct ProbePicture {
    bool drawn = false; // false: nothing at all, not even the frame
    Rect frame{};
    Rect body{};
    int rows = 0, pitch = 0, firstRow = 0, leftColumn = 0, rightColumn = 0;
    std::vector<PictureCircle> circles;
    std::vector<PictureText> texts;
    std::vector<PictureLine> lines;
};
struct Lines {
    int pins = 0, xpins = 0, delta = 0;
};
constexpr int CircleRadius = 7;
ProbePicture drawPicture(int header, const Rect& control, bool noAccess, const Lines& lines);
// The pin a double click at (x, y) hits, or -1.
int pinAt(const ProbePicture& picture, int header, int x, int y);

} // namespace jtag_header
