#pragma once
// One element of a command descriptor: a keyword with its alternatives ("BREAK|BRKLIST|BREAKLIST"), a
// single parameter "$name(kind)", a repeated parameter "$name[kind*min-max]" or an option "/NAME(kind)".

#include <cstdint>
#include <string>
#include <vector>

class KivCommandEval;
class KivCommandParams;

class KivCommandItem {
public:
    enum Type : std::uint32_t { keyword = 1, single = 2, repeated = 3, option = 5 };

    std::uint32_t type = keyword;
    std::string name; // the keyword as written, or the parameter or option name without '$' or '/'
    std::int32_t minCount = 1;
    std::int32_t maxCount = 1;
    std::string defaultValue;
    std::string kind;
    std::string subKind;
    // A keyword's alternatives, split once when the descriptor is compiled.
    std::vector<std::string> alternatives;

    // Splits a keyword's name at '|'; a '|' that begins an alternative belongs to it, so "|=" is one
    // word, and a name that is empty or ends in '|' has an empty alternative.
    void splitAlternatives();

    // Characters consumed at text (0 or more), or -1 when the item does not match there; a matched
    // parameter is appended to params. A keyword alternative that runs into a longer word is passed
    // over for the next one, so "BREAKLIST" finds its alternative after "BREAK".
    std::int32_t match(const char* text, KivCommandParams& params, KivCommandEval* eval) const;
    // The token of this item's kind at text, without trailing white space; the result is the number
    // of characters it occupies in the line.
    std::int32_t readToken(const char* text, KivCommandEval* eval, std::string& token) const;
};

// A letter, digit or '_': two of them side by side are one word.
inline bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Command words, option names and help filters compare in capitals, whatever the locale.
inline std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

inline bool isBlankCharacter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
