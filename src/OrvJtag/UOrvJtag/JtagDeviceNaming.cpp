/*
 * Helpers without lasting state for device names, IR length texts and a header lookup. The name
 * proposal numbers a known family prefix one above the highest in use, and the length test builds
 * on a reader that takes the leading digits and ignores what follows.
 */
#include "JtagDeviceNaming.h"

#include <cctype>
#include <climits>
#include <strings.h>

int probeHeaderTag(int headerIndex) {
    static constexpr int Tags[] = {2, 1, 2, 3, 4, 6, 5};
    if (headerIndex < 0 || headerIndex >= static_cast<int>(std::size(Tags)))
        return 0;
    return Tags[headerIndex];
}

std::string proposeUniqueName(const std::string& family, const std::vector<std::string>& otherNames) {
    static constexpr const char* Prefixes[] = {"ARM", "TMS320", "XILINX"};
    std::string prefix;
    for (const char* candidate : Prefixes) {
        if (strncasecmp(family.c_str(), candidate, std::char_traits<char>::length(candidate)) == 0) {
            prefix = candidate;
            break;
        }
    }
    if (prefix.empty())
        return {};
    long largest = 0;
    std::string stem = prefix + "_";
    for (const std::string& name : otherNames) {
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0)
            continue;
        long number = 0;
        bool digits = true;
        for (size_t i = stem.size(); i < name.size() && digits; ++i) {
            digits = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
            // Digits past INT_MAX are dropped to keep the number from growing without bound.
            if (digits && number < INT_MAX)
                number = number * 10 + (name[i] - '0');
        }
        if (digits && number > largest)
            largest = number;
    }
    // With ARM_1, ARM_3 and ARM_x in use the highest number is 3 and the proposal is ARM_4.
    std::string candidate = stem + std::to_string(largest + 1);
    // After dropped digits the next number may already be taken; then there is no proposal.
    for (const std::string& name : otherNames)
        if (name == candidate)
            return {};
    return candidate;
}

int irLengthValue(const std::string& text) {
    size_t p = 0;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    long value = 0;
    // Held at INT_MAX after each digit, so that a long run of digits still gives a value that fits
    // an int.
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p)
        value = std::min<long>(value * 10 + (text[p] - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

bool isValidIrLength(const std::string& text) {
    return !text.empty() && irLengthValue(text) > 0;
}
