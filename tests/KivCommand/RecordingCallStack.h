/*
 * Stands in for a call-stack module so that a test can check which commands reach it and how the
 * caller treats the reply. Only Execute does work: it logs the command, echoes it to the output if
 * that is a terminal, and returns the preset answer. The other methods do nothing or return fixed
 * values that offer no frames and no interfaces.
 */
#pragma once
// The DWARF call-stack object as the unwinder hands it out, for the command tests: it answers each
// command with the text the test gives and writes what it was asked to its terminal.

#include "interfaces/IOrvCallStack.h"
#include "interfaces/IOrvTerminal.h"

#include <string>
#include <vector>

class RecordingCallStack final : public IOrvCallStack {
public:
    const char* InterfaceName() override { return "IOrvCallStack"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvCallStack"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    bool AttachInterface(const char*, IOrvInterface*) override { return false; }
    const char* Init(std::intptr_t, std::intptr_t) override { return "Not implemented"; }
    void Term() override {}
    const char* Execute(const char* command, IOrvInterface* output) override {
        // A std::string cannot be made from a null pointer, so a null command is logged as a
        // marker text.
        commands.push_back(command != nullptr ? command : "(none)");
        // The cast gives null for a missing output or one that is no terminal; the command is then
        // logged without an echo.
        if (auto* terminal = dynamic_cast<IOrvTerminal*>(output))
            terminal->Puts(("did " + commands.back() + "\n").c_str());
        return answer;
    }
    int Reserved10(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved11() override { return 0; }
    void Reserved12() override {}
    void OnEvent(int, void*) override {}
    bool isEnabled() override { return false; }
    bool unwind(int, std::uint32_t, std::uint32_t*) override { return false; }
    std::uint32_t getFramePC(int) override { return 0; }
    std::uint32_t getReturnAddress(int) override { return 0; }
    std::uint32_t getFrameCFA(int) override { return 0; }
    const char* loadSymbols(const char*, std::uint32_t, const char*) override { return nullptr; }

    std::vector<std::string> commands;
    // Only the pointer is kept, so the text must outlive each Execute that returns it.
    const char* answer = nullptr;
};
