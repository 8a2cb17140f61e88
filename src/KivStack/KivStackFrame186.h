#pragma once
// The 80186 unwinder: a chain of saved BP values through the stack segment, each frame's return address
// above its saved BP, near (IP) or far (IP and CS) as the function's call attribute says. Frame values
// are linear: the program counter CS * 16 + IP and the frame base SS * 16 + BP.

#include "KivStack/KivStackFrame.h"

class KivDataSrc;
class KivLoCpu;

class KivStackFrame186 : public KivStackFrame {
public:
    // The CPU layer's register identifiers of CS, IP, SS and BP.
    struct RegisterIds {
        std::uint32_t cs, ip, ss, bp;
    };
    static constexpr RegisterIds moduleIds{12, 11, 0, 5};
    static constexpr RegisterIds emulatorIds{17, 48, 18, 5};

    KivStackFrame186(std::string_view name, const char* stackSpec);
    ~KivStackFrame186() override;

    std::uint32_t getStateAge() override;
    std::uint32_t refresh() override;
    bool getStackFrame(std::int32_t level, bool select) override;

    // Module-family targets number the registers their own way; the in-circuit emulator's is the default.
    void setModuleNumbering(bool on) { moduleNumbering_ = on; }
    bool moduleNumbering() const { return moduleNumbering_; }

    KivGate<KivDataSrc>& memGate() { return memGate_; }
    KivGate<KivLoCpu>& cpuGate() { return cpuGate_; }

private:
    bool readCpu();
    std::uint32_t stackItem(std::uint32_t segment, std::uint32_t offset);

    KivGate<KivDataSrc> memGate_;
    KivGate<KivLoCpu> cpuGate_;
    bool running_ = true;
    std::uint32_t cs_ = 0, ip_ = 0, ss_ = 0, bp_ = 0;
    bool moduleNumbering_ = false;
};
