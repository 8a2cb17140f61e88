#pragma once
// The checks of the register editor's texts, as plain functions: numbers, the register's own values, field
// names, bit lists and the names typed into the name dialog. Each gives the editor's message on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/Kantelle/RegRecords.h"

namespace kantelle {

// Leading blanks, a decimal number or "0x"/"0X" and at least one hexadecimal digit, then only blanks. A
// value beyond 32 bits is refused rather than cut.
std::optional<std::uint32_t> parseNumber(std::string_view text);
// The same; `outOfRange` tells a well-formed number beyond 32 bits from a text that is none.
std::optional<std::uint32_t> parseNumber(std::string_view text, bool& outOfRange);

// The register's texts as the dialog holds them.
struct RegisterTexts {
    std::string name;
    std::string address;
    std::string size;
    bool array = false;
    int arrayCount = 0;
    bool init = false;
    std::string initialValue;
};

// Every message that applies, in the dialog's order; empty when the register is sound.
std::vector<std::string> validateRegister(const RegisterTexts& texts);
// The messages one per line, as the message box shows them.
std::string joinLines(const std::vector<std::string>& messages);

struct NameCheck {
    std::string name;  // blanks removed, when sound
    std::string error; // empty when sound
};
NameCheck checkFieldName(std::string_view text);

struct BitsCheck {
    std::vector<BitRange> ranges; // in the order written
    std::string error;            // empty when sound
};
// `fieldName` names the field in the message for an empty list; every bit lies below the register's
// `width` (1-32).
BitsCheck parseBits(std::string_view text, std::string_view fieldName, int width = 32);
// The first message for a field of the register whose bits reach beyond its `width`, else empty: a
// register made narrower keeps no field it cannot hold.
std::string fieldBeyondWidth(const std::string& fieldName, const std::vector<BitRange>& ranges, int width);
// The width the size text gives (1-32), or 32 while it gives none.
int registerWidth(std::string_view sizeText);

// The name dialog's check: the trimmed name, or the error.
NameCheck checkNewName(std::string_view text);

// "4-0,7": each range high bit first, one bit alone.
std::string bitsText(const std::vector<BitRange>& ranges);

} // namespace kantelle
