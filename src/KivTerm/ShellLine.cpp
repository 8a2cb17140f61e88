/*
 * Reads lines from a stream and takes them apart into words, labels, arguments and measured
 * values. The parsers keep no state: they work on the text passed in and return a position or a
 * count from which the caller goes on. The execution delay is the one value shared here, an atomic
 * that waitExecDelay reads anew on each call.
 */
#include "KivTerm/ShellLine.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <thread>

#include "KivTerm/ShellVarStore.h"
#include "core/KivSysLog.h"

std::atomic<std::int32_t> shellExecDelay{0};

namespace {

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool isShellBlank(char c) {
    return c == ' ' || c == '\t';
}

bool readLine(std::istream& in, std::string& line, std::size_t size, bool* cut) {
    line.clear();
    if (cut != nullptr)
        *cut = false;
    if (size < 1)
        return false;
    // Characters come straight from the stream buffer, which leaves the stream's state bits alone,
    // so the end and fail bits are set by hand below.
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // A last line without a line feed sets only the end bit and still counts as read; the
            // next call then fails.
            in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            break;
        }
        any = true;
        if (c == '\n')
            break;
        // With size 5, "abcdefg" keeps "abcd", and the loop below starts with the "e" already
        // taken.
        if (line.size() + 1 < size) {
            line.push_back(static_cast<char>(c));
            continue;
        }
        // Over-long: what does not fit is dropped whole up to the line feed, however far that is, so
        // that no piece of it is ever read as a line of its own. Trailing blanks and a carriage return
        // would have been removed anyway and do not make the line a cut one.
        for (int d = c; d != '\n'; d = buffer->sbumpc()) {
            if (d == std::char_traits<char>::eof()) {
                in.setstate(std::ios::eofbit);
                break;
            }
            if (cut != nullptr && d != '\r' && !isShellBlank(static_cast<char>(d)))
                *cut = true;
        }
        break;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || isShellBlank(line.back())))
        line.pop_back();
    // A line of blanks comes back empty but true, which tells it apart from the end of input.
    return any;
}

int matchWord(std::string_view line, std::string_view word) {
    if (line.size() < word.size())
        return 0;
    // The casts are needed because std::tolower is undefined for negative char values.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return 0;
    if (line.size() == word.size())
        return 1;
    // For the word "cd", "CD;x" matches and "cdx" does not.
    const char after = line[word.size()];
    return isShellBlank(after) || after == ';' ? 1 : 0;
}

// "cd  dir" gives 4, the index of "dir". With a leading blank the first loop stops at once, so
// only the blanks are skipped.
std::size_t skipWord(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && !isShellBlank(line[i]))
        ++i;
    while (i < line.size() && isShellBlank(line[i]))
        ++i;
    return i;
}

std::size_t readLabelWord(std::string_view text, std::string& word) {
    std::size_t i = 0;
    while (i < text.size() && isShellBlank(text[i]))
        ++i;
    // On this path word keeps its old content.
    if (i >= text.size() || !(std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '['))
        return std::string_view::npos;
    const std::size_t start = i;
    while (i < text.size() && !isShellBlank(text[i]))
        ++i;
    word.assign(text.substr(start, i - start));
    return i;
}

void stripComment(std::string& line) {
    // Quotes do not protect a ";". The backslash that does stays in the text: "a\;b ;c" becomes
    // "a\;b".
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == ';' && (i == 0 || line[i - 1] != '\\')) {
            line.resize(i);
            break;
        }
    while (!line.empty() && isShellBlank(line.back()))
        line.pop_back();
}

int splitArgs(std::string_view line, std::vector<std::string>& words, int max) {
    words.clear();
    int found = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && isShellBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::size_t start = i;
        std::size_t end;
        // A quote opens a quoted word only at the word's start, and a missing closing quote takes
        // the rest of the line. The next word may follow directly: "a "b c"d" gives a, b c and d.
        if (line[i] == '"') {
            start = ++i;
            while (i < line.size() && line[i] != '"')
                ++i;
            end = i;
            if (i < line.size())
                ++i;
        } else {
            while (i < line.size() && !isShellBlank(line[i]))
                ++i;
            end = i;
        }
        if (found < max)
            words.emplace_back(line.substr(start, end - start));
        // Words beyond max are still counted, so a result above max tells the caller there were
        // too many.
        ++found;
    }
    return found;
}

int setCmdError(int result, ShellVarStore& locals) {
    // Success leaves the variable alone: a "1" from an earlier failure stays.
    if (result >= 0)
        return 0;
    locals.set("$$cmderror", "1");
    return 1;
}

void waitExecDelay() {
    // Loaded once, so the test and the sleep use the same value even if another thread changes it.
    const std::int32_t delay = shellExecDelay.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

void stripEscapes(std::string& text) {
    text = KivSysLog::removeEscapeSequences(text);
}

int parseMeasurement(std::string_view text, double& value) {
    std::size_t i = 0;
    while (i < text.size() && isShellBlank(text[i]))
        ++i;
    const std::size_t blanks = i;
    double sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            sign = -1;
        ++i;
    }
    // A digit must come first, so ".5" is refused. The sign is not counted: two blanks and "-x"
    // give -2, and value stays untouched.
    if (i >= text.size() || !isDecimalDigit(text[i]))
        return -static_cast<int>(blanks);
    double number = 0;
    while (i < text.size() && isDecimalDigit(text[i]))
        number = number * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < text.size() && isDecimalDigit(text[i])) {
            number += (text[i++] - '0') * scale;
            scale /= 10;
        }
    }
    // "12.5mV" reaches this point as 12.5, becomes 0.0125 and returns 6. Prefix and unit are
    // case-sensitive, and either may be missing.
    if (i < text.size() && text[i] == 'm') {
        number /= 1000;
        ++i;
    } else if (i < text.size() && text[i] == 'u') {
        number /= 1000000;
        ++i;
    }
    if (i < text.size() && (text[i] == 'A' || text[i] == 'V'))
        ++i;
    value = sign * number;
    return static_cast<int>(i);
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && shellNamesEqual(text.substr(0, prefix.size()), prefix, true);
}

std::string shellTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not share a static result.
    localtime_r(&now, &local);
    char text[32];
    // On 0 the array's content is unspecified and must not be used.
    if (std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local) == 0)
        return {};
    return text;
}
