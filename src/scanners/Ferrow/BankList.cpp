// The bank list: directives, option words and the symbol files of a banked program with their banks.

#include "Ferrow.h"
#include "FstFileNames.h"
#include "FstOverrideFile.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <strings.h>

namespace ferrow {

namespace {

bool isBlank(char c) {
    // isspace takes the values of unsigned char and EOF; a plain char above 0x7F may be negative,
    // hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view firstWord(std::string_view text) {
    text = skipBlanks(text);
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    return text.substr(0, end);
}

bool startsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsNoCase(a, b);
}

// "KEYWORD = value" with any blanks, none included, around the "="; the keyword in capitals.
std::optional<std::string_view> directive(std::string_view line, std::string_view keyword) {
    // The "=" must follow the keyword with nothing but blanks between. "OPTIONS.C 2" therefore is
    // no OPTION directive, and read_bank_list goes on to take it as a file with its bank.
    if (line.substr(0, keyword.size()) != keyword)
        return std::nullopt;
    std::string_view rest = skipBlanks(line.substr(keyword.size()));
    if (rest.empty() || rest.front() != '=')
        return std::nullopt;
    return skipBlanks(rest.substr(1));
}

// A number as scanf reads one: digits up to the first that is not one; none when there is no digit.
std::optional<unsigned long> number(std::string_view text, int base) {
    std::string s(text);
    // strtoul would itself pass over leading blanks and accept a sign, so both are refused first.
    // "12abc" gives 12, "abc" in base 10 gives nothing.
    if (s.empty() || isBlank(s[0]) || s[0] == '-' || s[0] == '+')
        return std::nullopt;
    char* end = nullptr;
    unsigned long value = std::strtoul(s.c_str(), &end, base);
    if (end == s.c_str())
        return std::nullopt;
    return value;
}

} // namespace

// The letter after the "/" or "-" picks the option in either case, and its value follows without a
// separator: "/lC" sets language 0. A word that is not understood never stops the run.
void Ferrow::apply_option(const std::string& word) {
    fst::FstOptions& o = tables.options;
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) {
        tables.print("Warning: unrecognized option \"%s\"\n", word.c_str());
        return;
    }
    std::string_view value = std::string_view(word).substr(2);
    switch (std::tolower(static_cast<unsigned char>(word[1]))) {
    case 'd':
        if (!value.empty() && value.front() == '@') {
            // The name keeps its case: on this system the file name's case is part of the name.
            o.overrideFile = fst::default_extension(value.substr(1), "SDF");
            o.overrideOn = true;
        } else if (std::optional<uint16_t> type = fst::override_type_number(value)) {
            o.defaultType = *type;
            o.defaultTypeOn = true;
        } else {
            tables.print("Invalid type specified: (U)CHAR, (U)SHORT or (U)LONG expected\n");
        }
        return;
    case 'l':
        if (equalsNoCase(value, "ASM") || equalsNoCase(value, "ASSEMBLER"))
            o.language = 1;
        else if (equalsNoCase(value, "C"))
            o.language = 0;
        else if (equalsNoCase(value, "PLM"))
            o.language = 2;
        else {
            tables.print("Invalid language specified: ASM, C or PLM expected\n");
            return;
        }
        o.languageOn = true;
        return;
    case 'z': {
        if (equalsNoCase(value, "lu") || equalsNoCase(value, "loaduntyped")) {
            o.loadUntyped = true;
            return;
        }
        // The names icb and isb also begin icbm and isbm. The number tells them apart: in "icbmFF"
        // the text after icb is "mFF", which has no decimal digit, so that row does not take it.
        struct Mask {
            const char* name;
            int base;
            uint32_t* mask;
            bool* on;
        } masks[] = {{"icbm", 16, &o.codeBankMask, &o.codeBankMaskOn},
                     {"isbm", 16, &o.symbolBankMask, &o.symbolBankMaskOn},
                     {"icb", 10, &o.codeBankMask, &o.codeBankMaskOn},
                     {"isb", 10, &o.symbolBankMask, &o.symbolBankMaskOn}};
        for (const Mask& m : masks) {
            if (!startsNoCase(value, m.name))
                continue;
            std::optional<unsigned long> n = number(value.substr(std::string_view(m.name).size()), m.base);
            // A base 10 value counts low bits: "icb3" gives (1 << 3) - 1 = 7, and "icb0" an empty
            // mask. Counts from 32 up leave the mask unset. A base 16 value is the mask itself, so
            // "icbmFF" gives 0xFF.
            if (!n || (m.base == 10 && *n >= 32))
                continue;
            *m.mask = m.base == 16 ? static_cast<uint32_t>(*n) : static_cast<uint32_t>((1ull << *n) - 1);
            *m.on = true;
            return;
        }
        return; // "extract" and any other sub-option: accepted, nothing to do
    }
    default:
        tables.print("Unrecognized option: \"%s\"\n", word.c_str() + 1);
        return;
    }
}

// Works line by line, so an option or directive is in force before the files listed below it are
// compiled. False means the list could not be opened; lines that cannot be used do not change the
// result.
bool Ferrow::read_bank_list(const std::string& path) {
    std::ifstream list;
    if (!platform::openFileForReading(list, path))
        return false;
    int files = 0;
    std::string text;
    while (std::getline(list, text)) {
        std::string_view line = skipBlanks(text);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == ';' || line.substr(0, 2) == "//")
            continue;
        if (std::optional<std::string_view> value = directive(line, "BANKSIZE")) {
            // Without a number the line falls through to the file reading below: "BANKSIZE = big"
            // yields the file word "BANKSIZE" and the digits "=", which fail as a bank, and the
            // line is dropped.
            if (std::optional<unsigned long> size = number(*value, 10)) {
                if (files > 0)
                    tables.print("Warning: directives must be specified before file-bank associations\n");
                else if (*size == 32 || *size == 64)
                    tables.bankSize = static_cast<int>(*size);
                else
                    tables.print("Warning: invalid bank size, 32 or 64 is expected\n");
                continue;
            }
        }
        if (std::optional<std::string_view> value = directive(line, "OPTION")) {
            std::string_view word = firstWord(*value);
            if (!word.empty()) {
                apply_option(std::string(word));
                continue;
            }
        }
        if (startsNoCase(line, "BREAK") || startsNoCase(line, "EXIT") || startsNoCase(line, "QUIT") ||
            startsNoCase(line, "END"))
            break;
        std::string_view file = firstWord(line);
        std::string_view rest = skipBlanks(line.substr(file.size()));
        // The second word is the bank: "main.sym 3" gives file main.sym and bank 3. With no blank
        // after it, find_first_of gives npos and substr takes all that is left. A line without a
        // number there is skipped silently.
        std::string digits(rest.substr(0, rest.find_first_of(" \t")));
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || end == digits.c_str())
            continue;
        // bank is a member, not an argument, so it has to be set before compile_input runs. The
        // last argument counts the files passed before this one, starting at 0.
        bank = static_cast<int>(value);
        compile_input(std::string(file), key, files++);
    }
    return true;
}

} // namespace ferrow
