#pragma once
// The terminal interface: the far end of a target's command text. A shell reads its lines with gets
// and writes its answers with puts, through a KivTermStreamBuf.

#include <atomic>
#include <cstdint>

#include "core/KivServer.h"

class KivTerm : public KivServer {
public:
    static constexpr std::uint32_t active = 0x01;

    KivTerm();
    ~KivTerm();

    // Shows a NUL-terminated text.
    virtual void puts(const char* text);
    // Waits for one input line and copies at most size bytes of it, terminator included; an inactive
    // terminal gives an empty line.
    virtual void gets(char* buffer, std::int32_t size);
    // One typed key, 0 when none.
    virtual std::int32_t getkey();
    // A waiting gets returns at once: with the line entered meanwhile, else with an empty line.
    virtual void cancelInput() {}

    bool isActive() const { return (flags.load() & active) != 0; }

    std::atomic<std::uint32_t> flags{active};
    // Stream buffers attached to this terminal.
    std::atomic<std::int32_t> useCount{0};
};
