/*
 * Carries out the trace operations on the emulator's own trace. Each operation fetches the
 * emulator from the target port, makes one call on it and turns the ORV_EMU_OK convention into the
 * trace's: 1 or a value on success and 0 on failure, but MERR from Status and NOT_FOUND from the
 * searches. The emulator pointer is not kept between calls, so a connection made or lost shows at
 * the next operation.
 */
#include "orvemu/OrvTraceOrvEmu.h"

#include "interfaces/IOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

namespace {

// Null both without a target and while it is not connected, so callers need one test only.
IOrvEmu* emulatorOf(OrvEmuTargetPort* target) {
    return target != nullptr ? target->emulator() : nullptr;
}

} // namespace

std::uint32_t OrvTraceOrvEmu::Init() {
    IOrvEmu* emu = emulatorOf(target_);
    return emu != nullptr && emu->TraceInit() == ORV_EMU_OK ? 1 : 0;
}

std::uint32_t OrvTraceOrvEmu::MaxCount() {
    IOrvEmu* emu = emulatorOf(target_);
    std::uint32_t count = 0;
    return emu != nullptr && emu->TraceMaxCount(&count) == ORV_EMU_OK ? count : 0;
}

std::uint16_t OrvTraceOrvEmu::Size() {
    IOrvEmu* emu = emulatorOf(target_);
    std::uint16_t size = 0;
    return emu != nullptr && emu->TraceSize(&size) == ORV_EMU_OK ? size : 0;
}

std::uint16_t OrvTraceOrvEmu::GetFormat() {
    IOrvEmu* emu = emulatorOf(target_);
    std::uint16_t format = 0;
    return emu != nullptr && emu->TraceGetFormat(&format) == ORV_EMU_OK ? format : 0;
}

std::uint32_t OrvTraceOrvEmu::SetFormat(std::uint32_t format) {
    IOrvEmu* emu = emulatorOf(target_);
    // The emulator takes 16 bits, so a format must fit them: 0x10002 would arrive as 2.
    return emu != nullptr && emu->TraceSetFormat(static_cast<std::uint16_t>(format)) == ORV_EMU_OK ? 1 : 0;
}

std::uint32_t OrvTraceOrvEmu::Status(std::uint32_t* count) {
    if (count != nullptr)
        *count = 0;
    IOrvEmu* emu = emulatorOf(target_);
    std::uint32_t status = 0;
    std::uint32_t samples = 0;
    if (emu == nullptr || emu->TraceStatus(&status, &samples) != ORV_EMU_OK)
        return MERR;
    if (count != nullptr)
        *count = samples;
    // Only these three flags pass; other bits of the emulator's status word are masked off.
    return (status & (MACTIVE | MFULL)) | (status & MERR);
}

std::uint16_t OrvTraceOrvEmu::GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) {
    IOrvEmu* emu = emulatorOf(target_);
    // Carries the wanted count in and the emulator's own count out; the latter is what the caller
    // gets.
    std::uint16_t delivered = count;
    if (emu == nullptr ||
        emu->TraceGetSamples(from, &delivered, static_cast<std::uint8_t*>(buffer)) != ORV_EMU_OK)
        return 0;
    return delivered;
}

std::uint32_t OrvTraceOrvEmu::Start() {
    IOrvEmu* emu = emulatorOf(target_);
    return emu != nullptr && emu->TraceStart() == ORV_EMU_OK ? 1 : 0;
}

std::uint32_t OrvTraceOrvEmu::Stop() {
    IOrvEmu* emu = emulatorOf(target_);
    return emu != nullptr && emu->TraceStop() == ORV_EMU_OK ? 1 : 0;
}

std::uint16_t OrvTraceOrvEmu::SetQuery(std::uint32_t length, const std::uint8_t* query) {
    IOrvEmu* emu = emulatorOf(target_);
    std::uint8_t answer = 0;
    if (emu == nullptr ||
        emu->TraceSetQuery(static_cast<std::uint16_t>(length), query, &answer) != ORV_EMU_OK)
        return 0;
    // Answer 1 becomes 3, 2 becomes 4 and anything else, 0 included, becomes 2, which leaves 0 to
    // mean that the call failed.
    return answer == 1 ? 3 : answer == 2 ? 4 : 2;
}

// Direction 0 searches back and 1 forward. Failure cannot be told as 0, which is a sample index
// too. The value n must fit 16 bits.
std::uint32_t OrvTraceOrvEmu::find(std::uint32_t from, std::uint32_t n, std::uint8_t direction) {
    IOrvEmu* emu = emulatorOf(target_);
    std::uint32_t index = 0;
    if (emu == nullptr ||
        emu->TraceFind(from, static_cast<std::uint16_t>(n), direction, &index) != ORV_EMU_OK)
        return NOT_FOUND;
    return index;
}

std::uint32_t OrvTraceOrvEmu::FindPrev(std::uint32_t from, std::uint32_t n) {
    return find(from, n, 0);
}

std::uint32_t OrvTraceOrvEmu::FindNext(std::uint32_t from, std::uint32_t n) {
    return find(from, n, 1);
}

std::uint32_t OrvTraceOrvEmu::TraceEscape(std::uint32_t code, std::uint16_t size, void* buffer) {
    IOrvEmu* emu = emulatorOf(target_);
    // The code is the length of the request in the buffer; it must lie within the buffer.
    if (emu == nullptr || buffer == nullptr || code > size)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Request and answer share the buffer, so the answer overwrites the request. With code 5 and
    // size 16, 5 bytes go out and 16 are offered for the answer. As code is at most size,
    // narrowing it to 16 bits loses nothing.
    std::uint16_t answerSize = size;
    return emu->KivEscape(static_cast<std::uint16_t>(code), bytes, &answerSize, bytes) == ORV_EMU_OK ? 1 : 0;
}
