/*
 * Keeps the register texts and flag ticks of a form in step with a CPU. Edits and flag clicks land
 * in the text and check maps, are saved by one pass of exchange and read back by a second. The
 * timer step chooses the run-state picture and refreshes the event lines, but reloads the form
 * only when the state's age has moved on. Saves do nothing until one load has reached the CPU,
 * because the table holds only zeros before that.
 */
#include "KivStatus/KivStatus186Model.h"

#include <cstdio>

namespace {

using Entry = KivStatus186Model::Entry;

const std::vector<Entry>& registerTable() {
    // A flag box finds its register by index: the rows with 0x31 and a mask belong to the FL edit,
    // which has the same index.
    static const std::vector<Entry> table = {
        {"AX", 0x00, 1290, KivStatus186Model::RegisterEdit, 0},
        {"BX", 0x03, 1216, KivStatus186Model::RegisterEdit, 0},
        {"CX", 0x01, 1218, KivStatus186Model::RegisterEdit, 0},
        {"DX", 0x02, 1220, KivStatus186Model::RegisterEdit, 0},
        {"SI", 0x06, 1231, KivStatus186Model::RegisterEdit, 0},
        {"DI", 0x07, 1233, KivStatus186Model::RegisterEdit, 0},
        {"SP", 0x04, 1291, KivStatus186Model::RegisterEdit, 0},
        {"BP", 0x05, 1228, KivStatus186Model::RegisterEdit, 0},
        {"DS", 0x13, 1237, KivStatus186Model::RegisterEdit, 0},
        {"ES", 0x10, 1262, KivStatus186Model::RegisterEdit, 0},
        {"SS", 0x12, 1236, KivStatus186Model::RegisterEdit, 0},
        {"CS", 0x11, 1240, KivStatus186Model::RegisterEdit, 0},
        {"IP", 0x30, 1242, KivStatus186Model::RegisterEdit, 0},
        {"FL", 0x31, 1244, KivStatus186Model::RegisterEdit, 0},
        {"C", 0x31, 1173, KivStatus186Model::FlagBox, 0x1},
        {"P", 0x31, 1170, KivStatus186Model::FlagBox, 0x4},
        {"Ac", 0x31, 1168, KivStatus186Model::FlagBox, 0x10},
        {"Z", 0x31, 1164, KivStatus186Model::FlagBox, 0x40},
        {"S", 0x31, 1161, KivStatus186Model::FlagBox, 0x80},
        {"Ei", 0x31, 1156, KivStatus186Model::FlagBox, 0x200},
        {"Dir", 0x31, 1148, KivStatus186Model::FlagBox, 0x400},
        {"Ov", 0x31, 1289, KivStatus186Model::FlagBox, 0x800},
    };
    return table;
}

// The running animation; one position for every 80186 status window, never reset.
constexpr int animation[] = {KivStatusModel::RunRedLamp, KivStatusModel::RunGreenLamp,
                             KivStatusModel::RunBall,    KivStatusModel::RunBallDark,
                             KivStatusModel::RunBall,    KivStatusModel::RunGreenLamp};
// Windows that animate at once share the six frames: two that step in turn show frames 0, 2, 4 and
// 1, 3, 5.
std::size_t animationPos = 0;

std::string hex(const char* pattern, std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A hexadecimal text as "%X" reads it, but only when it holds nothing else.
bool readHex(const std::string& text, std::uint32_t& value) {
    // Spaces around the digits and a leading "0x" are accepted. On failure the caller's value
    // stays untouched.
    const std::optional<std::uint32_t> typed = statusScan(text, 32);
    if (typed)
        value = *typed;
    return typed.has_value();
}

std::int32_t query(KivLoCpu& cpu, std::int32_t code) {
    return cpu.control(code, 0, 0, 0, 0);
}

} // namespace

KivStatus186Model::KivStatus186Model(KivStatusModel::Host* host) : host_(host), table_(registerTable()) {}

KivStatus186Model::~KivStatus186Model() {
    cpuGate.disconnect();
    stateGate.disconnect();
}

std::string KivStatus186Model::text(int control) const {
    const auto found = texts_.find(control);
    return found != texts_.end() ? found->second : std::string();
}

bool KivStatus186Model::checked(int control) const {
    const auto found = checks_.find(control);
    return found != checks_.end() && found->second;
}

// Only controls in the table have a colour of their own; the PC, RUN and status lines stay black.
std::uint32_t KivStatus186Model::colour(int control) const {
    for (const Entry& entry : table_)
        if (entry.control == control)
            return entry.colour;
    return statusBlack;
}

// An edit turns red when its text differs from the one before. A typed "12" that the reload turns
// into "0012" goes red, while a typed "0012" comes back black. A control never set counts as
// empty.
void KivStatus186Model::setText(int control, const std::string& text) {
    const std::string old = this->text(control);
    texts_[control] = text;
    for (Entry& entry : table_)
        if (entry.control == control)
            entry.colour = text != old ? statusRed : statusBlack;
}

// A load moves values from the CPU to the form, a save the other way. The CPU key is held to the
// end, so the host's cellsChanged runs under it.
void KivStatus186Model::exchange(bool load) {
    KivKey<KivLoCpu> cpu(cpuGate);
    if (!load && !loaded_)
        return;
    if (load && cpu) {
        loaded_ = true;
        std::uint32_t pc = 0;
        if (cpu->getPcLinear(pc))
            setText(idPc, hex("%05X", pc));
    }
    // After a flag click the boxes are merged into the register first, so the loop below writes
    // the result. Bits without a box keep their loaded value: 0x0046 with C newly ticked becomes
    // 0x0047, and its bit 0x2 survives.
    if (!load && fromFlags_)
        for (const Entry& flag : table_)
            if (flag.kind == FlagBox)
                for (Entry& reg : table_)
                    if (reg.kind == RegisterEdit && reg.index == flag.index)
                        reg.value = (reg.value & ~flag.mask) | (checked(flag.control) ? flag.mask : 0);
    for (Entry& entry : table_) {
        if (entry.kind != RegisterEdit)
            continue;
        if (load && cpu) {
            std::uint32_t value = 0;
            if (cpu->getRegister(entry.index, value))
                entry.value = value;
            entry.colour = statusBlack;
        }
        if (!load && !fromFlags_) {
            // A text that is not hexadecimal leaves the value as it was; the reload rewrites the edit.
            std::uint32_t typed = 0;
            if (readHex(text(entry.control), typed))
                entry.value = typed;
        } else {
            setText(entry.control, hex("%04X", entry.value));
        }
        if (!load && cpu) {
            std::uint32_t current = 0;
            // A register that already holds the value is not written. If its current value can't
            // be read, the write is tried anyway.
            if (!cpu->getRegister(entry.index, current) || current != entry.value)
                cpu->setRegister(entry.index, entry.value);
        }
    }
    if (load) {
        // The boxes are derived after the register loop so that they follow the values just read.
        for (const Entry& flag : table_)
            if (flag.kind == FlagBox)
                for (const Entry& reg : table_)
                    if (reg.kind == RegisterEdit && reg.index == flag.index)
                        checks_[flag.control] = (reg.value & flag.mask) != 0;
        if (cpu)
            statusLines(*cpu);
    }
    if (host_ != nullptr)
        host_->cellsChanged();
}

void KivStatus186Model::statusLines(KivLoCpu& cpu) {
    if (query(cpu, KivLoCpu::STATUS_AVAILABLE) == 0) {
        for (int control :
             {idCpuPower, idPowerSource, idClockSource, idEvents, idCounters, idSequencer, idTrace, idBreak})
            setText(control, "???");
        return;
    }
    setText(idCpuPower, query(cpu, KivLoCpu::CPU_POWER) != 0 ? "On" : "Off");
    setText(idPowerSource, query(cpu, KivLoCpu::GET_POWER_SOURCE) != 0 ? "External" : "Internal");
    char clock[64];
    // The frequency is divided by 1000 and shown with one decimal: 16500 gives "16.5".
    std::snprintf(clock, sizeof clock, "%s %4.1lf",
                  query(cpu, KivLoCpu::GET_CLOCK_SOURCE) != 0 ? "External" : "Internal",
                  static_cast<std::uint32_t>(query(cpu, KivLoCpu::GET_CLOCK_FREQUENCY)) / 1000.0);
    setText(idClockSource, clock);
    eventLines(cpu);
}

// Called by the timer step as well as by a load, so these lines move between reloads too. Event
// flags of 0x14 give "E1:xE2:_E3:_" and "C1:xC2:_".
void KivStatus186Model::eventLines(KivLoCpu& cpu) {
    const std::uint32_t events = static_cast<std::uint32_t>(query(cpu, KivLoCpu::EVENT_FLAGS));
    const std::int32_t trace = query(cpu, KivLoCpu::TRACE_STATUS_WORD);
    auto mark = [events](std::uint32_t bit) { return events & bit ? 'x' : '_'; };
    char text[64];
    std::snprintf(text, sizeof text, "E1:%cE2:%cE3:%c", mark(0x10), mark(0x20), mark(0x40));
    setText(idEvents, text);
    std::snprintf(text, sizeof text, "C1:%cC2:%c", mark(0x4), mark(0x8));
    setText(idCounters, text);
    setText(idSequencer, events & 0x80 ? "Triggered" : "_");
    std::snprintf(text, sizeof text, "%d %s", trace, events & 0x1 ? "(FULL)" : "");
    setText(idTrace, text);
    setText(idBreak, events & 0x2 ? "Triggered" : "");
}

// The save parses every register edit, not just this one, and the load then replaces the typed
// text with the value the CPU holds. Text typed into the PC field is not saved; the next
// successful read of the PC overwrites it.
void KivStatus186Model::editLeft(int control, const std::string& text) {
    texts_[control] = text;
    fromFlags_ = false;
    exchange(false);
    exchange(true);
}

void KivStatus186Model::flagClicked(int control, bool ticked) {
    checks_[control] = ticked;
    // While this is set, the save builds registers from the boxes and ignores the texts of the
    // edits. It is cleared at the end so that a later update() takes the edits again.
    fromFlags_ = true;
    exchange(false);
    exchange(true);
    fromFlags_ = false;
}

void KivStatus186Model::statusStep() {
    // This uses the state found by the previous step, so the first frame appears one step after
    // running is noticed.
    if (animating_) {
        picture_ = animation[animationPos];
        animationPos = (animationPos + 1) % std::size(animation);
    }
    {
        KivKey<KivLoCpu> cpu(cpuGate);
        if (!cpu) {
            animating_ = false;
            picture_ = KivStatusModel::NoCpu;
        } else if (query(*cpu, KivLoCpu::STATUS_AVAILABLE) == 0) {
            animating_ = false;
            picture_ = KivStatusModel::Unknown;
        } else {
            const bool power = query(*cpu, KivLoCpu::CPU_POWER) != 0;
            const bool reset = query(*cpu, KivLoCpu::RESET_INDICATION) != 0;
            const bool running = cpu->isRunning();
            // Power decides first, then reset, then running: a powered CPU in reset shows InReset
            // even if it reports running. The running case sets no picture, as the frames above do
            // that.
            if (power && reset) {
                animating_ = false;
                picture_ = KivStatusModel::InReset;
            } else if (power && running) {
                animating_ = true;
            } else if (power) {
                animating_ = false;
                picture_ = KivStatusModel::Stop;
            } else {
                animating_ = false;
                picture_ = running ? KivStatusModel::NoPowerGreen : KivStatusModel::NoPowerRed;
            }
            const std::uint32_t runValue =
                static_cast<std::uint32_t>(query(*cpu, KivLoCpu::LAST_STATUS_WORD));
            if (runValue != lastRunValue_) {
                setText(idRun, hex("%05X", runValue));
                lastRunValue_ = runValue;
            }
            eventLines(*cpu);
        }
    }
    {
        KivKey<KivState> state(stateGate);
        const std::uint32_t age = state ? state->getAge(0xD1) : 0;
        // The signed difference keeps the comparison right across the wrap: age 3 after 0xFFFFFFFE
        // gives 5 and counts as newer. With no newer age, the RUN and event texts set above are
        // announced only by pictureChanged.
        if (!state || static_cast<std::int32_t>(age - lastAge_) <= 0) {
            if (host_ != nullptr)
                host_->pictureChanged();
            return;
        }
        lastAge_ = age;
    }
    exchange(true);
    if (host_ != nullptr)
        host_->pictureChanged();
}

// The prefix keeps its colon, so "T1:Status" and a trace control give "T1:Trace.1". A title
// without a colon gives the bare window name, and a control that opens nothing gives an empty
// string even with a prefix.
std::string KivStatus186Model::windowFor(int control, const std::string& frameTitle) {
    const std::size_t colon = frameTitle.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : frameTitle.substr(0, colon + 1);
    switch (control) {
    case idPowerButton:
    case idClockButton:
    case idPowerSource:
    case idClockSource:
        return prefix + "CONFIGTARGET";
    case idEventsButton:
    case idCountersButton:
    case idSequencerButton:
    case idBreakButton:
    case idEvents:
    case idBreak:
    case idSequencer:
    case idCounters:
        return prefix + "SETUP";
    case idTraceButton:
    case idTrace:
        return prefix + "Trace.1";
    default:
        return {};
    }
}
