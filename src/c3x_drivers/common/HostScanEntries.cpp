/*
 * Carries register accesses, waits and scans to the callbacks the host supplied. A missing
 * callback is tolerated everywhere: writes are dropped, reads give 0, a host wait fails and a scan
 * returns the caller's outside code.
 */
#include "HostScanEntries.h"

#include <cstring>

namespace c3x {

void HostBus::write(std::uint16_t port, std::uint16_t value) {
    if (entries_ && entries_->registerWrite)
        entries_->registerWrite(port, value);
}

std::uint16_t HostBus::read(std::uint16_t port) {
    return entries_ && entries_->registerRead ? entries_->registerRead(port) : 0;
}

bool HostBus::waitBit(std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) {
    if (!hostWait_)
        return wait_.poll(*this, base, offset, mask, level);
    return entries_ && entries_->registerAccess && entries_->registerAccess(base, offset, mask, level) != 0;
}

namespace {

bool fits(std::uint32_t address, std::uint32_t length, std::uint32_t memoryWords) {
    // The host moves ((n + 15) >> 3) & ~1 bytes: whole 16-bit words.
    const std::uint64_t words = (std::uint64_t(length & 0xFFFF) + 15) >> 4;
    // The sum is taken in 64 bits so that a large address cannot wrap past the check. A 17-bit
    // scan counts as (17 + 15) >> 4 = 2 words.
    return std::uint64_t(address) + words <= memoryWords;
}

} // namespace

int runHostScan(const HostEntries* entries, const HostScan& scan, std::uint16_t* memory,
                std::uint32_t memoryWords, int invalid, int outside) {
    const std::uint16_t a = scan.options, b = scan.flags, c = scan.direction;
    // Only the low 16 bits of the length reach the host, and the range check uses the same cut
    // value.
    const auto n = std::uint16_t(scan.length);
    auto* const send = reinterpret_cast<std::uint8_t*>(memory + scan.source);
    auto* const receive = reinterpret_cast<std::uint8_t*>(memory + scan.destination);
    const bool sends = c == 0x300 || c == 0x700, receives = c >= 0x500;
    if (c == 0x400)
        return invalid;
    // Each buffer is checked only if the direction uses it, so an unused address may hold
    // anything.
    if (!entries || (sends && !fits(scan.source, n, memoryWords)) ||
        (receives && !fits(scan.destination, n, memoryWords)))
        return outside;
    switch (c) {
    case 0x500:
    case 0x600:
        return entries->scan11 ? entries->scan11(a, b, c, n, receive) : outside;
    case 0x700:
        return entries->scan12 ? entries->scan12(a, b, c, n, send, receive) : outside;
    case 0x300:
        return entries->scan10 ? entries->scan10(a, b, c, n, send) : outside;
    default:
        // The remaining directions, such as 0, pass no buffer to the host.
        return entries->command6 ? entries->command6(a, b, c, n) : outside;
    }
}

} // namespace c3x
