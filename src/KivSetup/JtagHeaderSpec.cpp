/*
 * Translates between a text such as "ARM,RESET:r,TRST:1" and the pin settings of a JTAG header.
 * parse splits the text into items, loads the defaults of a named probe and applies the pin styles
 * one by one to a copy, which replaces the object only when everything succeeded. The settings are
 * bit masks: outputs marks driven lines, fixed those held at a constant value, and level that
 * value. The reset and selector roles each hold the bit of one line, or 0 for none. pinStyle reads
 * a line's state back from these fields, and format writes it as text.
 */
#include "JtagHeaderSpec.h"

#include <cctype>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr const char* SyntaxError = "Syntax error";
constexpr const char* WrongProbe = "Wrong JTAG probe name (TI/cTI/ARM/ETM/ARM-SWD/OCDS allowed)";
constexpr const char* LetterExpected = "Letter expected";
constexpr const char* WrongPin = "Wrong name of pin";
constexpr const char* ResetOnTrst = "Cannot assign reset to TRST pin";
constexpr const char* OnlySelectors = "Only selectors allowed: s0 or s1.";
constexpr const char* WrongStyle = "Wrong specification of pin";

constexpr size_t MaxNameLength = 20;

// Ties a pin name of the text form to its bit in the masks. A pin name is accepted only if the
// table of the current probe has it, so "EMU0" is a wrong pin for ARM.
struct Line {
    const char* name;
    uint8_t bit;
};

constexpr Line TiLines[] = {
    {"EMU0", JtagHeaderSpec::Emu0Bit}, {"EMU1", JtagHeaderSpec::Emu1Bit}, {"TRST", JtagHeaderSpec::TrstBit}};
constexpr Line ArmLines[] = {{"RESET", JtagHeaderSpec::ResetBit},
                             {"DBGRQ", JtagHeaderSpec::DbgrqBit},
                             {"TRST", JtagHeaderSpec::TrstBit}};
constexpr Line OcdsLines[] = {{"RESET", JtagHeaderSpec::ResetBit},
                              {"BRKIN", JtagHeaderSpec::BrkinBit},
                              {"OCDSEN", JtagHeaderSpec::OcdsenBit},
                              {"TRST", JtagHeaderSpec::TrstBit}};
constexpr Line EtmLines[] = {{"RESET", JtagHeaderSpec::ResetBit}, {"TRST", JtagHeaderSpec::TrstBit}};

// The lines of a probe in the order the text form lists them.
std::span<const Line> linesOf(uint8_t kind) {
    switch (kind) {
    case JtagHeaderSpec::TI:
    case JtagHeaderSpec::CTI:
        return TiLines;
    case JtagHeaderSpec::ARM:
        return ArmLines;
    case JtagHeaderSpec::OCDS:
        return OcdsLines;
    case JtagHeaderSpec::ETM:
    case JtagHeaderSpec::ARM_SWD:
        return EtmLines;
    default:
        return {};
    }
}

const char* probeName(uint8_t kind) {
    switch (kind) {
    case JtagHeaderSpec::TI:
        return "TI";
    case JtagHeaderSpec::ARM:
        return "ARM";
    case JtagHeaderSpec::OCDS:
        return "OCDS";
    case JtagHeaderSpec::CTI:
        return "cTI";
    case JtagHeaderSpec::ETM:
        return "ETM";
    case JtagHeaderSpec::ARM_SWD:
        return "ARM-SWD";
    default:
        return nullptr;
    }
}

// TI and cTI have no RESET entry in their line table, so the reset role cannot fall back to that
// line for them.
bool hasResetLine(uint8_t kind) {
    return kind != JtagHeaderSpec::TI && kind != JtagHeaderSpec::CTI;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Both views point into the parsed text, so items must not outlive it.
struct Item {
    std::string_view name;
    std::string_view style; // empty when the item has none
};

// Splits the text at its commas into name[:style] items; false when any item has another form.
bool splitItems(std::string_view text, std::vector<Item>& items) {
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!item.empty() && isBlank(item.front()))
            item.remove_prefix(1);
        while (!item.empty() && isBlank(item.back()))
            item.remove_suffix(1);
        // Without a colon, find gives npos and substr takes the whole item as the name. "ARM-SWD,
        // TRST:0" gives the name "ARM-SWD" without style, then "TRST" with style "0".
        size_t colon = item.find(':');
        Item parsed{item.substr(0, colon), {}};
        if (parsed.name.empty() || parsed.name.size() > MaxNameLength ||
            !std::isalpha(static_cast<unsigned char>(parsed.name[0])))
            return false;
        for (char c : parsed.name)
            if (!isAlnum(c) && c != '_' && c != '-')
                return false;
        if (colon != std::string_view::npos) {
            parsed.style = item.substr(colon + 1);
            // One letter or digit; only a lower-case "s" takes a second one.
            size_t wanted = !parsed.style.empty() && parsed.style[0] == 's' ? 2 : 1;
            // "r" and "s0" pass, while "s" alone, "S1" and "r0" fail. An empty style after a colon
            // fails too, so an empty style in an accepted item means there was no colon.
            if (parsed.style.size() != wanted)
                return false;
            for (char c : parsed.style)
                if (!isAlnum(c))
                    return false;
        }
        items.push_back(parsed);
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

void setProbeDefaults(JtagHeaderSpec& header, uint8_t kind) {
    using S = JtagHeaderSpec;
    header.kind = kind;
    switch (kind) {
    case S::TI:
    case S::CTI:
        header.resetPin = 0;
        // Read together, the three masks put EMU0 and EMU1 high, while TRST is driven but not
        // fixed and so reads as controlled.
        header.outputs = S::Emu0Bit | S::Emu1Bit | S::TrstBit;
        header.fixed = S::Emu0Bit | S::Emu1Bit;
        header.level = S::Emu0Bit | S::Emu1Bit;
        break;
    case S::ARM:
        header.resetPin = S::ResetBit;
        // DBGRQ is fixed with its level bit clear, so it is held low; TRST is held high. RESET is
        // no output because it has the reset role.
        header.outputs = S::DbgrqBit | S::TrstBit;
        header.fixed = S::DbgrqBit | S::TrstBit;
        header.level = S::TrstBit;
        break;
    case S::OCDS:
        header.resetPin = S::ResetBit;
        // All three lines are outputs with no fixed bit, so they start out as controlled.
        header.outputs = S::BrkinBit | S::OcdsenBit | S::TrstBit;
        header.fixed = 0;
        header.level = 0;
        header.selector0 = 0;
        header.selector1 = 0;
        break;
    default: // ETM, ARM-SWD
        header.resetPin = S::ResetBit;
        header.outputs = S::TrstBit;
        header.fixed = S::TrstBit;
        header.level = S::TrstBit;
        break;
    }
}

// The line gives up the first role it has: reset line, else selector 0, else selector 1.
void dropRole(JtagHeaderSpec& header, uint8_t bit) {
    if (header.resetPin == bit)
        header.resetPin = 0;
    else if (header.selector0 == bit)
        header.selector0 = 0;
    else if (header.selector1 == bit)
        header.selector1 = 0;
}

// Changes one line's settings and returns nullptr, or an error text. The style must not be empty,
// since its first character is read at once; parse rejects such items before calling.
const char* applyStyle(JtagHeaderSpec& header, uint8_t bit, std::string_view style) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(style[0])));
    switch (c) {
    case 'r':
        if (bit == JtagHeaderSpec::TrstBit)
            return ResetOnTrst;
        // There is one reset role, so the line that had it loses it. On a fresh ARM header,
        // DBGRQ:r leaves RESET without a role and without output, and it then reads as "z".
        header.resetPin = bit;
        header.outputs &= ~bit;
        return nullptr;
    case 's':
        // An upper-case "S" passes the syntax alone, without its digit.
        if (style.size() != 2)
            return OnlySelectors;
        if (style[1] == '0')
            header.selector0 = bit;
        else if (style[1] == '1')
            header.selector1 = bit;
        else
            return OnlySelectors;
        header.outputs &= ~bit;
        return nullptr;
    case 'z':
    case 'x':
        // The role has to go first, because pinStyle looks at roles before outputs and would
        // otherwise still report the line as reset or selector.
        dropRole(header, bit);
        header.outputs &= ~bit;
        return nullptr;
    case '0':
    case '1':
        dropRole(header, bit);
        header.outputs |= bit;
        // fixed selects a constant value and level holds it: "1" sets both bits, while "0" sets
        // fixed and clears level.
        header.fixed |= bit;
        if (c == '1')
            header.level |= bit;
        else
            header.level &= ~bit;
        return nullptr;
    case 'c':
        if (header.resetPin == bit) {
            // Control asked for on the present reset line passes the role to the RESET line, or to
            // none on TI and cTI, and leaves this line undriven. RESET:c on a fresh ARM header
            // therefore changes nothing.
            header.resetPin = hasResetLine(header.kind) ? JtagHeaderSpec::ResetBit : 0;
            header.outputs &= ~bit;
        } else {
            if (header.selector0 == bit)
                header.selector0 = 0;
            else if (header.selector1 == bit)
                header.selector1 = 0;
            header.outputs |= bit;
            // Driven but not fixed is how a controlled line is stored. The level bit is left as it
            // was and has no meaning in this state.
            header.fixed &= ~bit;
        }
        return nullptr;
    default:
        return WrongStyle;
    }
}

} // namespace

JtagHeaderSpec::JtagHeaderSpec() {
    // "ARM" is a valid probe name, so this cannot fail and its result needs no check.
    parse("ARM");
}

const char* JtagHeaderSpec::parse(const char* text) {
    std::vector<Item> items;
    if (!splitItems(text ? text : "ARM", items))
        return SyntaxError;
    // Styles are applied to a copy, so an error in a later item leaves the object exactly as it
    // was.
    JtagHeaderSpec work = *this;
    size_t next = 0;
    // A first item without a style names the probe and resets the pins to its defaults. Otherwise
    // the items modify the present settings: "TRST:0" alone changes that line and keeps the probe.
    if (items[0].style.empty()) {
        static constexpr uint8_t Probes[] = {TI, CTI, ARM, ETM, ARM_SWD, OCDS};
        uint8_t found = NoKind;
        for (uint8_t probe : Probes)
            if (sameText(items[0].name, probeName(probe)))
                found = probe;
        if (found == NoKind)
            return WrongProbe;
        setProbeDefaults(work, found);
        next = 1;
    }
    // Items take effect in order, so a later one for the same pin acts on the result of the
    // earlier one.
    for (size_t i = next; i < items.size(); ++i) {
        if (items[i].style.empty())
            return LetterExpected;
        const Line* line = nullptr;
        for (const Line& candidate : linesOf(work.kind))
            if (sameText(items[i].name, candidate.name))
                line = &candidate;
        if (!line)
            return WrongPin;
        if (const char* error = applyStyle(work, line->bit, items[i].style))
            return error;
    }
    // A RESET line left under software control goes back to being the reset line.
    if (items.size() > next && hasResetLine(work.kind) && (work.outputs & ResetBit) &&
        !(work.fixed & ResetBit)) {
        // In "ARM,DBGRQ:r,RESET:c" DBGRQ holds the reset role when RESET becomes controlled. DBGRQ
        // is made an output again, falling back to its fixed low level, and RESET takes the role:
        // the result is RESET:r, DBGRQ:0, TRST:1.
        if (work.resetPin != 0)
            work.outputs |= work.resetPin;
        work.resetPin = ResetBit;
        work.outputs &= ~ResetBit;
    }
    *this = work;
    return nullptr;
}

JtagHeaderSpec::Style JtagHeaderSpec::pinStyle(uint8_t bit) const {
    // Roles are tested before the masks because a line with a role has its output bit cleared and
    // would otherwise read as high impedance. An unused role is stored as 0, so bit 0 must not
    // match it.
    if (bit != 0 && resetPin == bit)
        return ResetLine;
    if (bit != 0 && selector0 == bit)
        return Selector0;
    if (bit != 0 && selector1 == bit)
        return Selector1;
    if (!(outputs & bit))
        return HighImpedance;
    if (!(fixed & bit))
        return Controlled;
    return (level & bit) ? High : Low;
}

std::string JtagHeaderSpec::format() const {
    const char* probe = probeName(kind);
    // A kind without a probe name has no text form and gives an empty string.
    if (!probe)
        return {};
    static constexpr const char* StyleText[] = {"0", "1", "z", "c", "r", "s0", "s1"};
    std::string out = probe;
    // The value of pinStyle is the index into StyleText, so the table must keep the order of
    // Style. A fresh ARM header gives "ARM,RESET:r,DBGRQ:0,TRST:1".
    for (const Line& line : linesOf(kind))
        out.append(",").append(line.name).append(":").append(StyleText[pinStyle(line.bit)]);
    return out;
}
