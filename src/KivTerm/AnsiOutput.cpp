/*
 * Separates terminal output into text runs and commands, one character at a time. Characters that
 * feed() refuses collect in pending_; a completed command goes to apply(), which looks it up in
 * sequenceTable and flushes the collected text before acting. The parser and attribute_ keep their
 * state between calls of write().
 */
#include "KivTerm/AnsiOutput.h"

#include <iterator>

namespace {

// Differs from -1, which param() returns for a parameter that was not given.
constexpr std::int32_t anyParameter = -2;

// Sorted by final character, then by first parameter; for "m" the two columns are the AND and OR masks
// of the attribute, for "H", "J" and "K" the defaults of the first two parameters.
struct SequenceRow {
    std::int32_t command;
    std::int32_t parameter;
    std::int32_t first;
    std::int32_t second;
};

// findRow() stops early, so new rows must keep the order. Example for "m" 22: attribute 0x05 (bold
// and blink) becomes (0x05 & 0xFE) | 0 = 0x04, leaving blink.
constexpr SequenceRow sequenceTable[] = {
    {7, anyParameter, 0, 0},
    {'H', anyParameter, 1, 1},
    {'J', anyParameter, 0, -1},
    {'K', anyParameter, 0, -1},
    {'m', 0, 0, 0},
    {'m', 1, 0xFF, AnsiOutput::bold},
    {'m', 4, 0xFF, AnsiOutput::underline},
    {'m', 5, 0xFF, AnsiOutput::blink},
    {'m', 7, 0xFF, AnsiOutput::reverse},
    {'m', 22, 0xFF & ~AnsiOutput::bold, 0},
    {'m', 24, 0xFF & ~AnsiOutput::underline, 0},
    {'m', 25, 0xFF & ~AnsiOutput::blink, 0},
    {'m', 27, 0xFF & ~AnsiOutput::reverse, 0},
};

const SequenceRow* findRow(std::int32_t command, std::int32_t parameter) {
    for (const SequenceRow& row : sequenceTable) {
        if (row.command < command)
            continue;
        if (row.command > command)
            return nullptr;
        if (row.parameter == anyParameter || row.parameter == parameter)
            return &row;
        // For "m" 3 the rows 0 and 1 are passed and row 4 ends the search with null.
        if (row.parameter > parameter)
            return nullptr;
    }
    return nullptr;
}

} // namespace

AnsiOutput::AnsiOutput() : tty_(createAnsiTty()) {
    tty_->reset(0);
}

AnsiOutput::~AnsiOutput() {
    destroyAnsiTty(tty_);
}

void AnsiOutput::write(std::string_view batch, AnsiTextSink& sink) {
    for (const char c : batch) {
        if (!tty_->feed(c)) {
            pending_.push_back(c);
            continue;
        }
        // Stays -1 while a sequence is still open, so apply() runs once, at the final character.
        const std::int32_t command = tty_->command();
        if (command >= 0)
            apply(command, sink);
    }
    flush(sink);
}

void AnsiOutput::flush(AnsiTextSink& sink) {
    if (pending_.empty())
        return;
    sink.storeText(pending_, attribute_);
    pending_.clear();
}

void AnsiOutput::apply(std::int32_t command, AnsiTextSink& sink) {
    const SequenceRow* row = findRow(command, tty_->param(0));
    // Leaving before the flush keeps the text on both sides of an unknown sequence in one run.
    if (row == nullptr)
        return;
    // Must precede the attribute change: in "ab", ESC "[1m", "cd" the sink gets "ab" with 0 and
    // later "cd" with bold.
    flush(sink);
    switch (command) {
    case 'H':
    case 'J':
    case 'K':
        // Fills in omitted parameters only, so ESC "[K" erases with mode 0.
        tty_->setDefaults(2, row->first, row->second, -1, -1);
        if (command == 'K')
            sink.eraseInLine(tty_->param(0));
        break;
    case 'm':
        attribute_ = static_cast<std::uint8_t>((attribute_ & row->first) | row->second);
        break;
    default:
        break;
    }
}

std::uint32_t ansiAttributeColour(std::uint8_t attribute) {
    constexpr std::uint32_t blue = 0xFF0000;
    constexpr std::uint32_t grey = 0x808080;
    constexpr std::uint32_t red = 0x0000FF;
    constexpr std::uint32_t green = 0x008000;
    // Exclusive or makes reverse with bold 0xFF0000 ^ 0x808080 = 0x7F8080; underline then raises
    // the low byte to give 0x7F80FF. Attribute 0 gives 0, black.
    std::uint32_t colour = ((attribute & AnsiOutput::reverse) != 0 ? blue : 0) ^
                           ((attribute & AnsiOutput::bold) != 0 ? grey : 0);
    if ((attribute & AnsiOutput::underline) != 0)
        colour |= red;
    if ((attribute & AnsiOutput::blink) != 0)
        colour |= green;
    return colour;
}
