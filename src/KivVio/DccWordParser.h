#pragma once
// Reads the words a target program writes to the debug communications channel: packed characters,
// console blocks (0xA558nnnn and nnnn bytes of text) and Ethernet blocks (0xA55Annnn and nnnn bytes of
// a packet), each padded to whole words. Blocks may span reads; the parser keeps its place between them.

#include <cstdint>

class DccWordSink {
public:
    // Bytes of console text; NUL bytes among them are not text.
    virtual void consoleText(const std::uint8_t* bytes, int count) = 0;
    virtual void consoleHeader(int length) = 0;
    virtual void undefinedWord(std::uint32_t word, int characters) = 0;
    virtual void ethHeader(int length) = 0;
    // Bytes of an Ethernet block, padding included.
    virtual void ethBytes(const std::uint8_t* bytes, int count) = 0;

protected:
    ~DccWordSink() = default;
};

class DccWordParser {
public:
    static constexpr std::uint32_t consoleHeaderTag = 0xA5580000;
    static constexpr std::uint32_t ethHeaderTag = 0xA55A0000;

    // The number of characters a packed word carries, from its least significant byte upwards.
    static int packedCount(std::uint32_t word) {
        return (word & 0xFF000000u) ? 4 : (word & 0x00FF0000u) ? 3 : (word & 0x0000FF00u) ? 2 : 1;
    }

    // Parses the n bytes of one read. The sink's byte pointers point into data.
    void parse(const std::uint8_t* data, int n, DccWordSink& sink) {
        int position = 0;
        while (position < n) {
            if (ethRemaining > 0) {
                const int chunk = n - position < ethRemaining ? n - position : ethRemaining;
                sink.ethBytes(data + position, chunk);
                position += chunk;
                ethRemaining -= chunk;
            } else if (consoleRemaining > 0) {
                const int chunk = consoleRemaining < n - position ? consoleRemaining : n - position;
                position = print(data, position, chunk, sink);
            } else {
                // A read that ends inside a word gives the missing bytes as 0.
                std::uint32_t word = 0;
                for (int i = 0; i < 4 && position + i < n; ++i)
                    word |= std::uint32_t{data[position + i]} << (8 * i);
                if ((word & 0xFFFF0000u) == consoleHeaderTag) {
                    consoleRemaining = static_cast<int>(word & 0xFFFF);
                    usesHeaders = true;
                    sink.consoleHeader(consoleRemaining);
                    position += 4;
                } else if ((word & 0xFFFF0000u) == ethHeaderTag) {
                    const int length = static_cast<int>(word & 0xFFFF);
                    usesHeaders = true;
                    sink.ethHeader(length);
                    ethRemaining = (length + 3) & ~3;
                    position += 4;
                } else {
                    usesHeaders = false;
                    consoleRemaining = packedCount(word);
                    sink.undefinedWord(word, consoleRemaining);
                    const int chunk = consoleRemaining < n - position ? consoleRemaining : n - position;
                    position = print(data, position, chunk, sink);
                }
            }
        }
    }

    int consoleRemaining = 0;
    int ethRemaining = 0;
    // The last word the target sent outside a block was a header.
    bool usesHeaders = false;

private:
    int print(const std::uint8_t* data, int position, int chunk, DccWordSink& sink) {
        sink.consoleText(data + position, chunk);
        consoleRemaining -= chunk;
        return position + ((chunk + 3) & ~3);
    }
};
