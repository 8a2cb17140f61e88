/*
 * Forwards event operations to the bound emulator and turns its status into 1 for ORV_EMU_OK and 0
 * for anything else, including no emulator bound. Both text methods answer a pointer into the
 * shared text_ buffer, so a caller must copy one text before asking for the next.
 */
#include "KivTrace/events/OrvEmuEvtProxy.h"

#include <algorithm>

#include "interfaces/IOrvEmu.h"

const char* OrvEmuEvtProxy::GetError() {
    text_[0] = '\0';
    if (emu_ == nullptr) {
        static constexpr char notInitialized[] = "Not initialized";
        // The array's size includes its terminator, so the copied text is already closed.
        std::copy(std::begin(notInitialized), std::end(notInitialized), text_.begin());
        return text_.data();
    }
    emu_->KivGetError(text_.data());
    // KivGetError is told no size; the last byte is closed here whatever it wrote.
    text_.back() = '\0';
    return text_.data();
}

int OrvEmuEvtProxy::EventsClear() {
    return emu_ != nullptr && emu_->EventsClear() == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsEnable() {
    return emu_ != nullptr && emu_->EventsEnable() == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsDisable() {
    return emu_ != nullptr && emu_->EventsDisable() == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsSetValue(std::uint32_t id, std::uint32_t value) {
    // The emulator takes 16-bit ids, so higher bits of id are dropped.
    return emu_ != nullptr && emu_->EventsSetValue(static_cast<std::uint16_t>(id), value) == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsConnect(std::uint32_t from, std::uint32_t to) {
    return emu_ != nullptr && emu_->EventsConnect(static_cast<std::uint16_t>(from),
                                                  static_cast<std::uint16_t>(to)) == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsDisconnect(std::uint32_t from, std::uint32_t to) {
    return emu_ != nullptr && emu_->EventsDisconnect(static_cast<std::uint16_t>(from),
                                                     static_cast<std::uint16_t>(to)) == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsMatchClear(std::uint32_t id) {
    return emu_ != nullptr && emu_->EventsMatchClear(static_cast<std::uint16_t>(id)) == ORV_EMU_OK;
}

int OrvEmuEvtProxy::EventsMatchSet(std::uint32_t id, std::uint32_t kind, std::uint32_t count,
                                   const std::uint32_t* parameters) {
    return emu_ != nullptr &&
           emu_->EventsMatchSet(static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(kind),
                                static_cast<std::uint16_t>(count), parameters) == ORV_EMU_OK;
}

const char* OrvEmuEvtProxy::EventsGetText(std::uint32_t id) {
    text_[0] = '\0';
    if (emu_ == nullptr)
        return text_.data();
    // The id goes low byte first: 0x1234 is sent as 0x34, 0x12.
    const std::uint8_t request[4] = {9, 3, static_cast<std::uint8_t>(id & 0xFF),
                                     static_cast<std::uint8_t>((id >> 8) & 0xFF)};
    std::uint16_t size = EscapeTextSize;
    auto* buffer = reinterpret_cast<std::uint8_t*>(text_.data());
    if (emu_->KivEscape(EscapeRequest, request, &size, buffer) != ORV_EMU_OK) {
        // A failed request must not show the text of an earlier one.
        text_[0] = '\0';
        return text_.data();
    }
    // The emulator may change size; limiting it to EscapeTextSize keeps the terminator inside the
    // larger buffer.
    text_[std::min<std::size_t>(size, EscapeTextSize)] = '\0';
    return text_.data();
}
