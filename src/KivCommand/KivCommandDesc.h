#pragma once
// One compiled command descriptor, written as
//
//     tag: WORD|ALT WORD $single(kind:subkind=default) $repeated[kind*min-max] /OPTION(kind) ! help text
//
// A tag beginning with '!' is a hidden command. A line matches when every item matches in order and
// nothing but white space is left; options stand at the end of the line in any order.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "KivCommand/KivCommandItem.h"
#include "KivCommand/KivCommandParams.h"

class KivCommandDesc {
public:
    // 0, or the negative code of the first syntax error: -1 no tag, -2 empty name, -3 no '(' or '['
    // after a parameter name, -4 empty kind, -5 empty sub-kind or no count, -6 count on a single
    // parameter, -7 default on a repeated parameter, -8 no maximum after '-'.
    std::int32_t compile(const char* descriptor);
    // Without an evaluator, expression parameters are read up to the next separator.
    KivCommandParams match(const char* line, KivCommandEval* eval) const;
    void printHelp(std::ostream& out) const;
    // The first item's keyword as written, or null when the descriptor does not begin with one.
    const std::string* firstKeyword() const;
    // False when the descriptor begins with a keyword that the line does not begin with.
    bool firstWordMatches(const char* line) const;

    const std::string& tag() const { return tag_; }
    const std::string& helpText() const { return help_; }
    const std::vector<KivCommandItem>& items() const { return items_; }
    const std::vector<KivCommandItem>& options() const { return options_; }

private:
    std::int32_t compileParameter(const std::string& body, std::size_t& at);
    std::int32_t compileOption(const std::string& body, std::size_t& at);

    std::vector<KivCommandItem> items_;
    std::vector<KivCommandItem> options_;
    std::string tag_;
    std::string help_;
};
