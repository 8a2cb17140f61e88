/*
 * Evaluates an expression on an operand stack: literals and names are pushed, unary, binary and
 * index replace the top operands by their result, and getResult hands out the one operand left.
 * Names are resolved late and values are read later still, because some operators need the name or
 * the symbol rather than its value. An operand's bound flag says that its value still has to come
 * from its symbol; computing clears it, so that the result is not read over. The first error is
 * kept, and the operators do nothing once it is set.
 */
#include "KivExpr/KivExprCalc.h"

#include "KivExpr/ExprOperators.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <strings.h>

namespace {

// The stack grows by this many operands at a time.
constexpr std::size_t growth = 20;

// Ones in the low width bits: 8 gives 0xFF. Widths of 64 and up are handled apart because shifting
// a 64-bit value by 64 is undefined.
std::uint64_t maskOf(std::int32_t width) {
    if (width <= 0)
        return 0;
    return width >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << width) - 1;
}

// Decides which field holds an integer: value64 above 32 bits, otherwise svalue or uvalue.
// Changing the width can therefore change the field that is read.
bool wide(const ExprOperand& o) {
    return o.width > 32;
}

// svalue widens with its sign, so a 32-bit -1 comes back as -1 and not as 0xFFFFFFFF.
std::int64_t signedOf(const ExprOperand& o) {
    return wide(o) ? std::int64_t(o.value64) : o.svalue;
}

std::uint64_t unsignedOf(const ExprOperand& o) {
    return wide(o) ? o.value64 : o.uvalue;
}

// Both value fields stay current, so that a wide result shows what was computed.
void setValue(ExprOperand& o, std::uint32_t kind, std::uint64_t value) {
    // Width, format and bound are left to the caller. The 32-bit fields take the low half:
    // 0x100000005 leaves 5 in uvalue and svalue and the whole number in value64.
    o.kind = kind;
    o.uvalue = std::uint32_t(value);
    o.svalue = std::int32_t(o.uvalue);
    o.value64 = value;
}

void setSigned(ExprOperand& o, std::int64_t value) {
    setValue(o, OPERAND_SIGNED, std::uint64_t(value));
}

void setUnsigned(ExprOperand& o, std::uint64_t value) {
    setValue(o, OPERAND_UNSIGNED, value);
}

// A literal that fits 32 bits computes as before; a larger one as the 64-bit value it is, so that it
// reaches a 64-bit variable whole.
std::int32_t literalWidth(std::uint64_t value) {
    return value > 0xFFFFFFFFu ? 64 : 32;
}

// Sign-extends the low width bits.
std::int64_t extend(std::uint64_t value, std::int32_t width) {
    // These widths return the value unchanged, which also keeps the shifts below in range.
    if (width <= 0 || width >= 64)
        return std::int64_t(value);
    value &= maskOf(width);
    // With width 8, 0xFE has bit 7 set, gets ones above it and becomes -2; 0x7E stays 126.
    if (value & (std::uint64_t(1) << (width - 1)))
        value |= ~maskOf(width);
    return std::int64_t(value);
}

// The operand kind of each key kind that is no data.
constexpr std::uint32_t keyOperands[] = {OPERAND_NONE,   OPERAND_NONE,   OPERAND_NONE,     OPERAND_POINTER,
                                         OPERAND_ARRAY,  OPERAND_STRUCT, OPERAND_FUNCTION, OPERAND_NONE,
                                         OPERAND_STRING, OPERAND_LABEL};

bool isComparison(std::int32_t code) {
    return code == OP_EQ || code == OP_NE || code == OP_LE || code == OP_GE || code == OP_LT || code == OP_GT;
}

// The operators that join names, select members, assign and refer to modules.
bool isStructural(std::int32_t code) {
    // The range test relies on the assignment codes running without a gap from OP_ASSIGN to
    // OP_AND_ASSIGN. binary hands these codes on before it resolves either operand.
    return code == OP_OPEN_MODULE || code == OP_SCOPE || code == OP_ARROW || code == OP_DOT ||
           (code >= OP_ASSIGN && code <= OP_AND_ASSIGN);
}

template <class T> bool compare(std::int32_t code, T a, T b) {
    switch (code) {
    case OP_EQ:
        return a == b;
    case OP_NE:
        return a != b;
    case OP_LE:
        return a <= b;
    case OP_GE:
        return a >= b;
    case OP_LT:
        return a < b;
    // OP_GT lands here, and so would a code that is no comparison; binary lets only isComparison
    // codes through.
    default:
        return a > b;
    }
}

// Integer arithmetic of one width in unsigned form: wrap-around as the target computes it.
template <class U, class S> U integer(std::int32_t code, U a, U b, bool isSigned) {
    // The divisor must not be 0 here; integerArithmetic makes sure of that with quotientDefined
    // before it calls.
    switch (code) {
    case OP_MUL:
        return U(a * b);
    case OP_ADD:
        return U(a + b);
    case OP_SUB:
        return U(a - b);
    case OP_DIV:
    case OP_MOD:
        if (!isSigned)
            return code == OP_DIV ? U(a / b) : U(a % b);
        // The most negative value divided by -1 does not fit: it wraps to itself, remainder 0.
        if (S(b) == S(-1))
            return code == OP_DIV ? U(U(0) - a) : U(0);
        // Signed division truncates toward zero: -7 / 2 is -3 with remainder -1. On the unsigned
        // bits the quotient would be a huge positive number.
        return code == OP_DIV ? U(S(a) / S(b)) : U(S(a) % S(b));
    case OP_AND:
        return a & b;
    case OP_XOR:
        return a ^ b;
    case OP_OR:
        return a | b;
    default:
        return a;
    }
}

} // namespace

// universe may be null: readAddress then reports an error instead of reading memory.
KivExprCalc::KivExprCalc(KivGate<CpuAddressUniverse>* universe, KivSymAcc& accessor, KivSymBase* server)
    : universe_(universe), accessor_(accessor), server_(server) {}

// Keeps an earlier message, so the root failure is not hidden by what follows from it. Returning
// false lets a bool method report and leave in one statement.
bool KivExprCalc::fail(const char* text) {
    if (!hasError())
        setError(text);
    return false;
}

// Turns a failed allocation into false, so that push can report it as an ordinary expression
// error.
bool KivExprCalc::reserveOperands(std::size_t count) {
    try {
        operands_.reserve(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool KivExprCalc::push(ExprOperand operand) {
    // capacity_ counts the operands that room was reserved for: at 20, the 21st push reserves 40.
    // It is raised only after the reservation succeeded, so a failure leaves it matching the
    // stack.
    if (operands_.size() + 1 > capacity_) {
        if (!reserveOperands(capacity_ + growth))
            return fail("Expression is too complicated");
        capacity_ += growth;
    }
    operands_.push_back(std::move(operand));
    return true;
}

// Drops the operands above a remembered depth. A count at or above the current depth changes
// nothing, so the stack is not padded with empty operands.
void KivExprCalc::restoreDepth(std::size_t count) {
    if (count < operands_.size())
        operands_.resize(count);
}

// Pushes the name unresolved; the operators look it up when they need a symbol, and getResult does
// so for a name that stands alone.
void KivExprCalc::identifier(const char* text) {
    if (hasError())
        return;
    // A name of exactly maxText characters passes. A longer one is refused rather than cut, since
    // the shortened text could name another symbol.
    if (std::strlen(text) > ExprOperand::maxText) {
        fail("Too long identifier");
        return;
    }
    ExprOperand o;
    o.kind = OPERAND_IDENTIFIER;
    o.text = text;
    o.bound = 1;
    push(std::move(o));
}

void KivExprCalc::string(const char* text) {
    if (hasError())
        return;
    if (std::strlen(text) > ExprOperand::maxText) {
        fail("Too long string");
        return;
    }
    ExprOperand o;
    o.kind = OPERAND_STRING;
    o.text = text;
    push(std::move(o));
}

void KivExprCalc::signedNumber(std::uint64_t value) {
    if (hasError())
        return;
    // Literals are never negative: a decimal one differs from the others only in how it is shown.
    ExprOperand o;
    setUnsigned(o, value);
    // 4294967295 gets width 32 and 4294967296 gets 64, from where on value64 is the field the
    // operators read.
    o.width = literalWidth(value);
    o.format = FORMAT_DEC;
    push(std::move(o));
}

void KivExprCalc::unsignedNumber(std::uint64_t value) {
    if (hasError())
        return;
    ExprOperand o;
    setUnsigned(o, value);
    o.width = literalWidth(value);
    o.format = FORMAT_HEX;
    push(std::move(o));
}

void KivExprCalc::tooLargeNumber(const char* literal) {
    // Its low bits would be a different number, which nobody asked for.
    fail(("Too large number " + std::string(literal)).c_str());
}

void KivExprCalc::doubleNumber(double value) {
    if (hasError())
        return;
    ExprOperand o;
    o.kind = OPERAND_DOUBLE;
    o.dvalue = value;
    o.width = 64;
    o.format = FORMAT_DEC;
    push(std::move(o));
}

void KivExprCalc::postfix(std::int32_t) {
    if (!hasError())
        fail("Wrong postfix operator");
}

void KivExprCalc::call(std::int32_t) {
    if (!hasError())
        fail("Function calling is not implemented");
}

// Turns a name into a symbol of a definite kind. Operands of other kinds pass unchanged, so it can
// be called on whatever the stack holds.
bool KivExprCalc::resolve(ExprOperand& o) {
    if (o.kind != OPERAND_IDENTIFIER)
        return true;
    o.key = KivExprValue();
    if (!accessor_.parseKey(&o.key, o.text.c_str()))
        return fail("Unknown symbol");
    return classify(o);
}

// Sets the operand's kind from its key without reading the value. Data is tested for float,
// enumeration and sign in that order, and what is left counts as unsigned. Only data gets its
// width here, in bits.
bool KivExprCalc::classify(ExprOperand& o) {
    switch (accessor_.getKind(&o.key)) {
    case KEY_NONE:
        return fail("Invalid symbol kind (NONE)");
    case KEY_CONST:
    case KEY_VARIABLE:
        if (accessor_.isFloat(&o.key))
            o.kind = OPERAND_DOUBLE;
        else if (accessor_.isEnum(&o.key))
            o.kind = OPERAND_ENUM;
        else if (accessor_.isSigned(&o.key))
            o.kind = OPERAND_SIGNED;
        else
            o.kind = OPERAND_UNSIGNED;
        o.width = std::int32_t(accessor_.getSize(&o.key));
        break;
    case KEY_POINTER:
    case KEY_ARRAY:
    case KEY_STRUCT:
    case KEY_FUNCTION:
    case KEY_LABEL:
        // The table is indexed by the key kind itself, so its entries must stay in the order of
        // the key kinds. The slots of the data kinds hold OPERAND_NONE and are not reached from
        // here.
        o.kind = keyOperands[accessor_.getKind(&o.key)];
        o.format = FORMAT_HEX;
        break;
    case KEY_STRING:
        o.kind = OPERAND_STRING;
        break;
    default:
        return fail("Invalid symbol kind (??]");
    }
    // The key may have just moved to another object, so a value held from before must not stand in
    // for it; bound makes the next fetch read it.
    o.bound = 1;
    return true;
}

bool KivExprCalc::classifyMoved(ExprOperand& o) {
    // A value shows the same whether it was reached as a variable, an element, a member or a pointer's
    // target: the hexadecimal display its container was given is not its own.
    const std::int32_t kind = accessor_.getKind(&o.key);
    if (kind == KEY_CONST || kind == KEY_VARIABLE)
        o.format = FORMAT_DEFAULT;
    return classify(o);
}

// Reads the value through the key into the field that suits the kind: the integer fields, dvalue,
// text or address. A structure gets only its address; toUnsigned reads its storage if a number is
// needed. Except for strings bound stays set, so a caller that computes with the value has to
// clear it.
bool KivExprCalc::fetch(ExprOperand& o) {
    // The result is ignored because the address only accompanies the value here; the array,
    // structure and code cases ask again and do fail. An operand that is already an address keeps
    // its own.
    if (o.kind != OPERAND_ADDRESS)
        accessor_.getAddress(&o.key, &o.address, 0);
    // Wide enough for any value the accessor hands back, an address included.
    std::uint8_t buffer[16] = {};
    std::uint64_t raw = 0;
    switch (o.kind) {
    case OPERAND_STRING: {
        std::string text;
        if (!accessor_.getString(&o.key, &text))
            return fail("Cannot get value");
        if (text.size() > ExprOperand::maxText)
            return fail("Too long string (max 80 characters)");
        o.text = text;
        o.format = FORMAT_DEFAULT;
        o.bound = 0;
        return true;
    }
    case OPERAND_SIGNED:
    case OPERAND_ENUM: {
        if (!accessor_.read(&o.key, buffer))
            return fail("Cannot get value");
        std::memcpy(&raw, buffer, sizeof raw);
        // setSigned marks the operand as signed, so without the saved kind an enumeration would
        // come out as a plain number.
        const std::uint32_t kind = o.kind;
        // A 16-bit 0xFFFE is extended to -2 before it is stored, so later steps can use the value
        // without looking at the width again.
        setSigned(o, extend(wide(o) ? raw : raw & 0xFFFFFFFFu, std::min(o.width, 64)));
        o.kind = kind;
        return true;
    }
    case OPERAND_UNSIGNED:
        if (!accessor_.read(&o.key, buffer))
            return fail("Cannot get value");
        std::memcpy(&raw, buffer, sizeof raw);
        setUnsigned(o, wide(o) ? raw & maskOf(o.width) : raw & 0xFFFFFFFFu);
        return true;
    case OPERAND_DOUBLE:
        if (!accessor_.read(&o.key, buffer))
            return fail("Cannot get value");
        // A single is copied as a float and then widened; its four bytes taken as part of a double
        // would be a different number.
        if (o.width == 32) {
            float single = 0;
            std::memcpy(&single, buffer, sizeof single);
            o.dvalue = single;
        } else {
            std::memcpy(&o.dvalue, buffer, sizeof o.dvalue);
        }
        return true;
    case OPERAND_POINTER:
        if (!accessor_.read(&o.key, buffer))
            return fail("Cannot get value");
        // The stored pointer replaces the address of the pointer variable itself, which the start
        // of the method put here. dereference relies on this to measure how far a pointer was
        // moved.
        o.address = cpuAddressFromBytes(buffer);
        o.addressRead = 1;
        return true;
    case OPERAND_ARRAY:
    case OPERAND_STRUCT:
    case OPERAND_FUNCTION:
    case OPERAND_INT_FUNCTION:
    case OPERAND_LABEL:
        if (o.format == FORMAT_DEFAULT)
            o.format = FORMAT_HEX;
        if (!accessor_.getAddress(&o.key, &o.address, 0))
            return fail("Cannot get address");
        return true;
    default:
        return true;
    }
}

// Fetches an operand for an operator; one that is not bound already holds its value. For the kinds
// listed the fetch error stands. For the others a message about the type replaces it, which needs
// clearError first because fail keeps an earlier message.
bool KivExprCalc::fetchOperand(ExprOperand& o) {
    if (!o.bound || fetch(o))
        return true;
    switch (o.kind) {
    case OPERAND_SIGNED:
    case OPERAND_UNSIGNED:
    case OPERAND_DOUBLE:
    case OPERAND_POINTER:
    case OPERAND_ADDRESS:
    case OPERAND_FUNCTION:
    case OPERAND_INT_FUNCTION:
    case OPERAND_LABEL:
        return false;
    default:
        clearError();
        return fail("type of operand is not appropriate for an operation");
    }
}

std::uint32_t KivExprCalc::linear(const CpuAddress& address) const {
    // The segment sits in the upper half and the offset in the lower. 1234:0010 is stored as
    // 0x12340010; the shift by 12 gives the segment times 16, 0x12340, and the sum is 0x12350.
    if (address.type == CPU_ADDR_SEGMENTED)
        return ((address.value >> 12) & 0xFFFF0u) + (address.value & 0xFFFFu);
    return address.value;
}

// Replaces the operand in place by an unsigned number. Addresses become linear numbers and
// structures of up to 32 bits are read from storage; doubles, strings and unresolved names are
// refused.
bool KivExprCalc::toUnsigned(ExprOperand& o) {
    switch (o.kind) {
    case OPERAND_UNSIGNED:
        return true;
    case OPERAND_SIGNED:
    case OPERAND_ENUM:
        // The sign extension is cut off again: a 16-bit -1 becomes 0xFFFF and a 32-bit one
        // 0xFFFFFFFF. A width of 0 or less counts as 32, as its own mask would clear the value.
        setUnsigned(o, std::uint64_t(signedOf(o)) & maskOf(o.width == 32 || o.width <= 0 ? 32 : o.width));
        return true;
    case OPERAND_POINTER:
    case OPERAND_ARRAY:
    case OPERAND_FUNCTION:
    case OPERAND_INT_FUNCTION:
    case OPERAND_LABEL:
    case OPERAND_ADDRESS:
        setUnsigned(o, linear(o.address));
        // The linear number has 32 bits, so the width of the object that the address belongs to
        // must not stay behind.
        o.width = 32;
        return true;
    case OPERAND_STRUCT: {
        const std::uint32_t size = accessor_.getSize(&o.key);
        std::uint8_t buffer[16] = {};
        // An accessor that gives no size for a structure cannot read it as a number either.
        if (size == 0 || size > 32)
            return fail("Cannot convert operand to number");
        if (!accessor_.read(&o.key, buffer))
            return fail("Cannot get value");
        std::uint32_t value = 0;
        // The size is at most 32 bits here, so four bytes hold the structure, and the mask clears
        // what lies above a smaller one.
        std::memcpy(&value, buffer, sizeof value);
        setUnsigned(o, value & maskOf(std::int32_t(size)));
        o.width = std::int32_t(size);
        return true;
    }
    default:
        return fail("Cannot convert operand to number");
    }
}

bool KivExprCalc::toSigned(ExprOperand& o) {
    if (o.kind == OPERAND_SIGNED)
        return true;
    if (o.kind == OPERAND_ENUM) {
        // fetch has stored the value of an enumeration sign-extended, so only the kind has to
        // change.
        o.kind = OPERAND_SIGNED;
        return true;
    }
    if (!toUnsigned(o))
        return false;
    const std::uint64_t value = unsignedOf(o);
    // The top bit of the operand's own width is the sign: at width 32, 0xFFFFFFFF becomes -1.
    setSigned(o, o.width == 32 ? std::int64_t(std::int32_t(std::uint32_t(value))) : extend(value, o.width));
    return true;
}

bool KivExprCalc::toDouble(ExprOperand& o) {
    switch (o.kind) {
    case OPERAND_DOUBLE:
        return true;
    case OPERAND_SIGNED:
    case OPERAND_ENUM:
        o.dvalue = double(signedOf(o));
        break;
    case OPERAND_UNSIGNED:
        o.dvalue = double(unsignedOf(o));
        break;
    default:
        return fail("Cannot convert operand to double");
    }
    o.kind = OPERAND_DOUBLE;
    return true;
}

// Brings both operands to one kind in place. A double on either side makes both double. Signed
// with unsigned makes both signed, unlike in C, so a 32-bit signed -1 compares below an unsigned
// 1. The operands may already be changed when it returns false.
bool KivExprCalc::usualConversion(ExprOperand& l, ExprOperand& r) {
    // Enumerations compute by their values, structures by their storage as a number.
    for (ExprOperand* o : {&l, &r}) {
        if (o->kind == OPERAND_ENUM)
            o->kind = OPERAND_SIGNED;
        else if (o->kind == OPERAND_STRUCT && !toUnsigned(*o))
            return false;
    }
    if (l.kind == r.kind)
        return true;
    if (l.kind == OPERAND_DOUBLE || r.kind == OPERAND_DOUBLE)
        return toDouble(l) && toDouble(r);
    return toSigned(l) && toSigned(r);
}

// Combines the top two operands and leaves the result in the left one's slot. The special cases go
// first: structural operators, strings, then addresses. Plain numbers reach comparison or
// arithmetic at the end.
void KivExprCalc::binary(std::int32_t code) {
    if (hasError())
        return;
    if (operands_.size() < 2) {
        fail("Internal expr calculation error");
        return;
    }
    if (isStructural(code)) {
        storageOperator(code);
        return;
    }
    ExprOperand r = std::move(operands_.back());
    operands_.pop_back();
    // The left operand is worked on in place; the reference holds because nothing is pushed on the
    // way.
    ExprOperand& l = operands_.back();
    if (!resolve(r) || !resolve(l))
        return;
    if (l.kind == OPERAND_STRING || r.kind == OPERAND_STRING) {
        if (l.kind != r.kind) {
            fail("One of operands is not a string");
            return;
        }
        // An unbound string carries its text already; a bound one has to be read through its
        // symbol first.
        if ((l.bound && !fetch(l)) || (r.bound && !fetch(r)))
            return;
        if (code != OP_EQ && code != OP_NE) {
            fail("Only == or != allowed for strings");
            return;
        }
        const bool equal = strcasecmp(l.text.c_str(), r.text.c_str()) == 0;
        // Gives 1 when the outcome asked for and the actual one agree: for != with different texts
        // both sides are false. Letter case is ignored, so "Main" equals "MAIN".
        setUnsigned(l, (code == OP_EQ) == equal ? 1 : 0);
        l.width = 32;
        l.bound = 0;
        return;
    }
    if (!fetchOperand(l) || !fetchOperand(r))
        return;
    // The left slot is about to hold a computed value; if it stayed bound, getResult would fetch
    // the symbol again and lose the result. dereference also tells a moved pointer by this flag.
    l.bound = 0;
    const bool leftAddress = isAddressLike(l.kind), rightAddress = isAddressLike(r.kind);
    if (leftAddress || rightAddress) {
        if (isComparison(code)) {
            if (l.kind == OPERAND_DOUBLE || r.kind == OPERAND_DOUBLE) {
                fail("Invalid operator for double");
                return;
            }
            // Addresses compare as linear numbers, so two spellings of one place are equal:
            // 1000:0010 and 1001:0000 both give 0x10010. Control then falls through to the
            // comparison below.
            if ((leftAddress && !toUnsigned(l)) || (rightAddress && !toUnsigned(r)))
                return;
        } else if (leftAddress && rightAddress) {
            if (code != OP_SUB) {
                fail("Invalid operator for pointers/addresses");
                return;
            }
            // The difference is taken between linear addresses, not in elements, and wraps at 32
            // bits: 0x1000 - 0x1004 gives 0xFFFFFFFC.
            if (toUnsigned(l) && toUnsigned(r))
                setUnsigned(l, std::uint32_t(l.uvalue - r.uvalue));
            return;
        } else if (leftAddress) {
            if (code != OP_ADD && code != OP_SUB) {
                fail("Invalid operator for pointer/address and number");
                return;
            }
            if (r.kind == OPERAND_DOUBLE) {
                fail("Invalid operator for double");
                return;
            }
            addressArithmetic(code, l, r);
            return;
        } else {
            fail("Pointer/address/function on right side");
            return;
        }
    }
    if (isComparison(code)) {
        comparison(code, l, r);
        return;
    }
    arithmetic(code, l, r);
}

void KivExprCalc::comparison(std::int32_t code, ExprOperand& l, ExprOperand& r) {
    // Noted before the conversion can turn an integer into a double. A double on the left brings
    // its own width, 64 for a literal, while the 0 or 1 is given as a 32-bit number.
    const bool leftDouble = l.kind == OPERAND_DOUBLE;
    if (!usualConversion(l, r))
        return;
    bool result = false;
    if (l.kind == OPERAND_DOUBLE)
        result = compare(code, l.dvalue, r.dvalue);
    else if (l.kind == OPERAND_SIGNED)
        result = compare(code, signedOf(l), signedOf(r));
    else
        result = compare(code, unsignedOf(l), unsignedOf(r));
    setUnsigned(l, result ? 1 : 0);
    if (leftDouble)
        l.width = 32;
}

// Sorts the operators by what they accept. Shifts, bit and logical operators and the remainder
// refuse doubles before anything is converted; the common conversion then decides between double
// and integer arithmetic.
void KivExprCalc::arithmetic(std::int32_t code, ExprOperand& l, ExprOperand& r) {
    switch (code) {
    case OP_SHL:
    case OP_SHR:
        if (integersOnly(l, r))
            shift(code, l, r);
        return;
    case OP_AND_AND:
    case OP_OR_OR:
    case OP_AND:
    case OP_XOR:
    case OP_OR:
        if (integersOnly(l, r))
            bitwise(code, l, r);
        return;
    case OP_SEGMENT:
        segmentOffset(l, r);
        return;
    case OP_MOD:
        if (!integersOnly(l, r))
            return;
        break;
    case OP_MUL:
    case OP_DIV:
    case OP_ADD:
    case OP_SUB:
    case OP_AT:
        break;
    default:
        fail("Invalid operator");
        return;
    }
    if (!usualConversion(l, r) || code == OP_AT)
        return;
    if (l.kind == OPERAND_DOUBLE)
        doubleArithmetic(code, l, r);
    else
        integerArithmetic(code, l, r);
}

bool KivExprCalc::integersOnly(const ExprOperand& l, const ExprOperand& r) {
    if (l.kind == OPERAND_DOUBLE || r.kind == OPERAND_DOUBLE)
        return fail("Invalid operator for double");
    return true;
}

void KivExprCalc::shift(std::int32_t code, ExprOperand& l, ExprOperand& r) {
    if (!toUnsigned(l) || !toSigned(r))
        return;
    // A count of the value's width or more shifts every bit out, and a negative count has no
    // direction to shift in: both give 0, never the value shifted by the count's low bits.
    const std::int64_t places = signedOf(r);
    // The value's width alone sets the limit: 1 << 40 gives 0 for a 32-bit 1 and 0x10000000000 for
    // a 64-bit one. The limit also keeps the C++ shifts below defined.
    const std::int64_t bits = wide(l) ? 64 : 32;
    const std::uint64_t value = unsignedOf(l);
    if (places < 0 || places >= bits)
        setUnsigned(l, 0);
    else if (wide(l))
        setUnsigned(l, code == OP_SHL ? value << places : value >> places);
    else
        setUnsigned(l, code == OP_SHL ? std::uint32_t(value) << places : std::uint32_t(value) >> places);
}

void KivExprCalc::bitwise(std::int32_t code, ExprOperand& l, ExprOperand& r) {
    if (!toUnsigned(l) || !toUnsigned(r))
        return;
    const std::uint64_t a = unsignedOf(l), b = unsignedOf(r);
    // binary has fetched both sides by now, so unlike in C a 0 on the left of && does not skip the
    // right side: an operand that cannot be read there is still an error.
    if (code == OP_AND_AND)
        setUnsigned(l, a != 0 && b != 0 ? 1 : 0);
    else if (code == OP_OR_OR)
        setUnsigned(l, a != 0 || b != 0 ? 1 : 0);
    else {
        setUnsigned(l, integer<std::uint64_t, std::int64_t>(code, a, b, false));
        // Without the wider width, a 32-bit left side combined with a 64-bit one would show only
        // the low half.
        l.width = std::max(l.width, r.width);
    }
}

void KivExprCalc::doubleArithmetic(std::int32_t code, ExprOperand& l, const ExprOperand& r) {
    // Reported as an error, for -0.0 as well, instead of giving infinity or NaN.
    if (code == OP_DIV && r.dvalue == 0.0) {
        fail("division by 0");
        return;
    }
    l.dvalue = code == OP_MUL   ? l.dvalue * r.dvalue
               : code == OP_DIV ? l.dvalue / r.dvalue
               : code == OP_ADD ? l.dvalue + r.dvalue
                                : l.dvalue - r.dvalue;
}

// Expects both operands in one integer kind, as usualConversion leaves them, and takes it from the
// left. Up to 32 bits it computes in 32, so an unsigned 0xFFFFFFFF + 1 gives 0; one wide side
// makes it compute in 64.
void KivExprCalc::integerArithmetic(std::int32_t code, ExprOperand& l, const ExprOperand& r) {
    const bool isSigned = l.kind == OPERAND_SIGNED;
    if (!quotientDefined(code, l, r, isSigned))
        return;
    if (wide(l) || wide(r)) {
        const std::uint64_t a = isSigned ? std::uint64_t(signedOf(l)) : unsignedOf(l);
        const std::uint64_t b = isSigned ? std::uint64_t(signedOf(r)) : unsignedOf(r);
        const std::uint64_t value = integer<std::uint64_t, std::int64_t>(code, a, b, isSigned);
        isSigned ? setSigned(l, std::int64_t(value)) : setUnsigned(l, value);
        // The wider operand's width, or a 32-bit left side would show only the low half.
        l.width = std::max(l.width, r.width);
        return;
    }
    const std::uint32_t a = isSigned ? std::uint32_t(l.svalue) : l.uvalue;
    const std::uint32_t b = isSigned ? std::uint32_t(r.svalue) : r.uvalue;
    const std::uint32_t value = integer<std::uint32_t, std::int32_t>(code, a, b, isSigned);
    isSigned ? setSigned(l, std::int32_t(value)) : setUnsigned(l, value);
}

// Has to run before the division, because dividing by 0, or the smallest value by -1, is undefined
// in C++. -2147483648 / -1 is refused at 32 bits but passes once either side is wide, as 64 bits
// hold the result. A remainder by -1 passes, and integer answers it with 0.
bool KivExprCalc::quotientDefined(std::int32_t code, const ExprOperand& l, const ExprOperand& r,
                                  bool isSigned) {
    if ((code == OP_DIV || code == OP_MOD) && (isSigned ? signedOf(r) == 0 : unsignedOf(r) == 0))
        return fail("division by 0");
    // The one quotient of two integers that does not fit their width: refused, never wrapped to itself.
    if (code == OP_DIV && isSigned && signedOf(r) == -1 &&
        signedOf(l) == ((wide(l) || wide(r)) ? std::numeric_limits<std::int64_t>::min()
                                             : std::int64_t{std::numeric_limits<std::int32_t>::min()}))
        return fail("Quotient does not fit");
    return true;
}

void KivExprCalc::segmentOffset(ExprOperand& l, ExprOperand& r) {
    if (!toUnsigned(l) || !toUnsigned(r))
        return;
    const std::uint32_t segment = l.uvalue, offset = r.uvalue;
    // The place must lie below 1 MiB: F000:FFFF is 0xFFFFF and passes, FFFF:0010 is 0x100000 and
    // does not.
    if (offset >= 0x10000 || segment >= 0x10000 || std::uint64_t(segment) * 16 + offset >= 0x100000) {
        fail("Address out of range in : operator");
        return;
    }
    l.kind = OPERAND_ADDRESS;
    l.width = 32;
    if (accessor_.targetModel == 1)
        l.address = {(segment << 16) | offset, CPU_ADDR_SEGMENTED, CPU_SPACE_DEFAULT};
    else
        l.address = {(segment << 20) | offset, CPU_ADDR_BANKED, CPU_SPACE_DEFAULT};
}

// Moves the address in place and leaves the operand's kind, so a pointer plus a number is still a
// pointer. The step is not scaled by an element size; dereference later takes the distance moved
// as the index.
void KivExprCalc::addressArithmetic(std::int32_t code, ExprOperand& l, ExprOperand& r) {
    if (!toUnsigned(r))
        return;
    const std::uint32_t step = r.uvalue;
    std::uint32_t& value = l.address.value;
    if (l.address.type == CPU_ADDR_SEGMENTED) {
        // The offset moves; a carry out of it moves the segment by 64 KiB.
        std::uint32_t segment = value >> 16;
        // A step below offset 0 uses the same carry. For 2000:0000 - 1 the sum is 0xFFFFFFFF; its
        // upper half times 0x1000, cut to 16 bits, takes 0x1000 off the segment and leaves
        // 1000:FFFF.
        const std::uint32_t sum = code == OP_ADD ? (value & 0xFFFFu) + step : (value & 0xFFFFu) - step;
        if (sum >= 0xFFFFu)
            segment += 0x1000u * (sum >> 16);
        value = ((segment & 0xFFFFu) << 16) | (sum & 0xFFFFu);
    } else {
        value = code == OP_ADD ? value + step : value - step;
    }
}

// Works on the top operand in place. The cases that compute a value resolve and fetch first and
// clear bound afterwards, so that the result is not read over from the symbol.
void KivExprCalc::unary(std::int32_t code) {
    if (hasError())
        return;
    if (operands_.empty()) {
        fail("Internal expr calculation error");
        return;
    }
    ExprOperand& o = operands_.back();
    switch (code) {
    case OP_NOT:
    case OP_COMPLEMENT:
        if (!resolve(o) || !fetchOperand(o))
            return;
        if (o.kind == OPERAND_DOUBLE) {
            fail("Invalid operator for double");
            return;
        }
        if (!toUnsigned(o))
            return;
        // The complement is cut to the operand's width, with 32 bits as the least: ~0 on a 32-bit
        // 0 gives 0xFFFFFFFF, not 64 ones.
        if (code == OP_NOT)
            setUnsigned(o, unsignedOf(o) == 0 ? 1 : 0);
        else
            setUnsigned(o, ~unsignedOf(o) & (wide(o) ? maskOf(o.width) : 0xFFFFFFFFu));
        o.bound = 0;
        return;
    case OP_MUL:
        dereference(o);
        return;
    case OP_OPEN_MODULE:
        moduleReference();
        return;
    case OP_ADD:
    case OP_SUB:
        if (!resolve(o) || !fetchOperand(o))
            return;
        // Integers are negated in unsigned form, so the smallest value wraps to itself instead of
        // overflowing. An unsigned operand comes out signed, which is how the literal 5 becomes
        // -5.
        if (o.kind == OPERAND_DOUBLE)
            o.dvalue = code == OP_SUB ? -o.dvalue : o.dvalue;
        else if (o.kind == OPERAND_SIGNED && code == OP_SUB)
            setSigned(o, wide(o) ? std::int64_t(0 - std::uint64_t(signedOf(o)))
                                 : std::int32_t(0u - std::uint32_t(o.svalue)));
        else if (o.kind == OPERAND_UNSIGNED && code == OP_SUB)
            setSigned(o, wide(o) ? std::int64_t(0 - o.value64) : std::int32_t(0u - o.uvalue));
        else if (o.kind != OPERAND_SIGNED && o.kind != OPERAND_UNSIGNED) {
            fail(code == OP_SUB ? "Unary - not allowed for this type" : "Unary + not allowed for this type");
            return;
        }
        o.bound = 0;
        return;
    case OP_AND:
        if (!resolve(o))
            return;
        // Only an operand still tied to its symbol has an address; a computed value has none.
        if (!o.bound) {
            fail("Cannot calculate address");
            return;
        }
        if (!accessor_.getAddress(&o.key, &o.address, 0)) {
            fail("Cannot get address");
            return;
        }
        // A number keeps its width, so "*" on a moved address reads as wide an object as it came from.
        if (o.kind != OPERAND_SIGNED && o.kind != OPERAND_UNSIGNED && o.kind != OPERAND_DOUBLE &&
            o.kind != OPERAND_ENUM)
            o.width = 32;
        o.kind = OPERAND_ADDRESS;
        // The key stays beside the address, so dereference can lead from &x back to x with its
        // type.
        o.addressOfKey = 1;
        o.bound = 0;
        return;
    default:
        fail("Unknown unary operator");
    }
}

// Follows a pointer or address in place. While the symbol is known the accessor moves the key to
// the target, which keeps its type; otherwise readAddress takes a plain unsigned number from
// memory.
void KivExprCalc::dereference(ExprOperand& o) {
    if (!resolve(o))
        return;
    switch (o.kind) {
    case OPERAND_POINTER:
    case OPERAND_ARRAY: {
        std::int32_t index = 0;
        if (!o.bound) {
            // The address was moved by arithmetic: the distance from the stored value is the index.
            const std::uint32_t moved = o.address.value;
            if (!fetch(o))
                return;
            // With 0x1000 stored, p + 3 holds 0x1003 and gives index 3, and p - 1 gives -1 through
            // the signed cast. The moved address had to be saved first because fetch overwrites
            // it.
            index = std::int32_t(moved - o.address.value);
            o.address.value = moved;
        }
        if (!accessor_.getElement(&o.key, index)) {
            fail("Cannot dereference pointer");
            return;
        }
        classifyMoved(o);
        return;
    }
    case OPERAND_FUNCTION:
    case OPERAND_LABEL:
        // A bound operand has no address read yet. A moved one must not be fetched, or the step
        // would be lost.
        if (o.bound && !fetch(o))
            return;
        readAddress(o);
        return;
    case OPERAND_ADDRESS:
        if (o.addressOfKey) {
            // If the address still equals the symbol's own, the operand becomes the symbol again.
            // After &x + 1 the two differ, and memory is read instead.
            CpuAddress stored{};
            if (accessor_.getAddress(&o.key, &stored, 0) && stored.value == o.address.value &&
                stored.space == o.address.space) {
                o.addressOfKey = 0;
                classifyMoved(o);
                return;
            }
        }
        readAddress(o);
        return;
    default:
        fail("Pointer or address needed for * operator");
    }
}

// Reads a raw object of up to 32 bits at the operand's address; its width gives the size in bits
// and has to be set beforehand.
void KivExprCalc::readAddress(ExprOperand& o) {
    if (o.width < 1 || o.width > 32) {
        fail("Wrong object size for * operator (use cast)");
        return;
    }
    KivGate<KivDataSrc>* gate = nullptr;
    std::optional<std::uint32_t> at;
    std::optional<KivKey<CpuAddressUniverse>> universe;
    if (universe_) {
        // The key is declared outside this block so that it lives until the read is done, since
        // the gate was obtained through it.
        universe.emplace(*universe_);
        if (*universe) {
            gate = (*universe)->getDataSrc(o.address, CPU_SPACE_DEFAULT);
            at = (*universe)->getLinearAddress(o.address);
        }
    }
    if (!gate || !at) {
        fail("Cannot get value from address");
        return;
    }
    KivKey<KivDataSrc> source(*gate);
    if (!source) {
        fail("Cannot get value from address");
        return;
    }
    const std::uint32_t unitBytes = std::max<std::uint32_t>(source->getElementSize(), 1);
    // A 32-bit object takes four one-byte units or two of two bytes; at least one unit is read.
    const std::uint32_t units = std::max<std::uint32_t>(std::uint32_t(o.width) / (8 * unitBytes), 1);
    // Units that do not fit these four bytes are refused below. The last unit's position is
    // computed in 64 bits: four units at 0xFFFFFFFE would end at 0x100000001, past the limit.
    std::uint8_t word[4] = {};
    // An object at the end of the space must not run on into address 0.
    if (units * unitBytes > sizeof word || std::uint64_t{*at} + units - 1 > 0xFFFFFFFFu ||
        source->readData(*at, units, word, 0) < 0) {
        fail("Cannot read memory from address");
        return;
    }
    // Big-endian memory keeps its most significant unit first; the bytes inside a unit are the source's.
    if (units > 1 && source->isBigEndian(*at) == 1)
        for (std::uint32_t i = 0, j = units - 1; i < j; ++i, --j)
            for (std::uint32_t k = 0; k < unitBytes; ++k)
                std::swap(word[i * unitBytes + k], word[j * unitBytes + k]);
    std::uint32_t value = 0;
    // Bytes 12 34 56 78 from big-endian byte memory have been reversed to 78 56 34 12, which a
    // little-endian host loads as 0x12345678.
    std::memcpy(&value, word, sizeof value);
    setUnsigned(o, value);
    o.bound = 0;
}

// Takes the index off the stack and moves the array operand's key to the element. The element's
// value is not read yet, so another subscript or & can still follow.
void KivExprCalc::index(std::int32_t count) {
    if (hasError())
        return;
    if (count != 1) {
        fail("Only one index between [ ] is allowed");
        return;
    }
    if (operands_.size() < 2) {
        fail("Internal expr calculation error");
        return;
    }
    ExprOperand i = std::move(operands_.back());
    operands_.pop_back();
    if (!resolve(i) || !fetchOperand(i) || !toUnsigned(i))
        return;
    ExprOperand& array = operands_.back();
    if (!resolve(array))
        return;
    // The cast brings a negative index back: a 32-bit -1 became 0xFFFFFFFF in toUnsigned and is -1
    // again here.
    if (!accessor_.getElement(&array.key, std::int32_t(i.uvalue))) {
        fail("Cannot get array element");
        return;
    }
    classifyMoved(array);
}

// Resolves and reads the last operand if no operator has done so, as for an expression of a single
// name, and copies it out. result is written only on success, and a stack depth other than one is
// an error, the empty stack included.
bool KivExprCalc::getResult(ExprOperand& result) {
    if (hasError())
        return false;
    if (operands_.size() != 1)
        return fail("INTERNAL ERROR: stack != 1");
    ExprOperand& o = operands_.back();
    if (!resolve(o) || (o.bound && !fetch(o)))
        return false;
    result = o;
    return true;
}
