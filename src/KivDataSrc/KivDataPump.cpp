/*
 * Supplies the base answers for a transfer: both directions log that they are not implemented and
 * answer -1 without ever calling the callback.
 */
#include "KivDataSrc/KivDataPump.h"

#include "core/KivframeDebug.h"

KivDataPump::KivDataPump() = default;
KivDataPump::~KivDataPump() = default;

std::int32_t KivDataPump::pumpOut(std::uint32_t, KivDataSrcBase*, std::uint32_t, std::uint32_t,
                                  KivPumpCallback, std::uintptr_t, std::uint32_t, std::int32_t) {
    KIV_LOG(KivframeDebug::NotImplemented, "KivDataPump::pumpOut");
    return -1;
}

std::int32_t KivDataPump::pumpIn(std::uint32_t, KivDataSrcBase*, std::uint32_t, std::uint32_t,
                                 KivPumpCallback, std::uintptr_t, std::uint32_t, std::int32_t) {
    KIV_LOG(KivframeDebug::NotImplemented, "KivDataPump::pumpIn");
    return -1;
}

std::int32_t KivDataPump::pumpOutAll(KivDataSrcBase* destination, KivPumpCallback callback,
                                     std::uintptr_t user, std::uint32_t flags, std::int32_t option) {
    // The call is virtual, so a pump that overrides only pumpOut gets this form too; mode, first
    // and last go in as 0.
    return pumpOut(0, destination, 0, 0, callback, user, flags, option);
}
