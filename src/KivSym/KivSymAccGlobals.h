#pragma once
// The accessor over the symbols of global scope in the loaded symbol database: binds keys to variables,
// functions, labels, constants and type names by name or by a typed address text (".12 1f00", ".*12
// 1f00"), walks arrays, structures, enumerations and pointers, lists the global symbols, and reads and
// writes their values through the target's address universe. The type logic works on one family of the
// key's fields, so that the locals accessor can share it.

#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymTransfer.h"

class KivSymAccGlobals : public KivSymAcc {
public:
    KivSymAccGlobals(std::string_view name, int targetModel);
    ~KivSymAccGlobals();

    std::uint32_t getAge() override;
    std::uint32_t getDataAge(KivExprValue* key) override;
    bool isFloat(KivExprValue* key) override;
    bool isSigned(KivExprValue* key) override;
    bool isEnum(KivExprValue* key) override;
    const char* getEnumName(KivExprValue* key, std::uint32_t value) override;
    bool findEnumValue(KivExprValue* key, const char* name, std::uint32_t* value) override;
    bool isBitfield(KivExprValue* key) override;
    const char* getFirst(KivExprValue* key, std::uint32_t* record) override;
    const char* getNext(KivExprValue* key, std::uint32_t* record) override;
    bool parseKey(KivExprValue* key, const char* text) override;
    bool getElement(KivExprValue* key, std::int32_t index) override;
    std::uint32_t getSize(KivExprValue* key) override;
    bool read(KivExprValue* key, void* buffer) override;
    bool write(KivExprValue* key, const void* buffer) override;
    bool getAddress(KivExprValue* key, CpuAddress* address, std::int32_t index) override;
    const char* getMemberName(KivExprValue* key, std::int32_t index) override;
    std::uint32_t getArrayLength(KivExprValue* key) override;
    void getTypeName(KivExprValue* key, char* buffer) override;
    std::int32_t findSymbolType(std::uint32_t, const char* name, CpuAddress* address,
                                SymTypeRef* type) override;

    KivGate<KivSymBase>& symbolGate() { return symbols_; }
    KivGate<KivDataSrc>& memoryGate() { return memory_; }

protected:
    // Which of the key's address, type and type-record fields this accessor binds.
    struct KeyFields {
        CpuAddress KivExprValue::*address;
        std::int32_t KivExprValue::*type;
        KivTypeRecord KivExprValue::*record;
    };
    KivSymAccGlobals(std::string_view name, int targetModel, const KeyFields& fields);

    CpuAddress& addressOf(KivExprValue* key) const { return key->*fields_.address; }
    std::int32_t& typeOf(KivExprValue* key) const { return key->*fields_.type; }
    KivTypeRecord& recordOf(KivExprValue* key) const { return key->*fields_.record; }

    bool setType(KivSymBase& server, KivExprValue* key, std::int32_t type, int depth = 0);
    // The global symbol of that name, with the one "_" retry; -1 when there is none.
    int findGlobal(KivSymBase& server, const char* text, std::uint32_t* record);
    bool bindRecord(KivSymBase& server, KivExprValue* key, const std::uint32_t* record);
    std::uint32_t sizeOf(KivExprValue* key);
    std::uint32_t elementUnits(KivExprValue* key);
    const char* enumerate(KivExprValue* key, std::uint32_t* record, bool first);
    // Moves a virtual base member to the part whose 16-bit offset the object holds at the member.
    virtual void placeVirtualBase(CpuAddressUniverse& universe, const CpuAddress& object, CpuAddress& member,
                                  std::uint16_t word);
    // The transfer's view of the bound key.
    KivSymTransferValue transferValue(KivExprValue* key, std::uint32_t mark);

private:
    class Path;

    const KeyFields fields_;
    KivGate<KivSymBase> symbols_;
    KivGate<KivDataSrc> memory_;
};
