/*
 * Supplies test doubles for code that walks symbols and prints addresses. The accessor keeps the
 * walk position in the caller's key and not in itself: getFirst resets the index, getNext advances
 * it and getAddress looks the same index up again. The universe turns segment:offset addresses
 * into linear ones and into text, and leaves other address types to its base class.
 */
#pragma once
// An accessor over a list of symbols the test sets, and a universe that formats segment:offset
// addresses the way the 80186 family does.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivSymAcc.h"

class FakeSymbolAccessor : public KivSymAcc {
public:
    struct Symbol {
        std::string name;
        std::int32_t kind;
        struct CpuAddress address;
    };

    explicit FakeSymbolAccessor(std::string_view name) : KivSymAcc(name, 1, 1) {}
    ~FakeSymbolAccessor() { shutdown(); }

    std::vector<Symbol> symbols;
    // Set by hand; changing the list does not move it.
    std::uint32_t age = 0;
    // Counts calls of getFirst, so walks started, whether or not they were finished.
    int walks = 0;
    // Called after each symbol handed out, so that a test can change the list during a walk.
    std::function<void(std::size_t)> duringWalk;

    std::uint32_t getAge() override { return age; }
    const char* getFirst(KivExprValue* key, std::uint32_t*) override {
        ++walks;
        key->localIndex = 0;
        return current(key);
    }
    const char* getNext(KivExprValue* key, std::uint32_t*) override {
        ++key->localIndex;
        return current(key);
    }
    bool getAddress(KivExprValue* key, struct CpuAddress* address, std::int32_t) override {
        if (std::size_t(key->localIndex) >= symbols.size())
            return false;
        *address = symbols[key->localIndex].address;
        return true;
    }

private:
    const char* current(KivExprValue* key) {
        if (duringWalk && std::size_t(key->localIndex) < symbols.size())
            duringWalk(key->localIndex);
        // The bound is tested again because the hook may have shrunk the list: at index 2 of three
        // symbols, removing one ends the walk here with null.
        if (std::size_t(key->localIndex) >= symbols.size())
            return nullptr;
        key->kind = symbols[key->localIndex].kind;
        // Points into the list's own string, so the name lasts only until the test changes or
        // moves that element.
        return symbols[key->localIndex].name.c_str();
    }
};

class SegmentedUniverse : public CpuAddressUniverse {
public:
    using CpuAddressUniverse::CpuAddressUniverse;
    ~SegmentedUniverse() { shutdown(); }

    std::optional<std::uint32_t> getLinearAddress(const struct CpuAddress& address) override {
        // The segment is the high half and the offset the low half: 0x12340010 gives 0x12340 +
        // 0x10 = 0x12350.
        if (address.type == CPU_ADDR_SEGMENTED)
            return (address.value >> 16) * 16 + (address.value & 0xFFFF);
        return CpuAddressUniverse::getLinearAddress(address);
    }
    bool formatAddress(std::string& text, std::uint32_t value, const struct CpuAddress& reference) override {
        if (reference.type != CPU_ADDR_SEGMENTED)
            return CpuAddressUniverse::formatAddress(text, value, reference);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%04x:0x%04x", reference.value >> 16,
                      reference.value & 0xFFFF);
        text = buffer;
        return true;
    }
};
