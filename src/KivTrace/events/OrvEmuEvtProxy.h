#pragma once
// The event hardware of an emulator that does not offer it itself: every operation goes to the bound
// emulator's own event methods, and an object's text is asked for by escape request 4.

#include <array>
#include <cstdint>

#include "interfaces/IOrvEmuEvt.h"

class IOrvEmu;

class OrvEmuEvtProxy final : public IOrvEmuEvt {
public:
    // Room for the texts of GetError and EventsGetText; the emulator is offered one byte less than
    // the size it is told, so that every text ends inside the buffer.
    static constexpr std::size_t TextSize = 3076;
    static constexpr std::uint16_t EscapeTextSize = 3073;
    static constexpr std::uint16_t EscapeRequest = 4;

    void bind(IOrvEmu* emu) { emu_ = emu; }
    IOrvEmu* bound() const { return emu_; }

    const char* InterfaceName() override { return IORV_EMU_EVT_NAME; }
    int InterfaceVersion() override { return IORV_EMU_EVT_VERSION; }
    const char* Name() override { return "OrvEmuEvtProxy"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    const char* GetError() override;
    int EventsClear() override;
    int EventsEnable() override;
    int EventsDisable() override;
    int EventsSetValue(std::uint32_t id, std::uint32_t value) override;
    int EventsConnect(std::uint32_t from, std::uint32_t to) override;
    int EventsDisconnect(std::uint32_t from, std::uint32_t to) override;
    int EventsMatchClear(std::uint32_t id) override;
    int EventsMatchSet(std::uint32_t id, std::uint32_t kind, std::uint32_t count,
                       const std::uint32_t* parameters) override;
    const char* EventsGetText(std::uint32_t id) override;
    int EventsIsSupported(std::uint32_t) override { return 1; }
    int EventsIsAvailable(std::uint32_t) override { return 1; }
    const char* EventsGetInfo(std::uint32_t) override { return ""; }

private:
    IOrvEmu* emu_ = nullptr;
    std::array<char, TextSize> text_{};
};
