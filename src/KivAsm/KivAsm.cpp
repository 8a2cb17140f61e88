/*
 * Acts as the plain assembler for a CPU without a module, treating code as single data bytes.
 * Disassembly prints one byte as a DB line, and assembly accepts that same form back through
 * parseByte, so a listed line can be assembled again. Both report a length of 1, and a refused
 * statement gives 0 and a reason.
 */
#include "KivAsm/KivAsm.h"

#include <cctype>
#include <cstdio>

namespace {

// "db", blanks, an optional "0x", one or two hexadecimal digits, then the end or a comment.
bool parseByte(const char* text, std::uint8_t* code) {
    if (text == nullptr)
        return false;
    auto blanks = [&text] {
        while (*text == ' ' || *text == '\t')
            ++text;
    };
    blanks();
    if (std::tolower(static_cast<unsigned char>(text[0])) != 'd' ||
        std::tolower(static_cast<unsigned char>(text[1])) != 'b' || (text[2] != ' ' && text[2] != '\t'))
        return false;
    text += 2;
    blanks();
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    unsigned value = 0;
    int digits = 0;
    // A third digit is still read so that the check below can refuse "db 123" as too long.
    while (std::isxdigit(static_cast<unsigned char>(*text)) && digits < 3) {
        const int c = std::tolower(static_cast<unsigned char>(*text++));
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    if (digits == 0 || digits > 2)
        return false;
    blanks();
    if (*text != 0 && *text != ';')
        return false;
    // A null buffer only asks whether the statement assembles.
    if (code != nullptr)
        code[0] = static_cast<std::uint8_t>(value);
    return true;
}

} // namespace

KivAsm::KivAsm(std::string_view name)
    : KivServer(name), symServerGate(this->name() + ".symServer"), addrUnivGate(this->name() + ".addrUniv") {}

KivAsm::~KivAsm() {
    // Runs while the gates still exist, since members are destroyed after this body.
    shutdown();
}

std::uint32_t KivAsm::getMaxInstrLength() {
    return maxInstrLength;
}

std::uint32_t KivAsm::getUnitSize() {
    return unitSize;
}

std::int32_t KivAsm::disassemble(const std::uint8_t* code, char* text, const CpuAddress&, std::uint32_t) {
    // A null code pointer lists as 0x00.
    if (text != nullptr)
        std::snprintf(text, textSize, "DB 0x%02X", code != nullptr ? code[0] : 0);
    return 1;
}

std::int32_t KivAsm::assemble(const char* text, std::uint8_t* code, const CpuAddress&, std::string* why) {
    if (parseByte(text, code))
        return 1;
    if (why != nullptr)
        *why = "without an assembler for the CPU only \"DB\" and one byte (DB 0x7E) assemble";
    return 0;
}
