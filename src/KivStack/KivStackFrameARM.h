#pragma once
// The unwinder of ARM and Thumb programs. With the target's DWARF call-stack object enabled it takes
// each level's PC and canonical frame address from that object; otherwise it walks the stack itself from
// where the symbol database says each function keeps its frame's stack pointer and its return address.
// Its own walk keeps the first four frames until the target state moves on.

#include "KivStack/RelativeAddr.h"
#include "KivStack/KivStackFrame.h"

#include <array>

class KivDataSrc;
class KivLoCpu;

class KivStackFrameARM : public KivStackFrame {
public:
    static constexpr std::uint32_t stateCategories = 0x245;
    static constexpr std::size_t cacheCapacity = 4;
    static constexpr int walkDepthLimit = 5;

    KivStackFrameARM(std::string_view name, const char* stackSpec);
    ~KivStackFrameARM();

    std::uint32_t getStateAge() override;
    std::uint32_t refresh() override;
    bool getStackFrame(std::int32_t level, bool select) override;
    // The selected frame's own stack value; frameSP stays the innermost stack pointer.
    std::uint32_t getFrameSP() override { return frameSP2; }

    KivGate<KivDataSrc>& memGate() { return memGate_; }
    KivGate<KivLoCpu>& cpuGate() { return cpuGate_; }

private:
    struct CacheRecord {
        std::uint32_t pc = 0;
        std::uint32_t sp = 0;
        KivFrameRecord frame;
    };

    bool readCpu();
    bool dwarfFrame(IOrvCallStack& object, ArmStack& stack, std::int32_t level, bool select);
    bool ownWalk(ArmStack& stack, std::int32_t level, bool select);
    // Where the function at pc keeps its frame's stack pointer, by its location records.
    bool stackPointerOf(ArmStack& stack, KivFrameRecord& record, std::uint32_t pc, std::uint32_t& sp);
    void remember(std::size_t depth, std::uint32_t pc, std::uint32_t sp, const KivFrameRecord& record);

    KivGate<KivDataSrc> memGate_;
    KivGate<KivLoCpu> cpuGate_;
    bool running_ = true;
    bool unreadableSaid_ = false; // the log has been told the stopped processor cannot be read
    std::uint32_t pc_ = 0;
    std::uint32_t sp_ = 0;
    std::uint32_t spReg_ = 13;
    std::array<CacheRecord, cacheCapacity> cache_{};
    std::size_t cacheCount_ = 0;
};
