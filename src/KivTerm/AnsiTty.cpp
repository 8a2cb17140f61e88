/*
 * Recognises escape sequences with a four-state machine: 0 is plain text, 1 follows an escape, 2
 * collects parameters and 3 means a command is complete. feed() returns true for a character it
 * consumed and false for one that is text. The command and its parameters can be read only in
 * state 3, thus before the next character is fed.
 */
#include "KivTerm/AnsiTty.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char escape = 27;
constexpr char bell = 7;

} // namespace

AnsiTty::AnsiTty() {
    clearParams();
}

void AnsiTty::clearParams() {
    count_ = 0;
    // -1 marks a parameter as missing, which keeps it distinct from a given 0.
    std::fill(std::begin(params_), std::end(params_), -1);
    current_ = -1;
}

void AnsiTty::reset(std::int32_t) {
    clearState();
    clearParams();
    cmd_ = -1;
}

void AnsiTty::clearState() {
    state_ = 0;
}

void AnsiTty::storeCurrent() {
    if (count_ < maxParams)
        params_[count_++] = current_;
}

bool AnsiTty::feed(char c) {
    switch (state_) {
    case 0:
    case 3:
        if (c == escape) {
            state_ = 1;
            return true;
        }
        if (c == bell) {
            clearParams();
            cmd_ = bell;
            state_ = 3;
            return true;
        }
        state_ = 0;
        return false;
    case 1:
        if (c == '[') {
            clearParams();
            cmd_ = -1;
            state_ = 2;
            return true;
        }
        // The escape is dropped and this character becomes ordinary text.
        state_ = 0;
        return false;
    case 2:
        // An empty position is stored as -1, so "5;;7" yields 5, -1, 7. Accumulation stops at nine
        // digits, which keeps the value within 32 bits.
        if (c == ';') {
            storeCurrent();
            current_ = -1;
        } else if (c >= '0' && c <= '9') {
            // Digits of a parameter past the tenth still accumulate here; they are never stored.
            if (current_ < 100000000)
                current_ = std::max(current_, 0) * 10 + (c - '0');
        } else {
            // An empty last parameter is not counted: "5;K" has one parameter, "K" alone none.
            if (current_ >= 0)
                storeCurrent();
            // Without the unsigned cast, a byte above 127 could turn negative and look like no
            // command.
            cmd_ = static_cast<unsigned char>(c);
            state_ = 3;
        }
        return true;
    default:
        return true;
    }
}

std::int32_t AnsiTty::command() {
    return state_ == 3 ? cmd_ : -1;
}

std::int32_t AnsiTty::paramCount() {
    return state_ == 3 ? static_cast<std::int32_t>(count_) : -1;
}

std::int32_t AnsiTty::setDefaults(std::int32_t n, std::int32_t d0, std::int32_t d1, std::int32_t d2,
                                  std::int32_t d3) {
    const std::int32_t defaults[4] = {d0, d1, d2, d3};
    const std::int32_t used = std::min(n, 4);
    // Writes the values but leaves count_ alone, so paramCount() still tells how many were
    // received.
    for (std::int32_t i = 0; i < used; ++i)
        if (params_[i] < 0 && defaults[i] >= 0)
            params_[i] = defaults[i];
    return used < 1 ? 0 : used;
}

std::int32_t AnsiTty::param(std::int32_t i) {
    // The limit is maxParams rather than count_, which makes defaults beyond the received
    // parameters readable.
    if (state_ != 3 || i < 0 || i >= static_cast<std::int32_t>(maxParams))
        return -1;
    return params_[i];
}

IAnsiTty* createAnsiTty() {
    return new AnsiTty;
}

void destroyAnsiTty(IAnsiTty* tty) {
    // The cast requires a pointer that came from createAnsiTty().
    delete static_cast<AnsiTty*>(tty);
}
