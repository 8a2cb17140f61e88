#pragma once
// A link to the 80186 emulator that answers every request frame with the next piece of the fuzz input
// (a length byte and that many bytes), framed as the emulator frames a positive reply.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/OrvCom.h"

class ReplyLink : public OrvCom {
public:
    ReplyLink(const std::uint8_t* data, std::size_t size) : input_(data, data + size) {}
    int tx(int count, const unsigned char* bytes) override {
        // Each request frame gets the next reply.
        if (count > 0 && bytes[0] == '?')
            queueReply();
        return count;
    }
    int rx(int size, unsigned char* buffer) override {
        const int count = std::min<int>(size, static_cast<int>(out_.size()));
        std::copy_n(out_.begin(), count, buffer);
        out_.erase(out_.begin(), out_.begin() + count);
        return count;
    }

private:
    void queueReply() {
        if (input_.empty())
            return;
        const std::size_t length = std::min<std::size_t>(input_.front(), input_.size() - 1);
        std::vector<std::uint8_t> reply(input_.begin() + 1, input_.begin() + 1 + static_cast<long>(length));
        input_.erase(input_.begin(), input_.begin() + 1 + static_cast<long>(length));
        static const char digits[] = "0123456789ABCDEF";
        auto hex = [this](std::uint8_t byte) {
            out_.push_back(static_cast<std::uint8_t>(digits[byte >> 4]));
            out_.push_back(static_cast<std::uint8_t>(digits[byte & 0xF]));
        };
        out_.push_back('+');
        hex(static_cast<std::uint8_t>(reply.size()));
        std::uint8_t sum = 0;
        for (std::uint8_t byte : reply) {
            hex(byte);
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        hex(sum);
        out_.push_back('\r');
        out_.push_back('\n');
    }

    std::deque<std::uint8_t> input_;
    std::deque<std::uint8_t> out_;
};
