#include "KivTerm/VioInput.h"

namespace {

constexpr std::string_view inputAdd = "input add ";
// A command is sent once it grows past this length.
constexpr std::size_t commandLimit = 30;

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::vector<std::string> vioInputCommands(std::string_view characters) {
    static constexpr char hex[] = "0123456789abcdef";
    std::vector<std::string> commands;
    std::string command(inputAdd);
    bool afterEscape = false;
    for (const char ch : characters) {
        if (command.size() > commandLimit) {
            commands.push_back(command);
            command.assign(inputAdd);
            afterEscape = false;
        }
        const auto c = static_cast<unsigned char>(ch);
        // The reader takes every hexadecimal digit after "\x": a digit right after an escape would join
        // it, so it is escaped as well.
        // A rest that begins with "//" would be read as a comment and lost: its first "/" is escaped.
        const bool startsRest = command.size() == inputAdd.size();
        const bool plain = c >= 33 && c <= 127 && c != '\\' && c != '"' && !(afterEscape && isHexDigit(c)) &&
                           !(startsRest && c == '/');
        if (plain) {
            command.push_back(ch);
            afterEscape = false;
        } else {
            command += "\\x";
            if (c >= 16)
                command.push_back(hex[c >> 4]);
            command.push_back(hex[c & 15]);
            afterEscape = true;
        }
    }
    commands.push_back(command);
    return commands;
}

bool sendVioInput(std::string_view characters, const VioExecute& execute) {
    for (const std::string& command : vioInputCommands(characters))
        if (execute(command.c_str()) != nullptr)
            return false;
    return true;
}

const char* linuxKeyText(LinuxKey key) {
    switch (key) {
    case LinuxKey::up:
        return "\033[A";
    case LinuxKey::down:
        return "\033[B";
    case LinuxKey::right:
        return "\033[C";
    case LinuxKey::left:
        return "\033[D";
    }
    return "";
}
