#pragma once
// A type as the "symbol" command names it: the symbol server, the type code and the type-record number
// (-1 for a basic type); and the functions that give its text, its size and the type it refers to.

#include <cstdint>
#include <string>

class KivSymBase;

struct SymTypeRef {
    KivSymBase* server = nullptr;
    std::int32_t code = 0;
    std::int32_t record = -1;
};

// The type's text into the text given (a per-thread one when none is); null for a null reference or when
// the text stays empty.
const char* symTypeName(const SymTypeRef* ref, std::string* text);
// Size in bits; -1 for a code without one.
std::int32_t symTypeBits(const SymTypeRef* ref);
// The code of the type that a pointer, reference, array or typedef refers to; -1 on failure.
std::int32_t symTypeTarget(const SymTypeRef* ref, SymTypeRef* target);
// The text of a type code, empty for a code without a name.
const char* typeCodeName(std::int32_t code);
