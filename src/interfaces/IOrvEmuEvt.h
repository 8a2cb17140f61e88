#pragma once
// The event hardware of a target as the complex-events engine drives it: clear, enable and disable the
// whole setup, set values, connect outputs to inputs and program match units. Objects are addressed by
// their 16-bit hardware id, passed as a 32-bit value. An emulator module may offer it itself; otherwise
// the engine wraps the emulator's own event methods in a proxy.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_EMU_EVT_NAME = "IOrvEmuEvt";
constexpr int IORV_EMU_EVT_VERSION = 100;

// Entry kinds of EventsMatchSet; an excluding entry adds CEV_MATCH_EXCLUDE.
constexpr std::uint32_t CEV_MATCH_VALUE = 1;
constexpr std::uint32_t CEV_MATCH_RANGE = 2;
constexpr std::uint32_t CEV_MATCH_PATTERN = 3;
constexpr std::uint32_t CEV_MATCH_EXCLUDE = 0x8000;

class IOrvEmuEvt : public IOrvInterface {
public:
    // 7: the last error text; valid until the next GetError or EventsGetText.
    virtual const char* GetError() = 0;
    // 8 to 15: non-zero on success.
    virtual int EventsClear() = 0;
    virtual int EventsEnable() = 0;
    virtual int EventsDisable() = 0;
    virtual int EventsSetValue(std::uint32_t id, std::uint32_t value) = 0;
    virtual int EventsConnect(std::uint32_t from, std::uint32_t to) = 0;
    virtual int EventsDisconnect(std::uint32_t from, std::uint32_t to) = 0;
    virtual int EventsMatchClear(std::uint32_t id) = 0;
    virtual int EventsMatchSet(std::uint32_t id, std::uint32_t kind, std::uint32_t count,
                               const std::uint32_t* parameters) = 0;
    // 16: the text the emulator shows for the object; valid until the next GetError or EventsGetText.
    virtual const char* EventsGetText(std::uint32_t id) = 0;
    virtual int EventsIsSupported(std::uint32_t what) = 0;     // 17
    virtual int EventsIsAvailable(std::uint32_t id) = 0;       // 18: the object can be used now
    virtual const char* EventsGetInfo(std::uint32_t what) = 0; // 19

protected:
    ~IOrvEmuEvt() = default;
};
