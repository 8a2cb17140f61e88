#pragma once
// Records pin activity and prints it as text waveforms: a line of delay values, then three lines per
// signal (outputs from the last to the first, then inputs), two characters per pin event.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class PinWaveTrace {
public:
    static constexpr int LINE_END = 76;

    struct Signal {
        std::string name;
        std::uint32_t mask;
    };

    PinWaveTrace(std::ostream& out, std::vector<Signal> outputs, std::vector<Signal> inputs,
                 int capacity = 64);

    void RecordWrite(std::uint32_t mask, std::uint32_t value);
    void RecordRead(std::uint32_t mask, std::uint32_t value);
    // 0 records nothing; negative values are milliseconds.
    void RecordDelay(int units);
    void Flush();

private:
    struct Event {
        std::uint32_t kind; // bit 31 delay (width in the low byte), bit 30 read; else a write
        std::uint32_t mask;
        int value;
    };
    struct Group {
        std::vector<Signal> signals;
        std::uint32_t known = 0;
        std::uint32_t levels = 0;
    };

    void add(Event event, int width);
    void draw(Group& group, const Signal& signal, bool reads);

    std::ostream& out_;
    Group outputs_, inputs_;
    int nameWidth_ = 0;
    std::size_t capacity_;
    std::vector<Event> events_;
    int column_ = 0;
};
