/*
 * Replays the bytes queued by reply through rx, oldest first, and appends what tx is given to
 * sent, so the two directions never mix.
 */
#pragma once
// A link whose received bytes the test scripts; what the host sends is kept for inspection.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/OrvCom.h"

class ScriptedLink : public OrvCom {
public:
    int tx(int count, const unsigned char* bytes) override {
        sent.insert(sent.end(), bytes, bytes + count);
        return count;
    }
    int rx(int size, unsigned char* buffer) override {
        // A short queue gives a short read: with one byte queued, a request for four returns 1,
        // and an empty queue returns 0.
        int count = std::min<int>(size, static_cast<int>(incoming.size()));
        std::copy_n(incoming.begin(), count, buffer);
        incoming.erase(incoming.begin(), incoming.begin() + count);
        return count;
    }
    void reply(const std::string& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
    std::string sentText() const { return std::string(sent.begin(), sent.end()); }

    std::deque<std::uint8_t> incoming;
    std::vector<std::uint8_t> sent;
};
