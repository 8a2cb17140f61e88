/*
 * Looks up signals and their bits by name in a descriptor table and keeps the values set for them
 * in a separate list. The public calls first resolve the name to its descriptor, then read or
 * write the value under the descriptor's own spelling. A signal gets an entry in the list when it
 * is first stored; until then it reads as 0. The mutex guards only this list and is taken inside
 * storedValue() and storeValue(), so callers must not hold it.
 */
#include "KivDrm/KivLoDrm.h"

#include <strings.h>

#include "core/KivframeDebug.h"

KivLoDrm::KivLoDrm(std::string_view name) : KivLo(name), KivServer(name) {
    signalValues_.reserve(100);
}

KivLoDrm::~KivLoDrm() = default;

std::int32_t KivLoDrm::control(std::int32_t code, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                               std::uint32_t a4) {
    return controlExt(code, a1, a2, a3, a4, 0);
}

std::int32_t KivLoDrm::isSupported(std::int32_t) {
    return 0;
}

const KivDrmSignal* KivLoDrm::findSignal(const char* name) const {
    if (name == nullptr || signalTable == nullptr)
        return nullptr;
    // The table has no length: a descriptor with a null name ends it, and without one the loop
    // would run past the end.
    for (const KivDrmSignal* signal = signalTable; signal->name != nullptr; ++signal)
        if (strcasecmp(signal->name, name) == 0)
            return signal;
    return nullptr;
}

std::uint32_t KivLoDrm::bitMask(const KivDrmSignal& signal, const char* bit) {
    if (bit == nullptr)
        return 0;
    // The position in the table is the bit number, so a name at index 3 gives mask 0x8. Empty
    // names are skipped, so an empty request gives 0 as well.
    for (int i = 0; i < 16; ++i)
        if (signal.bits[i] != nullptr && *signal.bits[i] != '\0' && strcasecmp(signal.bits[i], bit) == 0)
            return 1u << i;
    return 0;
}

std::uint32_t KivLoDrm::storedValue(const KivDrmSignal& signal) const {
    std::lock_guard lock(signalMutex_);
    for (auto entry = signalValues_.rbegin(); entry != signalValues_.rend(); ++entry)
        if (entry->name == signal.name)
            return entry->value;
    return 0;
}

void KivLoDrm::storeValue(const KivDrmSignal& signal, std::uint32_t value) {
    std::lock_guard lock(signalMutex_);
    for (auto entry = signalValues_.rbegin(); entry != signalValues_.rend(); ++entry)
        if (entry->name == signal.name) {
            entry->value = value;
            return;
        }
    // The search and the append share one lock, so two threads storing a new signal cannot both
    // add an entry.
    signalValues_.push_back({signal.name, value, 0});
}

std::int32_t KivLoDrm::hasSignal(const char* name) {
    return findSignal(name) != nullptr ? 1 : 0;
}

std::int32_t KivLoDrm::hasSignalBit(const char* bit, const char* signal) {
    const KivDrmSignal* descriptor = findSignal(signal);
    return descriptor != nullptr && bitMask(*descriptor, bit) != 0 ? 1 : 0;
}

std::uint32_t KivLoDrm::getSignal(const char* name) {
    const KivDrmSignal* descriptor = findSignal(name);
    // An unknown name returns 0, just like a stored 0; hasSignal() tells them apart.
    if (descriptor == nullptr) {
        KIV_LOG(0, std::string("Unknown signal ") + (name ? name : "(null)"));
        return 0;
    }
    return storedValue(*descriptor);
}

const KivDrmSignal* KivLoDrm::findSignalBit(const char* bit, const char* signal, std::uint32_t& mask) const {
    const KivDrmSignal* descriptor = findSignal(signal);
    mask = descriptor != nullptr ? bitMask(*descriptor, bit) : 0;
    if (mask == 0) {
        KIV_LOG(0, std::string("Unknown signal bit ") + (bit ? bit : "(null)") + " of " +
                       (signal ? signal : "(null)"));
        return nullptr;
    }
    return descriptor;
}

std::int32_t KivLoDrm::getSignalBit(const char* bit, const char* signal) {
    std::uint32_t mask = 0;
    const KivDrmSignal* descriptor = findSignalBit(bit, signal, mask);
    if (descriptor == nullptr)
        return -1;
    // The result is the bit in its place, not 1: bit 3 reads as 8 when set. Masks end at 0x8000,
    // so no result can be mistaken for -1.
    return static_cast<std::int32_t>(storedValue(*descriptor) & mask);
}

std::int32_t KivLoDrm::setSignal(const char* name, std::uint32_t value) {
    const KivDrmSignal* descriptor = findSignal(name);
    if (descriptor == nullptr) {
        KIV_LOG(0, std::string("Unknown signal ") + (name ? name : "(null)"));
        return -1;
    }
    storeValue(*descriptor, value);
    return 0;
}

std::int32_t KivLoDrm::setSignalBit(const char* bit, const char* signal, std::int32_t on) {
    std::uint32_t mask = 0;
    const KivDrmSignal* descriptor = findSignalBit(bit, signal, mask);
    if (descriptor == nullptr)
        return -1;
    // An exclusive signal starts from 0, so the new bit replaces the others. With 0x5 stored,
    // switching on mask 0x2 gives 0x2 if exclusive and 0x7 if not; switching a bit off in an
    // exclusive signal stores 0.
    std::uint32_t value = (descriptor->flags & KivDrmSignal::Exclusive) != 0 ? 0 : storedValue(*descriptor);
    value = on != 0 ? value | mask : value & ~mask;
    storeValue(*descriptor, value);
    return 0;
}
