// What a result shows: the value and type texts, the number and address, and what a watch needs to
// expand pointers, arrays and structures.

#include "KivExpr/KivEval.h"

#include "core/KivframeDebug.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Leading zero bits are skipped, but the scan stops at bit 0, so 5 gives "0b101" and 0 still gives
// "0b0".
std::string binaryText(std::uint32_t value) {
    std::string text = "0b";
    int top = 31;
    while (top > 0 && !(value & (1u << top)))
        --top;
    for (int bit = top; bit >= 0; --bit)
        text += (value >> bit) & 1 ? '1' : '0';
    return text;
}

// The values go through C varargs, so each must match its conversion exactly, which is why callers
// cast to long or int. Text beyond 127 characters is cut.
std::string format(const char* pattern, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A width of 8 gives 0xFF. Zero, negative and 32 or more give all ones, which also keeps the shift
// below 32, where it would be undefined.
std::uint32_t maskOfWidth(std::int32_t width) {
    return width <= 0 || width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// The buffer starts zeroed, so the result is an empty string when getTypeName writes nothing.
std::string typeName(KivSymAcc& acc, KivExprValue& key) {
    char name[512] = {};
    acc.getTypeName(&key, name);
    return name;
}

// The type text of an integer: its type name and, for a printable value, the character.
std::string integerType(KivSymAcc& acc, ExprOperand& o, std::uint32_t value) {
    std::string text = typeName(acc, o.key);
    // With the type name "char" and the value 0x41 the text becomes "char 'A'". 64-bit operands
    // get no character, since value carries only 32 bits of them.
    if (value >= 0x20 && value <= 0x7F && o.width != 64) {
        if (!text.empty())
            text += ' ';
        text += '\'';
        text += char(value);
        text += '\'';
    }
    return text;
}

// Decimal is the fallback format here, where describeUnsigned falls back to hex. Above 32 bits the
// decimal and hex texts come from value64 instead of the 32-bit fields.
void describeSigned(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    const bool wide = o.width > 32;
    if (o.format == FORMAT_BIN)
        item.valueText = binaryText(std::uint32_t(o.svalue));
    else if (o.format == FORMAT_HEX)
        item.valueText = wide ? format("0x%" PRIX64, o.value64)
                              : format("0x%lX", static_cast<unsigned long>(o.uvalue & maskOfWidth(o.width)));
    else
        item.valueText = wide ? format("%" PRId64, std::int64_t(o.value64)) : format("%ld", long(o.svalue));
    item.typeText = integerType(acc, o, o.uvalue);
    item.symbolBacked = o.bound;
    // The mask drops sign extension: a uvalue of 0xFFFFFFFF with width 8 gives 255, in step with
    // the hex text 0xFF.
    item.number = o.uvalue & maskOfWidth(o.width);
    item.numberValid = true;
    // The accepted range spans both the signed and the unsigned 32-bit readings: -1 and 0xFFFFFFFF
    // pass, while 0x100000000 is marked too wide.
    item.numberTooWide =
        wide && (std::int64_t(o.value64) < INT32_MIN || std::int64_t(o.value64) > UINT32_MAX);
    // Decimal whatever o.format says, so the exact text does not change with the display format.
    item.exactText = wide ? format("%" PRId64, std::int64_t(o.value64)) : format("%ld", long(o.svalue));
}

// Unlike describeSigned, nothing is masked to the width: uvalue is shown and stored as it stands.
void describeUnsigned(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    const bool wide = o.width > 32;
    if (o.format == FORMAT_BIN)
        item.valueText = binaryText(o.uvalue);
    else if (o.format == FORMAT_DEC)
        item.valueText =
            wide ? format("%" PRIu64, o.value64) : format("%lu", static_cast<unsigned long>(o.uvalue));
    else
        item.valueText =
            wide ? format("0x%" PRIX64, o.value64) : format("0x%lX", static_cast<unsigned long>(o.uvalue));
    item.typeText = integerType(acc, o, o.uvalue);
    item.symbolBacked = o.bound;
    item.number = o.uvalue;
    item.numberValid = true;
    item.numberTooWide = wide && o.value64 > UINT32_MAX;
    item.exactText =
        wide ? format("0x%" PRIX64, o.value64) : format("0x%lX", static_cast<unsigned long>(o.uvalue));
}

// With a known enumerator its name is the value and the number moves to the type text, as in "enum
// 3". Without one the number is the value and the type is plain "enum".
void describeEnum(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    const char* name = acc.getEnumName(&o.key, std::uint32_t(o.svalue));
    item.valueText = name ? std::string(name) : format("%d", int(o.svalue));
    item.typeText = name ? format("enum %d", int(o.svalue)) : std::string("enum");
    item.symbolBacked = o.bound;
    item.number = o.uvalue;
    item.numberValid = true;
    item.exactText = format("%d", int(o.svalue));
}

} // namespace

// The address universe's own notation comes first and ignores o.format. The format counts only in
// the fallback, when there is no universe, no linear address or formatAddress fails.
std::string KivEval::addressText(const ExprOperand& o) {
    KivKey<CpuAddressUniverse> universe(addrUniv_);
    if (universe) {
        const std::optional<std::uint32_t> linear = universe->getLinearAddress(o.address);
        std::string text;
        if (linear && universe->formatAddress(text, *linear, o.address))
            return text;
    }
    if (o.format == FORMAT_BIN)
        return binaryText(o.address.value);
    if (o.format == FORMAT_DEC)
        return format("%lu", static_cast<unsigned long>(o.address.value));
    // Padded to eight digits, so 0x1000 reads 0x00001000.
    return format("0x%08X", o.address.value);
}

// Reads at most 7 groups of 6 characters, 42 in all. Memory that cannot be reached gives an empty
// text without quotes, while an empty string gives a pair of quotes.
std::string KivEval::stringPreview(const CpuAddress& address) {
    KivKey<CpuAddressUniverse> universe(addrUniv_);
    if (!universe)
        return {};
    KivGate<KivDataSrc>* gate = universe->getDataSrc(address, CPU_SPACE_DEFAULT);
    const std::optional<std::uint32_t> linear = universe->getLinearAddress(address);
    if (!gate || !linear)
        return {};
    KivKey<KivDataSrc> source(*gate);
    if (!source)
        return {};
    constexpr std::uint32_t group = 6, groups = 7;
    // An element size of 0 is raised to 1, otherwise buffer[i * unit] would look at the same byte
    // for every character.
    const std::uint32_t unit = std::max<std::uint32_t>(source->getElementSize(), 1);
    std::string characters;
    bool ended = false;
    for (std::uint32_t g = 0; g < groups && !ended; ++g) {
        std::uint8_t buffer[group * 8] = {};
        // The buffer has room for 6 elements of up to 8 bytes, hence the limit on unit. The
        // address advances by one per character, not per byte, and a further group starts only
        // after a full one, so the offsets are 0, 6, 12 and so on.
        if (unit > 8 || source->readData(*linear + std::uint32_t(characters.size()), group, buffer, 0) < 0)
            break;
        std::uint32_t i = 0;
        for (; i < group; ++i) {
            const std::uint8_t c = buffer[i * unit];
            if (c == 0) {
                ended = true;
                break;
            }
            // An unprintable character ends the preview but leaves ended false, so the text is
            // marked as cut.
            if (c < 0x20 || c > 0x7F)
                break;
            characters += char(c);
        }
        if (i < group)
            break;
    }
    // The dots appear whenever no terminating zero was met: after a failed read, an unprintable
    // character or 42 characters.
    return "\"" + characters + (ended ? "" : " ... ") + "\"";
}

// Each kind fills only the fields that make sense for it; the others keep what the item came with.
// A kind not listed shows its number.
void KivEval::describeResult(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    switch (o.kind) {
    case OPERAND_NONE:
        item.typeText = "?? NONE";
        return;
    case OPERAND_IDENTIFIER:
        item.valueText = o.text;
        item.typeText = "?? IDENT";
        return;
    case OPERAND_STRING:
        item.valueText = o.text;
        item.typeText = "STRING";
        return;
    case OPERAND_SIGNED:
        describeSigned(item, acc, o);
        return;
    case OPERAND_UNSIGNED:
        describeUnsigned(item, acc, o);
        return;
    case OPERAND_DOUBLE:
        item.valueText = format("%lg", o.dvalue);
        // 17 significant digits are enough to get the same double back, while %lg shows six: 0.1
        // reads "0.1" above and "0.10000000000000001" here.
        item.exactText = format("%.17lg", o.dvalue);
        item.typeText = typeName(acc, o.key);
        item.symbolBacked = o.bound;
        return;
    case OPERAND_POINTER:
        describePointer(item, acc, o);
        return;
    case OPERAND_ARRAY:
        describeArray(item, acc, o);
        return;
    case OPERAND_STRUCT:
        describeStruct(item, acc, o);
        return;
    case OPERAND_ENUM:
        describeEnum(item, acc, o);
        return;
    case OPERAND_ADDRESS:
    case OPERAND_FUNCTION:
    case OPERAND_INT_FUNCTION:
    case OPERAND_LABEL:
        item.valueText = addressText(o);
        item.typeText = o.kind == OPERAND_ADDRESS    ? "ADDRESS"
                        : o.kind == OPERAND_FUNCTION ? "FUNCTION"
                        : o.kind == OPERAND_LABEL    ? "LABEL"
                                                     : "INT FUNCTION";
        item.address = o.address;
        item.addressValid = true;
        return;
    default:
        item.valueText = format("UNKNOWN %d", int(o.kind));
    }
}

void KivEval::describePointer(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    item.resultKind = EXPR_RESULT_POINTER;
    item.valueText = addressText(o);
    item.exactText = format("0x%lX", static_cast<unsigned long>(o.address.value));
    // getElement works on a copy, so o.key still describes the pointer itself afterwards.
    KivExprValue target = o.key;
    if (!acc.getElement(&target, 0)) {
        item.typeText = "POINTER";
    } else {
        char name[512] = "???";
        acc.getTypeName(&target, name);
        const std::string pointee = name[0] ? name : "void";
        item.typeText = "(" + pointee + " *)";
        // Testing for null first keeps the preview from reading address 0. Any pointee whose name
        // contains "char" gets a preview, "unsigned char" included.
        if (o.address.value == 0)
            item.typeText += "NULL";
        else if (pointee.find("char") != std::string::npos)
            item.typeText += stringPreview(o.address);
    }
    item.symbolBacked = o.bound;
    item.address = o.address;
    item.addressValid = true;
}

void KivEval::describeArray(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    item.resultKind = EXPR_RESULT_ARRAY;
    item.valueText = addressText(o);
    item.elementCount = acc.getArrayLength(&o.key);
    const std::string name = typeName(acc, o.key);
    // A count of 0 leaves the brackets empty; with the name "int" and a count of 8 the text is
    // "int[8]".
    item.typeText = item.elementCount ? format("%s[%d]", name.c_str(), int(item.elementCount)) : name + "[]";
    item.address = o.address;
    item.addressValid = true;
}

void KivEval::describeStruct(KivExprItem& item, KivSymAcc& acc, ExprOperand& o) {
    item.resultKind = EXPR_RESULT_STRUCT;
    item.valueText = addressText(o);
    const std::uint32_t size = acc.getSize(&o.key);
    std::uint8_t buffer[16] = {};
    // size is used as a bit count, as the mask below shows: 16 keeps the low 0xFFFF. A structure
    // of up to 32 bits that can be read shows its contents as one number in place of its address.
    if (size > 0 && size <= 32 && acc.read(&o.key, buffer)) {
        std::uint32_t value = 0;
        std::memcpy(&value, buffer, sizeof value);
        value &= maskOfWidth(std::int32_t(size));
        item.valueText = o.format == FORMAT_BIN   ? binaryText(value)
                         : o.format == FORMAT_DEC ? format("%lu", static_cast<unsigned long>(value))
                                                  : format("0x%lX", static_cast<unsigned long>(value));
        item.number = value;
        item.numberValid = true;
    }
    item.typeText = typeName(acc, o.key) + " {...}";
    item.memberCount = 0;
    for (std::int32_t i = 0;; ++i) {
        const char* name = acc.getMemberName(&o.key, i);
        if (!name)
            break;
        // An odd name is only logged and still counts, so memberCount equals the first index that
        // has no name.
        if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
            KIV_LOG(2, "wrong name of field in structure - ignoring");
        ++item.memberCount;
    }
    // Member indexes start at 0, so -1 matches none.
    item.selectedMember = -1;
    item.address = o.address;
    item.addressValid = true;
}
