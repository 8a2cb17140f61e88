#pragma once
// What the maintenance set's commands share inside the set: the frame of one command and the text
// helpers of its parsers.

#include <cctype>
#include <string>
#include <string_view>
#include <strings.h>

#include "KivCommand/KivComParserDebug.h"
#include "core/KivConfig.h"

// What every command of the set works with; the keys are held until the command returns.
struct KivComParserDebug::Frame {
    KivCommandParams& params;
    KivCommandInput* input;
    std::ostream* out;
    std::ostream& stream;
    KivKey<KivConfig>& config;
    KivKey<KivCommandEval>& eval;
    KivKey<KivTarget>& target;
    KivTargetOrvEmu* orvEmu;
    std::string text; // the values of "param", joined by blanks
};

inline bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

inline std::size_t skipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}
