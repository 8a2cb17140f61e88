#include "C3xScForm.h"

#include <algorithm>
#include <cstring>

using namespace c3x;

C3xScForm::C3xScForm(Bus8990& bus, bool boardRegister)
    : bus_(bus), ctl_(bus, C3X_LAYOUT), boardRegister_(boardRegister) {
    installCommon();
}

void C3xScForm::installCommon() {
    const auto unassigned = [](C3xScRequest&, std::uint16_t) { return ERR_UNASSIGNED; };
    handlers_.fill(unassigned);
    handlers_[0] = [this](C3xScRequest& r, std::uint16_t) { return reset(r); };
    handlers_[1] = [this](C3xScRequest& r, std::uint16_t o) { return scan(r, o); };
    handlers_[2] = [this](C3xScRequest& r, std::uint16_t o) { return execute(r, o); };
    handlers_[3] = [this](C3xScRequest& r, std::uint16_t) { return state(r); };
    handlers_[4] = [this](C3xScRequest& r, std::uint16_t) {
        ctl_.modify(entry_.base, r.flags & 0xFFFF, {2, 1, 4});
        return 0;
    };
    handlers_[5] = [this](C3xScRequest& r, std::uint16_t) {
        if (auto* word = static_cast<std::uint16_t*>(r.host))
            *word = ctl_.status(entry_.base, boardRegister_);
        return 0;
    };
    handlers_[6] = [this](C3xScRequest& r, std::uint16_t) {
        if (auto* word = static_cast<std::uint16_t*>(r.host))
            *word = ctl_.regRead(entry_.base, r.index);
        return 0;
    };
    handlers_[7] = [this](C3xScRequest& r, std::uint16_t) {
        const auto* word = static_cast<const std::uint16_t*>(r.host);
        ctl_.regWrite(entry_.base, r.index, word ? *word : 0);
        return 0;
    };
    for (int n = 8; n <= 13; ++n)
        handlers_[n] = [this, n](C3xScRequest& r, std::uint16_t) { return memoryFunction(n, r); };
    handlers_[14] = [this](C3xScRequest& r, std::uint16_t) { return xlat(r); };
    handlers_[15] = [this](C3xScRequest& r, std::uint16_t) { return maskedCompare(r); };
    handlers_[17] = [this](C3xScRequest& r, std::uint16_t o) { return scanList(r, o); };
    for (int n = 18; n <= 20; ++n)
        handlers_[n] = [this, n](C3xScRequest& r, std::uint16_t) { return events(n, r); };
    handlers_[21] = [this](C3xScRequest& r, std::uint16_t) { return revision(r); };
    handlers_[22] = [this](C3xScRequest& r, std::uint16_t) {
        if (auto* words = static_cast<std::uint16_t*>(r.host))
            ctl_.cnt2rw(entry_.base, std::uint16_t(r.flags), r.index, words);
        return 0;
    };
    handlers_[23] = [this](C3xScRequest& r, std::uint16_t o) { return irStatus(r, o); };
}

int C3xScForm::InstallScHandler(int number, Handler handler) {
    if (number < 0 || number >= HANDLER_SLOTS)
        return ERR_BAD_FUNCTION;
    handlers_[std::size_t(number)] = std::move(handler);
    return 0;
}

int C3xScForm::call(int number, C3xScRequest& request) {
    if (request.port != 0 || entry_.state != 0)
        return ERR_CLOSE;
    if (number < 0 || number >= HANDLER_SLOTS)
        return ERR_BAD_FUNCTION;
    return handlers_[std::size_t(number)](request, entry_.options);
}

int C3xScForm::PortOpen(std::uint16_t base, int* handle) {
    if (resetTable_) {
        entry_ = PortEntry{};
        resetTable_ = false;
    }
    if (entry_.state == 0 && entry_.base == base) {
        if (handle)
            *handle = 0;
        return ERR_ALREADY_OPEN;
    }
    if (const int refused = claimPorts(base))
        return refused;
    boardType_ = ctl_.portCheck(base);
    if (entry_.state == 0)
        return ERR_NO_FREE_PORT;
    entry_.base = base;
    entry_.onBoard = boardMemory();
    if (!entry_.onBoard) {
        try {
            entry_.memory.assign(SCAN_MEMORY_WORDS, 0);
        } catch (const std::bad_alloc&) {
            entry_.base = 0xFFFF;
            return ERR_MEMORY;
        }
    }
    entry_.state = 0;
    entry_.allocation = 0;
    entry_.limit = entry_.onBoard ? 65535 : SCAN_MEMORY_WORDS;
    if (handle)
        *handle = 0;
    return portSetup();
}

int C3xScForm::PortClose(int handle) {
    if (handle != 0 || entry_.state != 0)
        return ERR_CLOSE;
    entry_ = PortEntry{};
    installCommon();
    resetTable_ = true;
    return 0;
}

void C3xScForm::SetPortOptions(int handle, std::uint16_t bits, bool on) {
    if (handle != 0 || entry_.state != 0)
        return;
    ctl_.setPortOptions(entry_.base, bits, on);
    entry_.options = on ? std::uint16_t(entry_.options | bits) : std::uint16_t(entry_.options & ~bits);
}

std::uint32_t C3xScForm::programScan(std::uint16_t flags, std::uint16_t direction, std::uint32_t length,
                                     std::uint16_t options, bool extraAlways) {
    if (!(options & 0x8)) {
        out(MINOR_CMD, 0x001F);
        out(MINOR_CMD, 0x10FF);
    }
    out(MAJOR_CMD, std::uint16_t(flags | 0x3000));
    out(CNTL(4), std::uint16_t((in(CNTL(4)) & 0xF8FF) | direction));
    const std::uint16_t count = scanCount(direction, length, options, extraAlways);
    out(CNT1_HIGH, 0);
    out(CNT1_LOW, count);
    out(MINOR_CMD, 0x6001);
    out(MINOR_CMD, 0x4080);
    return wordsOf(count);
}

std::uint16_t C3xScForm::scanCount(std::uint16_t direction, std::uint32_t length, std::uint16_t options,
                                   bool extraAlways) {
    auto count = std::uint16_t(length - 1);
    // The first 16 bits of a scan that continues a list element carry the previous element's tail.
    if ((options & 0x30) == 0x30 && (extraAlways || direction != 0x300))
        count = std::uint16_t(count + 16);
    return count;
}

int C3xScForm::execute(const C3xScRequest& request, std::uint16_t options) {
    if (!waitIdle())
        return ERR_NOT_READY;
    out(MINOR_CMD, 0x7008);
    if (!(options & 0x8)) {
        out(MINOR_CMD, 0x001F);
        out(MINOR_CMD, 0x10FF);
    }
    const std::uint32_t kind = request.flags >> 16 & 0xF;
    std::uint16_t value = 18;
    std::uint32_t count = 0;
    if (kind == 1 || kind == 2) {
        value = 22;
    } else if (kind == 4) {
        count = request.length - 1;
    } else if (kind == 8) {
        value = 20;
        count = 0xFFFFFFFF;
    }
    out(MAJOR_CMD, std::uint16_t(request.flags | 0x20C0));
    out(CNT1_LOW, std::uint16_t(count));
    out(CNT1_HIGH, std::uint16_t(count >> 16));
    out(MINOR_CMD, 0x6001);
    out(CNTL(8), value);
    out(MINOR_CMD, 0x5088);
    // Kind 2 steps `length` times; a length of 0 steps once rather than 2^32 times.
    for (std::uint32_t i = 1; kind == 2 && i < request.length; ++i) {
        if (!waitIdle())
            return ERR_NOT_READY;
        out(MINOR_CMD, 0x5088);
    }
    return 0;
}

int C3xScForm::state(C3xScRequest& request) {
    if (request.flags & 0x10000) {
        if (!waitIdle())
            return ERR_NOT_READY;
        out(MAJOR_CMD, std::uint16_t(request.flags | 0x1000));
        out(MINOR_CMD, 0x4080);
    }
    if (request.flags & 0x20000) {
        out(MINOR_CMD, STATUS_LATCH);
        const std::uint16_t tap = in(C3X_LAYOUT.stat2) & 7;
        if (auto* word = static_cast<std::uint16_t*>(request.host))
            *word = tap;
    }
    return 0;
}

int C3xScForm::events(int number, const C3xScRequest& request) {
    const std::uint32_t flags = request.flags;
    const int k = request.index;
    if (flags & 0x10000) {
        // The events of CNTL5: bit e arms, bit 8 + e enables.
        const int e = k & 31;
        const auto bit = [](int n) { return n < 16 ? std::uint16_t(1u << n) : std::uint16_t(0); };
        if (number == 18) {
            ctl_.setBits(entry_.base, CNTL(5), bit(e), flags & 0x40000);
            ctl_.setBits(entry_.base, CNTL(5), bit(8 + e), flags & 0x20000);
        } else if (number == 19) {
            ctl_.setBits(entry_.base, CNTL(5), bit(8 + e), false);
        } else {
            ctl_.setBits(entry_.base, CNTL(5), bit(e), flags & 0x40000);
        }
        return 0;
    }
    if (number == 18)
        ctl_.eventEnable(entry_.base, k, std::uint16_t(flags));
    else if (number == 19)
        ctl_.eventDisable(entry_.base, k);
    else
        out(MINOR_CMD, std::uint16_t(1u << (k & 31)));
    return 0;
}

int C3xScForm::memoryFunction(int number, C3xScRequest& request) {
    const std::uint32_t n = request.length;
    std::uint16_t* const m = memory();
    const bool wide = request.elementSize == 4;
    switch (number) {
    case 8:
        if (!inMemory(request.source, n) || (n && !request.host))
            return ERR_MEMORY;
        // Element size 4 moves the words in pairs, the first word in the low half of each host word.
        for (std::uint32_t i = 0; i < n; ++i) {
            if (wide) {
                std::uint32_t& pair = static_cast<std::uint32_t*>(request.host)[i / 2];
                const unsigned shift = 16 * (i & 1);
                pair = (pair & ~(0xFFFFu << shift)) | std::uint32_t(m[request.source + i]) << shift;
            } else {
                static_cast<std::uint16_t*>(request.host)[i] = m[request.source + i];
            }
        }
        return 0;
    case 9:
        if (!inMemory(request.destination, n) || (n && !request.host))
            return ERR_MEMORY;
        for (std::uint32_t i = 0; i < n; ++i)
            m[request.destination + i] =
                wide ? std::uint16_t(static_cast<const std::uint32_t*>(request.host)[i / 2] >> 16 * (i & 1))
                     : static_cast<const std::uint16_t*>(request.host)[i];
        return 0;
    case 10:
        if (!inMemory(request.destination, n) || !request.host)
            return ERR_MEMORY;
        std::fill_n(m + request.destination, n, *static_cast<const std::uint16_t*>(request.host));
        return 0;
    case 11:
        if (!inMemory(request.source, n) || !inMemory(request.destination, n))
            return ERR_MEMORY;
        if (n)
            std::memmove(m + request.destination, m + request.source, 2 * std::size_t(n));
        return 0;
    case 12: {
        auto* word = static_cast<std::uint16_t*>(request.host);
        if (n == 0) {
            if (word)
                *word = std::uint16_t(entry_.allocation);
            request.length = entry_.limit - entry_.allocation - 1;
            return 0;
        }
        if (std::uint64_t(entry_.allocation) + n >= entry_.limit)
            return ERR_MEMORY;
        if (word)
            *word = std::uint16_t(entry_.allocation);
        entry_.allocation += n;
        return 0;
    }
    default:
        if (request.flags)
            return ERR_MFREE_FLAGS;
        entry_.allocation = 0;
        return 0;
    }
}

int C3xScForm::xlat(C3xScRequest& request) {
    const std::uint32_t n = request.length;
    if (n == 0)
        return 0;
    if (!inMemory(request.sourceList, n) || !inMemory(request.destinationList, n))
        return ERR_MEMORY;
    std::uint16_t* const m = memory();
    const std::uint64_t bits = std::uint64_t(entry_.memory.size()) * 16;
    const auto from = [&](std::uint32_t i) {
        return std::uint64_t(request.source) * 16 + request.sourceBit + m[request.sourceList + i];
    };
    const auto to = [&](std::uint32_t i) {
        return std::uint64_t(request.destination) * 16 + request.destinationBit +
               m[request.destinationList + i];
    };
    for (std::uint32_t i = 0; i < n; ++i)
        if (from(i) >= bits || to(i) >= bits)
            return ERR_MEMORY;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t f = from(i), t = to(i);
        const bool bit = m[f >> 4] >> (f & 15) & 1;
        std::uint16_t& target = m[t >> 4];
        target = bit ? std::uint16_t(target | 1u << (t & 15)) : std::uint16_t(target & ~(1u << (t & 15)));
    }
    return 0;
}

int C3xScForm::maskedCompare(C3xScRequest& request) {
    const std::uint32_t n = request.length;
    if (!inMemory(request.source, n) || !inMemory(request.second, n) || !inMemory(request.mask, n) ||
        !inMemory(request.destination, n))
        return ERR_MEMORY;
    std::uint16_t* const m = memory();
    std::uint16_t any = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        m[request.destination + i] =
            std::uint16_t((m[request.source + i] ^ m[request.second + i]) & m[request.mask + i]);
        any = std::uint16_t(any | m[request.destination + i]);
    }
    if (auto* word = static_cast<std::uint16_t*>(request.host))
        *word = any ? 1 : 0;
    return 0;
}

int C3xScForm::scanList(C3xScRequest& request, std::uint16_t options) {
    const auto* elements = static_cast<const C3xScanElement*>(request.host);
    if (!elements && request.length)
        return ERR_MEMORY;
    for (std::uint32_t i = 0; i < request.length; ++i) {
        C3xScRequest one;
        one.flags = elements[i].flags;
        one.length = elements[i].length;
        one.source = elements[i].source;
        one.destination = elements[i].destination;
        // Only the first element's result counts; the later ones continue it.
        if (i == 0) {
            if (const int result = handlers_[1](one, std::uint16_t(options | 0x20)))
                return result;
        } else {
            handlers_[1](one, std::uint16_t(options & ~0x20));
        }
    }
    return 0;
}
