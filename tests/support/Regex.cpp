/*
 * Wraps the standard library's regular expressions so that callers handle only strings and
 * offsets. A pattern is compiled on construction and reused by each matching function. Results are
 * copied out of the library's match object, whose iterators point into the searched text, so a
 * RegexMatch outlives that text.
 */
#include "Regex.h"

#include <regex>

struct Regex::Compiled {
    std::regex regex;
};

Regex::Regex(const std::string& pattern, RegexCase letters)
    : compiled_(std::make_unique<Compiled>(Compiled{
          std::regex(pattern, letters == RegexCase::Ignore ? std::regex::ECMAScript | std::regex::icase
                                                           : std::regex::ECMAScript)})) {}
Regex::Regex(const char* pattern, RegexCase letters) : Regex(std::string(pattern), letters) {}
// unique_ptr can delete Compiled only where the type is complete, so the destructor has to be
// defined in this file.
Regex::~Regex() = default;
// Copies the compiled pattern. Declaring the copy operations suppresses the implicit moves, so
// std::move copies too and leaves compiled_ set in the source.
Regex::Regex(const Regex& other) : compiled_(std::make_unique<Compiled>(*other.compiled_)) {}
Regex& Regex::operator=(const Regex& other) {
    if (this != &other)
        compiled_ = std::make_unique<Compiled>(*other.compiled_);
    return *this;
}

struct RegexMatchAccess {
    // Offsets count from text.begin(), so text must be the very string that was matched. Searching
    // "xb" for "(a)|(b)" leaves group 1 unmatched and empty at 0, and puts "b" at 1 in group 2.
    static void fill(RegexMatch& match, const std::smatch& found, const std::string& text) {
        match.groups_.clear();
        for (std::size_t n = 0; n < found.size(); ++n) {
            RegexGroup group;
            group.matched = found[n].matched;
            if (group.matched) {
                group.assign(found[n].first, found[n].second);
                group.at = static_cast<std::size_t>(found[n].first - text.begin());
            }
            match.groups_.push_back(std::move(group));
        }
        match.prefix_ = found.prefix().str();
        match.suffix_ = found.suffix().str();
    }

    template <typename Find>
    static bool find(const std::string& text, RegexMatch& match, const Regex& pattern, Find how) {
        std::smatch found;
        const bool matched = how(text, found, pattern.compiled().regex);
        // Runs after a failure too: found then has size 0, which clears the groups left in a
        // reused match.
        fill(match, found, text);
        return matched;
    }
};

const RegexGroup& RegexMatch::operator[](std::size_t n) const {
    // As with the standard library's match, a group beyond the pattern's took no part.
    static const RegexGroup none;
    return n < groups_.size() ? groups_[n] : none;
}

bool regexMatch(const std::string& text, const Regex& pattern) {
    return std::regex_match(text, pattern.compiled().regex);
}

bool regexMatch(const std::string& text, RegexMatch& match, const Regex& pattern) {
    return RegexMatchAccess::find(
        text, match, pattern,
        [](const std::string& t, std::smatch& m, const std::regex& r) { return std::regex_match(t, m, r); });
}

bool regexSearch(const std::string& text, const Regex& pattern) {
    return std::regex_search(text, pattern.compiled().regex);
}

bool regexSearch(const std::string& text, RegexMatch& match, const Regex& pattern) {
    return RegexMatchAccess::find(
        text, match, pattern,
        [](const std::string& t, std::smatch& m, const std::regex& r) { return std::regex_search(t, m, r); });
}

std::vector<RegexMatch> regexAll(const std::string& text, const Regex& pattern) {
    std::vector<RegexMatch> all;
    // Positions count from the start of the whole text, not from the previous match: "[0-9]+" in
    // "a1b22" gives "1" at 1 and "22" at 3.
    for (std::sregex_iterator it(text.begin(), text.end(), pattern.compiled().regex), end; it != end; ++it)
        RegexMatchAccess::fill(all.emplace_back(), *it, text);
    return all;
}

// A text without a match comes back unchanged.
std::string regexReplace(const std::string& text, const Regex& pattern, const std::string& format) {
    return std::regex_replace(text, pattern.compiled().regex, format);
}
