/*
 * Compiles the text of a command descriptor into items and options, matches command lines against
 * them and prints their help. compile cuts off tag and help text, then walks the body with one
 * position that compileParameter and compileOption move past what they read; both hand the text in
 * brackets to compileItemForm. match rejects a line by its first word, collects the options from
 * the back part of the line, and then lets the items consume the main text in order.
 */
#include "KivCommand/KivCommandDesc.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace {

std::size_t skipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && isBlankCharacter(text[at]))
        ++at;
    return at;
}

std::size_t findAny(const std::string& text, const char* set, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i)
        if (std::strchr(set, text[i]) != nullptr)
            return i;
    return end;
}

// Decimal digits at at; false when there are none. Counts beyond the 32-bit range saturate.
bool readCount(const std::string& form, std::size_t& at, std::int32_t& count) {
    const std::size_t start = at;
    std::int64_t value = 0;
    while (at < form.size() && form[at] >= '0' && form[at] <= '9') {
        // value is at most INT_MAX before this step, so ten times it plus a digit fits 64 bits.
        // 99999999999 ends as 2147483647, and digits behind the limit are still stepped over.
        value = value * 10 + (form[at] - '0');
        if (value > INT_MAX)
            value = INT_MAX;
        ++at;
    }
    count = static_cast<std::int32_t>(value);
    return at > start;
}

// Kind, then ":sub-kind", "*min-max" and "=default" as the item's type allows.
std::int32_t compileItemForm(const std::string& form, KivCommandItem& item) {
    // For a repeated item, "expr:addr*1-4" gives kind expr, sub-kind addr, minimum 1 and maximum
    // 4; each part is taken from where the one before it stopped.
    std::size_t at = findAny(form, ":*-=", 0, form.size());
    item.kind = form.substr(0, at);
    if (item.kind.empty())
        return -4;
    item.subKind = item.kind;
    if (at < form.size() && form[at] == ':') {
        const std::size_t end = findAny(form, "*-=)", at + 1, form.size());
        item.subKind = form.substr(at + 1, end - at - 1);
        if (item.subKind.empty())
            return -5;
        at = end;
    }
    if (at < form.size() && form[at] == '*') {
        if (item.type == KivCommandItem::option)
            return 0;
        if (item.type == KivCommandItem::single)
            return -6;
        ++at;
        if (!readCount(form, at, item.minCount))
            return -5;
        item.maxCount = item.minCount;
        if (at < form.size() && form[at] == '-') {
            ++at;
            if (!readCount(form, at, item.maxCount))
                return -8;
        }
    }
    if (at < form.size() && form[at] == '=') {
        if (item.type == KivCommandItem::repeated)
            return -7;
        item.defaultValue = form.substr(at + 1);
    }
    return 0;
}

} // namespace

std::int32_t KivCommandDesc::compileParameter(const std::string& body, std::size_t& at) {
    KivCommandItem item;
    // The name runs to the bracket, blanks included. The empty name is tested first: a lone "$"
    // gives -2, while "$count" without a bracket gives -3.
    const std::size_t open = findAny(body, "([", at + 1, body.size());
    item.name = body.substr(at + 1, open - at - 1);
    if (item.name.empty())
        return -2;
    if (open >= body.size())
        return -3;
    // The type must be set before compileItemForm runs, which uses it to refuse a count on a
    // single parameter and a default on a repeated one.
    item.type = body[open] == '(' ? KivCommandItem::single : KivCommandItem::repeated;
    const std::size_t close = findAny(body, ")]", open + 1, body.size());
    const std::int32_t result = compileItemForm(body.substr(open + 1, close - open - 1), item);
    at = close < body.size() ? close + 1 : close;
    if (result < 0)
        return result;
    items_.push_back(std::move(item));
    return 0;
}

std::int32_t KivCommandDesc::compileOption(const std::string& body, std::size_t& at) {
    KivCommandItem item;
    item.type = KivCommandItem::option;
    // With no '(' the name takes the rest of the body and the form is empty, so "/ALL" fails with
    // -4: an option needs a kind.
    std::size_t open = body.find('(', at + 1);
    if (open == std::string::npos)
        open = body.size();
    item.name = body.substr(at + 1, open - at - 1);
    if (item.name.empty())
        return -2;
    const std::size_t formStart = open < body.size() ? open + 1 : open;
    std::size_t close = body.find(')', formStart);
    if (close == std::string::npos)
        close = body.size();
    const std::int32_t result = compileItemForm(body.substr(formStart, close - formStart), item);
    at = close < body.size() ? close + 1 : close;
    if (result < 0)
        return result;
    options_.push_back(std::move(item));
    return 0;
}

std::int32_t KivCommandDesc::compile(const char* descriptor) {
    // Everything from an earlier compile goes first. On an error the items read before it stay, so
    // the result code has to be checked before the descriptor is used.
    items_.clear();
    options_.clear();
    tag_.clear();
    help_.clear();
    const std::string text = descriptor != nullptr ? descriptor : "";
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return -1;
    tag_ = text.substr(0, colon);
    std::string rest = text.substr(skipBlanks(text, colon + 1));
    // The first '!' behind the tag starts the help, so no keyword, kind or default can hold one;
    // the '!' of a hidden command stands before the colon and is already cut off.
    const std::size_t bang = rest.find('!');
    if (bang != std::string::npos) {
        help_ = rest.substr(skipBlanks(rest, bang + 1));
        rest.resize(bang);
    }
    const std::string& body = rest;
    std::size_t at = 0;
    for (;;) {
        at = skipBlanks(body, at);
        if (at >= body.size())
            return 0;
        std::int32_t result = 0;
        if (body[at] == '$') {
            result = compileParameter(body, at);
        } else if (body[at] == '/') {
            result = compileOption(body, at);
        } else {
            // A comma separates keywords as a blank does. One that stands where an item should
            // start, as in "A , B", makes a keyword with an empty name, which matches without
            // consuming; at still moves on by one, so the loop ends.
            const std::size_t end = findAny(body, " \t\n,", at, body.size());
            KivCommandItem item;
            item.name = body.substr(at, end - at);
            item.splitAlternatives();
            items_.push_back(std::move(item));
            at = end < body.size() ? end + 1 : end;
        }
        if (result < 0)
            return result;
    }
}

KivCommandParams KivCommandDesc::match(const char* line, KivCommandEval* eval) const {
    KivCommandParams result;
    if (line == nullptr)
        line = "";
    if (!firstWordMatches(line))
        return result;
    const std::string_view whole(line);
    std::size_t mainEnd = whole.size();
    bool misplaced = false;
    if (!options_.empty()) {
        // Options can begin at the first space followed by '/'; a descriptor without options
        // leaves such text to its items.
        const std::size_t slash = whole.find(" /");
        if (slash != std::string::npos) {
            std::size_t at = slash + 1;
            bool taken = false;
            while (at < whole.size()) {
                std::size_t end = at;
                while (end < whole.size() && !isBlankCharacter(whole[end]))
                    ++end;
                // Until a known option is seen, other words are passed over as main text: with
                // option OPT, "X a /b /OPT" steps over /b and cuts at /OPT. After one, a word that
                // is no option sets misplaced and ends the search.
                if (whole[at] != '/') {
                    if (taken) {
                        misplaced = true;
                        break;
                    }
                } else {
                    const std::string name = upperCase(std::string(whole.substr(at + 1, end - at - 1)));
                    bool found = false;
                    // The line's word is in capitals and the descriptor's name is compared as
                    // written, so a descriptor must spell its options in capitals to have them
                    // found.
                    for (const KivCommandItem& option : options_)
                        found = found || option.name == name;
                    if (found) {
                        if (!taken)
                            mainEnd = at;
                        taken = true;
                        result.options.push_back({name, {}, {}, {"1"}});
                    } else if (taken) {
                        misplaced = true;
                        break;
                    }
                }
                at = end;
                while (at < whole.size() && isBlankCharacter(whole[at]))
                    ++at;
            }
        }
    }
    // Items read the main text only, so no value reaches into the options behind it.
    const std::string cut = mainEnd < whole.size() ? std::string(whole.substr(0, mainEnd)) : std::string();
    const std::string_view text = mainEnd < whole.size() ? std::string_view(cut) : whole;
    const char* at = text.data();
    const char* const end = at + text.size();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        while (isBlankCharacter(*at))
            ++at;
        const std::int32_t consumed = items_[i].match(at, result, eval);
        if (consumed < 0)
            return result;
        const char* next = at + consumed > end ? end : at + consumed;
        // An item must not stop inside a word: a number item takes "12" from "12zz", and the z
        // behind it makes the line fail. Items that consumed nothing are exempt.
        if (next > at && isWordCharacter(next[-1]) && isWordCharacter(*next))
            return result;
        if (i == 0 && items_[i].type == KivCommandItem::keyword)
            result.commandWord = true;
        at = next;
    }
    while (isBlankCharacter(*at))
        ++at;
    // A word that is no option behind an option still leaves the command word recognised, so the
    // user hears of a syntax error rather than of an unknown command.
    result.fullMatch = *at == 0 && !misplaced;
    return result;
}

const std::string* KivCommandDesc::firstKeyword() const {
    return !items_.empty() && items_[0].type == KivCommandItem::keyword ? &items_[0].name : nullptr;
}

// Most descriptors of a chain fail on their first word: reject those before anything is copied. A
// keyword holds no blank and options begin after one, so the options cannot change this test.
bool KivCommandDesc::firstWordMatches(const char* line) const {
    if (firstKeyword() == nullptr)
        return true;
    while (isBlankCharacter(*line))
        ++line;
    KivCommandParams unused;
    return items_[0].match(line, unused, nullptr) >= 0;
}

void KivCommandDesc::printHelp(std::ostream& out) const {
    auto print = [&out](const KivCommandItem& item) {
        switch (item.type) {
        case KivCommandItem::keyword:
            out << "\033[7m" << item.name << "\033[27m";
            break;
        case KivCommandItem::single:
            out << '<' << item.name;
            if (!item.defaultValue.empty())
                out << "(default=" << item.defaultValue << ')';
            out << '>';
            break;
        case KivCommandItem::repeated:
            // Braces mark a list that needs a value, square brackets one that may be empty: a
            // count of 1-4 prints braces and dots, 0-1 brackets without dots.
            out << (item.minCount > 0 ? "{" : "[") << '<' << item.name << '>';
            if (item.maxCount > 1)
                out << " ... ";
            out << (item.minCount > 0 ? "}" : "]");
            break;
        case KivCommandItem::option:
            out << "\033[7m/" << item.name << "\033[27m";
            break;
        default:
            out << "<ILLEGAL ITEM>";
        }
        out << ' ';
    };
    for (const KivCommandItem& item : items_)
        print(item);
    for (const KivCommandItem& option : options_)
        print(option);
    out << '\n';
    if (help_.empty())
        return;
    std::size_t start = 0;
    for (bool first = true; start < help_.size(); first = false) {
        std::size_t end = help_.find('\n', start);
        if (end == std::string::npos)
            end = help_.size();
        out << (first ? "\t\t- " : "\t\t") << help_.substr(start, end - start) << '\n';
        start = end + 1;
    }
}
