/*
 * Answers questions about a type from its code and, for constructed types, from its record in the
 * type table. A type number below TYPE_RECORD_BASE is itself a basic code; from there up, the base
 * is subtracted to get a record number. The size and target functions both decode that split, and
 * the size function also follows typedefs until it meets another kind of type.
 */
#include "KivSym/SymTypeRef.h"

#include "KivDb/KivDbContent.h"
#include "KivSym/KivSymBase.h"

#include <cstdio>

using namespace kivdb;

namespace {

// Deeper typedef chains than this only come from a damaged database, where they may run in a ring.
constexpr int TYPEDEF_DEPTH = 64;

// Requires a server and a record number of 0 or more, so a basic type with record -1 fails here
// without touching the table.
bool readType(const SymTypeRef* ref, std::int32_t record, std::uint32_t* row) {
    return ref->server && record >= 0 && ref->server->getTable(TYPE)->get(record, row) == 0;
}

// For codes 50 to 60 these are the fallback sizes used when the type's record cannot be read: 32
// for the pointer kinds and enum, 1 for a bitfield, 0 for the others.
std::int32_t basicBits(std::int32_t code) {
    switch (code) {
    case 0:
    case 13:
    case 14:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 60:
        return 0;
    case 1:
    case 2:
        return 8;
    case 3:
    case 4:
        return 16;
    case 5:
    case 6:
    case 9:
    case 15:
    case 16:
    case 50:
    case 51:
    case 52:
    case 58:
        return 32;
    case 7:
    case 8:
    case 10:
    case 11:
        return 64;
    case 12:
    case 59:
        return 1;
    default:
        return -1;
    }
}

std::int32_t recordBits(const SymTypeRef* ref, int depth) {
    const std::int32_t first = basicBits(ref->code);
    std::uint32_t row[type::COLUMNS];
    if (ref->code < 50 || ref->code > 60 || !readType(ref, ref->record, row))
        return first;
    // A bitfield's record holds its size in bits already; the records that reach the last line
    // hold bytes, so a struct of size 12 gives 96.
    if (ref->code == 59)
        return std::int32_t(row[type::size]);
    if (ref->code == 60) {
        // A type name is as large as the type it names.
        const std::uint32_t t = row[type::type];
        if (t < TYPE_RECORD_BASE)
            return basicBits(std::int32_t(t));
        SymTypeRef target{ref->server, 0, std::int32_t(t - TYPE_RECORD_BASE)};
        std::uint32_t targetRow[type::COLUMNS];
        // The depth limit ends a ring of typedefs with -1 instead of endless recursion. An
        // unreadable target also gives -1, while a typedef whose own record is unreadable has
        // already returned 0.
        if (depth >= TYPEDEF_DEPTH || !readType(&target, target.record, targetRow))
            return -1;
        target.code = std::int32_t(targetRow[type::kind]);
        return recordBits(&target, depth + 1);
    }
    return std::int32_t(row[type::size] * 8);
}

} // namespace

const char* typeCodeName(std::int32_t code) {
    static const char* const basic[] = {"void",          "char",           "unsigned char",
                                        "short",         "unsigned short", "long",
                                        "unsigned long", "long long",      "unsigned long long",
                                        "float",         "double",         "long double",
                                        "bit",           "label",          "string",
                                        "int",           "unsigned int"};
    static const char* const constructed[] = {"pointer", "this ptr", "reference", "array",
                                              "class",   "struct",   "union",     "function",
                                              "enum",    "bitfield", "typedef"};
    if (code >= 0 && code <= 16)
        return basic[code];
    if (code >= 50 && code <= 60)
        return constructed[code - 50];
    return "";
}

const char* symTypeName(const SymTypeRef* ref, std::string* text) {
    // A result returned without a caller's text points here and is overwritten by the next such
    // call on the same thread.
    thread_local std::string shared;
    if (!ref)
        return nullptr;
    std::string& out = text ? *text : shared;
    const char* name = typeCodeName(ref->code);
    if (*name)
        out = name;
    if (out.empty())
        return nullptr;
    std::uint32_t row[type::COLUMNS];
    // Adds the detail from the record: an array of 16 reads "array [16]", a struct named Motor
    // reads "struct Motor". Functions and bitfields get nothing added, and KIVDB_NONE marks a type
    // without a name.
    if (ref->code >= 53 && ref->code <= 60 && readType(ref, ref->record, row)) {
        if (ref->code == 53) {
            char count[24];
            std::snprintf(count, sizeof count, " [%d]", int(row[type::count]));
            out += count;
        } else if (ref->code == 54 || ref->code == 55 || ref->code == 56 || ref->code == 58 ||
                   ref->code == 60) {
            if (row[type::name] != KIVDB_NONE)
                out += std::string(" ") + ref->server->getName(row[type::name]);
        }
    }
    return out.c_str();
}

std::int32_t symTypeBits(const SymTypeRef* ref) {
    return ref ? recordBits(ref, 0) : -1;
}

std::int32_t symTypeTarget(const SymTypeRef* ref, SymTypeRef* target) {
    if (!ref || !target || !ref->server || ref->record < 0)
        return -1;
    if (ref->code != 50 && ref->code != 51 && ref->code != 52 && ref->code != 53 && ref->code != 60)
        return -1;
    std::uint32_t row[type::COLUMNS];
    if (!readType(ref, ref->record, row))
        return -1;
    // Everything needed from ref is read before target is written, so both may be the same object
    // when a caller walks a chain.
    const std::uint32_t t = row[type::type];
    if (t < TYPE_RECORD_BASE) {
        *target = {ref->server, std::int32_t(t), -1};
        return std::int32_t(t);
    }
    target->server = ref->server;
    target->record = std::int32_t(t - TYPE_RECORD_BASE);
    std::uint32_t targetRow[type::COLUMNS];
    // On this failure target already holds the new server and record, but its code is unchanged;
    // callers must check the result before using it.
    if (!readType(target, target->record, targetRow))
        return -1;
    target->code = std::int32_t(targetRow[type::kind]);
    return target->code;
}
