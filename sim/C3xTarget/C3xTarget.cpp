#include "C3xTarget.h"

namespace sim {

namespace {

std::uint32_t get(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(at + std::size_t(i) < b.size() ? b[at + std::size_t(i)] : 0) << (8 * i);
    return v;
}

void put(std::vector<std::uint8_t>& b, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

std::uint32_t widthMask(unsigned bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

} // namespace

C3xTarget::C3xTarget(Kind kind) : kind_(kind) {}

std::uint16_t C3xTarget::pcRegister() const {
    switch (kind_) {
    case C3X:
        return 0x24;
    case C54X:
        return 0xD2;
    default:
        return 0x00;
    }
}

void C3xTarget::addRom(std::uint8_t space, std::uint32_t firstWord, std::uint32_t lastWord) {
    rom_.push_back({space, {firstWord, lastWord}});
}

bool C3xTarget::writable(std::uint8_t space, std::uint32_t word) const {
    for (const auto& [s, range] : rom_)
        if (s == space && word >= range.first && word <= range.second)
            return false;
    return true;
}

std::uint8_t C3xTarget::byteAt(std::uint8_t space, std::uint64_t byteAddress) const {
    const auto it = memory_.find({space, byteAddress});
    return it == memory_.end() ? 0 : it->second;
}

void C3xTarget::setByte(std::uint8_t space, std::uint64_t byteAddress, std::uint8_t value) {
    memory_[{space, byteAddress}] = value;
}

std::uint32_t C3xTarget::reg(std::uint16_t number) const {
    const auto it = registers_.find(number);
    return it == registers_.end() ? 0 : it->second;
}

std::vector<int> C3xTarget::commands() const {
    std::vector<int> out;
    for (const Request& r : requests_)
        out.push_back(r.command);
    return out;
}

std::uint32_t C3xTarget::statusWord() {
    if (running_ && --readsLeft_ <= 0) {
        // Stop at the nearest armed breakpoint after the PC, if there is one.
        const std::uint32_t at = pc();
        std::uint32_t best = 0;
        bool found = false;
        for (const auto& [space, address] : breakpoints_)
            if (address > at && (!found || address < best))
                best = address, found = true;
        if (found) {
            setPc(best);
            running_ = false;
        }
    }
    if (statusZero_)
        return 0;
    return (running_ ? RUNNING : 0) | extraStatus_;
}

std::vector<std::uint8_t> C3xTarget::handle(const std::vector<std::uint8_t>& request) {
    if (request.empty())
        return {0};
    const std::uint8_t command = request[0];
    const std::vector<std::uint8_t> payload(request.begin() + 1, request.end());
    requests_.push_back({command, payload});
    if (auto it = refusals_.find(command); it != refusals_.end() && it->second > 0) {
        // A refusal still carries a reply of the usual length.
        --it->second;
        const std::size_t length = command == 4 ? get(payload, 5, 4) : command == 6 || command == 13 ? 4 : 0;
        std::vector<std::uint8_t> refused(1 + length, 0);
        return refused;
    }
    std::vector<std::uint8_t> reply = {1};
    switch (command) {
    case 0: // resynchronise
    case 3: // refresh
        break;
    case 4: { // read memory
        const std::uint8_t space = payload.empty() ? 0 : payload[0];
        const std::uint64_t base = std::uint64_t(get(payload, 1, 4)) * wordSize();
        const std::uint32_t count = get(payload, 5, 4);
        for (std::uint32_t i = 0; i < count; ++i)
            reply.push_back(byteAt(space, base + i));
        break;
    }
    case 5: { // write memory
        const std::uint8_t space = payload.empty() ? 0 : payload[0];
        const std::uint32_t word = get(payload, 1, 4);
        const std::uint32_t count = get(payload, 5, 4);
        if (payload.size() < 9 + std::size_t(count))
            return {0};
        for (std::uint32_t w = 0; w * wordSize() < count; ++w)
            if (!writable(space, word + w))
                return {0};
        for (std::uint32_t i = 0; i < count; ++i)
            setByte(space, std::uint64_t(word) * wordSize() + i, payload[9 + i]);
        break;
    }
    case 6: // read a register
        put(reply, reg(std::uint16_t(get(payload, 0, 2))) & widthMask(get(payload, 2, 1)), 4);
        break;
    case 7: // write a register
        setReg(std::uint16_t(get(payload, 0, 2)), get(payload, 2, 4) & widthMask(get(payload, 6, 1)));
        break;
    case 8:
        breakpoints_.insert({payload.empty() ? 0 : payload[0], get(payload, 1, 4)});
        break;
    case 9:
        breakpoints_.clear();
        break;
    case 10:
        if (get(payload, 0, 2) == 1) {
            setPc(pc() + 1);
        } else {
            running_ = true;
            readsLeft_ = readsPerRun_;
        }
        break;
    case 11:
        running_ = false;
        break;
    case 12: {
        // Out of reset a C3x takes its program counter from the reset vector, the word at address 0;
        // the other kinds start at 0.
        running_ = false;
        std::uint32_t vector = 0;
        for (unsigned i = 0; kind_ == C3X && i < wordSize(); ++i)
            vector |= std::uint32_t(byteAt(0, i)) << (8 * i);
        setPc(vector & 0xFFFFFF);
        break;
    }
    case 13:
        put(reply, statusWord(), 4);
        break;
    default:
        return {0};
    }
    return reply;
}

std::vector<std::pair<std::uint16_t, std::uint32_t>> C3xTarget::registerWrites() const {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> writes;
    for (const Request& r : requests_)
        if (r.command == 7)
            writes.emplace_back(std::uint16_t(get(r.payload, 0, 2)),
                                get(r.payload, 2, 4) & widthMask(get(r.payload, 6, 1)));
    return writes;
}

} // namespace sim
