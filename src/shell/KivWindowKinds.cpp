/*
 * Holds the rules for each window kind and the text functions that take window names, captions and
 * layout texts apart. A name is split into target, kind and instance, and the kind then leads to
 * its table row, whose layout text layoutValue reads letter by letter. Comparisons ignore case,
 * and the functions keep no state.
 */
#include "shell/KivWindowKinds.h"

#include <cctype>

// A new row must stand before the null row, which ends the search in findWindowKind.
const WindowKindRow windowKindTable[] = {
    {"syslog", 1, 1, 0, 0, 0, "lx33ty20"},
    {"vio", 1, 1, 1, 1, 0x10, "lx33t20y20"},
    {"registers", 0, 1, 0, 1, 0x100, "lx33t40y20"},
    {"command", 0, 1, 0, 1, 0, "lx33t60y36"},
    {"source", 0, 1, 0, 1, 0x20, "l33x40ty30"},
    {"memory", 0, 1, 0, 1, 0x20, "l33x40t30y20"},
    {"watch", 0, 1, 0, 1, 0x20, "l33x40t50y23"},
    {"locals", 1, 1, 0, 1, 0x800, "l33x40t73y23"},
    {"status", 1, 1, 1, 1, 0x2, "rt"},
    {"stack", 1, 1, 0, 1, 0x400, "rx27t60y18"},
    {"callstack", 1, 1, 0, 1, 0x800, "rx27t78y18"},
    {"symbols", 1, 1, 0, 1, 0x20, nullptr},
    {"setup", 1, 1, 1, 1, 0x40, nullptr},
    {"assistant", 1, 1, 0, 0, 0, nullptr},
    {"gates", 1, 1, 0, 0, 0, nullptr},
    {"servers", 1, 1, 0, 0, 0, nullptr},
    {"log", 0, 1, 0, 0, 0, nullptr},
    {"mapper", 0, 1, 1, 1, 0x8, nullptr},
    {"load", 1, 1, 0, 1, 0x20, nullptr},
    {"codescope", 1, 1, 1, 1, 0x4, nullptr},
    {"debug", 1, 1, 0, 0, 0, nullptr},
    {"trace", 1, 1, 0, 1, 0x1, nullptr},
    {"tty", 1, 1, 0, 1, 0x80, nullptr},
    {"error", 1, 0, 1, 1, 0, nullptr},
    {"multictrl", 1, 1, 0, 0, 0, nullptr},
    {"performanceanalysis", 1, 1, 0, 1, 0x1000, nullptr},
    {"coverage", 1, 1, 1, 1, 0x2000, nullptr},
    {"module", 1, 1, 0, 1, 0x20, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
};

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for negative char values, which bytes above 127 can
    // be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool beginsNoCase(std::string_view text, std::string_view prefix) {
    // The length test comes first, so that a text shorter than the prefix fails.
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The row lies in the static table, so the pointer stays valid and is not to be freed.
const WindowKindRow* findWindowKind(std::string_view kind) {
    for (const WindowKindRow* row = windowKindTable; row->name != nullptr; ++row)
        if (equalNoCase(row->name, kind))
            return row;
    return nullptr;
}

// "T1:source.2" gives target "T1", kind "SOURCE" and instance 2. "Syslog" gives fullName
// "Syslog.1", yet instance stays 0 and validInstance true, so callers can tell that no number was
// asked for.
KivWindowName splitWindowName(std::string_view name) {
    KivWindowName result;
    const std::size_t dot = name.find('.');
    result.explicitInstance = dot != std::string_view::npos;
    result.fullName = result.explicitInstance ? std::string(name) : std::string(name) + ".1";
    if (result.explicitInstance) {
        // Without a blank the count is still huge and substr cuts it at the end of the name.
        const std::string_view tail = name.substr(dot + 1, name.find(' ', dot) - dot - 1);
        int number = 0;
        std::size_t digits = 0;
        // The limit stops after nine significant digits, before int can overflow; a tenth digit
        // stays unread, so digits differs from the tail's size and the instance is invalid.
        for (; digits < tail.size() && std::isdigit(static_cast<unsigned char>(tail[digits])) &&
               number <= 99999999;
             ++digits)
            number = number * 10 + (tail[digits] - '0');
        result.instance = number;
        // For an empty tail ("log.") number is 0, so the test ends before tail[0] is read.
        result.validInstance = digits == tail.size() && number >= 1 && tail[0] != '0';
    }
    // fullName holds a "." in either case, so the kind part ends there and a colon behind it is
    // ignored.
    std::string kindPart = toUpper(std::string_view(result.fullName).substr(0, result.fullName.find('.')));
    if (const std::size_t colon = kindPart.find(':'); colon != std::string::npos) {
        result.hasTarget = true;
        result.target = kindPart.substr(0, colon);
        result.kind = kindPart.substr(colon + 1);
    } else {
        result.kind = std::move(kindPart);
    }
    return result;
}

std::string windowTitle(std::string_view name) {
    std::string title = toLower(name);
    if (!title.empty())
        title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

std::string windowNameOf(std::string_view caption) {
    return std::string(caption.substr(0, caption.find(' ')));
}

// "T1:so*" matches the caption "T1:Source.2 main", whose name ends at the blank. A "*" elsewhere
// than at the end is an ordinary character, and an empty pattern matches only an empty name.
bool windowNameMatches(std::string_view caption, std::string_view pattern) {
    const std::string name = windowNameOf(caption);
    const std::string cut = windowNameOf(pattern);
    if (cut == "*")
        return true;
    if (!cut.empty() && cut.back() == '*')
        return beginsNoCase(name, std::string_view(cut).substr(0, cut.size() - 1));
    return equalNoCase(name, cut);
}

// For "lx33ty20" and an extent of 1000, "x" gives 330, "t" gives 0 and "r" gives -1. The numbers
// are percentages, and the division drops the fraction.
int layoutValue(char letter, std::string_view layout, int extent) {
    const std::size_t at = layout.find(letter);
    if (at == std::string_view::npos)
        return -1;
    std::size_t i = at + 1;
    if (i >= layout.size() || !std::isdigit(static_cast<unsigned char>(layout[i])))
        return 0;
    long number = 0;
    // The bound ends the reading of an overlong number at seven significant digits.
    while (i < layout.size() && std::isdigit(static_cast<unsigned char>(layout[i])) && number < 1000000)
        number = number * 10 + (layout[i++] - '0');
    return static_cast<int>(number * extent / 100);
}
