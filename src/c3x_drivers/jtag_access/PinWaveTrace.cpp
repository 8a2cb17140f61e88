/*
 * Collects pin writes, reads and delays as events and draws them as text waveforms one block at a
 * time. The Record calls append through a shared helper that tracks the text column and flushes
 * once the event capacity or the line end is reached. A flush prints the delay line, then replays
 * the whole block once per signal. Each signal's last level stays in its group, so the next block
 * continues from it. A partly filled block is printed only when Flush is called.
 */
#include "PinWaveTrace.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr std::uint32_t DELAY = 0x80000000u, READ = 0x40000000u;

// Leaves room for the digits and a blank: 999 gets 4 columns, 99999 gets 6. A negative value gets
// two more for "ms", so -250 takes 6 columns and prints as "250ms" plus a blank.
int delayWidth(int units) {
    const int magnitude = std::abs(units);
    const int width = magnitude < 1000 ? 4 : magnitude < 100000 ? 6 : 8;
    return units < 0 ? width + 2 : width;
}

// Two characters per row for a signal going from `from` to `to` (-1: not known yet).
void cell(int from, int to, std::string rows[3]) {
    if (to < 0) {
        rows[0] += "  ", rows[1] += "xx", rows[2] += "  ";
    } else if (from == to || from < 0) {
        // A first known level is drawn flat, because without an earlier level there is no edge to
        // show.
        rows[0] += to ? "__" : "  ", rows[1] += "  ", rows[2] += to ? "  " : "__";
    } else if (to) {
        rows[0] += " _", rows[1] += " |", rows[2] += "_ ";
    } else {
        rows[0] += "_ ", rows[1] += " |", rows[2] += " _";
    }
}
} // namespace

PinWaveTrace::PinWaveTrace(std::ostream& out, std::vector<Signal> outputs, std::vector<Signal> inputs,
                           int capacity)
    : out_(out), capacity_(std::size_t(std::max(capacity, 1))) {
    outputs_.signals = std::move(outputs);
    inputs_.signals = std::move(inputs);
    for (const auto* group : {&outputs_, &inputs_})
        for (const auto& signal : group->signals)
            nameWidth_ = std::max(nameWidth_, int(signal.name.size()) + 1);
    column_ = nameWidth_;
}

void PinWaveTrace::add(Event event, int width) {
    events_.push_back(event);
    column_ += width;
    // The check comes after the append, so a line may run past LINE_END by part of its last event.
    if (events_.size() >= capacity_ || column_ >= LINE_END)
        Flush();
}

void PinWaveTrace::RecordWrite(std::uint32_t mask, std::uint32_t value) {
    add({0, mask, int(value)}, 2);
}

void PinWaveTrace::RecordRead(std::uint32_t mask, std::uint32_t value) {
    add({READ, mask, int(value)}, 2);
}

void PinWaveTrace::RecordDelay(int units) {
    if (units == 0)
        return;
    const int width = delayWidth(units);
    add({DELAY | std::uint32_t(width), 0, units}, width);
}

void PinWaveTrace::draw(Group& group, const Signal& signal, bool reads) {
    std::string rows[3] = {std::string(std::size_t(nameWidth_), ' '), signal.name,
                           std::string(std::size_t(nameWidth_), ' ')};
    rows[1].resize(std::size_t(nameWidth_), ' ');
    // Starts from the level the previous block left, or -1 if this signal has not been seen yet.
    int level = group.known & signal.mask ? (group.levels & signal.mask ? 1 : 0) : -1;
    for (const Event& e : events_) {
        if (e.kind & DELAY) {
            // The marker takes two columns and the padding the rest of the stored width, which
            // keeps the rows aligned with the delay line.
            const std::string gap = " *" + std::string(std::size_t((e.kind & 0xFF) - 2), ' ');
            for (auto& row : rows)
                row += gap;
            continue;
        }
        int next = level;
        // Events of the other direction or for other pins leave the level alone but still draw a
        // cell, so columns match across signals.
        if (bool(e.kind & READ) == reads && (e.mask & signal.mask))
            next = std::uint32_t(e.value) & signal.mask ? 1 : 0;
        cell(level, next, rows);
        level = next;
    }
    // A signal still unknown after this block stays unmarked, and the next block shows it as "xx"
    // again.
    if (level >= 0) {
        group.known |= signal.mask;
        group.levels = level ? group.levels | signal.mask : group.levels & ~signal.mask;
    }
    for (auto& row : rows) {
        row.erase(row.find_last_not_of(' ') + 1);
        out_ << row << '\n';
    }
}

void PinWaveTrace::Flush() {
    if (events_.empty())
        return;
    std::string delays(std::size_t(nameWidth_), ' ');
    for (const Event& e : events_) {
        const int width = e.kind & DELAY ? int(e.kind & 0xFF) : 2;
        std::string text;
        if (e.kind & DELAY)
            text = e.value < 0 ? std::to_string(-e.value) + "ms" : std::to_string(e.value);
        text.resize(std::size_t(width), ' ');
        delays += text;
    }
    delays.erase(delays.find_last_not_of(' ') + 1);
    out_ << delays << '\n';
    for (auto it = outputs_.signals.rbegin(); it != outputs_.signals.rend(); ++it)
        draw(outputs_, *it, false);
    for (const auto& signal : inputs_.signals)
        draw(inputs_, signal, true);
    events_.clear();
    column_ = nameWidth_;
}
