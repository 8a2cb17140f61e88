#pragma once
// The CPU layer of the 80186 in-circuit emulator as its data sources use it: the common CPU layer and
// the registers of the peripheral control block.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "KivLo/KivLoCpu.h"

// What the run control tells the target's coverage server: collection resumes when the processor starts
// and is suspended when it stops; its state tells whether it is filling its map.
class KivLoCoverageRuns {
public:
    virtual ~KivLoCoverageRuns() = default;
    virtual void resume() = 0;
    virtual void suspend() = 0;
    virtual std::int32_t state() = 0;
};

// The target's hardware-event setup as the run control applies it before every run.
class KivLoEventSetup {
public:
    virtual ~KivLoEventSetup() = default;
    virtual void applyEventSetup() = 0;
    // The target the setup belongs to, as the main thread's setup request names it.
    virtual std::string eventSetupTarget() const = 0;
};

class KivLoCpu186 : public KivLoCpu {
public:
    // Registers read with getRegister.
    enum Register : std::uint32_t { BP = 5, CS = 17, SS = 18, DS = 19 };

    explicit KivLoCpu186(std::string_view name) : KivLoCpu(name) {}

    // A 16-bit register of the peripheral control block at the byte offset.
    virtual bool readPort(std::uint32_t port, std::uint32_t& value) = 0;
    virtual bool writePort(std::uint32_t port, std::uint16_t value) = 0;

    // The state of the target's coverage server, 0 without a target or server. While it is
    // coverageFilling the server fills its coverage map from the emulator and memory must be left alone.
    static constexpr std::int32_t coverageFilling = 65;
    virtual std::int32_t coverageState() {
        KivLoCoverageRuns* runs = coverage_.load();
        return runs != nullptr ? runs->state() : 0;
    }
    // Null when the target has no coverage server (and before it goes).
    void setCoverage(KivLoCoverageRuns* runs) { coverage_.store(runs); }
    // Null when the target has no setup document (and before it goes).
    void setEventSetup(KivLoEventSetup* setup) { eventSetup_.store(setup); }

protected:
    KivLoEventSetup* eventSetup() const { return eventSetup_.load(); }
    void resumeCoverage() {
        if (KivLoCoverageRuns* runs = coverage_.load())
            runs->resume();
    }
    void suspendCoverage() {
        if (KivLoCoverageRuns* runs = coverage_.load())
            runs->suspend();
    }

private:
    std::atomic<KivLoCoverageRuns*> coverage_{nullptr};
    std::atomic<KivLoEventSetup*> eventSetup_{nullptr};
};
