#pragma once
// Register-set files: a text file that records the registers of a register window with their values. The
// reader takes any file of the entry syntax, not only those the window writes; lines that do not follow
// it are skipped.

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

// One entry: its number from 0, the register name and the value text, if the entry has one. The handler
// returns whether to go on.
using RegisterSetEntryHandler =
    std::function<bool(int number, const std::string& name, const std::optional<std::string>& value)>;

struct RegisterSetEntry {
    std::string name;
    std::optional<std::string> value;
};

// The entry a line holds; nothing for a comment or a line that does not follow the syntax.
std::optional<RegisterSetEntry> parseRegisterSetLine(std::string_view line);

// Calls the handler for every entry; the number of entries read, or -1 when the handler stopped.
int readRegisterSet(std::istream& in, const RegisterSetEntryHandler& handler);

// False with "Cannot open %s file", "File %s - incorrect format" (no entry), or an empty error text when
// the handler stopped the reading.
bool readRegisterSetFile(const std::string& fileName, const RegisterSetEntryHandler& handler,
                         std::string& error);
