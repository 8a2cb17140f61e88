#pragma once
// The option string a host hands to Configure ("-ccs -title=\"My board\" @file.td"): searched, not
// tokenised, so that a host may wrap the options inside its own connection text.

#include <cstdint>
#include <string>

// Position just behind "-name" or "/name" (name compared in any case over its own length, so a longer
// word that begins with it also matches), with one "=" skipped; null when the option is absent.
const char* findOption(const char* options, const char* name);
inline bool hasOption(const char* options, const char* name) {
    return findOption(options, name) != nullptr;
}
// The option's value: a double-quoted text ("" inside stands for one quote), else up to a blank, ","
// or ";"; empty when the option is absent or the value would begin with "-".
std::string optionText(const char* options, const char* name);
// Stores the hexadecimal number after the option in value; keeps value when none can be read.
void optionHexValue(const char* options, const char* name, uint32_t& value);

// How the chain view draws; the values outlive one configuration run, as the host expects.
struct ChainViewLook {
    uint32_t displayFlags = 0x3000;
    uint32_t selectColour = 0xFF0000; // 0x00BBGGRR
    uint32_t viewColour = 0;          // 0: the system menu colour
    uint32_t penColour = 0;           // 0: the system menu text colour
};
ChainViewLook& chainViewLook();

constexpr const char* DefaultDefinitionFile = "OrvaneJtag.td";
constexpr const char* CodeComposerDefinitionFile = "OrvaneCCS.def";
constexpr const char* DefaultHelpDocument = "Sondrel.pdf";

struct UOrvJtagOptions {
    bool ccs = false;
    bool run = false;
    bool nojtagdev = false;
    bool nosave = false;
    bool noloaddb = false;
    std::string title;
    std::string help;
    std::string appname;
    std::string useconf;
    std::string definitionFile; // the def option or the "@" word; may be empty

    // Reads every option; the chain view values go into look. A null string is "@OrvaneJtag.td".
    static UOrvJtagOptions parse(const char* options, ChainViewLook& look);

    // "[appname ][title ]JTAG Configuration".
    std::string caption() const;
    // The name the database is loaded under: an empty name is the default file.
    std::string loadName() const;
    // The name the database is written back to: a name that begins with "@" (a profile of the module
    // folder) is written to the default file.
    std::string saveName() const;
};
