#pragma once
// The raw trace of a module-family emulator: each trace operation is the emulator module's operation of
// the same meaning. Without a target or emulator every operation answers as if nothing was recorded:
// status MERR, counts and sizes 0, searches "none".

#include <cstdint>

#include "KivTrace/OrvTrace.h"

class OrvEmuTargetPort;

class OrvTraceOrvEmu final : public OrvTrace {
public:
    OrvTraceOrvEmu() = default;
    ~OrvTraceOrvEmu() = default;

    // Borrowed; null detaches the trace.
    void setTarget(OrvEmuTargetPort* target) { target_ = target; }
    OrvEmuTargetPort* target() const { return target_; }

    std::uint32_t Init() override;
    std::uint32_t MaxCount() override;
    std::uint16_t Size() override;
    std::uint16_t GetFormat() override;
    std::uint32_t SetFormat(std::uint32_t format) override;
    // (status byte & 3) | (status byte & 0x80); MERR when the emulator cannot say.
    std::uint32_t Status(std::uint32_t* count) override;
    // The samples the emulator delivered.
    std::uint16_t GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) override;
    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    // 3 when the emulator takes the query as an approximation, 4 exactly, 2 otherwise; 0 on failure.
    std::uint16_t SetQuery(std::uint32_t length, const std::uint8_t* query) override;
    std::uint32_t FindPrev(std::uint32_t from, std::uint32_t n) override;
    std::uint32_t FindNext(std::uint32_t from, std::uint32_t n) override;
    // The emulator's answer is written over the request.
    std::uint32_t TraceEscape(std::uint32_t code, std::uint16_t size, void* buffer) override;

private:
    std::uint32_t find(std::uint32_t from, std::uint32_t n, std::uint8_t direction);

    OrvEmuTargetPort* target_ = nullptr;
};
