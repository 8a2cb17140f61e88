// Casts: the words between the parentheses reinterpret the operand's signedness, width and radix, move a
// number into a named address space, give an address an object width for "*", or bind memory to a type
// of the symbol database.

#include "KivExpr/KivExprCalc.h"

#include "KivDb/KivDbContent.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

namespace {

// A word's bits above 0x0FFFFFFF name the groups it claims, and its lower bits say which word it
// is. findCast() refuses a word that claims a group already taken, so "dec hex" or "short int" is
// no cast. A word may claim several groups: BYTE takes size and sign, and struct takes all three.
constexpr std::uint32_t GROUP_RADIX = 0x10000000, GROUP_SIGN = 0x20000000, GROUP_SIZE = 0x40000000;
constexpr std::uint32_t CAST_DEC = 0x10000001, CAST_HEX = 0x10000002, CAST_BIN = 0x10000004;
constexpr std::uint32_t CAST_SIGNED_BIT = 0x10, CAST_UNSIGNED_BIT = 0x20;
constexpr std::uint32_t CAST_CHAR_BIT = 0x100, CAST_SHORT_BIT = 0x200, CAST_INT_BIT = 0x400,
                        CAST_LONG_BIT = 0x800;
// Set once a typedef name has been found. It claims all three groups, so "T int" is refused after
// it, while "T const" passes because const claims none.
constexpr std::uint32_t CAST_TYPEDEF = 0x70010000;
constexpr std::uint32_t CAST_STRUCT_BIT = 0x20000, CAST_UNION_BIT = 0x40000, CAST_CLASS_BIT = 0x80000,
                        CAST_ENUM_BIT = 0x100000;

struct CastWord {
    const char* word;
    std::uint32_t bits;
};

// Words with bits 0 are accepted and change nothing. A cast made of them alone leaves bits at 0,
// which findCast() reports as no cast.
constexpr CastWord castWords[] = {
    {"dec", CAST_DEC},     {"hex", CAST_HEX},      {"bin", CAST_BIN},        {"const", 0},
    {"volatile", 0},       {"signed", 0x20000010}, {"unsigned", 0x20000020}, {"char", 0x40000100},
    {"short", 0x40000200}, {"int", 0x40000400},    {"long", 0x40000800},     {"BYTE", 0x60001120},
    {"WORD", 0x60001220},  {"DWORD", 0x60001820},  {"union", 0x70040000},    {"struct", 0x70020000},
    {"class", 0x70080000}, {"enum", 0x70100000},
};

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::size_t wordLength(const char* text) {
    std::size_t n = 0;
    while (isNameChar(text[n]))
        ++n;
    return n;
}

// Gives 0 when no size word was used, as in "unsigned", "hex" or a database type; the callers must
// treat that as "no width asked for", not as a width.
std::int32_t byteSize(std::uint32_t bits) {
    if (bits & CAST_LONG_BIT)
        return 4;
    if (bits & CAST_INT_BIT)
        return 4;
    if (bits & CAST_SHORT_BIT)
        return 2;
    if (bits & CAST_CHAR_BIT)
        return 1;
    return 0;
}

// Widths of 32 and more, and unknown ones, give all ones, because shifting a 32-bit value by 32 is
// undefined. Width 8 gives 0xFF.
std::uint32_t maskBits(std::int32_t width) {
    return width <= 0 || width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// Bits above the width are dropped before the sign bit is copied upward: at width 8, 0xF0 becomes
// 0xFFFFFFF0 (-16) and 0x170 becomes 0x70 (112).
std::int32_t extendBits(std::uint32_t value, std::int32_t width) {
    if (width <= 0 || width >= 32)
        return std::int32_t(value);
    value &= maskBits(width);
    if (value & (1u << (width - 1)))
        value |= ~maskBits(width);
    return std::int32_t(value);
}

// Only the kind and width change; the address the operand already holds stays as it is.
void toAddress(ExprOperand& o) {
    if (o.kind == OPERAND_POINTER || o.kind == OPERAND_FUNCTION || o.kind == OPERAND_INT_FUNCTION ||
        o.kind == OPERAND_LABEL) {
        o.kind = OPERAND_ADDRESS;
        o.width = 32;
    }
}

std::string findCastLine(const char* text, std::uint32_t bits, std::int32_t stars, std::int32_t total) {
    char line[400];
    std::snprintf(line, sizeof line, "FIND_CAST(%s, 0x%0x, %d) == %d\n", text, bits, stars, total);
    return line;
}

} // namespace

// Collects words until something that cannot start a name, then counts stars. The length runs from
// the first word, so for " unsigned char*" it is 14, with bits 0x60000120 and stars 1. castType is
// reset on each call and is how the type record reaches valueCast() and pointerCast(), so no other
// analysis may come between.
std::int32_t KivExprCalc::findCast(const char* text, std::uint32_t& bits, std::int32_t& stars) {
    bits = 0;
    stars = 0;
    castType = -1;
    const char* p = text;
    while (*p == ' ')
        ++p;
    const char* start = p;
    while (true) {
        while (*p == ' ')
            ++p;
        if (!std::isalpha(static_cast<unsigned char>(*p)) && *p != '_')
            break;
        const std::size_t length = wordLength(p);
        // Lengths are compared first so that "int" does not match the start of "integer". The
        // match is case-sensitive, unlike the one for space names.
        const CastWord* known = nullptr;
        for (const CastWord& w : castWords)
            if (std::strlen(w.word) == length && std::strncmp(w.word, p, length) == 0)
                known = &w;
        if (known) {
            if ((known->bits & bits) > 0x0FFFFFFFu) {
                KIV_LOG(2, "Same CAST_KIND used twice");
                return 0;
            }
            bits |= known->bits;
            p += length;
            continue;
        }
        // A word missing from the table must name a database type. With no bits yet it is looked
        // up as a typedef, after struct, union, class or enum as that kind; after other words, as
        // in "unsigned foo", it ends the analysis with 0.
        std::uint32_t code = 0;
        if (bits == 0)
            code = kivdb::T_TYPEDEF;
        else if (bits & CAST_ENUM_BIT)
            code = kivdb::T_ENUM;
        else if (bits & CAST_STRUCT_BIT)
            code = kivdb::T_STRUCT;
        else if (bits & CAST_UNION_BIT)
            code = kivdb::T_UNION;
        else if (bits & CAST_CLASS_BIT)
            code = kivdb::T_CLASS;
        else
            return 0;
        if (!server_)
            return 0;
        const std::string name(p, length);
        const int nameIndex = server_->findNameIndex(name.c_str());
        if (nameIndex < 0)
            return 0;
        const int record = server_->getDb().find2(server_->getTable(kivdb::TYPE), kivdb::type::name,
                                                  std::uint32_t(nameIndex), kivdb::type::kind, code);
        if (record < 0)
            return 0;
        castType = record;
        // Without these bits a typedef used alone would leave bits at 0 and be rejected below as
        // no cast.
        if (code == kivdb::T_TYPEDEF)
            bits |= CAST_TYPEDEF;
        p += length;
    }
    if (bits == 0)
        return 0;
    // Blanks before the first star were skipped by the loop above and count in the length; a blank
    // between two stars ends the cast text.
    while (*p == '*') {
        ++stars;
        ++p;
    }
    // A size without a sign word means signed, so "char" acts as "signed char". Database types
    // claim the sign group too and are left alone.
    if ((bits & GROUP_SIZE) && !(bits & GROUP_SIGN))
        bits |= CAST_SIGNED_BIT;
    return std::int32_t(p - start);
}

// Returns 0 when a universe exists but no name matches, which callers must tell apart from -1. The
// universe stays locked until the return, since the names are read from its spaces.
std::int32_t KivExprCalc::spacePrefix(const char* text, std::int32_t& space) {
    space = -1;
    if (!universe_)
        return -1;
    KivKey<CpuAddressUniverse> universe(*universe_);
    if (!universe)
        return -1;
    std::size_t best = 0;
    for (std::int32_t i = 0; i < CpuAddressUniverse::maxSpaces; ++i) {
        const CpuAddressSpace* s = universe->getSpace(i);
        if (!s)
            continue;
        const std::string& name = s->getDescription();
        // Only a strictly longer name replaces the best one, so of two spaces with equal names the
        // lower index wins.
        if (!name.empty() && name.size() > best && strncasecmp(text, name.c_str(), name.size()) == 0) {
            best = name.size();
            space = i;
        }
    }
    // A longer word that merely starts with a space's name is no prefix.
    if (best > 0 && std::isalnum(static_cast<unsigned char>(text[best]))) {
        best = 0;
        space = -1;
    }
    return std::int32_t(best);
}

// Leading blanks count in the result, because it is measured from text itself. With a space named
// "code", "code int" gives 4 for the prefix, 1 for the blank and 3 for the word, 8 in all.
std::int32_t KivExprCalc::castLength(const char* text) {
    const char* p = text;
    while (*p == ' ')
        ++p;
    std::int32_t space = -1;
    const std::int32_t prefix = spacePrefix(p, space);
    if (prefix < 0)
        return 0;
    std::uint32_t bits = 0;
    std::int32_t stars = 0;
    const std::int32_t rest = findCast(p + prefix, bits, stars);
    if (prefix == 0 && rest == 0)
        return 0;
    // Blanks between the prefix and the words belong to the cast text too.
    const char* words = p + prefix;
    while (rest > 0 && *words == ' ')
        ++words;
    return std::int32_t(words - text) + rest;
}

void KivExprCalc::cast(const char* text) {
    if (hasError())
        return;
    KIV_LOG(2, std::string("execCast:") + text);
    const char* p = text;
    while (*p == ' ')
        ++p;
    std::int32_t space = -1;
    const std::int32_t prefix = spacePrefix(p, space);
    if (prefix < 0) {
        fail("Cannot operate on addresses");
        return;
    }
    std::uint32_t bits = 0;
    std::int32_t stars = 0;
    // The text is analysed again here rather than kept from castLength(); this call also sets
    // castType for the steps below.
    const std::int32_t rest = findCast(p + prefix, bits, stars);
    const std::int32_t total = prefix + rest;
    KIV_LOG(2, findCastLine(p + prefix, bits, stars, total));
    if (total == 0) {
        fail("Wrong cast");
        return;
    }
    if (operands_.empty()) {
        fail("Internal expr calculation error");
        return;
    }
    ExprOperand& o = operands_.back();
    o.addressOfKey = 0;
    // Struct, union, class, enum and typedef bits claim the radix group without choosing a radix.
    // Their low three bits are 0, so radix stays false for them.
    const std::uint32_t radixWord = bits & GROUP_RADIX ? bits & 0x7 : 0;
    const bool radix = radixWord != 0;
    if (radix)
        o.format = radixWord == (CAST_DEC & 0x7)   ? FORMAT_DEC
                   : radixWord == (CAST_HEX & 0x7) ? FORMAT_HEX
                                                   : FORMAT_BIN;
    // The casts below reinterpret a value, so a symbol must be looked up and its memory read
    // first.
    if (!resolve(o) || !fetchOperand(o))
        return;
    if (o.kind == OPERAND_DOUBLE) {
        // Truncation toward zero, as C converts.
        setOperandNumber(o, OPERAND_SIGNED, std::uint32_t(std::int32_t(o.dvalue)));
        o.width = 32;
        o.format = FORMAT_DEC;
    }
    if (stars > 1) {
        fail("Only one * allowed in CAST");
        return;
    }
    if (castType >= 0 && stars == 0 && (bits & (CAST_STRUCT_BIT | CAST_UNION_BIT | CAST_CLASS_BIT))) {
        fail("Specify * with struct/union/class cast");
        return;
    }
    if (stars == 0)
        valueCast(o, bits, space, radix);
    else
        pointerCast(o, bits, space, radix);
}

// Builds a key text from the type's record in decimal and the operand's value in hex: record 12 at
// 0x1000 gives ".12 1000", or ".*12 1000" for a pointer. The value must be taken before the old
// key is replaced; classify() then sets the operand up from the new key.
bool KivExprCalc::bindCastType(ExprOperand& o, bool pointer) {
    if (!toUnsigned(o))
        return false;
    char key[64];
    std::snprintf(key, sizeof key, pointer ? ".*%ld %lx" : ".%ld %lx", long(castType),
                  static_cast<unsigned long>(o.uvalue));
    o.key = KivExprValue();
    if (!accessor_.parseKey(&o.key, key))
        return fail("Wrong cast to defined type");
    return classify(o);
}

// Works in a fixed order: signedness at the old width, then the address space, then a database
// type or a new width. bound is cleared first because assign() refuses a left side whose bound is
// 0.
void KivExprCalc::valueCast(ExprOperand& o, std::uint32_t bits, std::int32_t space, bool radix) {
    o.bound = 0;
    if (o.kind == OPERAND_STRUCT && !toUnsigned(o))
        return;
    toAddress(o);
    // Without a named space an address becomes a plain number, so the sign and size words can act
    // on it. With one it stays an address and only changes its space.
    if (space < 0 && o.kind == OPERAND_ADDRESS && !toUnsigned(o))
        return;
    // The mask uses the operand's own width, not the width asked for: a signed 8-bit -1 becomes
    // 0xFF. The format follows the new sign unless the cast named a radix.
    if (o.kind == OPERAND_SIGNED && (bits & CAST_UNSIGNED_BIT)) {
        setOperandNumber(o, OPERAND_UNSIGNED, o.uvalue & maskBits(o.width));
        if (!radix)
            o.format = FORMAT_HEX;
    } else if (o.kind == OPERAND_UNSIGNED && (bits & CAST_SIGNED_BIT)) {
        setOperandNumber(o, OPERAND_SIGNED, std::uint32_t(extendBits(o.uvalue, o.width)));
        if (!radix)
            o.format = FORMAT_DEC;
    } else if (o.kind != OPERAND_SIGNED && o.kind != OPERAND_UNSIGNED &&
               (o.kind != OPERAND_ADDRESS || space < 0)) {
        fail("This cast operator is not allowed");
        return;
    }
    // A signed number is cut to its width before it becomes a linear address, so the copies of its
    // sign bit do not end up in the address.
    if (space >= 0) {
        if (o.kind == OPERAND_SIGNED)
            setOperandNumber(o, OPERAND_UNSIGNED, o.uvalue & maskBits(o.width));
        if (o.kind == OPERAND_UNSIGNED) {
            o.address = {o.uvalue, CPU_ADDR_LINEAR, 0};
            o.kind = OPERAND_ADDRESS;
            o.width = 32;
        }
        o.address.space = std::uint16_t(space);
    }
    if (castType >= 0) {
        bindCastType(o, false);
        return;
    }
    const std::int32_t size = byteSize(bits);
    if (size == 0 || size == o.width / 8)
        return;
    // Narrowing drops the high bits: 0x12F0 cut to one byte is 0xF0 if unsigned and -16 if signed.
    // Widening leaves the value alone, and an address changes only its width.
    if (o.kind == OPERAND_UNSIGNED) {
        if (size < 4)
            setOperandNumber(o, OPERAND_UNSIGNED, o.uvalue & maskBits(size * 8));
    } else if (o.kind == OPERAND_SIGNED && size < 4) {
        setOperandNumber(o, OPERAND_SIGNED, std::uint32_t(extendBits(o.uvalue, size * 8)));
    }
    o.width = size * 8;
}

// Leaves an address whose width is that of the object it points to: "(char*)" on 0x1000 gives
// address 0x1000 with width 8. A database type goes to bindCastType() instead.
void KivExprCalc::pointerCast(ExprOperand& o, std::uint32_t bits, std::int32_t space, bool radix) {
    if (o.kind == OPERAND_SIGNED) {
        setOperandNumber(o, OPERAND_UNSIGNED, o.uvalue & maskBits(o.width));
        if (!radix)
            o.format = FORMAT_HEX;
    }
    if (o.kind == OPERAND_UNSIGNED) {
        o.address = {o.uvalue, CPU_ADDR_LINEAR, 0};
        o.kind = OPERAND_ADDRESS;
        o.width = 32;
    }
    toAddress(o);
    // Comes after the number was made an address, since that step sets the space to 0.
    if (space >= 0)
        o.address.space = std::uint16_t(space);
    if (castType >= 0) {
        bindCastType(o, true);
        return;
    }
    const std::int32_t size = byteSize(bits);
    // Refuses kinds that no step above made an address, and casts such as "hex *" that give no
    // object size.
    if (o.kind != OPERAND_ADDRESS || size == 0) {
        fail("This cast is not allowed");
        return;
    }
    o.width = size * 8;
}
