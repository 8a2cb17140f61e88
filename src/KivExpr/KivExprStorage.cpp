// The operators that work on names and storage: assignments written through the symbol accessor,
// member selection, the scope operator that joins names, and module references that turn a source
// position into a code address.

#include "KivExpr/KivExprCalc.h"

#include "KivDb/KivDbContent.h"
#include "KivExpr/ExprOperators.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool isName(const ExprOperand& o) {
    return o.kind == OPERAND_IDENTIFIER;
}

// A source file's name matches the module text in full, without its folders, or up to its extension.
bool moduleMatches(const char* fileName, const std::string& module) {
    // For a source "src\Main.c" the texts "src\main.c", "main.c" and "main" all match, in any
    // letter case.
    if (strcasecmp(fileName, module.c_str()) == 0)
        return true;
    const char* base = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    if (strcasecmp(base, module.c_str()) == 0)
        return true;
    // Equality over the whole module text means that base is at least that long, so reading the
    // character after it stays within the string.
    return strncasecmp(base, module.c_str(), module.size()) == 0 && base[module.size()] == '.';
}

} // namespace

// Needs two operands on the stack. The right one is moved out before the pop, and the left one
// stays in its slot, where the result replaces it.
void KivExprCalc::storageOperator(std::int32_t code) {
    ExprOperand r = std::move(operands_.back());
    operands_.pop_back();
    ExprOperand& l = operands_.back();
    switch (code) {
    case OP_OPEN_MODULE:
        // A bare name is taken as a function of the module and must be caught before resolve(),
        // which would look it up as a symbol of its own. Anything else has to give a line number.
        if (isName(r)) {
            moduleLookup(l, 0, &r.text);
            return;
        }
        if (!resolve(r) || !fetchOperand(r))
            return;
        if (r.kind == OPERAND_DOUBLE) {
            fail("Invalid operator for double");
            return;
        }
        if (toUnsigned(r))
            moduleLookup(l, r.uvalue, nullptr);
        return;
    case OP_SCOPE:
        // Only the texts are joined; the lookup is left to a later resolve(). A name that is
        // already joined is refused, so "a::b::c" fails.
        if (!isName(l) || !isName(r) || l.text.find("::") != std::string::npos ||
            r.text.find("::") != std::string::npos) {
            fail(":: can be used only between names");
            return;
        }
        if (l.text.size() + 2 + r.text.size() > ExprOperand::maxText) {
            fail("Too long identifier");
            return;
        }
        l.text += "::" + r.text;
        return;
    case OP_ARROW:
    case OP_DOT:
        selectMember(code, l, r);
        return;
    default:
        assign(code, l, r);
    }
}

// The right operand is never resolved: its text is compared with the member names in order, and
// the first match wins. A null name marks the end of the members.
void KivExprCalc::selectMember(std::int32_t code, ExprOperand& l, const ExprOperand& r) {
    if (!resolve(l))
        return;
    if (code == OP_ARROW) {
        if (l.kind != OPERAND_POINTER) {
            fail("Pointer needed left to -> operator");
            return;
        }
        // Element 0 of a pointer is its target. Once the key has moved there and been classified
        // again, "->" goes on exactly as "." does.
        if (!accessor_.getElement(&l.key, 0)) {
            fail("Cannot dereference pointer");
            return;
        }
        if (!classifyMoved(l))
            return;
    }
    if (l.kind != OPERAND_STRUCT) {
        fail("Not a structure or union");
        return;
    }
    for (std::int32_t i = 0;; ++i) {
        const char* name = accessor_.getMemberName(&l.key, i);
        if (!name)
            break;
        if (r.text == name) {
            if (!accessor_.getElement(&l.key, i)) {
                fail("Cannot select field");
                return;
            }
            classifyMoved(l);
            return;
        }
    }
    fail("Wrong name of field");
}

// Must run before a conversion to 32 bits, which would already have lost the excess. For width 8
// it takes -128 to 255 and refuses -129 and 256.
bool KivExprCalc::fitsIn(const ExprOperand& r, std::int32_t width) {
    // A storage of unknown width, or of 64 bits, takes every value the calculator has.
    if (width <= 0 || width >= 64)
        return true;
    // The test above keeps width below 64, where this shift would be undefined.
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    char text[32];
    if (r.kind == OPERAND_SIGNED || r.kind == OPERAND_ENUM) {
        // Negative values down to -2^(width-1) fit, so that -1 still sets every bit.
        const std::int64_t value = r.width > 32 ? std::int64_t(r.value64) : r.svalue;
        if (value >= 0 ? std::uint64_t(value) <= mask
                       : value >= -std::int64_t(std::uint64_t(1) << (width - 1)))
            return true;
        std::snprintf(text, sizeof text, "%" PRId64, value);
    } else if (r.kind == OPERAND_UNSIGNED) {
        const std::uint64_t value = r.width > 32 ? r.value64 : r.uvalue;
        if (value <= mask)
            return true;
        std::snprintf(text, sizeof text, r.format == FORMAT_DEC ? "%" PRIu64 : "0x%" PRIX64, value);
    } else {
        // Addresses are 32 bits wide and checked once they are numbers.
        if (width >= 32 || !isAddressLike(r.kind) || linear(r.address) <= mask)
            return true;
        std::snprintf(text, sizeof text, "0x%" PRIX32, linear(r.address));
    }
    // The low bits alone would be a different value than the one given.
    return fail(
        ("Value " + std::string(text) + " does not fit in " + std::to_string(width) + " bits").c_str());
}

// The left side is resolved first, because its type decides how a name on the right is read and in
// which form the value is stored. Nothing is written until the conversion has succeeded. The
// result is the right operand with bound cleared, so it can serve as a value but not as another
// left side.
void KivExprCalc::assign(std::int32_t code, ExprOperand& l, ExprOperand& r) {
    if (!resolve(l))
        return;
    if (!l.bound) {
        fail("Cannot assign (left side cannot be set)");
        return;
    }
    if (!assignedValue(l, r))
        return;
    l.bound = 0;
    // The value goes to the target in the left side's storage form; the buffer is wide enough for any.
    std::uint8_t buffer[16] = {};
    if (!storageBytes(code, l, r, buffer))
        return;
    if (!accessor_.write(&l.key, buffer)) {
        fail("Cannot set value");
        return;
    }
    r.bound = 0;
    l = std::move(r);
}

bool KivExprCalc::assignedValue(ExprOperand& l, ExprOperand& r) {
    std::uint32_t constant = 0;
    // An enumerator is known only through the left side's type, so it is tried before the ordinary
    // symbol lookup. A name the enum lacks falls through to resolve().
    if (l.kind == OPERAND_ENUM && isName(r) && accessor_.findEnumValue(&l.key, r.text.c_str(), &constant)) {
        r = ExprOperand();
        setOperandNumber(r, OPERAND_SIGNED, constant);
        r.width = 32;
        r.format = FORMAT_DEC;
    } else if (!resolve(r) || !fetchOperand(r)) {
        return false;
    }
    return true;
}

// The order of the tests matters: a double on the left accepts a double on the right, and only
// after that is a double on the right refused for the other types.
bool KivExprCalc::storageBytes(std::int32_t code, ExprOperand& l, ExprOperand& r, std::uint8_t* buffer) {
    if (l.kind == OPERAND_DOUBLE)
        return doubleBytes(code, l, r, buffer);
    if (r.kind == OPERAND_DOUBLE) {
        fail("Cannot assign double to non-double");
        return false;
    }
    if (l.kind == OPERAND_POINTER)
        return pointerBytes(code, r, buffer);
    return integerBytes(code, l, r, buffer);
}

bool KivExprCalc::doubleBytes(std::int32_t code, const ExprOperand& l, ExprOperand& r, std::uint8_t* buffer) {
    if (code != OP_ASSIGN) {
        fail("Cannot use bit operators for double type");
        return false;
    }
    if (!toDouble(r))
        return false;
    // A 32-bit target gets the 4 bytes of a float, which may round the value; other widths get the
    // 8 bytes of a double.
    if (l.width == 32) {
        const float f = float(r.dvalue);
        std::memcpy(buffer, &f, sizeof f);
    } else {
        std::memcpy(buffer, &r.dvalue, sizeof r.dvalue);
    }
    return true;
}

// Brings the right side step by step to an address: code and pointer kinds are relabelled, signed
// becomes unsigned, and a number becomes a linear address. Kinds still different after that are
// refused.
bool KivExprCalc::pointerBytes(std::int32_t code, ExprOperand& r, std::uint8_t* buffer) {
    if (code != OP_ASSIGN) {
        fail("Cannot use bit operators for pointer type");
        return false;
    }
    if (!fitsIn(r, 32))
        return false;
    if (r.kind == OPERAND_POINTER || r.kind == OPERAND_FUNCTION || r.kind == OPERAND_INT_FUNCTION ||
        r.kind == OPERAND_LABEL) {
        r.kind = OPERAND_ADDRESS;
        r.width = 32;
    }
    if (r.kind == OPERAND_SIGNED && !toUnsigned(r))
        return false;
    if (r.kind == OPERAND_UNSIGNED) {
        r.address = {r.uvalue, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
        r.kind = OPERAND_ADDRESS;
        r.width = 32;
    }
    if (r.kind != OPERAND_ADDRESS) {
        fail("Only address can be assigned to pointer");
        return false;
    }
    // Only the address value is stored. The address space stays in the operand and is part of the
    // expression's result, not of the memory written.
    std::memcpy(buffer, &r.address.value, sizeof r.address.value);
    return true;
}

// Leaves two results: the bytes in buffer for the write, and r changed to what the assignment
// yields as a value. Both must agree after a bit operator or a wide assignment.
bool KivExprCalc::integerBytes(std::int32_t code, ExprOperand& l, ExprOperand& r, std::uint8_t* buffer) {
    if (l.kind != OPERAND_UNSIGNED && l.kind != OPERAND_SIGNED && l.kind != OPERAND_STRUCT &&
        l.kind != OPERAND_ENUM) {
        fail("Cannot assign to this type");
        return false;
    }
    const bool isEnum = l.kind == OPERAND_ENUM;
    if (!fitsIn(r, l.width))
        return false;
    // A variable wider than 32 bits takes the whole value, a negative one sign-extended.
    const bool wideTarget = !isEnum && l.width > 32;
    std::uint64_t value = 0;
    // Taken apart from toUnsigned() because a 32-bit -1 has to become 0xFFFFFFFFFFFFFFFF in a
    // 64-bit variable; its uvalue would give 0x00000000FFFFFFFF.
    if (wideTarget && r.kind == OPERAND_SIGNED) {
        value = r.width > 32 ? r.value64 : std::uint64_t(std::int64_t(r.svalue));
    } else {
        if (!(isEnum ? toSigned(r) : toUnsigned(r)))
            return false;
        value = wideTarget && r.width > 32 ? r.value64 : r.uvalue;
    }
    const std::size_t bytes = wideTarget ? sizeof(std::uint64_t) : sizeof(std::uint32_t);
    // A bit operator reads the target through the same key and combines it with the value: 0x0C
    // with "|=" 0x03 gives 0x0F. Codes other than "^=" and "|=" are treated as "&=", so a new
    // operator needs its own branch here.
    if (code != OP_ASSIGN) {
        std::uint64_t current = 0;
        std::uint8_t read[16] = {};
        if (!accessor_.read(&l.key, read)) {
            fail("Cannot get value for bit operator");
            return false;
        }
        std::memcpy(&current, read, bytes);
        value = code == OP_XOR_ASSIGN  ? current ^ value
                : code == OP_OR_ASSIGN ? current | value
                                       : current & value;
    }
    // The 32-bit and 64-bit forms are set together, since readers such as fitsIn() choose between
    // them by width.
    if (wideTarget) {
        r.kind = r.kind == OPERAND_SIGNED ? OPERAND_SIGNED : OPERAND_UNSIGNED;
        r.uvalue = std::uint32_t(value);
        r.svalue = std::int32_t(r.uvalue);
        r.value64 = value;
        r.width = l.width;
    } else if (code != OP_ASSIGN || r.width > 32) {
        // What the variable holds now, not the wider value it was given.
        setOperandNumber(r, r.kind, std::uint32_t(value));
        r.width = 32;
    }
    // For a 32-bit target the first four bytes of value are copied, which are its low half on a
    // little-endian host.
    std::memcpy(buffer, &value, bytes);
    return true;
}

void KivExprCalc::moduleReference() {
    moduleLookup(operands_.back(), 1, nullptr);
}

// Goes through all sources because several can match one text, such as files of the same name in
// different folders. One without a fitting line is passed over for the next; matched only decides
// which error is reported at the end.
void KivExprCalc::moduleLookup(ExprOperand& module, std::uint32_t lineNumber, const std::string* function) {
    if (module.kind != OPERAND_IDENTIFIER && module.kind != OPERAND_STRING) {
        fail("Bad name of module");
        return;
    }
    if (!server_) {
        fail("There is no symbols to find module there");
        return;
    }
    KivDbTable* sources = server_->getTable(kivdb::SORC);
    KivDbTable* lines = server_->getTable(kivdb::LINE);
    const std::uint32_t count = sources ? sources->header.nofRecords : 0;
    if (count == 0) {
        fail("Unknown name of module");
        return;
    }
    bool matched = false;
    for (std::uint32_t s = 0; s < count; ++s) {
        std::uint32_t path = 0;
        // A record or name that cannot be read is logged and skipped, so it does not hide a later
        // source that matches.
        if (sources->get(int(s), kivdb::sorc::path, &path) < 0) {
            KIV_LOG(2, "Cannot read source record");
            continue;
        }
        const char* fileName = server_->getName(path);
        if (!fileName) {
            KIV_LOG(2, "Cannot get source name");
            continue;
        }
        if (!moduleMatches(fileName, module.text))
            continue;
        matched = true;
        if (function) {
            fail(("Access to module symbol " + *function + " is not implemented yet.").c_str());
            return;
        }
        std::uint32_t address = 0;
        if (firstLineAtOrAfter(lines, s, lineNumber, address)) {
            // This wipes the module text the search compares with, so the loop has to end here.
            module = ExprOperand();
            module.kind = OPERAND_ADDRESS;
            module.address = {address, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
            module.width = 32;
            module.format = FORMAT_HEX;
            return;
        }
    }
    fail(matched ? "No such line in module" : "Unknown name of module");
}

// Tries the database's two-key search first and scans the whole line table only when that finds
// nothing. address is set only when the result is true.
bool KivExprCalc::firstLineAtOrAfter(KivDbTable* lines, std::uint32_t source, std::uint32_t lineNumber,
                                     std::uint32_t& address) {
    if (!lines)
        return false;
    std::uint32_t record[kivdb::line::COLUMNS];
    if (server_->getDb().find2(lines, kivdb::line::source, source, kivdb::line::number, lineNumber, record) >=
        0) {
        address = record[kivdb::line::address];
        return true;
    }
    // Without the two-key index the database finds exact line numbers only: look for the nearest above.
    bool found = false;
    std::uint32_t best = 0;
    for (std::uint32_t i = 0; i < lines->header.nofRecords; ++i) {
        if (lines->get(int(i), record) < 0 || record[kivdb::line::source] != source ||
            record[kivdb::line::number] < lineNumber)
            continue;
        if (!found || record[kivdb::line::number] < best) {
            found = true;
            best = record[kivdb::line::number];
            address = record[kivdb::line::address];
        }
    }
    return found;
}
