// The C3x emulator object's breakpoints: the software-breakpoint table, and on a C2xx the hardware
// comparators of its event resource.

#include "modules/emu_c3x/OrvEmuUrdo.h"

// Breakpoints live in one table, breaks_, whose entries hold an address, its flags and, for a
// hardware breakpoint, the comparator handle as the user value. BreakSetAttr settles between
// software and hardware by family and by a trial insertion, while BreakSet adds plain software
// entries. BreakClr reads the handle back to release the comparator, so that step comes before the
// entry is removed. The table exists only once selectProcessorKind has built it. Lists are worked
// in order and stop at the first failure, leaving the entries handled before it as they are.
std::uint32_t OrvEmuUrdo::BreakSet(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (count && !addr)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i)
        if (!breaks_ || !breaks_->add(addr[i], FLAG_SOFT, -1, nullptr, 0))
            return ORV_EMU_LINK_FAILED;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakSetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr,
                                       const std::uint32_t* attr) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    if (count && (!addr || !attr))
        return ORV_EMU_BAD_ARGUMENT;
    if (!breaks_)
        return ORV_EMU_LINK_FAILED;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint32_t a = addr[i];
        std::uint32_t t = attr[i];
        // Failure is the starting value, so an entry is accepted only where a branch below sets
        // OK; on a C2xx a request with neither flag ends here as a link failure.
        std::uint32_t r = ORV_EMU_LINK_FAILED;
        const char* message = nullptr;
        int hwHandle = -1;
        if (kind_ != C2XX) {
            // Without comparators, a request with both flags falls back to software; hardware
            // alone keeps its flag and is refused further down.
            if (t & FLAG_HARD) {
                if (t & FLAG_SOFT) {
                    t &= ~FLAG_HARD;
                    r = ORV_EMU_OK;
                } else {
                    message = "HW breakpoints not allowed for this CPU";
                }
            } else {
                r = ORV_EMU_OK;
            }
        } else if (t & FLAG_SOFT) {
            // A trial insertion tells writable memory from ROM.
            if (breaks_->add(a, t & ~FLAG_HARD, -1, nullptr, 0)) {
                const std::int32_t index = breaks_->indexOf(a);
                if (index >= 0) {
                    if (breaks_->insert(index)) {
                        breaks_->restore(index);
                        t &= ~FLAG_HARD;
                        r = ORV_EMU_OK;
                    } else {
                        // The message is only pending: if the hardware flag was given too, the
                        // comparator branch clears it and tries there.
                        message = "Cannot set SW breakpoint in ROM memory";
                    }
                }
                // The trial entry must go, because the final add below enters the address again
                // with its settled flags and handle.
                breaks_->remove(a);
            }
        }
        if (t & FLAG_HARD) {
            t &= ~FLAG_SOFT;
            if (kind_ != C2XX) {
                message = "HW breakpoints not allowed for this CPU";
            } else {
                // The resource has shown its own message when the comparator is taken.
                message = nullptr;
                hwHandle = setup_ ? setup_->AllocHwBreak(a, -1, 0) : -1;
                if (hwHandle >= 0)
                    r = ORV_EMU_OK;
            }
        }
        if (r != ORV_EMU_OK) {
            if (message)
                notifyHost(message);
            return r;
        }
        if (!breaks_->add(a, t, -1, nullptr, hwHandle >= 0 ? std::uint32_t(hwHandle) : 0))
            return ORV_EMU_LINK_FAILED;
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakClr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    if (count && !addr)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int32_t index = breaks_ ? breaks_->indexOf(addr[i]) : -1;
        if (index < 0)
            return ORV_EMU_LINK_FAILED;
        // The flag decides, not the handle, since software entries store 0 as their user value.
        if (resource_ && (breaks_->getFlags(index) & FLAG_HARD))
            resource_->Release(int(breaks_->getUser(index)));
        breaks_->remove(addr[i]);
    }
    return ORV_EMU_OK;
}

// Answers from the table alone, so it needs no accessible target. The flags are the settled ones:
// a C2xx request with both flags that landed in writable memory reads back as software only.
std::uint32_t OrvEmuUrdo::BreakGetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr,
                                       std::uint32_t* attr) {
    if (count && (!addr || !attr))
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int32_t index = breaks_ ? breaks_->indexOf(addr[i]) : -1;
        if (index < 0)
            return ORV_EMU_LINK_FAILED;
        attr[i] = breaks_->getFlags(index);
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakClear(std::uint8_t) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (resource_)
        resource_->FreeKind(IEvtResource::HW_BREAK);
    if (breaks_)
        breaks_->removeAll();
    return ORV_EMU_OK;
}
