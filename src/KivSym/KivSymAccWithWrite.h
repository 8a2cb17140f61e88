#pragma once
// An accessor over symbols defined while the debugger runs rather than read from the symbol database:
// registers of a register-definition set with their bit fields, registers given by an address,
// constants, texts, and symbols whose value or text a client computes.

#include "KivLo/KivState.h"
#include "KivSym/KivSymAcc.h"
#include "interfaces/IRegManager.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SymAccSymDef;
// The client's context is a word it gets back; on this build it carries a pointer, so pointer-sized.
using SymDefValueFunction = int (*)(std::uintptr_t context, SymAccSymDef* definition, std::uint32_t* value);
using SymDefTextFunction = int (*)(std::uintptr_t context, SymAccSymDef* definition, std::string* text);

struct SymAccSymDef {
    static constexpr std::size_t nameLength = 39;

    std::string name;
    CpuAddress address{0, CPU_ADDR_LINEAR, 0};
    std::int32_t bits = 0;
    std::uint32_t attributes = 0;
    bool hasRegister = false;
    IRegManager* registers = nullptr;
    std::int32_t registerId = 0;
    bool isString = false;
    std::string text;
    bool isConstant = false;
    std::uint32_t constantValue = 0;
    bool isFloat = false;
    bool isComputed = false;
    std::uintptr_t context = 0;
    SymDefValueFunction valueFunction = nullptr;
    SymDefTextFunction textFunction = nullptr;
    // Told apart from a definition that later takes its place in the table.
    std::uint32_t generation = 0;
};

// What a register write with a refresh word tells the windows, behind KivUpdateMsg's lParam: the set and
// the register (pointer-sized on this build); a definition without a register sends null and 0.
struct KivUpdateRegister {
    IRegManager* registers = nullptr;
    std::uint32_t number = 0;
};

class KivSymAccWithWrite : public KivSymAcc {
public:
    static constexpr std::uint32_t RD_ONLY = 0x2, WR_ONLY = 0x4, FLOAT = 0x80000000u;
    static constexpr std::uint32_t REFRESH_NONE = 0x100000, REFRESH_MYSELF = 0x200000,
                                   REFRESH_GROUP = 0x400000, REFRESH_ALLREG = 0x800000,
                                   REFRESH_MASK = 0xF00000;

    KivSymAccWithWrite(std::string_view name, std::uint32_t caseSensitive);
    ~KivSymAccWithWrite();

    std::uint32_t getAge() override { return age_; }
    std::uint32_t getDataAge(KivExprValue* key) override;
    bool isFloat(KivExprValue* key) override;
    bool isSigned(KivExprValue* key) override;
    bool hasString(KivExprValue* key) override;
    bool isBitfield(KivExprValue* key) override;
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
    void getTypeName(KivExprValue* key, char* buffer) override;

    virtual bool removeSymbol(KivExprValue* key);
    virtual bool defineSymbol(KivExprValue* key, const char* name, std::uint32_t value,
                              std::uint32_t kindSpace, std::int32_t bits, std::uint32_t attributes,
                              bool notify);
    virtual void removeAllSymbols();
    virtual bool defineString(KivExprValue* key, const char* name, const char* text, bool notify);
    virtual bool defineConstant(KivExprValue* key, const char* name, std::uint32_t value, std::int32_t bits,
                                bool notify);
    virtual bool defineComputed(KivExprValue* key, const char* name, std::uintptr_t context,
                                SymDefValueFunction function, std::int32_t bits, bool notify);
    virtual bool defineComputedString(KivExprValue* key, const char* name, std::uintptr_t context,
                                      SymDefTextFunction function, std::int32_t bits, bool notify);
    virtual bool getAttributes(KivExprValue* key, std::uint32_t* attributes);
    virtual bool defineRegister(IRegManager* registers, std::uint32_t number, bool notify);
    virtual bool getRegisterDefinition(KivExprValue* key, IRegManager** registers, std::uint32_t* number);

    KivGate<KivState>& stateGate() { return state_; }
    std::int32_t count() const { return std::int32_t(definitions_.size()); }

protected:
    // The definition a parsed key names; null when it was removed or moved since the key was bound.
    SymAccSymDef* definitionOf(KivExprValue* key);

private:
    // The definition the key is bound to; null for an unbound key or one whose definition was removed
    // or moved since it was bound.
    SymAccSymDef* bound(KivExprValue* key);
    // Binds the key to the named definition or appends a new one; null for a name that does not fit.
    SymAccSymDef* define(KivExprValue* key, const char* name, bool* created);
    // The key of a new definition gets the kind; a notifying definition renews the age.
    static void replaceValue(SymAccSymDef& d);
    bool defined(KivExprValue* key, bool created, std::int32_t kind, bool notify);
    void renewAge();
    bool fieldOf(SymAccSymDef& d, std::int32_t fieldIndex, RegFieldDef* field);

    struct Transfer;
    bool openTransfer(SymAccSymDef& d, Transfer& t);
    // The name as the index holds it: as written, or folded when names are compared without case.
    std::string indexName(std::string_view name) const;
    void reindex();

    KivGate<KivState> state_;
    std::vector<SymAccSymDef> definitions_;
    // Each definition's place by name, so that a hundred thousand user registers load in linear time.
    std::unordered_map<std::string, std::size_t> byName_;
    std::uint32_t age_ = 0;
    std::uint32_t nextGeneration_ = 1;
    std::string memberName_;
};
