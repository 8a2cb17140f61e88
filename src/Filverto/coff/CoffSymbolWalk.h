#pragma once
// The walk over a COFF symbol table that both built-in converters make: every entry in table order with
// its first auxiliary entry, handed to the writer's step for its kind. The writers differ in how they
// read an entry and in what each step writes; the order of the entries, how auxiliary entries are
// skipped and which damage ends the walk are the same for both, and stand here once.

#include "Filverto/coff/CoffDamage.h"
#include "Filverto/coff/CoffSymbol.h"

#include <cstdint>

template <class Symbol> class CoffSymbolWalk {
protected:
    ~CoffSymbolWalk() = default;

    // Null when every one of the count entries was handled, else the error text: the damage when an
    // entry lies outside the file, "Not enough AUX symbols to read" when an entry announces more
    // auxiliary entries than the table holds, or the first error of a step.
    const char* walkSymbols(std::uint32_t count);

    // Reads entry index into a fresh symbol, or its first auxiliary entry into the symbol read last.
    virtual bool readEntry(std::uint32_t index, Symbol& symbol) = 0;
    virtual bool readAux(std::uint32_t index, Symbol& symbol) = 0;
    // Called for each entry as soon as it is read, before its auxiliary entry, and for each auxiliary
    // entry read.
    virtual void startEntry(std::uint32_t index, Symbol& symbol) = 0;
    virtual void auxRead(std::uint32_t, const Symbol&) {}

    // The steps by kind.
    virtual void writeSourceFile(Symbol& symbol) = 0;
    // A function is kept until its ".ef", where its Symbol record is written.
    virtual void saveFunction(const Symbol& symbol) = 0;
    // The ".bf" before the function's block is opened.
    virtual void beginFunction(Symbol& bf) = 0;
    virtual const char* endFunction(Symbol& ef) = 0;
    virtual const char* openBlock(const Symbol& entry) = 0;
    virtual const char* closeBlock(const Symbol& entry) = 0;
    virtual void openTag(const Symbol& symbol, std::uint32_t entryIndex) = 0;
    virtual void writeEndOfStruct() = 0;
    virtual void writeMember(Symbol& symbol, int kind) = 0;
    virtual void writeSymbol(Symbol& symbol, int kind) = 0;

private:
    const char* writeEntry(Symbol& symbol, int kind, std::uint32_t entryIndex);
};

template <class Symbol> const char* CoffSymbolWalk<Symbol>::walkSymbols(std::uint32_t count) {
    for (std::uint64_t i = 0; i < count;) {
        const std::uint32_t entryIndex = std::uint32_t(i);
        Symbol symbol;
        if (!readEntry(entryIndex, symbol))
            return coffDamage::SymbolTable;
        startEntry(entryIndex, symbol);
        ++i;
        // The count is a byte read unsigned, so the walk always advances.
        const unsigned aux = symbol.entry()[17];
        if (aux > 0) {
            if (i + aux > count)
                return "Not enough AUX symbols to read";
            if (!readAux(std::uint32_t(i), symbol))
                return coffDamage::SymbolTable;
            auxRead(std::uint32_t(i), symbol);
            i += aux;
        }
        if (const char* error = writeEntry(symbol, symbol.kind(), entryIndex))
            return error;
    }
    return nullptr;
}

template <class Symbol>
const char* CoffSymbolWalk<Symbol>::writeEntry(Symbol& symbol, int kind, std::uint32_t entryIndex) {
    switch (kind) {
    case CoffKindNone:
        return "Incorrect symbol kind";
    case CoffKindFile:
        writeSourceFile(symbol);
        return nullptr;
    case CoffKindSection:
        return nullptr;
    case CoffKindFunction:
        saveFunction(symbol);
        return nullptr;
    case CoffKindBeginFunction:
        beginFunction(symbol);
        return openBlock(symbol);
    case CoffKindEndFunction:
        return endFunction(symbol);
    case CoffKindBeginBlock:
        return openBlock(symbol);
    case CoffKindEndBlock:
        return closeBlock(symbol);
    case CoffKindStructTag:
    case CoffKindUnionTag:
    case CoffKindEnumTag:
        openTag(symbol, entryIndex);
        return nullptr;
    case CoffKindEndOfStruct:
        writeEndOfStruct();
        return nullptr;
    case CoffKindBitField:
    case CoffKindStructMember:
    case CoffKindUnionMember:
    case CoffKindEnumMember:
        writeMember(symbol, kind);
        return nullptr;
    default:
        writeSymbol(symbol, kind);
        return nullptr;
    }
}
