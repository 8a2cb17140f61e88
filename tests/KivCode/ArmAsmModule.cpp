// An assembler module of the interface protocol for ARM and Thumb-2 code: it knows the instruction
// lengths (ARM 4 bytes, Thumb-2 16 or 32 bits by the first halfword), the branches and calls for GetInfo,
// and lists each instruction as its kind and bytes ("ARM e3a00001", "T16 4770", "T32 f000f802"), with
// the host's symbol name in front when it has one. A word of all ones does not decode.
//
// Parameters: "Mode" ("ARM" or "THUMB", the instruction set) and "Text" ("" plain; "long" a line of
// 1,000 characters; "host" the line tells register 0 and the first memory byte as the host gives them).
// InfoAddresses gives the addresses GetInfo was asked about, in order, so a test sees who asked.

#include "TestExport.h"
#include "TestInstanceTable.h"

#include "core/OrvAsmDLL.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Instance {
    std::string mode = "ARM";
    std::string text;
};

TestInstanceTable<Instance> instances;

std::mutex infoLock;
std::vector<std::uint32_t> infoAddresses;

Instance* find(int handle) {
    return instances.find(handle);
}

bool thumb(const Instance& instance) {
    return instance.mode == "THUMB";
}

std::uint32_t half(const unsigned char* code) {
    return static_cast<std::uint32_t>(code[0] | code[1] << 8);
}

std::uint32_t word(const unsigned char* code) {
    return half(code) | half(code + 2) << 16;
}

// The length in bytes, 0 when the bytes do not decode.
int lengthOf(const Instance& instance, const unsigned char* code) {
    if (!thumb(instance))
        return word(code) == 0xFFFFFFFFu ? 0 : 4;
    const std::uint32_t first = half(code);
    if (first == 0xFFFF)
        return 0;
    const std::uint32_t top = first >> 11;
    return top == 0x1D || top == 0x1E || top == 0x1F ? 4 : 2;
}

std::int32_t signExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int32_t>((value ^ sign) - sign);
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
    return find(handle) ? "ArmAsm" : nullptr;
}
TEST_EXPORT int Version(int handle) {
    return find(handle) ? 1 : 0;
}
TEST_EXPORT int ParamCount(int handle) {
    return find(handle) ? 2 : 0;
}
TEST_EXPORT int ParamGetName(int handle, int index, char* buffer) {
    if (!find(handle) || index < 0 || index > 1)
        return 0;
    std::strcpy(buffer, index == 0 ? "Mode" : "Text");
    return 1;
}
TEST_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    Instance* instance = find(handle);
    return getTextParam(instance ? &instance->mode : nullptr, "Mode", name, buffer) ||
           getTextParam(instance ? &instance->text : nullptr, "Text", name, buffer);
}
TEST_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    Instance* instance = find(handle);
    return setTextParam(instance ? &instance->mode : nullptr, "Mode", name, value) ||
           setTextParam(instance ? &instance->text : nullptr, "Text", name, value);
}
TEST_EXPORT int GetMaxInstrLength(int handle) {
    const Instance* instance = find(handle);
    return instance == nullptr ? 0 : thumb(*instance) ? 2 : 1;
}
TEST_EXPORT int GetUnitSize(int handle) {
    const Instance* instance = find(handle);
    return instance == nullptr ? 0 : thumb(*instance) ? 2 : 4;
}
TEST_EXPORT int Disassemble(int handle, const unsigned char* code, char* text, std::uint32_t address,
                            OrvAsmIF* host) {
    const Instance* instance = find(handle);
    if (instance == nullptr || code == nullptr)
        return 0;
    const int length = lengthOf(*instance, code);
    if (length == 0 || text == nullptr)
        return length;
    if (instance->text == "long") {
        std::memset(text, 'x', 1000);
        text[1000] = 0;
        return length;
    }
    char symbol[ORV_TEXT_BUFFER_SIZE] = {};
    int at = 0;
    if (host != nullptr && host->SymbolName(address, symbol))
        at = std::sprintf(text, "%s: ", symbol);
    if (!thumb(*instance))
        at += std::sprintf(text + at, "ARM %08x", word(code));
    else if (length == 2)
        at += std::sprintf(text + at, "T16 %04x", half(code));
    else
        at += std::sprintf(text + at, "T32 %04x%04x", half(code), half(code + 2));
    if (instance->text == "host" && host != nullptr) {
        std::uint32_t r0 = 0;
        unsigned char byte = 0;
        const int registerRead = host->Service5(0, reinterpret_cast<std::intptr_t>(&r0));
        const int memoryRead = host->Service6(0, address, 1, reinterpret_cast<std::intptr_t>(&byte));
        std::sprintf(text + at, " r0=%s m=%s", registerRead ? std::to_string(r0).c_str() : "?",
                     memoryRead ? std::to_string(byte).c_str() : "?");
    }
    return length;
}
TEST_EXPORT int GetInfo(int handle, const unsigned char* code, std::uint32_t address, std::uint32_t* info,
                        OrvAsmIF*) {
    const Instance* instance = find(handle);
    if (instance == nullptr || code == nullptr || info == nullptr)
        return 0;
    {
        std::lock_guard lock(infoLock);
        infoAddresses.push_back(address);
    }
    const int length = lengthOf(*instance, code);
    if (length == 0)
        return 0;
    const std::uint32_t next = address + static_cast<std::uint32_t>(length);
    std::uint32_t kind = 1, flags = 0, target = next;
    if (!thumb(*instance)) {
        const std::uint32_t w = word(code);
        if ((w & 0x0FFFFFF0u) == 0x012FFF10u) { // BX
            kind = 2;
            flags = 1;
            target = 0;
        } else if ((w & 0x0E000000u) == 0x0A000000u) { // B, BL
            kind = (w & 0x01000000u) != 0 ? 3 : 2;
            target = address + 8 + static_cast<std::uint32_t>(signExtend(w & 0xFFFFFF, 24) * 4);
        }
    } else if (length == 2) {
        const std::uint32_t h = half(code);
        if ((h & 0xFF87) == 0x4700) { // BX
            kind = 2;
            flags = 1;
            target = 0;
        } else if ((h & 0xF800) == 0xE000) { // B
            kind = 2;
            target = address + 4 + static_cast<std::uint32_t>(signExtend(h & 0x7FF, 11) * 2);
        } else if ((h & 0xF000) == 0xD000 && (h & 0x0E00) != 0x0E00) { // B<cond>
            kind = 2;
            target = address + 4 + static_cast<std::uint32_t>(signExtend(h & 0xFF, 8) * 2);
        }
    } else {
        const std::uint32_t h1 = half(code), h2 = half(code + 2);
        if ((h1 & 0xF800) == 0xF000 && (h2 & 0xD000) == 0xD000) { // BL
            const std::uint32_t s = (h1 >> 10) & 1, j1 = (h2 >> 13) & 1, j2 = (h2 >> 11) & 1;
            const std::uint32_t i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
            const std::uint32_t offset =
                s << 24 | i1 << 23 | i2 << 22 | (h1 & 0x3FF) << 12 | (h2 & 0x7FF) << 1;
            kind = 3;
            target = address + 4 + static_cast<std::uint32_t>(signExtend(offset, 25));
        }
    }
    const std::uint32_t words[6] = {kind, static_cast<std::uint32_t>(length), flags, 0, next, target};
    std::memcpy(info, words, sizeof words);
    return 1;
}

// Copies at most room addresses; the number asked about since the last clearing.
TEST_EXPORT int InfoAddresses(std::uint32_t* addresses, int room) {
    std::lock_guard lock(infoLock);
    const auto count = static_cast<int>(infoAddresses.size());
    std::copy_n(infoAddresses.begin(), std::clamp(room, 0, count), addresses);
    return count;
}
TEST_EXPORT void ClearInfoAddresses() {
    std::lock_guard lock(infoLock);
    infoAddresses.clear();
}

static_assert(std::is_same_v<decltype(&Disassemble), OrvAsmDLLExports::Disassemble>);
static_assert(std::is_same_v<decltype(&GetInfo), OrvAsmDLLExports::GetInfo>);
