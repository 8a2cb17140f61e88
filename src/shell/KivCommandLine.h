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

// The first argument that is not a switch (the framework's file argument); empty when there is none.
std::string fileArgument(const std::vector<std::string>& arguments);
