#pragma once
// What a terminal window does with the sequences that AnsiTty recognises: text attributes (bold,
// underline, blink, reverse) that it paints as colours, and erasing in the current line; every other
// sequence is dropped. Text is held back until a sequence takes effect or the batch ends, then handed
// on with the attribute that was current when it arrived.

#include <cstdint>
#include <string>
#include <string_view>

#include "KivTerm/AnsiTty.h"

// Where the text of a batch goes: the window's line buffer (and capture log).
class AnsiTextSink {
public:
    virtual void storeText(std::string_view text, std::uint8_t attribute) = 0;
    // ESC "[" n "K": 0 from the caret column (as it stood before the batch) to the end of the last line,
    // 1 that many characters from its start, 2 the whole line, other values nothing.
    virtual void eraseInLine(std::int32_t mode) = 0;

protected:
    ~AnsiTextSink() = default;
};

class AnsiOutput {
public:
    static constexpr std::uint8_t bold = 0x01;
    static constexpr std::uint8_t underline = 0x02;
    static constexpr std::uint8_t blink = 0x04;
    static constexpr std::uint8_t reverse = 0x08;

    AnsiOutput();
    ~AnsiOutput();
    AnsiOutput(const AnsiOutput&) = delete;
    AnsiOutput& operator=(const AnsiOutput&) = delete;

    // One output batch; a sequence left open continues in the next one.
    void write(std::string_view batch, AnsiTextSink& sink);

    // The attribute of the next text; it lasts across batches.
    std::uint8_t attribute() const { return attribute_; }

private:
    void flush(AnsiTextSink& sink);
    void apply(std::int32_t command, AnsiTextSink& sink);

    IAnsiTty* tty_;
    std::uint8_t attribute_ = 0;
    std::string pending_;
};

// The colour of text of an attribute as a packed value: red in the low byte, then green, then blue.
std::uint32_t ansiAttributeColour(std::uint8_t attribute);
