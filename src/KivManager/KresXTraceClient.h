#pragma once
// What the debugger offers an external trace module: code bytes (from the loaded program image where it
// holds them), disassembly, source lines, symbols and ranges, expressions, settings and commands. The
// module calls from its own threads; every operation answers its failure value and never throws.

#include <cstdint>
#include <mutex>
#include <string>

#include "interfaces/IOrvXTrace.h"

class CpuAddressUniverse;
class IOrvAsm;
class KivSymBase;
class KivSymSourceServer;
class KivTargetOrvEmu;

class KresXTraceClient final : public IOrvXTraceClient {
public:
    static constexpr const char* helpDocument = "ARM/docs/etm_um.pdf";

    explicit KresXTraceClient(KivTargetOrvEmu* target);
    ~KresXTraceClient() = default;

    // Filled by activation once the client exists; all borrowed.
    void setSourceServer(KivSymSourceServer* sources) { sources_ = sources; }
    void setUniverse(CpuAddressUniverse* universe) { universe_ = universe; }
    void setAssembler(IOrvAsm* assembler) { assembler_ = assembler; }

    const char* InterfaceName() override { return IORV_XTRACE_CLIENT_NAME; }
    int InterfaceVersion() override { return IORV_XTRACE_CLIENT_VERSION; }
    const char* Name() override { return "KresXTraceClient"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Evaluate(const char* text, std::uint32_t* value) override;
    int Disassemble(std::uint32_t address, std::uint32_t thumb, std::uint32_t, std::uint32_t,
                    std::uint32_t size, char* text) override;
    int ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) override;
    int GetSourceLine(std::uint32_t address, std::uint32_t size, char* text) override;
    void ShowAddress(std::uint32_t address) override;
    int Help() override;
    int Query(std::uint32_t) override { return 1; }
    int SaveSetting(const char* object, const char* key, const char* value) override;
    int LoadSetting(const char* object, const char* key, std::uint32_t size, char* text) override;
    int QueryValue(std::uint32_t*) override { return 0; }
    int FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start, std::uint32_t* flags,
                       std::uint32_t, char* name) override;
    int GetFunctionRange(std::uint32_t address, std::uint32_t* first, std::uint32_t* last) override;
    int GetModuleRange(std::uint32_t address, std::uint32_t* first, std::uint32_t* last) override;
    void Notify(std::uint32_t) override {}
    const char* Execute(const char* command, std::uint32_t) override;

private:
    // The outermost block around the address: its range and module number; false when none holds it.
    bool outermostBlock(KivSymBase& sym, std::uint32_t address, std::uint32_t& first, std::uint32_t& last,
                        std::int32_t& module);
    void swap(void* buffer, std::uint32_t length) const;
    std::string settingsObject(const char* object) const;

    KivTargetOrvEmu* target_;
    KivSymSourceServer* sources_ = nullptr;
    CpuAddressUniverse* universe_ = nullptr;
    IOrvAsm* assembler_ = nullptr;
    // The code block the last read came from.
    std::mutex codeLock_;
    std::uint32_t codeAge_ = 0;
    std::uint32_t codeFirst_ = 1;
    std::uint32_t codeLast_ = 0;
    const std::uint8_t* code_ = nullptr;
    int byteSwap_ = -1;
};
