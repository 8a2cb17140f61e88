/*
 * Turns the option string of a configuration call into a UOrvJtagOptions record and composes the
 * window caption and file names from it. Named options are found by scanning the whole string, so
 * their order does not matter and the first match wins. The view look is kept apart: parse writes
 * it into the ChainViewLook it is given, where earlier values stay unless the string overrides
 * them.
 */
#include "UOrvJtagOptions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

const char* findOption(const char* options, const char* name) {
    if (!options || !name)
        return nullptr;
    size_t length = std::strlen(name);
    for (const char* p = options; *p; ++p) {
        // Case is ignored and the comparison ends with the name, so no option name may be the
        // start of another. For "-def=a.td" the result points at "a.td".
        if ((*p == '-' || *p == '/') && strncasecmp(p + 1, name, length) == 0) {
            const char* after = p + 1 + length;
            return *after == '=' ? after + 1 : after;
        }
    }
    return nullptr;
}

std::string optionText(const char* options, const char* name) {
    const char* p = findOption(options, name);
    if (!p)
        return {};
    while (isBlank(*p))
        ++p;
    std::string value;
    // A dash here is taken as the next option, so "-title -run" gives an empty title.
    if (*p == '\0' || *p == '-')
        return value;
    if (*p == '"') {
        for (++p; *p; ++p) {
            // A doubled quote stands for one quote and a single one ends the value: "A ""B"""
            // yields A "B".
            if (*p == '"') {
                if (p[1] != '"')
                    break;
                ++p;
            }
            value += *p;
        }
        return value;
    }
    while (*p && !isBlank(*p) && *p != ',' && *p != ';')
        value += *p++;
    return value;
}

void optionHexValue(const char* options, const char* name, uint32_t& value) {
    const char* p = findOption(options, name);
    if (!p)
        return;
    char* end = nullptr;
    unsigned long number = std::strtoul(p, &end, 16);
    // Without hex digits the value stays as it was; "-devdm=1F" sets 31.
    if (end != p)
        value = static_cast<uint32_t>(number);
}

ChainViewLook& chainViewLook() {
    static ChainViewLook look;
    return look;
}

UOrvJtagOptions UOrvJtagOptions::parse(const char* options, ChainViewLook& look) {
    const char* text = options ? options : "@OrvaneJtag.td";
    while (isBlank(*text))
        ++text;
    UOrvJtagOptions o;
    o.ccs = hasOption(text, "ccs");
    o.run = hasOption(text, "run");
    o.nojtagdev = hasOption(text, "nojtagdev");
    o.nosave = hasOption(text, "nosave");
    o.noloaddb = hasOption(text, "noloaddb");
    o.title = optionText(text, "title");
    o.help = hasOption(text, "help") ? optionText(text, "help") : DefaultHelpDocument;
    o.appname = optionText(text, "appname");
    o.definitionFile = optionText(text, "def");
    o.useconf = optionText(text, "useconf");
    optionHexValue(text, "devdm", look.displayFlags);
    optionHexValue(text, "devac", look.selectColour);
    optionHexValue(text, "devvc", look.viewColour);
    optionHexValue(text, "devpc", look.penColour);
    // Only an "@" that opens a word names the file; one inside a value (after "def=") does not.
    for (const char* p = text; *p; ++p) {
        if (*p == '@' && (p == text || isBlank(p[-1]))) {
            // The name runs to the end of the string, blanks included, and replaces one given by
            // "def".
            o.definitionFile = p + 1;
            break;
        }
    }
    if (o.ccs && o.definitionFile.empty())
        o.definitionFile = CodeComposerDefinitionFile;
    return o;
}

std::string UOrvJtagOptions::caption() const {
    std::string text;
    if (!appname.empty())
        text += appname + " ";
    if (!title.empty())
        text += title + " ";
    return text + "JTAG Configuration";
}

std::string UOrvJtagOptions::loadName() const {
    return definitionFile.empty() ? DefaultDefinitionFile : definitionFile;
}

std::string UOrvJtagOptions::saveName() const {
    // "-def=@a.td" keeps its "@" and is therefore saved under the default name; a plain "@a.td"
    // loses it in parse and is saved as "a.td".
    return definitionFile.empty() || definitionFile[0] == '@' ? DefaultDefinitionFile : definitionFile;
}
