#pragma once
// The one interface through which clients find program symbols by name, learn their types, walk into
// arrays, structures and pointers, and read and write their values, whatever holds the symbols. Clients
// reach an accessor through a KivGate<KivSymAcc> and hold a key on it for one operation. The base
// accessor answers every question neutrally; it stands in when no accessor is connected.

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/SymTypeRef.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

#include <cstdint>
#include <string>
#include <string_view>

class KivSymAcc : public KivServer {
public:
    KivSymAcc(std::string_view name, int targetModel, std::uint32_t caseSensitive);
    ~KivSymAcc();

    virtual std::uint32_t getAge() { return 0; }
    virtual std::uint32_t getDataAge(KivExprValue*) { return 0; }
    virtual bool isFloat(KivExprValue*) { return false; }
    virtual bool isSigned(KivExprValue*) { return false; }
    virtual bool hasString(KivExprValue*) { return false; }
    virtual bool isEnum(KivExprValue*) { return false; }
    virtual const char* getEnumName(KivExprValue*, std::uint32_t) { return nullptr; }
    virtual bool findEnumValue(KivExprValue*, const char*, std::uint32_t*) { return false; }
    virtual bool isBitfield(KivExprValue*) { return false; }
    virtual std::int32_t getKind(KivExprValue* key) { return key->kind; }
    virtual const char* getFirst(KivExprValue*, std::uint32_t*) { return nullptr; }
    virtual const char* getNext(KivExprValue*, std::uint32_t*) { return nullptr; }
    virtual bool parseKey(KivExprValue* key, const char*) {
        key->kind = KEY_NONE;
        return false;
    }
    virtual bool getElement(KivExprValue*, std::int32_t) { return false; }
    virtual std::uint32_t getSize(KivExprValue*) { return 0; }
    virtual bool read(KivExprValue*, void*) { return false; }
    virtual bool write(KivExprValue*, const void*) { return false; }
    virtual bool getAddress(KivExprValue*, CpuAddress*, std::int32_t) { return false; }
    virtual bool getString(KivExprValue*, std::string*) { return false; }
    virtual const char* getMemberName(KivExprValue*, std::int32_t) { return nullptr; }
    virtual std::uint32_t getArrayLength(KivExprValue*) { return 0; }
    virtual void getTypeName(KivExprValue*, char* buffer) {
        if (buffer)
            buffer[0] = 0;
    }
    virtual std::int32_t findSymbolType(std::uint32_t, const char*, CpuAddress*, SymTypeRef*) { return -1; }

    KivGate<CpuAddressUniverse>& addressUniverse() { return addressUniverse_; }

    const std::uint32_t caseSensitive;
    std::int32_t charBits = 8, shortBits = 16, longBits = 32, intBits = 16, pointerBits = 16, floatBits = 32,
                 doubleBits = 32, longDoubleBits = 32;
    std::uint32_t pointerAddressKind = 0;
    std::uint32_t c3xFlag = 0;
    const std::int32_t targetModel;

private:
    KivGate<CpuAddressUniverse> addressUniverse_;
};
