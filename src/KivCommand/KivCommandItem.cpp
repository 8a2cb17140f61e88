/*
 * Reads one item of a descriptor from the front of a text. match picks the way by type: keywords
 * go to matchKeyword, parameters to readToken, which cuts out a token by the item's kind. The
 * count that comes back covers all characters used, quotes and trailing blanks included, while the
 * token leaves those out, so the caller steps by the count and not by the token's length.
 */
#include "KivCommand/KivCommandItem.h"

#include <cstring>

#include "KivCommand/KivCommandParams.h"
#include "KivExpr/KivCommandEval.h"

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void trimTrailingBlanks(std::string& text) {
    while (!text.empty() && isBlankCharacter(text.back()))
        text.pop_back();
}

// A quoted string: the consumed count covers the opening quote, the text and the character that
// ended it (closing quote or line break), never the terminating zero. Inside double quotes a doubled
// quote stands for one quote character.
std::int32_t readQuoted(const char* text, std::string& token) {
    const char quote = text[0];
    std::size_t i = 1;
    for (;;) {
        const char c = text[i];
        if (c == 0)
            break;
        if (c == '\n' || c == '\r') {
            ++i;
            break;
        }
        if (c == quote) {
            // "a""b" gives the token a"b and a count of 6. Single quotes have no such doubling.
            if (quote == '"' && text[i + 1] == '"') {
                token.push_back('"');
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        token.push_back(c);
        ++i;
    }
    return static_cast<std::int32_t>(i);
}

std::int32_t readWhile(const char* text, std::string& token, bool (*accept)(char)) {
    std::size_t i = 0;
    // The test for zero has to come first: strchr also finds the terminating zero, so
    // numberCharacter would accept it and the scan would leave the text.
    while (text[i] != 0 && accept(text[i]))
        ++i;
    token.assign(text, i);
    return static_cast<std::int32_t>(i);
}

bool numberCharacter(char c) {
    // Decides on characters, not syntax: "0x1F" is taken whole, but so is "face".
    return std::strchr("0123456789abcdefABCDEFxX", c) != nullptr;
}
bool stringCharacter(char c) {
    return std::strchr(" \t\n\r=", c) == nullptr;
}
bool simpleValueCharacter(char c) {
    return std::strchr(" ,/+-*%$#@!;\t\n\r", c) == nullptr;
}

std::int32_t matchKeyword(const std::vector<std::string>& alternatives, const char* text) {
    const char first = lower(text[0]);
    for (const std::string& alternative : alternatives) {
        const std::size_t length = alternative.size();
        if (length > 0 && lower(alternative[0]) != first)
            continue;
        std::size_t i = 0;
        while (i < length && text[i] != 0 && lower(text[i]) == lower(alternative[i]))
            ++i;
        // The first alternative that fits wins, not the longest: with ">|>>" the text ">>" matches
        // one character, so the longer symbol has to stand first.
        if (i != length)
            continue;
        // An alternative that runs into a longer word gives way to the next one.
        if (length == 0 || !isWordCharacter(text[length - 1]) || !isWordCharacter(text[length]))
            return static_cast<std::int32_t>(length);
    }
    return -1;
}

} // namespace

void KivCommandItem::splitAlternatives() {
    alternatives.clear();
    std::size_t start = 0;
    for (;;) {
        // The search starts one behind start, which keeps a leading '|' in its word: "|=|X" splits
        // into "|=" and "X".
        std::size_t end = start < name.size() ? name.find('|', start + 1) : std::string::npos;
        if (end == std::string::npos)
            end = name.size();
        alternatives.push_back(name.substr(start, end - start));
        if (end >= name.size())
            return;
        start = end + 1;
    }
}

std::int32_t KivCommandItem::readToken(const char* text, KivCommandEval* eval, std::string& token) const {
    token.clear();
    std::int32_t consumed = 0;
    if (kind == "number") {
        consumed = readWhile(text, token, numberCharacter);
    } else if (kind == "string") {
        if (text[0] == '"' || text[0] == '\'')
            consumed = readQuoted(text, token);
        else
            consumed = readWhile(text, token, stringCharacter);
    } else if (kind == "all") {
        token = text;
        consumed = static_cast<std::int32_t>(token.size());
    } else if (eval != nullptr) {
        const std::int32_t length = eval->exprLength(text);
        if (length < 1)
            return 0;
        const std::size_t available = std::strlen(text);
        // The evaluator's length is cut to what is left of the text, so no caller steps past the
        // terminating zero.
        const std::size_t taken = static_cast<std::size_t>(length) < available ? length : available;
        token.assign(text, taken);
        consumed = static_cast<std::int32_t>(taken);
    } else {
        consumed = readWhile(text, token, simpleValueCharacter);
    }
    // Blanks the token loses stay in consumed, and a quoted text is trimmed as well.
    trimTrailingBlanks(token);
    return consumed;
}

std::int32_t KivCommandItem::match(const char* text, KivCommandParams& params, KivCommandEval* eval) const {
    switch (type) {
    case keyword:
        if (alternatives.empty()) {
            // An item that was not split yet works on a copy, as this method may not change the
            // item.
            KivCommandItem split = *this;
            split.splitAlternatives();
            return matchKeyword(split.alternatives, text);
        }
        return matchKeyword(alternatives, text);
    case single: {
        std::string token;
        const std::int32_t consumed = readToken(text, eval, token);
        // An empty pair of double quotes is an empty value, not a missing one.
        if (token.empty() && text[0] != '"')
            return -1;
        params.params.push_back({name, kind, subKind, {std::move(token)}});
        return consumed;
    }
    case repeated: {
        KivCommandParam param{name, kind, subKind, {}};
        const char* at = text;
        std::string token;
        // The larger limit counts, so a maximum below the minimum still lets the minimum be
        // reached: 4-2 reads up to four values.
        const std::int32_t most = maxCount > minCount ? maxCount : minCount;
        for (std::int32_t n = 0; n < most; ++n) {
            const std::int32_t consumed = readToken(at, eval, token);
            if (token.empty()) {
                if (n < minCount)
                    return -1;
                break;
            }
            param.values.push_back(token);
            at += consumed;
            while (isBlankCharacter(*at))
                ++at;
        }
        if (static_cast<std::int32_t>(param.values.size()) < minCount)
            return -1;
        // With a minimum of 0 a list without values is added too; getCount then gives 0 though
        // find sees the entry.
        params.params.push_back(std::move(param));
        return static_cast<std::int32_t>(at - text);
    }
    default:
        return -1;
    }
}
