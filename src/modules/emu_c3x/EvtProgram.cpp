// How each family's setup becomes the processor's on-chip analysis registers, the trace board's
// start and stop conditions, and the texts about the event hardware.

#include "modules/emu_c3x/EvtSetup.h"

#include <array>
#include <cstdio>

namespace {

// Each of these is one end of a connection: EMU0_SIGNAL is a from end, the others are to ends.
// EVENT_SINK feeds the event mask of C54x and C5x, C2XX_SINK that of C2xx. Numbers overlap between
// the two roles: 0x0401 is C2XX_SINK here and also a source into DATA_SINK.
constexpr std::uint16_t EVENT_SINK = 0x000A, C2XX_SINK = 0x0401, COUNTER_SINK = 0x0602, PROG_SINK_1 = 0x0702,
                        PROG_SINK_2 = 0x0712, DATA_SINK = 0x0802, TRACE_START = 0x2001, TRACE_STOP = 0x2002,
                        EMU0_SIGNAL = 0x2003;
// These are ids of values read through GetValue, not ends of connections; a nonzero value switches
// the option on.
constexpr std::uint16_t FLAG_SIGNAL_0 = 0x000D, FLAG_SIGNAL_1 = 0x000E, FLAG_COUNT_ONLY = 0x000F;
// Codes that are absent from a C5x setup still reach the hardware; it decides what they mean.
constexpr std::uint32_t C5X_UNDEFINED = 0xBAD0BAD0;

struct Source {
    std::uint16_t id, bit;
};
// The event sources with the mask bit a connection into the event sink sets.
constexpr std::array<Source, 12> SOURCES = {{{0x0102, 0x0001},
                                             {0x0103, 0x0002},
                                             {0x0104, 0x0004},
                                             {0x0101, 0x0008},
                                             {0x0201, 0x0010},
                                             {0x0701, 0x0020},
                                             {0x0801, 0x0040},
                                             {0x0105, 0x0080},
                                             {0x0601, 0x0100},
                                             {0x0501, 0x0200},
                                             {0x0502, 0x0400},
                                             {0x0711, 0x0800}}};

// Shared by both program comparators. The order is a priority: with 0x0302 and 0x0304 both
// connected to one sink, the mode is 1.
constexpr std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> COMPARATOR_MODES = {
    {0x0301, 0}, {0x0302, 1}, {0x0303, 2}, {0x0304, 3}};

// Status bits in the order they are listed, with their names (bit 5 differs per family).
constexpr std::array<int, 11> STATUS_ORDER = {0, 1, 3, 2, 7, 4, 5, 6, 8, 9, 10};
// The name table is indexed by bit number, not by the place in STATUS_ORDER, and has no bounds
// check, so bit must lie in 0 to 10.
const char* statusName(int bit, bool c54x) {
    static constexpr std::array<const char*, 11> NAMES = {
        "Instruction.Call",   "Instruction.Ret", "Int or trap taken", "Instruction.B",
        "Cpu cycle",          "Prog Addr Match", "Data Addr Match",   "Instruction.Disc",
        "Event Counter.Zero", "Ext Signal.EMU0", "Ext Signal.EMU1"};
    return bit == 5 && c54x ? "Prog Addr Match 1" : NAMES[std::size_t(bit)];
}

// Joins the names with newlines and leaves none at the end. Bits 0x000C give "Instruction.B"
// before "Int or trap taken", because STATUS_ORDER puts bit 3 ahead of bit 2.
std::string statusList(std::uint32_t bits, const char* lead, std::size_t limit, bool c54x) {
    std::string text;
    std::size_t listed = 0;
    for (const int bit : STATUS_ORDER) {
        // Once the limit is reached, the remaining set bits are dropped without a sign in the
        // text.
        if (!(bits & (1u << bit)) || listed == limit)
            continue;
        if (listed++)
            text += '\n';
        text += lead;
        text += statusName(bit, c54x);
    }
    return text;
}

// The format must take one unsigned and fit 16 bytes with its terminator. The mask keeps the
// output at four digits: 0x12345 prints as 2345.
std::string hex4(std::uint32_t value, const char* format) {
    char text[16];
    std::snprintf(text, sizeof text, format, unsigned(value & 0xFFFF));
    return text;
}

// The trace filter bits the values 0x3001-0x3006 select, bits 2-7.
std::uint8_t filterBits(const EvtSetup& setup) {
    // Values 0x3001 and 0x3003 give 0x04 | 0x10 = 0x14. Bits 0 and 1 stay clear here, because each
    // family fills them in its own way.
    std::uint8_t bits = 0;
    for (int i = 0; i < 6; ++i)
        if (setup.GetValue(std::uint16_t(0x3001 + i)))
            bits |= std::uint8_t(1u << (2 + i));
    return bits;
}

} // namespace

// A failed read and missing register access both give 0, so callers cannot tell them from a
// register that holds 0.
std::uint32_t EvtSetup::readReg(std::uint16_t number) const {
    std::uint32_t value = 0;
    if (registers_ && !registers_->ReadReg(number, value))
        value = 0;
    return value;
}

void EvtSetup::writeReg(std::uint16_t number, std::uint32_t value) const {
    if (registers_)
        registers_->WriteReg(number, value);
}

std::uint32_t EvtSetup::firstPresent(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> sources,
                                     std::uint16_t to, std::uint32_t fallback) const {
    // The order of the list decides, not the order in which the connections were made.
    for (const auto& [from, result] : sources)
        if (hasConnection(from, to))
            return result;
    return fallback;
}

void EvtSetupC2xx::Apply() {
    // State 2 means that a hardware breakpoint holds the comparator. The default resource answers
    // -1, which counts as no breakpoint.
    const bool hwBreak = resource().State(0) == 2;
    // A hardware breakpoint has to be programmed even while complex events are disabled, so the
    // unit is disarmed only when neither needs it.
    if (!hwBreak && !enabled()) {
        Disarm();
        return;
    }
    std::uint32_t mask = hwBreak || hasConnection(0x0303, C2XX_SINK) ? 0x0020 : 0;
    // The breakpoint forces mode 2, the same mode that source 0x0104 selects, and overrides
    // whatever the setup connects to 0x0301.
    const std::uint32_t mode =
        hwBreak ? 2 : firstPresent({{0x0104, 2}, {0x0103, 1}, {0x0102, 0}, {0x0101, 3}}, 0x0301, 0);
    if (hasConnection(0x0201, C2XX_SINK) || hasConnection(EMU0_SIGNAL, C2XX_SINK))
        mask |= 0x0200;
    if (hasConnection(0x0202, C2XX_SINK))
        mask |= 0x0400;
    std::uint32_t control = 0x0001;
    if (GetValue(0x0402))
        control |= 0x0010;
    if (GetValue(0x0403))
        control |= 0x0020;
    // The comparator has a single address register, so the breakpoint's address replaces the one
    // from the setup.
    writeReg(501, hwBreak ? hwBreakAddress : GetValue(0x0302));
    writeReg(502, mode);
    writeReg(504, mask);
    writeReg(505, control);
}

void EvtSetupC2xx::ArmTrace(bool) {
    if (!trace())
        return;
    int stop = hasConnection(EMU0_SIGNAL, TRACE_STOP) ? 0x20 : 0;
    if (hasConnection(EMU0_SIGNAL, C2XX_SINK))
        stop |= 0x40;
    const int start = hasConnection(0x0900, TRACE_START) ? 2 : 0;
    std::uint8_t filter = filterBits(*this);
    if (GetValue(0x3007))
        filter |= 0x01;
    // The board takes the complement: a selected value clears its bit. With only 0x3001 set,
    // filter is 0x04 and 0xFB is sent.
    trace()->SetFilter(std::uint8_t(~filter));
    trace()->StartDefine(2, start);
    trace()->StopDefine(2, stop);
}

void EvtSetupC54x::Apply() {
    // Register 421 is read first so that the bits not handled here survive the write back.
    std::uint32_t control = readReg(421);
    if (!enabled()) {
        writeReg(421, control & ~1u);
        return;
    }
    control = (control & ~0x0008u) | 0x0001;
    // Needed because 0 is a real mode, for example that of source 0x0301, and so cannot stand for
    // a comparator without a mode.
    constexpr std::uint32_t NONE = 0xFFFFFFFF;
    const std::uint32_t dataMode = firstPresent({{0x0401, 0}, {0x0402, 1}, {0x0403, 3}}, DATA_SINK, NONE);
    const std::uint32_t progMode1 = firstPresent(COMPARATOR_MODES, PROG_SINK_1, NONE);
    const std::uint32_t progMode2 = firstPresent(COMPARATOR_MODES, PROG_SINK_2, NONE);
    const bool data = dataMode != NONE, prog1 = progMode1 != NONE, prog2 = progMode2 != NONE;

    // The first present source decides; one whose comparator is not configured ends the search.
    struct Code {
        std::uint16_t source;
        std::uint32_t code;
        bool configured;
    };
    const Code codes[] = {{0x0106, 8, true},   {0x0101, 12, true}, {0x0102, 9, true}, {0x0103, 10, true},
                          {0x0104, 11, true},  {0x0201, 0, true},  {0x0202, 1, true}, {0x0701, 13, prog1},
                          {0x0711, 14, prog2}, {0x0801, 15, data}};
    std::uint32_t counterCode = 0;
    // Kept apart from counterCode because code 0 is valid for source 0x0201; the mask loop below
    // needs to know whether the counter has a usable source.
    bool counter = false;
    // If 0x0701 is connected but program comparator 1 has no mode, the search stops there with
    // code 0, even when a configured 0x0801 is connected as well.
    for (const Code& c : codes)
        if (hasConnection(c.source, COUNTER_SINK)) {
            counter = c.configured;
            counterCode = c.configured ? c.code : 0;
            break;
        }

    std::uint32_t mask = 0;
    for (const Source& s : SOURCES) {
        if (!hasConnection(s.id, EVENT_SINK))
            continue;
        // An event from a counter or comparator that is not configured is left out of the mask,
        // though its connection stays in the setup.
        if ((s.id == 0x0601 && !counter) || (s.id == 0x0701 && !prog1) || (s.id == 0x0711 && !prog2) ||
            (s.id == 0x0801 && !data))
            continue;
        mask |= s.bit;
    }
    // This is the same bit that source 0x0501 sets, which is why Check refuses a setup that
    // connects both.
    if (hasConnection(EMU0_SIGNAL, EVENT_SINK))
        mask |= 0x0200;
    const std::uint32_t r408 = GetValue(0x0305) && prog2 ? 1 : 0;
    // Count-only mode sets control bit 3 and gives up signal bits 4 and 5, together with mask bits
    // 8 to 10. Check refuses setups that ask for both, so nothing requested is lost after a passed
    // check.
    if (GetValue(FLAG_COUNT_ONLY)) {
        mask &= ~0x0700u;
        control = (control & ~0x0030u) | 0x0008;
    } else {
        if (GetValue(FLAG_SIGNAL_0))
            control |= 0x0010;
        if (GetValue(FLAG_SIGNAL_1))
            control |= 0x0020;
    }
    // With no event in the mask and a counter code of 0, the enable bit set above is taken back.
    if (mask == 0 && counterCode == 0)
        control &= ~1u;
    writeReg(421, control);
    // With a control word of 0 the other registers keep their earlier contents.
    if (control == 0)
        return;
    writeReg(403, mask);
    writeReg(402, GetValue(0x0603));
    writeReg(401, counterCode);
    writeReg(407, prog2 ? progMode2 : 0);
    writeReg(406, prog1 ? progMode1 : 0);
    // The address is split over two registers: 0x00012345 puts 0x2345 in 404 and 0x0001 in 418.
    // The value 0x0713 is split the same way over 405 and 419.
    writeReg(404, GetValue(0x0703) & 0xFFFF);
    writeReg(405, GetValue(0x0713) & 0xFFFF);
    writeReg(408, r408);
    writeReg(418, GetValue(0x0703) >> 16);
    writeReg(419, GetValue(0x0713) >> 16);
    writeReg(420, 3);
    writeReg(410, data ? dataMode : 0);
    writeReg(409, GetValue(0x0803));
    writeReg(411, GetValue(0x0804));
    writeReg(412, GetValue(0x0805));
}

void EvtSetupC54x::ArmTrace(bool running) {
    if (!trace())
        return;
    int stop = hasConnection(EMU0_SIGNAL, TRACE_STOP) ? 0x20 : 0;
    if (hasConnection(EMU0_SIGNAL, EVENT_SINK))
        stop |= 0x40;
    // The start mode depends on whether the target runs at this moment: 2 when running, 1 when
    // not.
    const int start = hasConnection(0x0900, TRACE_START) ? (running ? 2 : 1) : 0;
    // Bits 0 and 1 come from the filter already in force, and the setup decides only bits 2 to 7.
    // With 0x3002 set and a current filter of 0x01, the result is 0xF4 | 0x01 = 0xF5.
    const std::uint8_t filter =
        std::uint8_t((~filterBits(*this) & 0xFC) | (trace()->FilterParameter() & 0x03));
    trace()->SetFilter(filter);
    trace()->StartDefine(2, start);
    trace()->StopDefine(2, stop);
}

int EvtSetupC54x::Query(std::uint16_t kind, std::string& text) {
    const std::uint32_t control = readReg(421);
    switch (kind) {
    case 11:
        text = statusList(readReg(400) & 0x07FF, "  ", 8, true);
        return 1;
    case 12:
        text = hex4(readReg(413), "  0x%04X\n") + hex4(readReg(414), "  0x%04X\n") +
               hex4(readReg(415), "  0x%04X\n");
        return 1;
    case 0x0604:
        // Control bit 3, the count-only mode, moves the count to register 300; otherwise it is
        // read from 402, where Apply wrote its start value.
        text = hex4(readReg(control & 0x0008 ? 300 : 402), "0x%04X");
        return 1;
    }
    return 0;
}

void EvtSetupC5x::Apply() {
    if (!enabled()) {
        writeReg(35, 0);
        return;
    }
    std::uint32_t mask = 0;
    // Source 0x0711 is skipped because this family is programmed with one program comparator. The
    // table is shared with C54x, which has two.
    for (const Source& s : SOURCES)
        if (s.id != 0x0711 && hasConnection(s.id, EVENT_SINK))
            mask |= s.bit;
    // The codes differ from the C54x ones, for instance 13 instead of 1 for 0x0202, so the two
    // lists cannot be merged.
    const std::uint32_t counterCode = firstPresent({{0x0106, 8},
                                                    {0x0101, 12},
                                                    {0x0102, 9},
                                                    {0x0103, 10},
                                                    {0x0104, 11},
                                                    {0x0201, 0},
                                                    {0x0202, 13},
                                                    {0x0701, 14},
                                                    {0x0801, 15}},
                                                   COUNTER_SINK, C5X_UNDEFINED);
    const std::uint32_t progMode = firstPresent(COMPARATOR_MODES, PROG_SINK_1, C5X_UNDEFINED);
    // The undefined mode is still written to register 40, but the match event is masked out so
    // that it cannot fire from an unconfigured comparator.
    if (progMode == C5X_UNDEFINED)
        mask &= ~0x0020u;
    const bool data0 = hasConnection(0x0401, DATA_SINK), data1 = hasConnection(0x0402, DATA_SINK);
    // Both connections together make a mode of their own: 0x0401 alone gives 0, 0x0402 alone gives
    // 1, both give 3.
    const std::uint32_t dataMode = data0 && data1 ? 3 : data1 ? 1 : data0 ? 0 : C5X_UNDEFINED;
    if (dataMode == C5X_UNDEFINED)
        mask &= ~0x0040u;
    std::uint32_t control;
    if (GetValue(FLAG_COUNT_ONLY)) {
        control = 0x8009;
        mask &= ~0x0700u;
    } else {
        // Bit 15 is set in each enabled control word, and Query relies on it. With both signal
        // flags the word is 0x8011 | 0x0020 = 0x8031.
        control = GetValue(FLAG_SIGNAL_0) ? 0x8011 : 0x8001;
        if (GetValue(FLAG_SIGNAL_1))
            control |= 0x0020;
    }
    writeReg(35, control);
    writeReg(42, GetValue(0x0703));
    writeReg(40, progMode);
    writeReg(39, mask);
    writeReg(38, GetValue(0x0603));
    writeReg(37, counterCode);
    writeReg(41, dataMode);
    writeReg(43, GetValue(0x0803));
}

int EvtSetupC5x::Query(std::uint16_t kind, std::string& text) {
    const std::uint32_t control = readReg(35);
    if (kind == 11) {
        text = statusList(readReg(36) & 0x07FF, "", STATUS_ORDER.size(), false);
        return 1;
    }
    if (kind != 12 && kind != 0x0604)
        return 0;
    // After Apply has written 0 to register 35, these queries count as answered but leave text as
    // the caller passed it.
    if (!(control & 0x8000))
        return 1;
    if (kind == 12)
        text = hex4(readReg(44), "0x%04X\n") + hex4(readReg(45), "0x%04X\n") + hex4(readReg(46), "0x%04X\n");
    else
        text = hex4(readReg(control & 0x0008 ? 300 : 38), "0x%04X");
    return 1;
}
