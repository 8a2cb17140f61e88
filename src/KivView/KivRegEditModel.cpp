/*
 * Holds one 32-bit register value and edits it through several text and bit views. init loads the
 * register's description and fields and must come first; the texts are then made from value_ on
 * request, so a change through one view shows in the others. The text setters parse and check
 * before they assign. The read-only state is only reported: the setters do not test it, so that is
 * left to the caller.
 */
#include "KivView/KivRegEditModel.h"

#include <cctype>
#include <cstdio>

#include "KivView/KivRegFieldBits.h"

namespace {

// Dropping "\r" first makes "a\nb" and "a\r\nb" both come out as "a\r\nb".
std::string crlf(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            out += "\r\n";
        else
            out += *p;
    }
    return out;
}

std::string tooBig(int bits) {
    // Shifting a 32-bit value by 32 would be undefined, hence the separate case; 5 bits give 0x1F.
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    char text[80];
    std::snprintf(text, sizeof text, "Number is too big (max is 0x%X - %d bits)", max, bits);
    return text;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::optional<std::uint64_t> parseRegisterHex(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X'))
        at += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        const char c = char(std::tolower(static_cast<unsigned char>(text[at])));
        const std::uint64_t d = std::uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
        // Once the top four bits are in use, another digit would push them out, so the value
        // sticks at the maximum: 0x10000000000000000 ends as UINT64_MAX.
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : (value << 4) | d;
    }
    while (at < text.size() && blank(text[at]))
        ++at;
    // Refuses "0x" alone, and also "12 34", where parsing stops at the 3.
    if (digits == 0 || at != text.size())
        return std::nullopt;
    return value;
}

void KivRegEditModel::init(IRegManager* manager, int regIndex, std::uint32_t value) {
    // The pointer is kept for infoText, so the manager must stay alive as long as the model is
    // used.
    manager_ = manager;
    regIndex_ = regIndex;
    value_ = value;
    fields_.clear();
    info_.clear();
    hasRecord_ = manager != nullptr && regIndex >= 0 && manager->getRegister(regIndex, &def_) != 0;
    // A size of 0 or a missing record counts as 32, and a larger size is cut to 32, the width of
    // value_.
    size_ = hasRecord_ && def_.size != 0 ? std::min<int>(def_.size, 32) : 32;
    // Read-only means the read flag without the write flag; with neither set the register counts
    // as editable.
    readOnly_ = hasRecord_ && (def_.flags & (REG_READ | REG_WRITE)) == REG_READ;
    if (!hasRecord_)
        return;
    if (const std::string help = crlf(manager->getRegisterHelp(regIndex)); !help.empty())
        info_.push_back({"Register " + std::string(def_.name), -1});
    const int count = manager->getFieldCount(regIndex);
    for (int f = 0; f < count; ++f) {
        FieldDef field;
        // A refused field leaves no gap, so an index into fields_ can differ from the manager's
        // number: if field 1 is refused, fields_[1] holds field 2. info_ therefore stores f, the
        // number infoText hands back to the manager.
        if (!manager->getField(regIndex, f, &field.def))
            continue;
        field.bits = regFieldBitCount(field.def);
        fields_.push_back(field);
        if (*manager->getFieldHelp(regIndex, f) != '\0')
            info_.push_back({"Field " + std::string(field.def.name), f});
    }
}

std::string KivRegEditModel::caption() const {
    return std::string(readOnly_ ? "Displaying value of read-only register" : "Editing value of register") +
           " " + def_.name;
}

std::string KivRegEditModel::infoText(int item) const {
    if (manager_ == nullptr)
        return {};
    return crlf(item < 0 ? manager_->getRegisterHelp(regIndex_) : manager_->getFieldHelp(regIndex_, item));
}

std::string KivRegEditModel::hexText() const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value_);
    return text;
}

std::string KivRegEditModel::decimalText() const {
    // Unsigned, so a value entered as -1 reads back as 4294967295.
    return std::to_string(static_cast<unsigned long>(value_));
}

std::string KivRegEditModel::fieldText(int field) const {
    if (field < 0 || field >= int(fields_.size()))
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", regFieldValue(fields_[std::size_t(field)].def, value_));
    return text;
}

// Looks at the lowest bit of the first range alone, which suits a one-bit field; for 7-4 it is bit
// 4.
bool KivRegEditModel::fieldBit(int field) const {
    if (field < 0 || field >= int(fields_.size()))
        return false;
    const RegFieldDef& def = fields_[std::size_t(field)].def;
    return bit(def.ranges[0].first);
}

std::optional<std::string> KivRegEditModel::setHexText(const std::string& text) {
    const std::optional<std::uint64_t> value = parseRegisterHex(text);
    if (!value)
        return "Wrong format of hex number";
    // Computed in 64 bits so that size 32 works too; for size 8 the limit is 0xFF and 0x100 is
    // refused.
    const std::uint64_t max = (std::uint64_t(1) << size_) - 1;
    if (*value > max)
        return tooBig(size_);
    value_ = std::uint32_t(*value);
    return std::nullopt;
}

std::optional<std::string> KivRegEditModel::setDecimalText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
        while (at < text.size() && blank(text[at]))
            ++at;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits)
        value = value * 10 + std::uint32_t(text[at] - '0'); // modulo 2^32, as the register size is not tested
    while (at < text.size() && blank(text[at]))
        ++at;
    if (digits == 0 || at != text.size())
        return "Wrong format of decimal number";
    // Negation wraps to two's complement: "-2" gives 0xFFFFFFFE.
    value_ = negative ? 0u - value : value;
    return std::nullopt;
}

std::optional<std::string> KivRegEditModel::setFieldText(int field, const std::string& text) {
    // An unknown field number gives no error message and changes nothing.
    if (field < 0 || field >= int(fields_.size()))
        return std::nullopt;
    const FieldDef& f = fields_[std::size_t(field)];
    const std::optional<std::uint64_t> value = parseRegisterHex(text);
    if (!value)
        return "Wrong format of hex number";
    const std::uint64_t max = f.bits >= 64 ? UINT64_MAX : (std::uint64_t(1) << f.bits) - 1;
    if (*value > max)
        return tooBig(f.bits);
    // With the field at 7-4, storing 0x5 into 0x12 gives 0x52.
    value_ = regFieldStore(f.def, value_, std::uint32_t(*value));
    return std::nullopt;
}

void KivRegEditModel::setBit(int bit, bool on) {
    if (bit < 0 || bit >= 32)
        return;
    value_ = on ? value_ | (1u << bit) : value_ & ~(1u << bit);
}

void KivRegEditModel::setFieldBit(int field, bool on) {
    if (field < 0 || field >= int(fields_.size()))
        return;
    setBit(fields_[std::size_t(field)].def.ranges[0].first, on);
}
