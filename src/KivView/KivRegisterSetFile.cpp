/*
 * Reads register names with optional values from a text file and hands the entries to a handler
 * one by one. parseRegisterSetLine judges a line by itself, readRegisterSet counts the accepted
 * lines and stops when the handler refuses, and readRegisterSetFile turns that count into success
 * or failure. Lines that do not parse are passed over without a report; a file is called incorrect
 * only when it yields no entry.
 */
#include "KivView/KivRegisterSetFile.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <fstream>

namespace {

// Longer lines were cut by the line buffer the files were first read with; such a line is skipped whole
// so that the entries after it still load.
constexpr std::size_t longestLine = 998;
// Marks an entry in what would otherwise be a comment line: ";@@Register@@: R0 = 5" is read as "R0
// = 5".
constexpr std::string_view registerMark = ";@@Register@@:";

// "\r" must count as blank: files are opened in binary mode, so lines ending in CR LF keep it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Can leave at equal to text.size(), so callers test for the end before they index.
void skipBlanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && isBlank(text[at]))
        ++at;
}

// The end of the value starting at at, or nothing when it has not the form of one.
std::optional<std::size_t> valueEnd(std::string_view text, std::size_t at) {
    auto digits = [&](std::size_t& p, bool hex) {
        const std::size_t first = p;
        while (p < text.size() && (hex ? isHexDigit(text[p]) : isDigit(text[p])))
            ++p;
        return p - first;
    };
    std::size_t p = at;
    // The hex form takes no sign: for "-0x10" the decimal path ends after the 0, and the leftover
    // "x10" makes the caller refuse the line.
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
        p += 2;
        if (digits(p, true) == 0)
            return std::nullopt;
        return p;
    }
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        ++p;
    // This run of digits and the ones below may be empty, so "5." and "2e" pass as well.
    digits(p, false);
    if (p < text.size() && text[p] == '.') {
        ++p;
        digits(p, false);
    }
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            ++p;
        digits(p, false);
    }
    return p;
}

} // namespace

std::optional<RegisterSetEntry> parseRegisterSetLine(std::string_view line) {
    std::size_t at = 0;
    skipBlanks(line, at);
    if (at == line.size())
        return std::nullopt;
    if (line[at] == ';') {
        if (line.substr(at, registerMark.size()) != registerMark)
            return std::nullopt;
        at += registerMark.size();
        skipBlanks(line, at);
    }
    if (at == line.size() || !isLetter(line[at]))
        return std::nullopt;
    const std::size_t nameStart = at;
    while (at < line.size() && (isLetter(line[at]) || isDigit(line[at]) || line[at] == '_'))
        ++at;
    RegisterSetEntry entry;
    entry.name = std::string(line.substr(nameStart, at - nameStart));
    // Without this test "R0+1" would go on as the name "R0".
    if (at < line.size() && !isBlank(line[at]) && line[at] != '=' && line[at] != ';')
        return std::nullopt;
    skipBlanks(line, at);
    // "R0" and "R0 ; note" are entries without a value, whereas "R0 =" is refused below.
    if (at == line.size() || line[at] == ';')
        return entry;
    if (line[at] != '=')
        return std::nullopt;
    ++at;
    skipBlanks(line, at);
    if (at == line.size() || !(isDigit(line[at]) || line[at] == '+' || line[at] == '-'))
        return std::nullopt;
    const std::optional<std::size_t> end = valueEnd(line, at);
    if (!end)
        return std::nullopt;
    std::size_t after = *end;
    skipBlanks(line, after);
    if (after < line.size() && line[after] != ';')
        return std::nullopt;
    // valueEnd gives a position in the line, not a length. "R0 = 0x1F ; x" yields "0x1F" without
    // the blanks around it.
    entry.value = std::string(line.substr(at, *end - at));
    return entry;
}

int readRegisterSet(std::istream& in, const RegisterSetEntryHandler& handler) {
    int entries = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > longestLine)
            continue;
        const std::optional<RegisterSetEntry> entry = parseRegisterSetLine(line);
        if (!entry)
            continue;
        // The handler's index counts accepted entries from 0, so skipped lines do not use one up.
        // Entries handed over before a refusal are not taken back here.
        if (!handler(entries++, entry->name, entry->value))
            return -1;
    }
    return entries;
}

bool readRegisterSetFile(const std::string& fileName, const RegisterSetEntryHandler& handler,
                         std::string& error) {
    error.clear();
    std::ifstream in;
    if (!platform::openFileForReading(in, fileName, std::ios::binary)) {
        error = "Cannot open " + fileName + " file";
        return false;
    }
    const int entries = readRegisterSet(in, handler);
    // The handler refused an entry. error is left empty, which lets the caller tell this from a
    // file that cannot be opened or has no entries.
    if (entries < 0)
        return false;
    if (entries == 0) {
        error = "File " + fileName + " - incorrect format";
        return false;
    }
    return true;
}
