/*
 * Turns lists of chunks into 64-byte frames and draws random lists that fit into one. Headers
 * stand behind their data, so a frame is read from its end, and the filler goes in front. Both
 * functions count the same extra bytes per marker, so a change to the layout in one needs the same
 * change in the other.
 */
#include "UsbFrames.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::size_t FRAME = 64;
constexpr std::uint8_t IDLE = 0xFF;

} // namespace

std::vector<std::uint8_t> buildUsbFrame(const std::vector<UsbFrameChunk>& chunks) {
    std::vector<std::uint8_t> body;
    for (const auto& chunk : chunks) {
        std::vector<std::uint8_t> data = chunk.bytes;
        if (chunk.marker == UsbFrameChunk::TimeStamp) {
            // The 15-bit stamp takes two bytes, its upper eight bits first: 0x1234 becomes 0x24
            // 0xB4.
            data.push_back(static_cast<std::uint8_t>(chunk.value >> 7));
            data.push_back(static_cast<std::uint8_t>(0x80 | (chunk.value & 0x7F)));
        } else if (chunk.marker == UsbFrameChunk::Error) {
            data.push_back(static_cast<std::uint8_t>(chunk.value & 0x7F));
        }
        // The length counts the marker's bytes too: one data byte with a stamp on channel 1 gives
        // 0x43, and the marker adds 0x40 behind it.
        auto header = static_cast<std::uint8_t>(chunk.channel << 6 | data.size());
        // A header may be neither filler nor longer than its length field.
        if (data.empty() || data.size() > 0x3F || header == IDLE)
            return {};
        body.insert(body.end(), data.begin(), data.end());
        body.push_back(header);
        if (chunk.marker != UsbFrameChunk::None)
            body.push_back(static_cast<std::uint8_t>(chunk.channel << 6));
    }
    if (body.size() > FRAME)
        return {};
    std::vector<std::uint8_t> frame(FRAME - body.size(), IDLE);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::vector<std::vector<UsbFrameChunk>> randomUsbFrames(std::mt19937& random, int frames) {
    std::vector<std::vector<UsbFrameChunk>> all;
    for (int f = 0; f < frames; ++f) {
        std::vector<UsbFrameChunk> chunks;
        std::size_t room = FRAME - random() % 4; // sometimes idle bytes at the start
        while (room >= 4 && random() % 5) {
            UsbFrameChunk chunk;
            chunk.channel = static_cast<int>(random() % 4);
            int marker = static_cast<int>(random() % 6);
            chunk.marker = marker == 0   ? UsbFrameChunk::TimeStamp
                           : marker == 1 ? UsbFrameChunk::Error
                                         : UsbFrameChunk::None;
            std::size_t overhead = 1 + (chunk.marker == UsbFrameChunk::TimeStamp ? 3
                                        : chunk.marker == UsbFrameChunk::Error   ? 2
                                                                                 : 0);
            // The bound 0x3E keeps data and marker bytes below 0x3F, which on channel 3 would make
            // the header 0xFF, the filler.
            std::size_t most = std::min<std::size_t>(room - overhead, 0x3E - (overhead - 1));
            // With four bytes of room a stamp leaves none for data, and the remainder below would
            // divide by zero.
            if (room <= overhead || most == 0)
                break;
            std::size_t length = 1 + random() % most;
            for (std::size_t i = 0; i < length; ++i)
                chunk.bytes.push_back(static_cast<std::uint8_t>(random()));
            chunk.value = chunk.marker == UsbFrameChunk::TimeStamp ? random() & 0x7FFF : random() & 0x7F;
            room -= length + overhead;
            chunks.push_back(std::move(chunk));
        }
        all.push_back(std::move(chunks));
    }
    return all;
}

} // namespace sim
