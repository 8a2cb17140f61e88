/*
 * Implements IOrvSym for one target. The object keeps nothing but the target pointer, so a
 * temporary one per call works as well as a lasting one, and KresXTraceClient uses it that way.
 */
#pragma once
// Symbols and the loaded program image lent to the virtual-I/O module and the call-stack unwinder; the
// symbol server is reached through the target's symbol gate, so a server shutting down answers as absent.

#include <cstdint>
#include <mutex>
#include <string>

#include "interfaces/IOrvSym.h"
#include "orvemu/OrvServiceBase.h"

class KivSymBase;
class KivTargetOrvEmu;

class KresOrvSym : public OrvServiceBase<IOrvSym> {
public:
    explicit KresOrvSym(KivTargetOrvEmu* target);

    int GetSymbolInfo(const char* name, std::uint32_t* spaceClass, std::uint32_t* spaceWord,
                      std::uint32_t* size, std::uint32_t* address) override;
    // Loading is refused with 1, as are the reserved calls.
    int LoadProgram(const char*, std::uint32_t, void*) override { return 1; }
    int GetStartPc(std::uint32_t* pc) override;
    int Reserved10(std::uint32_t, std::uint32_t, void*) override { return 1; }
    int Reserved11(std::uint32_t) override { return 1; }
    int GetCodeBlockCount(std::uint32_t* count) override;
    int ReadCodeBlock(std::uint32_t index, std::uint32_t offset, std::uint32_t length, std::uint8_t* buffer,
                      std::uint32_t* zero, std::uint32_t* start, std::uint32_t* blockLength,
                      std::uint32_t* one) override;
    int Reserved14(std::uint32_t, std::uint32_t, void*) override { return 1; }
    std::uint32_t FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start,
                                 std::uint32_t ignored, char* name) override;
    // The pointer leads into the server's own block, not into a copy; ReadCodeBlock is the call
    // that copies.
    const std::uint8_t* GetCodeBlock(std::uint32_t index, std::uint32_t offset, std::uint32_t* zero,
                                     std::uint32_t* start, std::uint32_t* length,
                                     std::uint32_t* one) override;

private:
    // One request on its way through the finders: address and kinds come from the caller, name and
    // flags are filled in by the finder that succeeds. flags must start at 0, because findRegister
    // adds its bit to what is there.
    struct Lookup {
        std::uint32_t address;
        std::uint32_t kinds;
        std::string name;
        std::uint32_t flags = 0;
    };
    bool findFunction(KivSymBase& sym, Lookup& request, std::uint32_t& symbolAddress);
    bool findRegister(Lookup& request);
    bool findData(KivSymBase& sym, Lookup& request, std::uint32_t& symbolAddress);

    // Not owned. It may be null, in which case the symbol key tests false and the queries answer
    // as if no server were there.
    KivTargetOrvEmu* target_;
};
