#pragma once
// The accessor over the local variables and parameters of one frame of the stopped target: binds a name
// to the local whose location list covers the frame's PC, then types, walks, reads and writes it with the
// global accessor's rules applied to the key's locals fields.

#include "KivSym/KivStackLocals.h"
#include "KivSym/KivSymAccGlobals.h"

class KivSymAccLocals : public KivSymAccGlobals {
public:
    KivSymAccLocals(std::string_view name, int targetModel);
    ~KivSymAccLocals();

    std::uint32_t getAge() override;
    std::uint32_t getDataAge(KivExprValue* key) override;
    const char* getFirst(KivExprValue* key, std::uint32_t* record) override;
    const char* getNext(KivExprValue* key, std::uint32_t* record) override;
    bool parseKey(KivExprValue* key, const char* text) override;
    bool getElement(KivExprValue* key, std::int32_t index) override;
    std::uint32_t getSize(KivExprValue* key) override;
    bool getAddress(KivExprValue* key, CpuAddress* address, std::int32_t index) override;
    std::int32_t findSymbolType(std::uint32_t, const char*, CpuAddress*, SymTypeRef* type) override;
    bool read(KivExprValue* key, void* buffer) override;
    bool write(KivExprValue* key, const void* buffer) override;
    void getTypeName(KivExprValue* key, char* buffer) override;
    const char* getMemberName(KivExprValue* key, std::int32_t index) override;

    KivGate<KivStackLocals>& stackGate() { return stack_; }

protected:
    void placeVirtualBase(CpuAddressUniverse& universe, const CpuAddress& object, CpuAddress& member,
                          std::uint16_t word) override;

private:
    class Path;

    // Places the key at the record's location for the PC; false when no range covers it.
    bool locate(KivSymBase& server, KivExprValue* key, const std::uint32_t* record, std::uint32_t pc,
                const char* text);
    // An ARM frame-relative address measured from the key's frame base, which the unwinder found for the
    // key's frame; any other address as it is.
    CpuAddress framePlaced(const KivExprValue* key, const CpuAddress& address) const;
    const char* listed(KivSymBase* server, KivExprValue* key, const std::uint32_t* row,
                       std::uint32_t* record);

    KivGate<KivStackLocals> stack_;
};
