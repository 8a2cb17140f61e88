#pragma once
// Hit counts of sampled program-counter values for the code-scope view: a sparse four-level tree over
// 32-bit addresses, 256 slots a level, in which every node keeps the total of the hits below it and the
// largest single count, so the view can scale any part of the picture without walking it. Pages exist
// only where a sample fell and stay until the map goes; clear zeroes them in place.
//
// Counters, totals and sums are 32 bits wide and wrap at 2^32 without a check: reaching that takes more
// than four billion samples. The layer's sampling command adds on its thread while views sum, search
// and clear on theirs, and an add may hang a new page into the tree: every operation of the map takes
// its lock, so a reader never follows a page pointer being written. A view that sums column by column
// still accepts that samples arrive between its columns. The operations on one page (the static ones)
// take no lock: they are for the map itself and for whoever owns a page alone.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

class KivDrmCntMap {
public:
    struct Node {
        std::uint32_t total = 0;
        std::uint32_t maximum = 0;
        std::array<std::unique_ptr<Node>, 256> child;
        // Hit counters, used in the nodes of the last level only.
        std::array<std::uint32_t, 256> counter{};
    };

    // Levels of the tree: the root resolves address bits 31..24, a leaf bits 7..0.
    static constexpr int rootLevel = 3;
    static constexpr int leafLevel = 0;
    // The addresses one page of a level covers.
    static constexpr std::uint64_t span(int level) { return std::uint64_t{1} << (8 * (level + 1)); }

    void add(std::uint32_t address);
    // Zeroes every count, total and maximum and keeps the pages.
    void clear();

    const Node& root() const { return root_; }
    std::uint32_t total() const;
    std::uint32_t max() const;
    // The hits of one address.
    std::uint32_t count(std::uint32_t address) const;
    // The hits of the `length` addresses from `address` (not past the end of the address space).
    std::uint32_t sum(std::uint32_t address, std::uint32_t length) const;
    // The lowest address (highest with fromTop) whose count lies in [low, high]; false when none does.
    bool find(std::uint32_t low, std::uint32_t high, bool fromTop, std::uint32_t* address) const;

    // The same on one page of a level, with offsets relative to the page; `offset + length` stays within
    // span(level). A page wholly inside the range is read from its total. `visits`, when given, counts
    // the pages descended into.
    static std::uint32_t sum(const Node& page, int level, std::uint64_t offset, std::uint64_t length,
                             std::uint32_t* visits = nullptr);
    static bool find(const Node& page, int level, std::uint32_t low, std::uint32_t high, bool fromTop,
                     std::uint32_t* offset);

private:
    mutable std::mutex mutex_;
    Node root_;
};
