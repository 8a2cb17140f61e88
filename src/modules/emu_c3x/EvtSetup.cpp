/*
 * Stores the event setup as two lists, one of connections and one of values, and guards the limits
 * of the processor families. Connect and SetValue search before they add, so a pair or an id
 * occurs once, and lookups are linear scans. For C2xx, AllocHwBreak asks the resource for the
 * comparator and keeps the address, while the resource reads the setup's connections to report use
 * by complex events.
 */
#include "modules/emu_c3x/EvtSetup.h"

EvtSetup::EvtSetup() = default;

// The resource, the breakpoint address and errorText are left as they are.
void EvtSetup::Clear() {
    connections_.clear();
    values_.clear();
    enabled_ = false;
}

int EvtSetup::FindConnection(std::uint16_t from, std::uint16_t to) const {
    for (std::size_t i = 0; i < connections_.size(); ++i)
        if (connections_[i].from == from && connections_[i].to == to)
            return int(i);
    return -1;
}

int EvtSetup::FindValue(std::uint16_t id) const {
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (values_[i].id == id)
            return int(i);
    return -1;
}

bool EvtSetup::SetValue(std::uint16_t id, std::uint32_t value) {
    if (const int at = FindValue(id); at >= 0)
        values_[std::size_t(at)].value = value;
    else
        values_.add({id, value});
    return true;
}

// Returns 0 on success and -1 for an unknown id, unlike SetValue and Disconnect, which return
// true.
int EvtSetup::ClearValue(std::uint16_t id) {
    const int at = FindValue(id);
    if (at < 0)
        return -1;
    values_.removeAt(std::size_t(at));
    return 0;
}

// An absent value reads as 0, the same as one stored as 0.
std::uint32_t EvtSetup::GetValue(std::uint16_t id) const {
    const int at = FindValue(id);
    return at < 0 ? 0 : values_[std::size_t(at)].value;
}

bool EvtSetup::Connect(std::uint16_t from, std::uint16_t to) {
    if (FindConnection(from, to) < 0)
        connections_.add({from, to});
    return true;
}

bool EvtSetup::Disconnect(std::uint16_t from, std::uint16_t to) {
    if (const int at = FindConnection(from, to); at >= 0)
        connections_.removeAt(std::size_t(at));
    return true;
}

bool EvtSetupC2xx::Check() {
    // Both connections would drive the same mask bit, 0x0200.
    if (hasConnection(0x0201, 0x0401) && hasConnection(0x2003, 0x0401)) {
        errorText = "External signal EMU0 already used.";
        return false;
    }
    return true;
}

// The address is stored only on success, so a refused request leaves the active breakpoint's
// address intact. Handle 0 is a success.
int EvtSetupC2xx::AllocHwBreak(std::uint32_t address, int, int) {
    const int handle = resource().Allocate(IEvtResource::HW_BREAK, -1, 1);
    if (handle >= 0)
        hwBreakAddress = address;
    return handle;
}

bool EvtSetupC54x::Check() {
    if (hasConnection(0x0501, 0x000A) && hasConnection(0x2003, 0x000A)) {
        errorText = "External signal EMU0 already used.";
        return false;
    }
    // Count-only mode clears mask bits 8 to 10 and the signal flags, so it excludes everything
    // that needs them.
    if (GetValue(0x000F) != 0 &&
        (hasConnection(0x0601, 0x000A) || hasConnection(0x0501, 0x000A) || hasConnection(0x2003, 0x000A) ||
         hasConnection(0x0502, 0x000A) || GetValue(0x000D) != 0 || GetValue(0x000E) != 0)) {
        errorText = "External signal EMU0 or EMU1 already used.";
        return false;
    }
    return true;
}

int EvtC2xxResources::Allocate(int kind, int, int report) {
    if (kind == HW_BREAK) {
        if (hwBreakInUse_) {
            show(report, "Only one HW breakpoint allowed");
            return -1;
        }
        hwBreakInUse_ = true;
        return 0;
    }
    if (kind == COMPARATOR) {
        if (hwBreakInUse_) {
            show(report, "Resource used by HW breakpoint.\nRemove HW breakpoint to release the resource.");
            return -1;
        }
        // Nothing is recorded for complex events; State derives their use from the connection
        // instead.
        return 0;
    }
    return -1;
}

int EvtC2xxResources::Release(int handle) {
    if (handle != 0)
        return 0;
    hwBreakInUse_ = false;
    return 1;
}

int EvtC2xxResources::FreeKind(int kind) {
    // A negative kind stands for all kinds.
    if (kind == HW_BREAK || kind < 0)
        hwBreakInUse_ = false;
    return kind;
}

int EvtC2xxResources::State(int handle) {
    if (handle != 0)
        return 0;
    if (hwBreakInUse_)
        return 2;
    return setup_.hasConnection(0x0303, 0x0401) ? 1 : 0;
}

// Forces the state without the checks and messages of Allocate; a kind other than HW_BREAK frees
// the comparator.
int EvtC2xxResources::Set(int handle, int kind) {
    if (handle != 0)
        return 0;
    hwBreakInUse_ = kind == HW_BREAK;
    return 1;
}
