#pragma once
// What the performance engine and its window ask of their target: the processor's state from the CPU
// layer and the clock properties. The target's side lends it; the engine's room stands below the target.

#include <cstdint>
#include <string_view>

class PrfAnlTarget {
public:
    virtual bool isStateEstablished() = 0;
    virtual bool hasPower() = 0;
    virtual bool isInReset() = 0;
    virtual bool isRunning() = 0;
    // A property read as an unsigned number; false when missing or not a number.
    virtual bool getPropertyUInt(std::string_view name, std::uint32_t* value) = 0;

protected:
    ~PrfAnlTarget() = default;
};

// A window that hears of re-evaluated ranges. The message is posted: it arrives after the engine's call
// has returned.
class PrfAnlWindow {
public:
    virtual void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Called, not posted, while the engine is destroyed with its target: the window must forget it.
    virtual void engineGone() {}

protected:
    ~PrfAnlWindow() = default;
};

// What the engine answers, and its window shows, where there is no measuring hardware.
constexpr const char* PRF_ANL_NOT_SUPPORTED = "Target does not support Performance Analysis";

// The message posted to registered windows after the ranges were evaluated again, and its tag.
constexpr std::uint32_t PRF_ANL_RANGES_MESSAGE = 0x2400;
constexpr std::uintptr_t PRF_ANL_RANGES_TAG = 0x12345678;
