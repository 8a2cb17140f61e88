#pragma once
// The program's command line: a text split into arguments by the rules the program has always used,
// and the switches ("/name" or "-name", optionally "=value") looked up in the arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits at white space. A double quote toggles quoting and is dropped; white space inside quotes is
// kept as a blank. A backslash before a double quote gives a literal double quote, except at the very
// start of an argument, where the backslash is dropped and the quote toggles quoting.
std::vector<std::string> splitCommandLine(std::string_view line);

// The switch's value: nothing when no argument is the switch, an empty text when it stands without a
// value, else the text after "=". The name is compared without regard to case over its length and must
// be followed by the end of the argument or "="; the first matching argument wins.
std::optional<std::string> findSwitch(const std::vector<std::string>& arguments, std::string_view name);

// Whether the argument is one of the program's switches, with or without its value.
bool isKnownSwitch(std::string_view argument);

// The framework's file argument: the first argument that is not a switch; empty when there is none. An
// absolute path begins with "/" here as a switch does: an argument that is none of the known switches
// and names an existing file is the file argument.
std::string fileArgument(const std::vector<std::string>& arguments);

// The arguments written as switches that are none of the known ones and name no existing file, in order.
std::vector<std::string> unknownSwitches(const std::vector<std::string>& arguments);
