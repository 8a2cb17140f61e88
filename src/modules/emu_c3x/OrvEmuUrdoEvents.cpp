// The C3x emulator object's complex events: what the host connects and sets goes to the family's event
// setup, which refuses what the hardware cannot do.

#include "modules/emu_c3x/OrvEmuUrdo.h"

std::uint32_t OrvEmuUrdo::EventsClear() {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->Clear();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::EventsEnable() {
    if (!setup_ || !accessible_ || running_)
        return ORV_EMU_REFUSED;
    setup_->Enable();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::EventsDisable() {
    if (!setup_ || !accessible_ || running_)
        return ORV_EMU_REFUSED;
    setup_->Disable();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::EventsConnect(std::uint16_t from, std::uint16_t to) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->errorText.clear();
    setup_->Connect(from, to);
    if (setup_->Check())
        return ORV_EMU_OK;
    setup_->Disconnect(from, to);
    return ORV_EMU_BAD_ARGUMENT;
}

std::uint32_t OrvEmuUrdo::EventsSetValue(std::uint16_t what, std::uint32_t value) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->errorText.clear();
    const bool had = setup_->FindValue(what) >= 0;
    const std::uint32_t earlier = setup_->GetValue(what);
    setup_->SetValue(what, value);
    if (setup_->Check())
        return ORV_EMU_OK;
    // A refused value leaves the one set before it in place.
    if (had)
        setup_->SetValue(what, earlier);
    else
        setup_->ClearValue(what);
    return ORV_EMU_BAD_ARGUMENT;
}

std::uint32_t OrvEmuUrdo::EventsDisconnect(std::uint16_t from, std::uint16_t to) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->Disconnect(from, to);
    return ORV_EMU_OK;
}
