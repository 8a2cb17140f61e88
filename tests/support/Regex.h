#pragma once
// Text patterns for the tests that read tools' and programs' output. The pattern machinery of the
// standard library costs more to compile than most whole test files, so it is instantiated once, in
// Regex.cpp, and this header keeps it out of every file that matches text. The syntax and the meaning of
// a match are the standard library's ECMAScript ones.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Whether letters match only in their own case or in either.
enum class RegexCase { Exact, Ignore };

class Regex {
public:
    Regex(const std::string& pattern, RegexCase letters = RegexCase::Exact);
    Regex(const char* pattern, RegexCase letters = RegexCase::Exact);
    ~Regex();
    Regex(const Regex&);
    Regex& operator=(const Regex&);

    struct Compiled;
    const Compiled& compiled() const { return *compiled_; }

private:
    std::unique_ptr<Compiled> compiled_;
};

// One group of a match: its text (empty when it took no part), whether it took part, and where it starts.
struct RegexGroup : std::string {
    bool matched = false;
    std::size_t at = 0;
    std::string str() const { return *this; }
};

// What a match found: group 0 is the whole match.
class RegexMatch {
public:
    const RegexGroup& operator[](std::size_t n) const;
    std::size_t size() const { return groups_.size(); }
    bool empty() const { return groups_.empty(); }
    std::string str(std::size_t n = 0) const { return (*this)[n]; }
    std::size_t position(std::size_t n = 0) const { return (*this)[n].at; }
    std::size_t length(std::size_t n = 0) const { return (*this)[n].size(); }
    // The text before and after the whole match.
    const std::string& prefix() const { return prefix_; }
    const std::string& suffix() const { return suffix_; }

private:
    friend struct RegexMatchAccess;
    std::vector<RegexGroup> groups_;
    std::string prefix_;
    std::string suffix_;
};

// The whole text matches.
bool regexMatch(const std::string& text, const Regex& pattern);
bool regexMatch(const std::string& text, RegexMatch& match, const Regex& pattern);
// Some part of the text matches: the first such part.
bool regexSearch(const std::string& text, const Regex& pattern);
bool regexSearch(const std::string& text, RegexMatch& match, const Regex& pattern);
// Every match that does not overlap the one before it, from the start of the text on.
std::vector<RegexMatch> regexAll(const std::string& text, const Regex& pattern);
// The text with every match replaced by the format ($1 and the like name groups).
std::string regexReplace(const std::string& text, const Regex& pattern, const std::string& format);
