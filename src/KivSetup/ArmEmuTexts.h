#pragma once
// The texts of the ARM emulator page that need no window: clock values and the clock list, the probe
// header, the reset delays, the top of memory and the probe rules that decide whether the settings are
// complete. The page only moves these between its controls and the emulator module.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IOrvJtagAcc;

namespace ArmEmuTexts {

// A clock text in kHz (0 adaptive), or -1 when the text is not one. Texts beginning with "Auto" are the
// caller's to settle.
int parseClock(std::string_view text);
bool beginsWithAuto(std::string_view text);
// How a module's "JtagSpeed" value is shown.
std::string showJtagSpeed(std::string_view value);
// The text of one entry of the clock list.
std::string clockListText(int kHz);
// What is written to "JtagSpeed" for a typed clock text; nothing for an invalid text.
std::optional<std::string> jtagSpeedValue(std::string_view text);

// The clock choices of a probe, built through its clock control: `setClock(-1)` gives the current
// clock, `setClock(-4)` the fastest, any other request sets what the probe can make of it and gives
// that. The clock from before is set again whatever happens on the way; a failed request (negative)
// ends the list there.
struct ClockList {
    std::vector<std::string> entries;
    std::string savedText; // the text of the clock from before, empty when it could not be read
};
ClockList buildClockList(const std::function<int(int)>& setClock);
ClockList buildClockList(IOrvJtagAcc& access);
// The entry to select for the current clock text: searched from the second entry round to the first,
// then by the text of the clock from before, else the first.
int clockSelection(const ClockList& list, std::string_view current);

// The probe and its three line styles as the page shows them.
struct ProbeLines {
    std::string probe;
    std::string trst;  // test-reset style
    std::string reset; // reset-line style (EMU1 for TI probes)
    std::string dbgrq; // debug-request style (EMU0 for TI probes)
    bool operator==(const ProbeLines&) const = default;
};
ProbeLines readJtagHeader(const char* value);
std::string jtagHeaderValue(const ProbeLines& lines);

// "JtagInitDelay": the sleep after a CPU reset and the reset duration, in ms.
struct InitDelay {
    std::string sleep;
    std::string duration;
    bool operator==(const InitDelay&) const = default;
};
InitDelay readInitDelay(const char* value);
std::string initDelayValue(const InitDelay& delay);

// "top_of_memory": shown with a "0x" in front; written as lower-case hexadecimal without it, or empty
// when the typed text is no number.
std::string showTopOfMemory(const char* value);
std::optional<std::string> topOfMemoryValue(std::string_view text);

// "VectorsWatch" both ways.
std::string showVectorsWatch(std::string_view value);
std::string vectorsWatchValue(std::string_view text);

inline constexpr const char* IncompleteCaption = "Incomplete Settings";
inline constexpr const char* ClockCaption = "JTAG clock incorrect";

// What the page shows of the probe lines: the labels of the reset-line and debug-request lists and
// whether the debug-request list is there at all.
struct ProbeState {
    ProbeLines lines;
    std::string clock;
    std::string processor;
    bool swd = false;
    std::string resetLabel;
    std::string dbgrqLabel;
    bool dbgrqShown = false;
};
struct ProbeCheck {
    bool complete = true;
    std::string message; // the message box text when not complete
    std::string caption;
};
// Relabels and corrects the lines for the probe; with `setDefaults` the styles take the probe's
// defaults; with `validate` an incomplete setting or an invalid clock is reported.
ProbeCheck updateProbeControls(ProbeState& state, bool setDefaults, bool validate);
// The corrections when the debug-request or the reset-line list was changed.
void debugRequestChanged(ProbeLines& lines);
void resetLineChanged(ProbeLines& lines);

bool sameNoCase(std::string_view a, std::string_view b);

} // namespace ArmEmuTexts
