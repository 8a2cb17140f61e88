/*
 * Walks the label string once from left to right, writing a line for each item it can split, and
 * stops at the first one without its closing bracket or colon.
 */
#include "KivCommand/InitLabelList.h"

#include <cctype>
#include <cstdlib>

void writeInitLabels(const std::string& labels, std::ostream& out) {
    std::size_t at = 0;
    while (at < labels.size()) {
        std::size_t labelEnd = 0;
        if (labels[at] == '[') {
            const std::size_t close = labels.find(']', at);
            // A label that opens a bracket and never closes it ends the list rather than reading past it.
            if (close == std::string::npos)
                break;
            labelEnd = close + 1;
        } else {
            labelEnd = at;
        }
        // Starting after the bracket keeps inner colons in the label: "[a:b]:3" gives "[a:b]".
        const std::size_t colon = labels.find(':', labelEnd);
        if (colon == std::string::npos)
            break;
        const std::string label = labels.substr(at, colon - at);
        const std::size_t comma = labels.find(',', colon + 1);
        // The comma stays in the text, so "a:12,b:3" gives "12,", where strtol stops by itself; an
        // empty number leaves "," and prints as unknown.
        const std::string number =
            labels.substr(colon + 1, comma == std::string::npos ? std::string::npos : comma + 1 - colon - 1);
        out << "  ";
        if (!number.empty() && std::isdigit(static_cast<unsigned char>(number[0])))
            out << std::strtol(number.c_str(), nullptr, 10) << ": ";
        else
            out << "unknown: ";
        out << label << '\n';
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
}
