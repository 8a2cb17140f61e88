/*
 * Keeps the match items, the fields of the item being edited and the lines shown for the list.
 * start loads the items and prepares the fields; add and replace take the fields through makeItem,
 * which has validate check them first, while showSelected goes the other way, from item to fields.
 * Whether server is set decides if matchItems or the parallel fromTexts and toTexts form the list.
 * Methods that change the list finish with refresh, which rebuilds the lines and keeps the
 * selection in range. In complex mode the engine gets the edits only when ok runs.
 */
#include "KivManager/eventsetup/KivMatchList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "KivExpr/KivEval.h"

namespace {

std::string hex(std::uint32_t value) {
    char text[16];
    // The # flag adds the 0x prefix except for zero: 31 becomes "0x1f", 0 becomes "0". The longest
    // result, "0xffffffff", fits the buffer with room left.
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(value));
    return text;
}

// A box's caption is cut to the box's width: the reason stands in its text as well, before the text that
// failed unless it already names it.
std::string reasonAndText(const std::string& reason, const std::string& text) {
    // An empty text is found in any reason, so it adds no blank second line.
    return reason.find(text) != std::string::npos ? reason : reason + "\n" + text;
}

} // namespace

KivMatchList::KivMatchList() = default;

KivMatchList::~KivMatchList() {
    evalGate.disconnect();
}

void KivMatchList::fail(const std::string& caption, const std::string& text) {
    // The callback is optional; without one the validation still fails, just without a word to the
    // user.
    if (message)
        message(caption, text);
}

void KivMatchList::start() {
    if (complexMode()) {
        // The width reaches the pattern only if the engine knows the object and gives 1 to 32, as
        // the masks go into 32-bit numbers.
        int width = 16;
        if (server->matchObject(objectIndex, width) && width >= 1 && width <= 32)
            pattern.setWidth(width);
        matchItems = server->matches(objectIndex);
    }
    if (offersPatterns()) {
        patternShown = true;
        // The text is fetched after the clear, so the edit field and the pattern start out equal.
        pattern.clear();
        patternText = pattern.text();
        typeShown = true;
        excludeShown = complexMode();
        replaceShown = true;
    }
    refresh();
    showSelected();
}

void KivMatchList::refresh() {
    const int remembered = selected_;
    lines_.clear();
    for (std::size_t i = 0; i < itemCount(); ++i) {
        std::string line;
        if (complexMode()) {
            const CevServMatch& item = matchItems[i];
            // The first item gets no "include", but it does get "exclude" when it excludes.
            if ((item.flags & CevServMatch::Excluding) != 0)
                line = "exclude ";
            else if (i > 0)
                line = "include ";
            if ((item.flags & CevServMatch::Pattern) != 0)
                line += "pattern " + item.lowText;
            // A single value that an EVT line or a script gave the engine has no second text.
            else if ((item.flags & CevServMatch::Range) != 0 && item.lowText != item.highText)
                line +=
                    item.lowText + " to " + item.highText + "\t; " + hex(item.low) + " to " + hex(item.high);
            else
                line += item.lowText + "\t; " + hex(item.low);
        } else if (toTexts[i] == patternHigh) {
            // In the text lists a To text equal to patternHigh marks the item as a pattern, and
            // its From text holds the pattern itself.
            line = "pattern " + fromTexts[i];
        } else if (fromTexts[i] != toTexts[i]) {
            line = fromTexts[i] + " .. " + toTexts[i];
        } else {
            line = fromTexts[i];
        }
        lines_.push_back(std::move(line));
    }
    const int count = static_cast<int>(lines_.size());
    if (count == 0)
        selected_ = -1;
    else if (remembered < 0)
        selected_ = 0;
    else
        selected_ = std::min(remembered, count - 1);
}

bool KivMatchList::validate(std::uint32_t& from, std::uint32_t& to) {
    from = 0;
    to = 0;
    // The key may come up empty when no evaluator is connected, which is why eval is tested before
    // use.
    KivKey<KivEval> eval{evalGate};
    if (typeIndex != ValueRange && typeIndex != PatternType)
        return false;
    if (typeIndex == PatternType) {
        // Lower-casing works on the field itself, so "1X0" stays "1x0" there even when a later
        // check refuses the item.
        std::transform(patternText.begin(), patternText.end(), patternText.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (patternText.find_first_not_of("01x") != std::string::npos) {
            fail("Illegal pattern character!", "Only 0, 1 and x are allowed in pattern definitions");
            return false;
        }
        return true;
    }
    if (fromText.empty()) {
        fail(title, "No value typed!");
        return false;
    }
    // An empty To is the From value once the item is taken; a refused item leaves both fields as typed,
    // so that correcting From is enough for the next try.
    const std::string second = toText.empty() ? fromText : toText;
    // From comes first, so when both texts are bad the message names From.
    const std::pair<const std::string*, std::uint32_t*> values[] = {{&fromText, &from}, {&second, &to}};
    // The evaluator has precedence, then the engine's own parser. In value-list mode without an
    // evaluator both numbers stay 0, the range check passes, and the texts are taken as typed.
    if (eval) {
        for (auto [text, value] : values)
            if (eval->evaluate(text->c_str(), *value) != 0) {
                fail("Undefined value!", reasonAndText("Undefined value!", *text));
                return false;
            }
    } else if (complexMode()) {
        std::string error;
        for (auto [text, value] : values)
            if (!server->parseValue(*text, *value, error)) {
                fail(error, reasonAndText(error, *text));
                return false;
            }
    }
    // The comparison is unsigned and equal ends are allowed, as a single value is a range from
    // itself to itself.
    if (from > to) {
        fail("Illegal range!", "'From' value must be <= 'To' value");
        return false;
    }
    toText = second;
    return true;
}

bool KivMatchList::makeItem(CevServMatch& item) {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    if (!validate(from, to))
        return false;
    const std::uint32_t excluded = excludeIndex == 1 ? CevServMatch::Excluding : 0;
    if (typeIndex == PatternType) {
        pattern.setText(patternText.c_str());
        BitPatternMasks masks;
        pattern.getMasks(masks);
        // For a pattern the two numbers are not a range: the first is the union of the zero and
        // one bits, the second the one bits alone. With zeroBits 1 and oneBits 4 they are 5 and 4.
        item = {CevServMatch::Pattern | excluded, masks.zeroBits | masks.oneBits, masks.oneBits, patternText,
                ""};
    } else {
        item = {CevServMatch::Range | excluded, from, to, fromText, toText};
    }
    return true;
}

void KivMatchList::add() {
    CevServMatch item;
    if (!makeItem(item))
        return;
    if (complexMode()) {
        matchItems.push_back(item);
    } else if (typeIndex == PatternType) {
        // The text lists have no flags, so an excluding pattern carries a leading "!", which
        // showSelected strips again.
        fromTexts.push_back((excludeIndex == 1 ? "!" : "") + patternText);
        toTexts.push_back(patternHigh);
    } else {
        // Both lists must grow and shrink together, since itemCount looks at fromTexts alone and
        // the same index is then used in toTexts.
        fromTexts.push_back(fromText);
        toTexts.push_back(toText);
    }
    refresh();
}

void KivMatchList::replace() {
    // Only complex mode replaces in place; value-list mode, or a selection that is not a valid
    // index, appends instead.
    if (!complexMode() || selected_ < 0 || static_cast<std::size_t>(selected_) >= matchItems.size()) {
        add();
        return;
    }
    CevServMatch item;
    if (!makeItem(item))
        return;
    matchItems[static_cast<std::size_t>(selected_)] = item;
    refresh();
}

void KivMatchList::clear() {
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= itemCount())
        return;
    const auto at = static_cast<std::ptrdiff_t>(selected_);
    if (complexMode()) {
        matchItems.erase(matchItems.begin() + at);
    } else {
        fromTexts.erase(fromTexts.begin() + at);
        toTexts.erase(toTexts.begin() + at);
    }
    refresh();
}

void KivMatchList::clearAll() {
    matchItems.clear();
    fromTexts.clear();
    toTexts.clear();
    refresh();
}

void KivMatchList::showSelected() {
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= itemCount())
        return;
    const auto i = static_cast<std::size_t>(selected_);
    bool isPattern = false;
    std::string first;
    std::string second;
    if (complexMode()) {
        const CevServMatch& item = matchItems[i];
        excludeIndex = (item.flags & CevServMatch::Excluding) != 0 ? 1 : 0;
        isPattern = (item.flags & CevServMatch::Pattern) != 0;
        first = item.lowText;
        second = item.highText;
    } else {
        isPattern = toTexts[i] == patternHigh;
        first = fromTexts[i];
        second = toTexts[i];
        if (isPattern && !first.empty() && first[0] == '!') {
            excludeIndex = 1;
            first.erase(0, 1);
        }
        // A text that is no pattern of this width leaves the pattern as it was.
        if (isPattern)
            pattern.setText(first.c_str());
    }
    typeIndex = isPattern ? PatternType : ValueRange;
    // Just one kind of input is enabled at a time, matching the type of the item shown.
    fromEnabled = toEnabled = !isPattern;
    patternEnabled = isPattern;
    if (isPattern) {
        patternText = first;
    } else {
        fromText = first;
        toText = second;
    }
    refresh();
}

void KivMatchList::typeChanged(int index) {
    typeIndex = index;
    if (index == PatternType) {
        patternEnabled = true;
        fromEnabled = toEnabled = false;
        // Changing the type discards what was typed for the new type: a fresh pattern here, empty
        // From and To below.
        pattern.clear();
        patternText = pattern.text();
    } else {
        fromEnabled = toEnabled = true;
        fromText.clear();
        toText.clear();
        patternEnabled = false;
    }
    refresh();
}

int KivMatchList::patternCharacter(char c, int caret) {
    if (caret < 0 || caret >= pattern.width())
        return caret;
    int next = caret;
    if (c == '0' || c == '1' || c == 'x' || c == 'X') {
        pattern.setPosition(caret, c == 'X' ? 'x' : c);
        // A digit or x moves the caret on, from 3 to 4 for example, while a space changes the
        // position and leaves the caret. Other characters change nothing.
        next = caret + 1;
    } else if (c == ' ') {
        pattern.setPosition(caret, ' ');
    } else {
        return caret;
    }
    patternText = std::string(pattern.text()).substr(0, 80);
    refresh();
    return next;
}

void KivMatchList::ok() {
    // In value-list mode there is nothing to send, because fromTexts and toTexts are themselves
    // the result.
    if (complexMode())
        server->setMatches(objectIndex, matchItems);
}
