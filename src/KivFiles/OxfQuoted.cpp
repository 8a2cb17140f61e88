/*
 * Escapes text in one pass, copying runs of plain bytes whole and stopping only at a byte that
 * needs an escape; OxfQuoted adds the quotes around the result.
 */
#include "OxfQuoted.h"

void AppendOxfEscaped(std::string& out, std::string_view text) {
    // Names and paths are nearly always plain: a run of such bytes is added at once.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t run = at;
        while (run < text.size() && OxfPlainInString(text[run]))
            ++run;
        out.append(text.data() + at, run - at);
        // The text ended within a plain run, so there is no byte at run to escape.
        if (run == text.size())
            return;
        const char c = text[run];
        at = run + 1;
        switch (c) {
        case '\\':
        case '"':
            out.push_back('\\');
            out.push_back(c);
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default: {
            static const char digits[] = "0123456789abcdef";
            // Unsigned, so that both halves index the digits from 0 to 15: 0x7F gives 7 and 15,
            // written \x7f.
            const auto byte = static_cast<unsigned char>(c);
            out.append("\\x");
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
        }
    }
}

std::string OxfQuoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    AppendOxfEscaped(quoted, text);
    quoted.push_back('"');
    return quoted;
}
