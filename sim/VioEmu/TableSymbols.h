#pragma once
// A target's symbol service over a table of code symbols, as the virtual-I/O tests link it: every
// name in the table is a code symbol (class 2) at its address.

#include "interfaces/IOrvSym.h"

#include <map>
#include <string>

// A target's symbol service that answers names only; the rest of its operations offer nothing.
class NameOnlySymbols : public IOrvSym {
public:
    virtual ~NameOnlySymbols() = default;
    const char* InterfaceName() override { return IORV_SYM_NAME; }
    int InterfaceVersion() override { return IORV_SYM_VERSION; }
    const char* Name() override { return "NameOnlySymbols"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int LoadProgram(const char*, std::uint32_t, void*) override { return 1; }
    int GetStartPc(std::uint32_t*) override { return 4; }
    int Reserved10(std::uint32_t, std::uint32_t, void*) override { return 1; }
    int Reserved11(std::uint32_t) override { return 1; }
    int GetCodeBlockCount(std::uint32_t* count) override {
        *count = 0;
        return 0;
    }
    int ReadCodeBlock(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t*,
                      std::uint32_t*, std::uint32_t*, std::uint32_t*) override {
        return 2;
    }
    int Reserved14(std::uint32_t, std::uint32_t, void*) override { return 1; }
    std::uint32_t FindSymbolName(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t,
                                 char*) override {
        return 0;
    }
    const std::uint8_t* GetCodeBlock(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*,
                                     std::uint32_t*, std::uint32_t*) override {
        return nullptr;
    }
};

class TableSymbols final : public NameOnlySymbols {
public:
    int GetSymbolInfo(const char* name, std::uint32_t* spaceClass, std::uint32_t* spaceWord,
                      std::uint32_t* size, std::uint32_t* address) override {
        const auto it = code.find(name != nullptr ? name : "");
        if (it == code.end())
            return 1;
        *spaceClass = 2;
        *spaceWord = 0;
        *size = 4;
        *address = it->second;
        return 0;
    }

    std::map<std::string, std::uint32_t> code;
};
