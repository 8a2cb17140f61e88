#pragma once
// Hit counts of sampled program-counter values for the code-scope view: a sparse four-level tree over
// 32-bit addresses, 256 slots a level, in which every node keeps the total of the hits below it and the
// largest single count, so the view can scale any part of the picture without walking it.

#include <array>
#include <cstdint>
#include <memory>

class KivDrmCntMap {
public:
    struct Node {
        std::uint32_t total = 0;
        std::uint32_t maximum = 0;
        std::array<std::unique_ptr<Node>, 256> child;
        // Hit counters, used in the nodes of the last level only.
        std::array<std::uint32_t, 256> counter{};
    };

    void add(std::uint32_t address);
    // Zeroes every count and keeps the nodes.
    void reset();

    const Node& root() const { return root_; }
    // The hits of one address.
    std::uint32_t count(std::uint32_t address) const;

private:
    Node root_;
};
