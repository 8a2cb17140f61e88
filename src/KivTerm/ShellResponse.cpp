/*
 * Decides whether a line of command output is what a recorded response expects. matchResponse
 * removes escapes and comment from both sides and first tries the expected text as one wildcard
 * pattern. Only when that fails does it walk both texts in step, comparing plain pieces directly
 * and numbers within a tolerance. expectedText prepares the response side, and nothing is kept
 * between calls.
 */
#include "KivTerm/ShellResponse.h"

#include <algorithm>
#include <cmath>

#include "KivTerm/ShellLine.h"
#include "core/KivTextMatcher.h"

namespace {

bool isMarker(char c) {
    return c == '=' || c == '!';
}

} // namespace

bool isResponseLine(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && isShellBlank(line[at]))
        ++at;
    return at < line.size() && isMarker(line[at]);
}

std::string expectedText(std::string_view response) {
    std::string line(response);
    stripEscapes(line);
    stripComment(line);
    // What is left can be empty once escapes and comment are gone, and substr(1), which drops the
    // marker, would throw on an empty string.
    std::string text = line.empty() ? std::string() : line.substr(1);
    // One quote alone is both the first and the last character: it is no pair to remove.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        // Stripped again without the quotes, because matchResponse strips the output in its
        // unquoted form and both sides have to lose the same text.
        stripComment(text);
    }
    return text;
}

bool wildcardMatchesWhole(std::string_view pattern, std::string_view text) {
    const std::string patternText(pattern);
    const std::string subject(text);
    KivTextMatcher matcher;
    matcher.setOptions(KivTextMatcher::WILDCARDS);
    matcher.setPattern(patternText.c_str());
    // find also succeeds on a part of the text, so the hit must start at 0 and be as long as the
    // text.
    return matcher.find(subject.c_str()) != 0 && matcher.matchPos() == 0 &&
           matcher.matchLength() == static_cast<int>(subject.size());
}

bool matchResponse(std::string_view response, std::string_view outputLine, std::ostream& out) {
    const std::string expected = expectedText(response);
    std::string output(outputLine);
    stripEscapes(output);
    stripComment(output);
    if (wildcardMatchesWhole(expected, output))
        return true;

    // Piece by piece: plain text must be equal, a "[:" marker compares the numbers after it.
    std::string_view p = expected;
    std::string_view q = output;
    bool match = false;
    for (;;) {
        const std::size_t bracket = std::min(p.find('['), p.size());
        if (q.substr(0, bracket) != p.substr(0, bracket))
            return false;
        q.remove_prefix(bracket);
        p.remove_prefix(bracket);
        match = true;
        if (p.empty())
            return match;
        // A bracket without ":" is plain text: it must stand in the output too, and the walk goes
        // on behind it.
        if (p.size() < 2 || p[1] != ':') {
            if (q.empty() || q[0] != '[')
                return false;
            p.remove_prefix(1);
            q.remove_prefix(1);
            continue;
        }
        const std::size_t close = p.find(']');
        if (close == std::string_view::npos) {
            out << "No closing ] after [:\n";
            return false;
        }
        const std::string_view marker = p.substr(2, close - 2);
        double expectedValue = 0;
        double observed = 0;
        const int expectedLength = parseMeasurement(p.substr(close + 1), expectedValue);
        if (expectedLength <= 0) {
            out << "No number after [:...] marker\n";
            return false;
        }
        const int observedLength = parseMeasurement(q, observed);
        if (observedLength <= 0) {
            out << "No number in result for [:...] marker\n";
            return false;
        }
        // Moving p on leaves marker valid, since it views the characters of expected, not p
        // itself.
        p.remove_prefix(close + 1 + static_cast<std::size_t>(expectedLength));
        q.remove_prefix(static_cast<std::size_t>(observedLength));
        const bool percent = !marker.empty() && marker[0] == '%';
        double tolerance = 0;
        if (parseMeasurement(percent ? marker.substr(1) : marker, tolerance) <= 0) {
            out << "Number expected after % in [:%...] marker\n";
            return false;
        }
        // "[:%10]200" gives 200 * 10 / 100 = 20 and accepts 180 to 220. An expected -200 would
        // give -20, which fabs below turns into a usable range.
        if (percent)
            tolerance = expectedValue * tolerance / 100;
        tolerance = std::fabs(tolerance);
        if (observed >= expectedValue - tolerance && observed <= expectedValue + tolerance) {
            out << "OK: " << observed << " in +-" << tolerance << " from " << expectedValue << '\n';
        } else {
            out << "ERROR: " << observed << " out of +-" << tolerance << " from " << expectedValue << '\n';
            return false;
        }
    }
}
