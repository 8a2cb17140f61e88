// A trace module as a processor family's trace library would be: bound by export names, four two-byte
// samples of its own, and a journal of what the host asked of it. Only the X-named folder holds it, so
// the host must fall back to its second name.

#include <cstdint>
#include <cstring>
#include <string>

#include "KivTrace/OrvTrace.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string journal;
OrvTraceAccess* access = nullptr;

void note(const std::string& call) {
    journal += call + ";";
}

} // namespace

EXPORT int DLLInit() {
    journal.clear();
    access = nullptr;
    return 7;
}
EXPORT void DLLTerm(int) {}
EXPORT OrvTraceAccess* DefineAccess(int, OrvTraceAccess* host) {
    note(host != nullptr ? "DefineAccess" : "DefineAccess(null)");
    access = host;
    return host;
}
EXPORT std::uint32_t Init(int) {
    note("Init");
    return 1;
}
EXPORT std::uint32_t MaxCount(int) {
    return 10;
}
EXPORT std::uint16_t Size(int) {
    return 2;
}
EXPORT std::uint32_t Status(int, std::uint32_t* count) {
    *count = 4;
    return 0;
}
EXPORT std::uint16_t GetSamples(int, std::uint32_t from, std::uint16_t count, void* buffer) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint16_t delivered = 0;
    for (; delivered < count && from + delivered < 4; ++delivered) {
        bytes[2 * delivered] = 0xA0;
        bytes[2 * delivered + 1] = static_cast<std::uint8_t>(from + delivered);
    }
    return delivered;
}
EXPORT std::uint32_t Start(int) {
    note("Start");
    return 1;
}
EXPORT void CpuRunningNotify(int, std::uint32_t running) {
    note("CpuRunningNotify(" + std::to_string(running) + ")");
}
EXPORT const char* traceJournal() {
    return journal.c_str();
}
EXPORT OrvTraceAccess* traceAccess() {
    return access;
}
