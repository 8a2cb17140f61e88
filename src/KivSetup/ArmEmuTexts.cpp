/*
 * Translates emulator settings between stored strings and the texts a form shows: clock, JTAG
 * header, init delay, top of memory and vector watch. Most functions come in pairs, one showing a
 * stored value and one turning the text back, and parseClock() serves both clock directions.
 * buildClockList() tries rates through a callback, and clockSelection() picks an entry from such a
 * list. updateProbeControls() and the two change functions adjust the probe lines they are given;
 * no state is kept between calls.
 */
#include "ArmEmuTexts.h"

#include "JtagHeaderSpec.h"
#include "interfaces/IOrvJtagAcc.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace ArmEmuTexts {

namespace {

constexpr int ClockCurrent = -1;
constexpr int ClockFastest = -4;

char lower(char c) {
    // tolower is undefined for most negative values, which a plain char above 127 can be, hence
    // the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool beginsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameNoCase(text.substr(0, prefix.size()), prefix);
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string format(const char* fmt, auto... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// "0x%lx" first, then "%ld", as the module's number parameters are read.
std::optional<long> readNumber(const std::string& text) {
    unsigned long hex = 0;
    if (std::sscanf(text.c_str(), "0x%lx", &hex) == 1)
        return static_cast<long>(hex);
    long dec = 0;
    if (std::sscanf(text.c_str(), "%ld", &dec) == 1)
        return dec;
    return std::nullopt;
}

int readDelay(const std::string& text) {
    unsigned hex = 0;
    if (std::sscanf(text.c_str(), "0x%x", &hex) == 1)
        return static_cast<int>(hex);
    int dec = 0;
    if (std::sscanf(text.c_str(), "%d", &dec) == 1)
        return dec;
    return 0;
}

const char* styleText(int style) {
    // Indexed by the style number, so the order of the texts must match the JtagHeaderSpec styles.
    static constexpr const char* Texts[] = {"Low", "High", "High Impedance", "Controlled", "Reset"};
    return style >= 0 && style < 5 ? Texts[style] : "";
}

const char* styleCode(const std::string& style) {
    struct Code {
        const char* text;
        const char* code;
    };
    static constexpr Code Codes[] = {{"Reset CPU", "r"}, {"Reset JTAG", "c"},     {"Low", "0"},
                                     {"High", "1"},      {"High Impedance", "z"}, {"Controlled", "c"}};
    for (const Code& c : Codes)
        if (style == c.text)
            return c.code;
    return nullptr;
}

void appendItem(std::string& out, const char* line, const std::string& style) {
    // An unknown or empty style writes nothing, so the stored value has no item for that line.
    if (const char* code = styleCode(style))
        out.append(",").append(line).append(":").append(code);
}

} // namespace

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool beginsWithAuto(std::string_view text) {
    return beginsNoCase(text, "Auto");
}

// Gives kHz, 0 for "Adaptive" and -1 for text it cannot read. Digits without a unit are kHz, a
// plain 0 comes out the same as "Adaptive", and the unit has to follow the number directly.
int parseClock(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    long long kHz = 0;
    if (at < text.size() && isDigit(text[at])) {
        // Whole and fraction digits are kept apart so that "2.3MHz" gives 2300 and not a rounding of it.
        long long whole = 0;
        // Capping at 2^40 keeps a long row of digits from overflowing, also after the factor 1000,
        // and is still large enough to be refused by the range check at the end.
        for (; at < text.size() && isDigit(text[at]); ++at)
            whole = std::min<long long>(whole * 10 + (text[at] - '0'), 1LL << 40);
        std::string fraction;
        if (at < text.size() && text[at] == '.')
            for (++at; at < text.size() && isDigit(text[at]); ++at)
                fraction += text[at];
        kHz = whole;
        if (beginsNoCase(text.substr(at), "kHz")) {
            at += 3;
        } else if (beginsNoCase(text.substr(at), "MHz")) {
            at += 3;
            // Padded or cut to three digits, the fraction is a count of kHz: "3" becomes 300 and
            // "3456" becomes 345.
            fraction.resize(3, '0');
            kHz = whole * 1000 + std::stoi(fraction);
        }
    } else if (beginsNoCase(text.substr(at), "Adaptive")) {
        at += 8;
    } else {
        return -1;
    }
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at != text.size() || kHz > 0x7fffffff)
        return -1;
    return static_cast<int>(kHz);
}

std::string showJtagSpeed(std::string_view value) {
    if (beginsWithAuto(value))
        return "Auto";
    int kHz = parseClock(value);
    // An unreadable stored clock is shown as 10.00MHz, whereas jtagSpeedValue() refuses such text.
    if (kHz < 0)
        kHz = 10000;
    if (kHz == 0)
        return "Adaptive";
    if (kHz >= 1000)
        return format("%.2lfMHz", kHz / 1000.0);
    return format("%dkHz", kHz);
}

std::string clockListText(int kHz) {
    if (kHz >= 1000)
        return kHz % 1000 == 0 ? format("%dMHz", kHz / 1000) : format("%.2lfMHz", kHz / 1000.0);
    return format("%dkHz", kHz);
}

std::optional<std::string> jtagSpeedValue(std::string_view text) {
    if (beginsWithAuto(text))
        return "Auto";
    int kHz = parseClock(text);
    if (kHz < 0)
        return std::nullopt;
    if (kHz == 0)
        return "Adaptive";
    return format("%d", kHz);
}

// A negative answer from setClock is a failure and ends the list where it stands. For a maximum of
// 30000 the list goes on with 30 and 20 MHz, then 15, 10, 6, 5, 3 and 2 MHz, and, if the adapter
// takes them unchanged, 1 MHz, 100 kHz and 32 kHz.
ClockList buildClockList(const std::function<int(int)>& setClock) {
    ClockList list;
    list.entries = {"Auto", "Adaptive"};
    const int saved = setClock(ClockCurrent);
    if (saved < 0)
        return list;
    list.savedText = clockListText(saved);
    // Set up before further rates are requested, its destructor puts the old clock back on every
    // way out, early returns included.
    struct Restore {
        const std::function<int(int)>& setClock;
        int saved;
        ~Restore() { setClock(saved); }
    } restore{setClock, saved};

    const int max = setClock(ClockFastest);
    if (max <= 0)
        return list;
    list.entries.push_back(clockListText(max));
    list.entries.push_back(clockListText(static_cast<int>(2LL * max / 3)));
    const long long twice = 2LL * max;
    long long f = twice;
    if (twice > 1000) {
        int added = 0;
        // Even divisors of twice the maximum give the maximum over 2, 3, 4 and so on. Whole
        // megahertz are listed, six at most, and the search ends at or below 1 MHz.
        for (long long d = 4;; d += 2) {
            const long long v = twice / d;
            f = v;
            if (v % 1000 == 0 && v > 0) {
                list.entries.push_back(clockListText(static_cast<int>(v)));
                ++added;
            }
            if (added == 6 || v <= 1000)
                break;
        }
    }
    // f is the last rate reached, and a step at 1000, 100 or 32 kHz is tried only when f started
    // above it. Comparing the answer with f keeps out a duplicate when the adapter rounds two
    // requests to one rate.
    if (f > 32) {
        if (f > 100) {
            if (f > 1000) {
                f = setClock(1000);
                if (f < 0)
                    return list;
                list.entries.push_back(clockListText(static_cast<int>(f)));
            }
            const int r = setClock(100);
            if (r < 0)
                return list;
            if (r != f) {
                list.entries.push_back(clockListText(r));
                f = r;
            }
        }
        const int r = setClock(32);
        if (r >= 0 && r != f)
            list.entries.push_back(clockListText(r));
    }
    return list;
}

ClockList buildClockList(IOrvJtagAcc& access) {
    return buildClockList([&access](int kHz) { return access.SetClock(kHz); });
}

int clockSelection(const ClockList& list, std::string_view current) {
    const int n = static_cast<int>(list.entries.size());
    auto find = [&](std::string_view text) {
        if (text.empty())
            return -1;
        // Starts at entry 1 and wraps round, so entry 0 is compared last. A prefix is enough: "1"
        // finds "15MHz" in Auto, Adaptive, 30MHz, 20MHz, 15MHz.
        for (int k = 1; k <= n; ++k)
            if (beginsNoCase(list.entries[k % n], text))
                return k % n;
        return -1;
    };
    if (n == 0)
        return -1;
    int at = find(current);
    if (at < 0)
        at = find(list.savedText);
    return at < 0 ? 0 : at;
}

ProbeLines readJtagHeader(const char* value) {
    JtagHeaderSpec header;
    header.parse(value ? value : "");
    ProbeLines lines;
    const int trst = header.trstStyle();
    lines.trst = trst == JtagHeaderSpec::Controlled ? "Reset JTAG" : styleText(trst);
    if (header.kind == JtagHeaderSpec::TI || header.kind == JtagHeaderSpec::CTI) {
        lines.probe = header.kind == JtagHeaderSpec::TI ? "TI" : "cTI";
        // EMU0 and EMU1 use the dbgrq and reset fields, and jtagHeaderValue() writes them back in
        // the same pairing.
        lines.dbgrq = styleText(header.pinStyle(JtagHeaderSpec::Emu0Bit));
        lines.reset = styleText(header.pinStyle(JtagHeaderSpec::Emu1Bit));
        return lines;
    }
    lines.probe = header.kind == JtagHeaderSpec::ETM       ? "ETM"
                  : header.kind == JtagHeaderSpec::ARM_SWD ? "ARM-SWD"
                                                           : "ARM";
    auto cpuText = [](int style) {
        return style == JtagHeaderSpec::Controlled || style == JtagHeaderSpec::ResetLine ? "Reset CPU"
                                                                                         : styleText(style);
    };
    lines.dbgrq = cpuText(header.pinStyle(JtagHeaderSpec::DbgrqBit));
    lines.reset = cpuText(header.pinStyle(JtagHeaderSpec::ResetBit));
    return lines;
}

// An ARM probe with trst "High", reset "Reset CPU" and dbgrq "Low" gives
// "ARM,trst:1,reset:r,dbgrq:0". ARM14 is stored as ARM, and an unlisted probe name is stored
// without lines.
std::string jtagHeaderValue(const ProbeLines& lines) {
    std::string out = lines.probe;
    if (lines.probe == "ARM" || lines.probe == "ARM14") {
        out = "ARM";
        appendItem(out, "trst", lines.trst);
        appendItem(out, "reset", lines.reset);
        appendItem(out, "dbgrq", lines.dbgrq);
    } else if (lines.probe == "ARM-SWD" || lines.probe == "ETM") {
        appendItem(out, "trst", lines.trst);
        appendItem(out, "reset", lines.reset);
    } else if (lines.probe == "TI" || lines.probe == "cTI") {
        appendItem(out, "trst", lines.trst);
        appendItem(out, "emu0", lines.dbgrq);
        appendItem(out, "emu1", lines.reset);
    }
    return out;
}

// "500,r:20" gives 500 and 20; a part that is absent or unreadable becomes 0, and null reads as
// empty text.
InitDelay readInitDelay(const char* value) {
    const char* text = value ? value : "";
    int sleep = 0, duration = 0;
    if (std::sscanf(text, "%d", &sleep) != 1)
        sleep = 0;
    if (const char* r = std::strstr(text, "r:"); !r || std::sscanf(r + 2, "%d", &duration) != 1)
        duration = 0;
    return {format("%d", sleep), format("%d", duration)};
}

// Without a duration of at least 1 the r: part is left out, which readInitDelay() reads back as 0.
std::string initDelayValue(const InitDelay& delay) {
    const int sleep = readDelay(delay.sleep);
    const int duration = readDelay(delay.duration);
    return duration < 1 ? format("%d", sleep) : format("%d,r:%d", sleep, duration);
}

std::string showTopOfMemory(const char* value) {
    return std::string("0x") + (value ? value : "");
}

// The result is bare hexadecimal, since showTopOfMemory() adds the 0x: "0x20000" gives "20000" and
// decimal "4096" gives "1000".
std::optional<std::string> topOfMemoryValue(std::string_view text) {
    const std::optional<long> value = readNumber(std::string(text));
    if (!value)
        return std::nullopt;
    return format("%x", static_cast<unsigned>(*value));
}

std::string showVectorsWatch(std::string_view value) {
    if (sameNoCase(value, "watchLow"))
        return "Watch Low Vectors";
    if (sameNoCase(value, "watchHigh"))
        return "Watch High Vectors";
    return "Do Not Watch Vectors";
}

std::string vectorsWatchValue(std::string_view text) {
    if (sameNoCase(text, "Watch Low Vectors"))
        return "watchLow";
    if (sameNoCase(text, "Watch High Vectors"))
        return "watchHigh";
    return "";
}

ProbeCheck updateProbeControls(ProbeState& s, bool setDefaults, bool validate) {
    ProbeLines& l = s.lines;
    auto is = [&](const char* name) { return sameNoCase(l.probe, name); };
    if (is("TI") || is("cTI")) {
        // The two probe families name this style differently, so switching the probe renames it:
        // "Controlled" here, "Reset CPU" in the other branch.
        if (l.reset == "Reset CPU")
            l.reset = "Controlled";
        s.resetLabel = "EMU1";
        s.dbgrqLabel = "EMU0";
        s.dbgrqShown = true;
        if (setDefaults)
            l.reset = l.dbgrq = "High";
    } else {
        const bool ownLines = is("ARM14") || is("ETM") || is("ARM-SWD");
        if (!ownLines && l.probe != "ARM")
            l.probe = "ARM";
        if (l.reset == "Controlled")
            l.reset = "Reset CPU";
        s.resetLabel = "nSRST";
        if (setDefaults)
            l.reset = "Reset CPU";
        // Only a plain ARM probe with an XSCALE processor shows DBGRQ here; hiding the line leaves
        // l.dbgrq as it was.
        if (!ownLines && sameNoCase(s.processor, "XSCALE")) {
            s.dbgrqLabel = "DBGRQ";
            s.dbgrqShown = true;
            if (setDefaults)
                l.dbgrq = "Low";
        } else {
            s.dbgrqLabel.clear();
            s.dbgrqShown = false;
        }
    }
    std::string message;
    if (s.swd) {
        if (!is("ETM") && !is("ARM-SWD"))
            message = "ARM-SWD or ETM probe must be used with SWD.";
        else if (!beginsWithAuto(s.clock) && parseClock(s.clock) == 0)
            message = "Adaptive clock cannot be used with SWD.";
    }
    if (setDefaults)
        l.trst = "High";
    if (!validate)
        return {};
    if (!message.empty())
        return {false, message + "\n\n" + "You must make settings complete to continue.", IncompleteCaption};
    if (!beginsWithAuto(s.clock) && parseClock(s.clock) < 0)
        return {false, "JTAG clock must be either Adaptive or in xxKHz or xxMHz format.", ClockCaption};
    return {};
}

void debugRequestChanged(ProbeLines& l) {
    const bool armProbe = sameNoCase(l.probe, "ARM") || sameNoCase(l.probe, "ARM14");
    // Both lines may not reset the CPU, so the one just changed gives way; on an ARM probe a
    // "Controlled" reset line also counts as taken.
    if (l.dbgrq == "Reset CPU" && (l.reset == "Reset CPU" || (armProbe && l.reset == "Controlled")))
        l.dbgrq = "Controlled";
}

void resetLineChanged(ProbeLines& l) {
    // The mirror case: dbgrq stays and the reset line gives way, to "Controlled" on ARM probes and
    // to "High" on others.
    if (sameNoCase(l.probe, "ARM") || sameNoCase(l.probe, "ARM14")) {
        if (l.reset == "Reset CPU" && l.dbgrq == "Reset CPU")
            l.reset = "Controlled";
    } else if ((l.reset == "Reset CPU" || l.reset == "Controlled") && l.dbgrq == "Reset CPU") {
        l.reset = "High";
    }
}

} // namespace ArmEmuTexts
