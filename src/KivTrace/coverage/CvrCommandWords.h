#pragma once
// The words of a coverage command: blank-separated, at most 99 characters (a longer one counts as no
// word), keywords and options without regard to case, numbers read up to their first non-digit with the
// rest of the word left for the next reading.

#include <cstdint>
#include <string>

class CvrCommandWords {
public:
    static constexpr std::size_t maxWord = 99;

    explicit CvrCommandWords(const char* text) : at_(text != nullptr ? text : "") {}

    // False at the end of the text or for an overlong word (which is passed over).
    bool word(std::string& out);
    // A word in double quotes is taken whole, blanks and all, whatever its length: file names from a
    // file dialog hold blanks.
    bool fileName(std::string& out);
    // False, taking nothing, when the next word does not begin as a number.
    bool number(std::uint32_t& out);
    bool atEnd();

private:
    void skipBlanks();

    const char* at_;
};

bool sameWord(const std::string& word, const char* keyword);
