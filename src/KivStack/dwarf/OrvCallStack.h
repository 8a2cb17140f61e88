#pragma once
// The DWARF call-stack object of ARM and Cortex-M targets: unwinds the stack from the ".debug_frame"
// section of the loaded ELF program, reading live registers and memory through the linked emulator. The
// target's unwinder creates it on demand and asks it for frames, the symbol server loads the program's
// frame information into it, and the "cs" command drives it through Execute. Every operation takes the
// object's one lock, so the call-stack window, the unwinder and the command thread may share it.

#include "KivStack/dwarf/DwarfFrameEngine.h"
#include "KivSym/KivSymTargetLinks.h"
#include "interfaces/IOrvCallStack.h"

#include <memory>
#include <mutex>
#include <string>

class IOrvEmu;
class IOrvSym;
class IOrvTerminal;
class UnwindValidator;

class OrvCallStack final : public IOrvCallStack, public KivSymUnwinder {
public:
    OrvCallStack();
    ~OrvCallStack();
    OrvCallStack(const OrvCallStack&) = delete;
    OrvCallStack& operator=(const OrvCallStack&) = delete;

    const char* InterfaceName() override { return "IOrvCallStack"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvCallStack"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char* name) override;
    void ReleaseInterface(IOrvInterface*) override {}
    // Takes "IOrvEmu", "IOrvSym" and "os" (the output stream of trace and dump text).
    bool AttachInterface(const char* name, IOrvInterface* object) override;
    const char* Init(std::intptr_t, std::intptr_t) override { return "Not implemented"; }
    void Term() override {}
    const char* Execute(const char* command, IOrvInterface* output) override;
    int Reserved10(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved11() override { return 0; }
    void Reserved12() override {}
    void OnEvent(int event, void* argument) override;

    bool isEnabled() override;
    bool unwind(int level, std::uint32_t reg, std::uint32_t* value) override;
    std::uint32_t getFramePC(int level) override;
    std::uint32_t getReturnAddress(int level) override;
    std::uint32_t getFrameCFA(int level) override;
    const char* loadSymbols(const char* fileName, std::uint32_t offset, const char* options) override;

    // The engine itself, for tests that hand it section bytes directly.
    DwarfFrameEngine& engine() { return engine_; }

private:
    const char* command(const char* text, IOrvTerminal* out);
    const char* validateCommand(class TxtScan& scan, IOrvTerminal* out);
    const char* failed(std::string text);

    bool enabled_ = false;
    IOrvEmu* emu_ = nullptr;
    IOrvSym* sym_ = nullptr;
    std::unique_ptr<UnwindValidator> validator_;
    DwarfFrameEngine engine_;
    std::recursive_mutex lock_;
    std::string error_; // the text of the last failed command, returned by Execute
    // The compiler the program's symbols named at the last load, for a file loaded by hand.
    std::string compilerOptions_;
};
