#pragma once
// Up to six accessors presented as one, so that a name is looked up where C would find it: user
// definitions, the selected frame's locals, globals, peripheral registers, CPU registers and predefined
// variables, in that order. A key is then handled by the element that bound it.

#include "KivSym/KivSymAcc.h"

#include <array>
#include <memory>

class KivSymAccJoin : public KivSymAcc {
public:
    static constexpr int elementCount = 6;

    KivSymAccJoin(std::string_view name, int targetModel);
    ~KivSymAccJoin();

    // Gates named after this server with ".elem0" to ".elem5"; an unconnected one is skipped.
    KivGate<KivSymAcc>& element(int index) { return *elements_[std::size_t(index)]; }

    std::uint32_t getAge() override;
    std::uint32_t getDataAge(KivExprValue* key) override;
    bool isFloat(KivExprValue* key) override;
    bool isSigned(KivExprValue* key) override;
    bool hasString(KivExprValue* key) override;
    bool isEnum(KivExprValue* key) override;
    const char* getEnumName(KivExprValue* key, std::uint32_t value) override;
    bool findEnumValue(KivExprValue* key, const char* name, std::uint32_t* value) override;
    bool isBitfield(KivExprValue* key) override;
    std::int32_t getKind(KivExprValue* key) override;
    const char* getFirst(KivExprValue* key, std::uint32_t* record) override;
    const char* getNext(KivExprValue* key, std::uint32_t* record) override;
    bool parseKey(KivExprValue* key, const char* text) override;
    bool getElement(KivExprValue* key, std::int32_t index) override;
    std::uint32_t getSize(KivExprValue* key) override;
    bool read(KivExprValue* key, void* buffer) override;
    bool write(KivExprValue* key, const void* buffer) override;
    bool getAddress(KivExprValue* key, CpuAddress* address, std::int32_t index) override;
    bool getString(KivExprValue* key, std::string* text) override;
    const char* getMemberName(KivExprValue* key, std::int32_t index) override;
    std::uint32_t getArrayLength(KivExprValue* key) override;
    void getTypeName(KivExprValue* key, char* buffer) override;
    std::int32_t findSymbolType(std::uint32_t x, const char* name, CpuAddress* address,
                                SymTypeRef* type) override;

private:
    // Calls the operation on the key's join element; without a server there, logs and gives fallback.
    template <class Result, class Operation>
    Result forward(KivExprValue* key, Result fallback, Operation operation);

    std::array<std::unique_ptr<KivGate<KivSymAcc>>, elementCount> elements_;
};
