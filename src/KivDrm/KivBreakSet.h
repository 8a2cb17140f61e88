#pragma once
// The breakpoints a debug-resource layer keeps, by address. Asked very often (every status poll, every
// shown source or disassembly line) and changed rarely, from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct KivBreakSpec {
    std::uint32_t address = 0;
    std::uint32_t attribute = 0; // never 0 in a stored entry; its meaning is the layer's
    std::string text;
};

class KivBreakSet {
public:
    KivBreakSet() = default;
    KivBreakSet(const KivBreakSet&) = delete;
    KivBreakSet& operator=(const KivBreakSet&) = delete;

    virtual void clear() = 0;
    // A non-zero attribute adds the entry or replaces the attribute and text of the one at the address
    // (null text: empty); attribute 0 removes the entry at the address.
    virtual void set(std::uint32_t address, std::uint32_t attribute, const char* text) = 0;
    // The attribute of the entry at the address, or 0. When found and a buffer is given, the entry's text
    // is copied into it, cut to fit textSize bytes with its terminator.
    virtual std::uint32_t find(std::uint32_t address, char* text = nullptr, std::size_t textSize = 0) = 0;
    // The entry with the lowest address at or above *address: stores its address, copies its text as
    // find() does and returns its attribute; 0 when there is none, *address unchanged.
    virtual std::uint32_t findNext(std::uint32_t* address, char* text = nullptr,
                                   std::size_t textSize = 0) = 0;
    // Declared after the four operations so that they keep the first slots.
    virtual ~KivBreakSet() = default;

    std::uint32_t count() const { return count_.load(std::memory_order_relaxed); }
    // The most entries a layer keeps; whoever adds one checks count() against it first.
    std::uint32_t maxCount() const { return word1000_; }

protected:
    // Kept for the layers that read them; the set's own operations do not.
    std::uint32_t word1_ = 1;
    std::uint32_t word1000_ = 1000;
    std::atomic<std::uint32_t> count_{0};
};
