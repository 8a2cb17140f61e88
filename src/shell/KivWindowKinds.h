#pragma once
// Window names and the rules per window kind. A window name is an optional target name and ":", a kind
// in any case and an optional "." with an instance number from 1 ("T1:source.2", "Syslog", "T1:vio").
// Commands, macros, menus and the stored layout all address windows by these names.

#include <cstdint>
#include <string>
#include <string_view>

struct WindowKindRow {
    const char* name; // lower case; compared without regard to case
    std::int32_t singleInstance;
    std::int32_t keepVisible;
    std::int32_t fitToForm;
    std::int32_t needsTarget;
    std::uint32_t capabilities; // bits the target's type must all offer; 0: none needed
    const char* layout;         // default placement when nothing is stored; null: none
};

// Null-terminated.
extern const WindowKindRow windowKindTable[];

// The row of the kind (any case), or null.
const WindowKindRow* findWindowKind(std::string_view kind);

struct KivWindowName {
    std::string fullName; // the name, completed with ".1" when it held no "."
    std::string kind;     // upper case
    std::string target;   // empty when the name has none (upper case, as the kind part was)
    int instance = 0;     // the number after the first "."; 0 when the name held none
    bool hasTarget = false;
    bool explicitInstance = false;
    // No "." at all, or after it (up to a blank) a decimal number from 1, written without leading zeros.
    bool validInstance = true;
};

KivWindowName splitWindowName(std::string_view name);

// The name in lower case with its first character in upper case; the window shows it as its caption.
std::string windowTitle(std::string_view name);

// A caption's name is its text up to the first blank; so is a pattern's. A pattern matches when the two
// are equal without regard to case, when it is "*", or when it ends in "*" and the name begins with the
// rest.
std::string windowNameOf(std::string_view caption);
bool windowNameMatches(std::string_view caption, std::string_view pattern);

// The value of a letter of a layout text ("lx33ty20") as a share of the extent: -1 when the letter is
// absent, 0 when no digit follows it.
int layoutValue(char letter, std::string_view layout, int extent);

bool equalNoCase(std::string_view a, std::string_view b);
bool beginsNoCase(std::string_view text, std::string_view prefix);
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
