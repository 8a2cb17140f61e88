/*
 * Simulates a box in front of a target: a few fixed probe requests are answered with bare bytes,
 * and the rest go through FramedPeer, which is given answer() as its handler. That handler picks
 * by the first byte, passing raw requests to the target, trace requests to the optional trace
 * board and 'r' requests to pld(). The same probes are handled in txrx() and streamAnswer(), so a
 * change to one needs the same change in the other. The identification image, the samples and the
 * slots are state that later requests read back.
 */
#include "QvtBox.h"

#include "core/Checksums.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

const std::vector<unsigned char> PROBE_P = {0x3F, 0x04, 0x00, 0x70, 0x00, 0x00, 0x00, 0x90, 0xFF};
const std::vector<unsigned char> PROBE_80 = {0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF};
const std::vector<unsigned char> PROBE_QUESTION = {0x01, 0x1D};

// Reads low byte first and gives 0 when either byte lies past the end, so short requests need no
// check of their own: 0x00, 0x02 reads as 512.
int u16(const std::vector<unsigned char>& b, std::size_t at) {
    return at + 1 < b.size() ? b[at] | b[at + 1] << 8 : 0;
}

void put16(std::vector<unsigned char>& b, std::size_t value) {
    b.push_back(std::uint8_t(value));
    b.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<unsigned char>& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(value >> (8 * i)));
}

} // namespace

QvtBox::QvtBox(C3xTarget& target) : FramedPeer("QVTnet"), target_(target) {
    // The handler holds `this`, so it must not be called once this object is gone.
    setHandler([this](const std::vector<unsigned char>& request) { return answer(request); });
}

int QvtBox::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    // A negative count is taken as an empty request.
    const std::vector<unsigned char> request(txBytes, txBytes + std::max(txCount, 0));
    if (!IsOpened())
        return -1;
    std::uint8_t single = 0;
    if (request == PROBE_P)
        single = 0;
    else if (request == PROBE_QUESTION)
        single = probeAnswer_;
    else if (request.size() == 1 && request[0] == 0x10)
        single = podStatus_;
    else
        return FramedPeer::txrx(txCount, txBytes, rxSize, rxBuffer);
    // Without room for the byte, nothing is written and 0 is returned.
    if (rxSize < 1)
        return 0;
    rxBuffer[0] = single;
    return 1;
}

// Gives the reply as a list of chunks; an empty list means no reply. Requests that are not probes
// are sent through the base class tx() and their answer is collected at once without waiting.
std::vector<std::vector<std::uint8_t>> QvtBox::streamAnswer(const std::vector<std::uint8_t>& request) {
    if (request == PROBE_P)
        return {{0}};
    if (request == PROBE_QUESTION)
        return {{probeAnswer_}};
    if (request.size() == 1 && request[0] == 0x10)
        return {{podStatus_}};
    if (request == PROBE_80)
        return {};
    FramedPeer::tx(int(request.size()), request.data());
    std::vector<std::uint8_t> reply(65536);
    const int n = rxNoWait(int(reply.size()), reply.data());
    if (n <= 0)
        return {};
    reply.resize(std::size_t(n));
    return {reply};
}

// Accepts this one probe as fully sent without passing it on, so no answer is ever queued for it.
int QvtBox::tx(int count, const unsigned char* bytes) {
    if (std::vector<unsigned char>(bytes, bytes + std::max(count, 0)) == PROBE_80)
        return count;
    return FramedPeer::tx(count, bytes);
}

FramedResponse QvtBox::answer(const std::vector<unsigned char>& request) {
    if (request.empty())
        return {false, {}};
    std::vector<unsigned char> reply;
    switch (request[0]) {
    case 0xFF: // a raw request of the module: the target answers status and payload
        // The leading 0xFF is stripped; the target sees only what follows it.
        return {true, target_.handle({request.begin() + 1, request.end()})};
    case 0xCC:
        put16(reply, version_);
        return {true, reply};
    case 'q':
        if (request.size() >= 4 && request[1] == 0x0C) {
            // The reply never holds more than is stored: a request for 16 samples with 3 present
            // gives a count of 3 and 12 bytes of values, 14 bytes in all.
            const std::size_t n = std::min<std::size_t>(std::size_t(u16(request, 2)), samples_.size());
            put16(reply, n);
            for (std::size_t i = 0; i < n; ++i)
                put32(reply, samples_[i]);
            return {true, reply};
        }
        // Reached by 'q' requests other than the sample read; without a board, or when the board
        // has no answer, the request goes unanswered.
        if (trace_) {
            if (auto traced = trace_->answer(request))
                return {true, std::move(*traced)};
        }
        return {false, {}};
    case 'r':
        return pld(request);
    case 0xE3:
        return {true, {1}};
    case 0xE2:
        put16(reply, image_.size());
        put16(reply, 0);
        return {true, reply};
    case 0xE0:
        // The length asked for is cut to the image size, so asking too much returns the whole
        // image.
        return {true,
                std::vector<unsigned char>(
                    image_.begin(), image_.begin() + std::min<long>(u16(request, 1), long(image_.size())))};
    default:
        return {false, {}};
    }
}

// Creates the board and builds the image that identifies it. Calling it again replaces the board,
// which ends the life of the one returned before.
TraceBoard& QvtBox::installTraceBoard() {
    trace_.emplace();
    const std::string model = "QVTTRC";
    std::vector<std::uint8_t> area = {'T', 'r', 'M', 'o', 'd', 'e', 'l', ':', 'S'};
    area.insert(area.end(), model.begin(), model.end());
    area.push_back(0);
    // Six bytes come before the area: the CRC in bytes 0 to 3 and the area length in 4 and 5. The
    // text has 9 + 6 characters and a zero, so byte 4 is 16 and the image is 22 bytes long.
    std::vector<std::uint8_t> image(6);
    image[4] = std::uint8_t(area.size());
    image.insert(image.end(), area.begin(), area.end());
    // Covers the length field and the area, 18 bytes from offset 4, but not the CRC's own bytes.
    const std::uint32_t crc = crc32(image.data() + 4, area.size() + 2);
    for (int i = 0; i < 4; ++i)
        image[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    image_ = std::move(image);
    return *trace_;
}

FramedResponse QvtBox::pld(const std::vector<unsigned char>& request) {
    const int sub = request.size() > 1 ? request[1] : -1;
    // The sub-command equal to `failPld_` is made to fail, which lets a test provoke an error at a
    // chosen step.
    const bool fail = sub == failPld_;
    std::vector<unsigned char> reply;
    switch (sub) {
    case 0:
        // Sizes the buffer and clears it, so bytes no later write covers count as zero in the CRC.
        reserved_.assign(std::size_t(u16(request, 2)), 0);
        break;
    case 1: {
        const std::size_t offset = std::size_t(u16(request, 2)), n = std::size_t(u16(request, 4));
        // Both ends are checked before the copy: 8 bytes at offset 4 need a buffer of at least 12
        // bytes and a request of at least 14.
        if (!fail && offset + n <= reserved_.size() && request.size() >= 6 + n)
            std::memcpy(reserved_.data() + offset, request.data() + 6, n);
        break;
    }
    case 2:
        // The slot keeps only the checksum and signature, not the data, so refilling the buffer
        // later leaves it unchanged.
        if (!fail)
            slots_[u16(request, 2)] = {crc32(reserved_.data(), reserved_.size()), nextSignature_};
        break;
    case 3:
        break;
    case 4: {
        const auto it = slots_.find(u16(request, 2));
        // A slot that was never written is reported from a default Slot rather than refused.
        const Slot slot = it == slots_.end() ? Slot{} : it->second;
        put32(reply, slot.crc);
        put16(reply, slot.signature.size());
        reply.insert(reply.end(), slot.signature.begin(), slot.signature.end());
        return {true, reply};
    }
    case 5:
        put16(reply, failureText_.size());
        reply.insert(reply.end(), failureText_.begin(), failureText_.end());
        return {true, reply};
    default:
        return {false, {}};
    }
    // Sub-commands 0 to 3 end here with a 16-bit status, 1 for success and 0 for the chosen
    // failure; 4 and 5 have returned their own data already.
    put16(reply, fail ? 0 : 1);
    return {true, reply};
}

} // namespace sim
