/*
 * Turns the text of an old-style scan into a bit count and packed bytes, with bit 0 in the lowest
 * bit of the first byte. parse picks the bit string or the counted hex form by the first character
 * after an optional minus sign, and reverses the finished bits when the sign was there. Bits are
 * or-ed into bytes expected to be zero and the reversed flag is not cleared, so each parse needs a
 * fresh object. After an error the fields may be partly filled.
 */
#include "diag/Scantrial/ScanData.h"

#include "diag/Scantrial/ScantrialInterpreter.h"

#include <cctype>
#include <string>

namespace scantrial {

namespace {

constexpr const char* WRONG_CHARACTER = "Wrong character in <data> pattern (use spaces and hex digits)";

bool ends(char c) {
    return c == '\0' || c == ';';
}

} // namespace

void reverseBits(std::uint8_t* data, int bits) {
    // Works inward from both ends and flips a pair only when its bits differ, which swaps them.
    // With 12 bits, bit 0 trades places with bit 3 of the second byte.
    for (int i = 0, j = bits - 1; i < j; ++i, --j) {
        const int a = (data[i / 8] >> (i % 8)) & 1;
        const int b = (data[j / 8] >> (j % 8)) & 1;
        if (a != b) {
            data[i / 8] ^= std::uint8_t(1 << (i % 8));
            data[j / 8] ^= std::uint8_t(1 << (j % 8));
        }
    }
}

const char* ScanData::parse(const char*& p) {
    skipBlanks(p);
    if (*p == '-') {
        reversed = true;
        ++p;
        skipBlanks(p);
    }
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (first == '"' || first == 'h' || first == 'l') {
        const bool quoted = first == '"';
        if (quoted)
            ++p;
        std::string ones;
        for (;; ++p) {
            // A quoted string ends only at the closing quote, so a ';' inside it is a wrong
            // character; without quotes the ';' ends the data.
            if (quoted ? *p == '"' : ends(*p))
                break;
            if (quoted && *p == '\0')
                return "String in <data> not terminated";
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
            if (c == ' ' || c == '\t')
                continue;
            if (c != 'h' && c != 'l' && c != '1' && c != '0')
                return WRONG_CHARACTER;
            if (ones.size() == std::size_t(MAX_BITS))
                return "Too many hex digits in <data>";
            ones += (c == 'h' || c == '1') ? '1' : '0';
        }
        if (quoted)
            ++p;
        if (ones.empty())
            return "No <data> specified";
        bits = int(ones.size());
        // "hl1" is kept as 101 and gives the byte 05.
        for (int bit = 0; bit < bits; ++bit)
            if (ones[ones.size() - 1 - std::size_t(bit)] == '1')
                bytes[std::size_t(bit / 8)] |= std::uint8_t(1 << (bit % 8));
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
        long long count = 0;
        readNumber(p, count);
        if (count < 1 || count > MAX_BITS)
            return "No <count> specified";
        bits = int(count);
        std::string digits;
        for (; !ends(*p); ++p) {
            if (*p == ' ' || *p == '\t')
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(*p)))
                return WRONG_CHARACTER;
            // The room is the bit count rounded up to whole digits: 3 for 12 bits, 4 for 13. Fewer
            // digits are accepted and leave the upper bits zero.
            if (digits.size() == std::size_t((bits + 3) / 4))
                return "Too many hex digits in <data>";
            digits += *p;
        }
        if (digits.empty())
            return "No <data> specified";
        // Digits are taken from the last one back: "12 ABC" gives the bytes BC 0A.
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(digits[digits.size() - 1 - i]);
            const int nibble = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
            bytes[i / 2] |= std::uint8_t(nibble << (4 * (i % 2)));
        }
        // Digits beyond the count's last bit carry nothing.
        if (bits % 8)
            bytes[std::size_t(bits / 8)] &= std::uint8_t((1 << (bits % 8)) - 1);
    } else if (ends(*p)) {
        return "No <count> specified";
    } else {
        return "Data to send expected.";
    }
    if (reversed)
        reverseBits(bytes.data(), bits);
    return nullptr;
}

} // namespace scantrial
