// An assembler module of the interface protocol: 32-bit words disassembled as "WORD xxxxxxxx", with the
// host's symbol name in front when it has one. It lacks "GetInfo" and the link exports. DisasLength
// reports the most calls it ever had inside Disassemble at once, so a test can see them serialised.

#include "TestExport.h"
#include "TestInstanceTable.h"

#include "core/OrvAsmDLL.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Instance {
    std::string mode = "c30";
};

TestInstanceTable<Instance> instances;
std::atomic<int> inside{0};
std::atomic<int> mostInside{0};

Instance* find(int handle) {
    return instances.find(handle);
}

} // namespace

TEST_EXPORT int DLLInit() {
    return instances.create();
}
TEST_EXPORT void DLLTerm(int handle) {
    instances.destroy(handle);
}
TEST_EXPORT const char* InterfaceName(int handle) {
    return find(handle) ? "IOrvAsm" : nullptr;
}
TEST_EXPORT int InterfaceVersion(int handle) {
    return find(handle) ? 100 : 0;
}
TEST_EXPORT const char* Name(int handle) {
    return find(handle) ? "TestAsm" : nullptr;
}
TEST_EXPORT int Version(int handle) {
    return find(handle) ? 3 : 0;
}
TEST_EXPORT int ParamCount(int handle) {
    return find(handle) ? 1 : 0;
}
TEST_EXPORT int ParamGetName(int handle, int index, char* buffer) {
    if (!find(handle) || index != 0)
        return 0;
    std::strcpy(buffer, "Mode");
    return 1;
}
TEST_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    Instance* instance = find(handle);
    return getTextParam(instance ? &instance->mode : nullptr, "Mode", name, buffer);
}
TEST_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    Instance* instance = find(handle);
    return setTextParam(instance ? &instance->mode : nullptr, "Mode", name, value);
}
TEST_EXPORT int GetMaxInstrLength(int handle) {
    return find(handle) ? 2 : 0;
}
TEST_EXPORT int GetUnitSize(int handle) {
    return find(handle) ? 4 : 0;
}
TEST_EXPORT int Disassemble(int handle, const unsigned char* code, char* text, std::uint32_t address,
                            OrvAsmIF* host) {
    if (!find(handle))
        return 0;
    int now = ++inside;
    int most = mostInside;
    while (now > most && !mostInside.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::uint32_t word = static_cast<std::uint32_t>(code[0] | (code[1] << 8) | (code[2] << 16)) |
                         (static_cast<std::uint32_t>(code[3]) << 24);
    char symbol[ORV_TEXT_BUFFER_SIZE] = {};
    if (host && host->SymbolName(address, symbol))
        std::sprintf(text, "%s: WORD %08x", symbol, word);
    else
        std::sprintf(text, "WORD %08x", word);
    --inside;
    return 1;
}
TEST_EXPORT int DisasLength(int handle, std::uint32_t, std::uint32_t) {
    return find(handle) ? mostInside.load() : 0;
}
// "WORD" and a number: its four bytes, low first.
TEST_EXPORT int Assemble(int handle, const char* text, unsigned char* code, std::uint32_t, OrvAsmIF* host) {
    long word = 0;
    if (!find(handle) || text == nullptr || std::sscanf(text, "WORD %li", &word) != 1) {
        // A reason with a byte that would move a terminal, as a careless module might give one.
        if (host != nullptr && text != nullptr)
            host->AssembleRefused(reinterpret_cast<std::intptr_t>("only WORD \x1b[2Jassembles"), 0);
        return 0;
    }
    for (int i = 0; code != nullptr && i < 4; ++i)
        code[i] = static_cast<unsigned char>(word >> (8 * i));
    return 4;
}

static_assert(std::is_same_v<decltype(&Disassemble), OrvAsmDLLExports::Disassemble>);
static_assert(std::is_same_v<decltype(&Assemble), OrvAsmDLLExports::Assemble>);
static_assert(std::is_same_v<decltype(&DisasLength), OrvAsmDLLExports::DisasLength>);
static_assert(std::is_same_v<decltype(&GetUnitSize), OrvAsmDLLExports::GetUnitSize>);
