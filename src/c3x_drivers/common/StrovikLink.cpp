/*
 * Turns scans and run control into short byte packets and keeps the scan images in a buffer of
 * 16-bit words. open must allocate that buffer first, because the bounds check refuses every
 * address while it is empty. Scans send a header and then either send the data or read the reply
 * into the buffer; memory operations and translate work on the buffer alone and need no link.
 * Status, run and step rest on one-byte pin state queries, and a pending reset is carried out by
 * the next setState that gets through.
 */
#include "StrovikLink.h"

#include <cstring>
#include <new>

namespace {

constexpr int END_IDLE = 2;
constexpr std::uint8_t SEND_IDLE = 0x00, SEND_OTHER = 0x08, CAPTURE_IDLE = 0x03, CAPTURE_OTHER = 0x0B;
constexpr std::uint8_t PIN_CHANGE = 0x1A, PIN_STATE = 0x12, CONTROLLER_STATUS = 0x10, EXTRA_PINS = 0x13;

} // namespace

int StrovikLink::open(std::uint16_t port, std::uint32_t handle) {
    try {
        buffer_.assign(BUFFER_WORDS, 0);
    } catch (const std::bad_alloc&) {
        // An empty buffer makes later scans and memory operations fail their bounds check.
        buffer_.clear();
        return -120;
    }
    port_ = port;
    handle_ = handle;
    workingWords_ = WORKING_WORDS;
    // The extra reset packets wait for the next stateSequence, so opening sends nothing.
    resetPending_ = true;
    return 0;
}

bool StrovikLink::sendWhole(std::initializer_list<std::uint8_t> bytes) {
    // The explicit vector selects the other overload; passing the list on as it is would call this
    // one again.
    return sendWhole(std::vector<std::uint8_t>(bytes));
}

bool StrovikLink::sendWhole(const std::vector<std::uint8_t>& bytes) {
    // A short count is a failure. The link is not tested here, so callers must have done it.
    return link_->tx(int(bytes.size()), bytes.data()) == int(bytes.size());
}

bool StrovikLink::sendHeader(std::uint8_t lead, std::uint32_t n, std::uint8_t mode) {
    std::vector<std::uint8_t> packet{lead};
    // Lengths below 64 take one byte, longer ones two with the high five bits first: 40 becomes
    // A8, and 300 becomes C1 2C (hex). Only 13 bits fit, so callers check MAX_SCAN_BITS
    // beforehand.
    if (n < 64) {
        packet.push_back(std::uint8_t(0x80 | n));
    } else {
        packet.push_back(std::uint8_t(0xC0 | ((n >> 8) & 0x1F)));
        packet.push_back(std::uint8_t(n & 0xFF));
    }
    packet.push_back(mode);
    return sendWhole(packet);
}

int StrovikLink::scanPacket(std::uint8_t lead, std::uint32_t bits, std::uint32_t wordAddress, int endState) {
    if (!link_)
        return 0;
    const std::uint32_t bytes = (bits + 7) / 8;
    // A length the packet cannot state, or data past the buffer, would put the pod out of step.
    if (bits > MAX_SCAN_BITS || !inBuffer(wordAddress, (bytes + 1) / 2))
        return -1;
    if (!sendHeader(lead, bits, endState == END_IDLE ? SEND_IDLE : SEND_OTHER))
        return -1;
    std::vector<std::uint8_t> data(bytes);
    // The low byte of each word goes first: 20 bits take three bytes, both of the first word and
    // the low one of the second.
    for (std::uint32_t i = 0; i < bytes; ++i)
        data[i] = std::uint8_t(buffer_[wordAddress + i / 2] >> (8 * (i & 1)));
    return sendWhole(data) ? 0 : -1;
}

int StrovikLink::captureScan(std::uint8_t lead, std::uint32_t bits, std::uint32_t wordAddress, int endState) {
    if (!link_)
        return 0;
    // Two more bits are asked for than the caller wants. A 16-bit capture thus asks for 18 and
    // receives three bytes, the last of which lands in the word after the area.
    const std::uint32_t asked = bits + 2;
    const std::uint32_t bytes = (asked + 7) / 8;
    const std::uint32_t areaWords = (bits + 15) / 16;
    // The reply carries two bits more than the scan: at the end of the buffer it would run past it.
    if (asked > MAX_SCAN_BITS || !inBuffer(wordAddress, areaWords) || !inBuffer(wordAddress, (bytes + 1) / 2))
        return -1;
    if (!sendHeader(lead, asked, endState == END_IDLE ? CAPTURE_IDLE : CAPTURE_OTHER))
        return -1;
    // An odd number of reply bytes leaves the high byte of the last word unwritten, so it is
    // cleared first. For 20 bits the reply has three bytes, and bits 8 to 15 of the second word
    // would otherwise keep old data.
    if (bits % 16 != 0)
        buffer_[wordAddress + areaWords - 1] &= 0x00FF;
    std::vector<std::uint8_t> reply(bytes);
    if (link_->rx(int(bytes), reply.data()) != int(bytes))
        return -1;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint16_t& word = buffer_[wordAddress + i / 2];
        word = i & 1 ? std::uint16_t((word & 0x00FF) | reply[i] << 8)
                     : std::uint16_t((word & 0xFF00) | reply[i]);
    }
    // Clears the two surplus bits, which for a 20-bit capture are bits 4 and 5 of the second word.
    for (std::uint32_t bit : {bits, bits + 1})
        buffer_[wordAddress + bit / 16] &= std::uint16_t(~(1u << (bit % 16)));
    return 0;
}

int StrovikLink::memoryWrite(std::uint32_t bytes, std::uint32_t wordAddress, const void* host, int) {
    // An odd last byte is dropped. Zero words succeed even with a null host, provided the buffer
    // is allocated.
    const std::uint32_t words = bytes / 2;
    if (!inBuffer(wordAddress, words) || (words && !host))
        return -1;
    // Pairs of words for element size 4 land as the host holds them: low word first.
    if (words)
        std::memcpy(buffer_.data() + wordAddress, host, 2 * std::size_t(words));
    return 0;
}

int StrovikLink::memoryRead(std::uint32_t bytes, std::uint32_t wordAddress, void* host, int) {
    const std::uint32_t words = bytes / 2;
    if (!inBuffer(wordAddress, words) || (words && !host))
        return -1;
    if (words)
        std::memcpy(host, buffer_.data() + wordAddress, 2 * std::size_t(words));
    return 0;
}

int StrovikLink::memoryFill(std::uint32_t bytes, std::uint32_t wordAddress, const void* host,
                            int elementSize) {
    const std::uint32_t words = bytes / 2;
    if (!inBuffer(wordAddress, words) || !host)
        return -1;
    std::uint16_t value[2] = {};
    // Any element size other than 4 counts as 2, so only two bytes are read from the host. Unlike
    // the copies, a fill needs a host value even for zero words.
    std::memcpy(value, host, elementSize == 4 ? 4 : 2);
    const std::uint32_t step = elementSize == 4 ? 2 : 1;
    // Only whole elements are written: 10 bytes at element size 4 fill two pairs and leave the
    // fifth word alone.
    for (std::uint32_t i = 0; i + step <= words; i += step)
        for (std::uint32_t k = 0; k < step; ++k)
            buffer_[wordAddress + i + k] = value[k];
    return 0;
}

int StrovikLink::translate(std::uint32_t count, std::uint32_t source, std::uint32_t destination,
                           std::uint32_t sourceList, std::uint32_t destinationList) {
    if (count == 0)
        return 0;
    if (!inBuffer(sourceList, count) || !inBuffer(destinationList, count))
        return -1;
    const std::uint64_t limit = std::uint64_t(buffer_.size()) * 16;
    // All positions are checked before any bit moves, so a refused call leaves the buffer
    // unchanged. The 64-bit sums keep a large word address from wrapping.
    for (std::uint32_t i = 0; i < count; ++i)
        if (std::uint64_t(source) * 16 + buffer_[sourceList + i] >= limit ||
            std::uint64_t(destination) * 16 + buffer_[destinationList + i] >= limit)
            return -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Source 2 with list entry 5 is bit 37, that is bit 5 of word 2. Bits move one by one, so
        // a later entry sees what earlier ones wrote.
        const std::uint64_t from = std::uint64_t(source) * 16 + buffer_[sourceList + i];
        const std::uint64_t to = std::uint64_t(destination) * 16 + buffer_[destinationList + i];
        const bool bit = buffer_[from / 16] >> (from % 16) & 1;
        std::uint16_t& word = buffer_[to / 16];
        word = bit ? std::uint16_t(word | 1u << (to % 16)) : std::uint16_t(word & ~(1u << (to % 16)));
    }
    return 0;
}

std::uint8_t StrovikLink::statusQuery() {
    const std::uint8_t query = PIN_STATE;
    std::uint8_t answer = 0;
    // A failed exchange gives 0, which matches none of the three status values and so reads as not
    // ready.
    return link_->txrx(1, &query, 1, &answer) == 1 ? answer : 0;
}

bool StrovikLink::pinPulse(int value) {
    // Sends the pin value with bit 7 set and then without it: 5 goes out as 85 and then 05 (hex).
    return sendWhole({PIN_CHANGE, std::uint8_t(0x80 | (value & 7))}) &&
           sendWhole({PIN_CHANGE, std::uint8_t(value & 7)});
}

int StrovikLink::status(std::uint16_t& word) {
    if (!link_)
        return 0;
    const std::uint8_t query[2] = {CONTROLLER_STATUS, PIN_STATE};
    std::uint8_t answer[2] = {};
    // Without a usable answer 64 stays, which yields a word of 0, and the call still returns 0.
    int value = 64;
    if (link_->txrx(2, query, 2, answer) == 2 && !(answer[0] & 0x40)) {
        const std::uint8_t s = answer[0], p = answer[1];
        // A halted pin state (142) has bit 7 set, so with bit 5 of the controller status clear the
        // value is 0x81 and the word 0x13. Ready (133) gives 0x10 in the same case.
        value = (p == STATUS_HALTED ? 1 : 2) | ((p & 0x80) && !(s & 0x20) ? 0x80 : 0);
    }
    word = std::uint16_t(((value & 0xF) == 1 ? 3 : 0) + (value & 0x80 ? 0x10 : 0));
    return 0;
}

int StrovikLink::stateSequence(int& observed) {
    observed = 0;
    if (statusQuery() == STATUS_HALTED)
        observed = 1;
    if (!pinPulse(5))
        return -1;
    std::uint8_t answer = statusQuery();
    // Asks at most three more times while the pod is busy.
    for (int again = 0; again < 3 && answer == STATUS_BUSY; ++again)
        answer = statusQuery();
    // Ready replaces a halted state noted before the pulse.
    if (answer == STATUS_READY)
        observed = 2;
    if (resetPending_) {
        if (!sendWhole({PIN_CHANGE, 0x84}))
            return -1;
        for (int i = 0; i < 3; ++i)
            if (!sendWhole({EXTRA_PINS}))
                return -1;
        // Cleared only after all packets went out, so a failure leaves the reset pending for the
        // next call.
        resetPending_ = false;
    }
    return 0;
}

int StrovikLink::setState(int target, std::uint16_t& observed) {
    observed = 0;
    if (!link_ || target != 2)
        return 0;
    int code = 0;
    // A failed sequence also returns 0; callers learn the outcome from observed, which is 2 only
    // when the pod became ready.
    if (stateSequence(code) == 0 && code == 2)
        observed = 2;
    return 0;
}

int StrovikLink::run(int) {
    // A pod that is not ready is left alone and the result is still 0, so 0 does not prove that it
    // runs.
    if (!link_ || statusQuery() != STATUS_READY)
        return 0;
    return pinPulse(6) ? 0 : -1;
}

int StrovikLink::step(int, int) {
    if (!link_ || statusQuery() != STATUS_READY)
        return 0;
    // One packet goes out per call, as the count is ignored.
    if (!sendWhole({0x22, 0x81, 0x0C}))
        return -1;
    // Up to four queries wait for ready; the result is 0 even if it never comes.
    for (int i = 0; i < 4; ++i)
        if (statusQuery() == STATUS_READY)
            break;
    return 0;
}
