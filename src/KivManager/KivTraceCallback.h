#pragma once
// The trace callback of a target: each service reaches the server that can answer it through a gate of
// its own, under a key for the length of the call, and answers "none" while that gate is empty (the
// server not connected, gone or closing). The target's activation makes one, named
// "<target>.kivOrvTraceCallback", and connects its gates; they are named after the callback with the
// suffixes "-symServer", "-asmServer", "-srcServer", "-addrUniv", "-target", "-state", "-kivLoCpu" and
// "-kivEval".

#include <string_view>

#include "core/KivGate.h"
#include "core/KivServer.h"
#include "interfaces/IOrvTraceCallback.h"

class CpuAddressUniverse;
class KivAsm;
class KivEval;
class KivLoCpu;
class KivState;
class KivSymBase;
class KivSymSourceServer;
class KivTargetOrvEmu;

class KivTraceCallback final : public IOrvTraceCallback, public KivServer {
public:
    explicit KivTraceCallback(std::string_view name);
    ~KivTraceCallback();

    std::uint32_t EvalExpression(const char* text, std::uint32_t* value) override;
    std::int32_t GetTargetPropertyText(const char* name, std::uint32_t size, char* buffer) override;
    std::int32_t Reserved2(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override;
    void Reserved3(std::uint32_t, std::uint32_t, std::uint32_t) override;
    std::uint32_t GetCpuPC(std::uint32_t* pc) override;
    std::uint32_t Reserved5() override;
    std::uint32_t GetCpuClock(std::uint32_t* kHz) override;
    std::uint32_t GetCodeUnitSize() override;
    std::uint32_t ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) override;
    std::uint32_t GetMaxInstrLength() override;
    std::uint32_t GetUnitSize() override;
    std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) override;
    void Reserved12(std::uint32_t, std::uint32_t) override {}
    std::uint32_t FindSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                             std::uint32_t* lineAddress) override;
    std::int32_t GetFileState(std::int32_t file) override;
    const char* GetLineText(std::int32_t file, std::int32_t line) override;
    std::uint32_t GetStateAge() override;
    void* GetAsmObject() override;
    // which 0 selects the target's feature mask; the target has no other flag word.
    bool TestTargetFlags(std::uint32_t mask, std::uint32_t which) override;
    std::uint32_t GetTargetProperty(const char* name, std::uint32_t* value) override;
    std::uint32_t GetTargetPropertyString(const char* name, std::string* text) override;

    // Connects every gate whose server is given.
    void connectGates(KivTargetOrvEmu* owner, KivSymBase* symbols, KivAsm* assembler,
                      KivSymSourceServer* sources, CpuAddressUniverse* universe, KivState* runState,
                      KivLoCpu* cpu, KivEval* eval);

    // The reading of EvalExpression without an evaluator: a decimal number, or "0x"/"0X" and hex digits,
    // with nothing but blanks after it.
    static bool readNumber(const char* text, std::uint32_t& value);

    KivGate<KivSymBase> symServer;
    KivGate<KivAsm> asmServer;
    KivGate<KivSymSourceServer> srcServer;
    KivGate<CpuAddressUniverse> addrUniv;
    KivGate<KivTargetOrvEmu> target;
    KivGate<KivState> state;
    KivGate<KivLoCpu> kivLoCpu;
    KivGate<KivEval> kivEval;

private:
    bool readVariable(const char* name, std::string& text);
};
