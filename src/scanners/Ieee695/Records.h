#pragma once
// Record codes and letters of the IEEE-695 subset the readers accept.

#include <cstdint>

namespace ieee695 {

enum Record : uint8_t {
    kMB = 0xE0,
    kME = 0xE1,
    kAS = 0xE2,
    kIR = 0xE3,
    kLR = 0xE4,
    kSB = 0xE5,
    kST = 0xE6,
    kSA = 0xE7,
    kNI = 0xE8,
    kAD = 0xEC,
    kLD = 0xED,
    kNN = 0xF0,
    kAT = 0xF1,
    kTY = 0xF2,
    kRE = 0xF7,
    kBB = 0xF8,
    kBE = 0xF9,
    kFA = 0xFA,
    kOpenBrace = 0xBE,
    kCloseBrace = 0xBF,
};

// A variable letter: 0xC1 is 'A'.
constexpr uint8_t letter(char c) {
    return static_cast<uint8_t>(0xC1 + (c - 'A'));
}

// A record code and its letter or block type as peek_pair gives them.
constexpr int pair(uint8_t code, uint8_t second) {
    return code | second << 8;
}

} // namespace ieee695
