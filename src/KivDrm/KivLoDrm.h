#pragma once
// The debug-resource layer of a target: its user and temporary breakpoints, the named signals of the
// emulator's complex-event hardware with their values, and the program-counter histogram of the
// code-scope view. The emulator families derive from it.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KivDrm/KivBreakList.h"
#include "KivDrm/KivDrmCntMap.h"
#include "KivLo/KivLo.h"
#include "core/KivServer.h"

// One signal of an emulator's event hardware; a family's table ends with a descriptor without a name.
struct KivDrmSignal {
    enum Type : std::uint32_t { Word = 0, Byte = 1, Value = 2, Mask = 3, MaskToo = 4, HostMask = 5 };
    static constexpr std::uint32_t Exclusive = 1;

    const char* name;
    std::uint32_t type;
    std::uint32_t flags;
    const char* bits[16];
};

class KivLoDrm : public KivLo, public KivServer {
public:
    // isSupported features.
    enum Feature : std::int32_t { PcSampling = 4, HardwareLines = 5, BreaksStayAtStart = 6 };
    // setBreak and clearBreaks kinds.
    enum Kind : std::int32_t { UserBreaks = 0, TemporaryBreaks = 1, ComplexEvents = 4, LineMarks = 5 };

    explicit KivLoDrm(std::string_view name);
    ~KivLoDrm() override;

    std::int32_t control(std::int32_t code, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                         std::uint32_t a4) override;
    std::int32_t isSupported(std::int32_t feature) override;
    virtual std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address,
                                  std::uint32_t attribute, std::int32_t running) = 0;
    virtual std::int32_t clearBreaks(std::int32_t kind, std::int32_t running) = 0;
    // Names match the table in any case; a value belongs to the signal, however its name was spelled.
    virtual std::int32_t setSignal(const char* name, std::uint32_t value);
    virtual std::int32_t setSignalBit(const char* bit, const char* signal, std::int32_t on);
    virtual std::uint32_t getSignal(const char* name);
    // The stored value masked with the bit, or -1 for an unknown name.
    virtual std::int32_t getSignalBit(const char* bit, const char* signal);
    virtual std::int32_t hasSignal(const char* name);
    virtual std::int32_t hasSignalBit(const char* bit, const char* signal);
    // Arguments are pointer-sized: some codes pass buffers.
    virtual std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2,
                                    std::uintptr_t a3, std::uintptr_t a4, std::uintptr_t a5) = 0;

    const KivDrmSignal* signalTable = nullptr;
    KivDrmCntMap counterMap;
    KivBreakList* userList = nullptr;
    KivBreakList* tempList = nullptr;

protected:
    const KivDrmSignal* findSignal(const char* name) const;
    // The signal and the bit's mask, or null (reported) when either is unknown.
    const KivDrmSignal* findSignalBit(const char* bit, const char* signal, std::uint32_t& mask) const;
    // The bit's mask in the signal, or 0.
    static std::uint32_t bitMask(const KivDrmSignal& signal, const char* bit);
    // The stored value, 0 when none is.
    std::uint32_t storedValue(const KivDrmSignal& signal) const;
    void storeValue(const KivDrmSignal& signal, std::uint32_t value);

private:
    struct SignalValue {
        std::string name;
        std::uint32_t value;
        std::uint32_t extra;
    };

    mutable std::mutex signalMutex_;
    std::vector<SignalValue> signalValues_;
};
