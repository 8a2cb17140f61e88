/*
 * Splits a fixed-size frame into the bytes of its channels. A chunk's one-byte header stands
 * behind its data, so decode() walks from the last byte to the first, notes where the chunks lie,
 * and then copies them out in forward order. A frame without errors also feeds the side-channel
 * rings, whose recent bytes statistics() prints with the counters. The result lives in frame_,
 * which the next decode() overwrites, so a caller must copy what it wants to keep.
 */
#include "modules/link_usb/UsbFramer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr std::uint8_t IDLE = 0xFF;

} // namespace

const UsbFramer::Frame& UsbFramer::decode(const std::uint8_t* frame) {
    Frame& result = frame_;
    startFrame();
    ChunkWalk walk;
    walkChunks(frame, walk);
    // A walk that covered the whole frame ends with at at -1. Anything else means that it stopped
    // at a bad byte, and a pending marker means that the chunk it belongs to never came.
    if (walk.at >= 0 || walk.markerFollows) {
        result.error = "Frame is badly formatted";
        walk.idle = 0;
    }
    if (walk.at < 0)
        endIdleRun(walk);
    // Runs for a badly formatted frame too, so the chunks met before the break are still in the
    // result next to the error.
    handOnChunks(frame, walk.chunkCount);
    if (!result.error.empty())
        return result;
    fillRings();
    return result;
}

void UsbFramer::startFrame() {
    Frame& result = frame_;
    result.error.clear();
    result.channel0.clear();
    for (auto& channel : result.channels)
        channel.clear();
    result.markers.clear();
    ++counters_.frames;
    counters_.bytes += FRAME_SIZE;
}

void UsbFramer::endIdleRun(ChunkWalk& walk) {
    long& idle = walk.idle;
    if (idle == 0)
        return;
    counters_.idleBytes += idle;
    ++counters_.idleChunks;
    if (idle == 1)
        ++counters_.idle1;
    idle = 0;
}

// From the frame's end to its start, each chunk's header behind its data; stops at what breaks the format.
void UsbFramer::walkChunks(const std::uint8_t* frame, ChunkWalk& walk) {
    int& at = walk.at;
    bool& markerFollows = walk.markerFollows;
    while (at >= 0) {
        std::uint8_t header = frame[at];
        // 0xFF would otherwise read as channel 3 with 63 bytes; that value is reserved for filler,
        // so channel 3 cannot have a chunk of that length.
        if (header == IDLE && !markerFollows) {
            ++walk.idle;
            --at;
            continue;
        }
        endIdleRun(walk);
        if (header == IDLE)
            break; // filler where a marked chunk's header belongs
        // The top two bits are the channel and the low six the length: 0x45 is channel 1 with 5
        // bytes.
        int channel = header >> 6;
        int length = header & 0x3F;
        ++counters_.channelChunks[static_cast<std::size_t>(channel)];
        if (length == 0) {
            // The chunk in front ends with a marker; its header must come next.
            if (markerFollows)
                break;
            markerFollows = true;
            --at;
            continue;
        }
        // The data must lie wholly inside the frame, and chunks_ has a fixed size. Stopping here
        // leaves at at 0 or above, which decode() reports as a format error.
        if (at - length < 0 || walk.chunkCount == chunks_.size())
            break;
        if (!takeChunk(frame, channel, length, walk))
            break;
    }
}

// Records the chunk whose header is at walk.at and moves on to the next header. With at 10 and
// length 4 the data is at 6 to 9 and the next header at 5. On false at has not moved, so decode()
// sees an unfinished walk. The caller has already checked the frame's start and the room in
// chunks_.
bool UsbFramer::takeChunk(const std::uint8_t* frame, int channel, int length, ChunkWalk& walk) {
    Frame& result = frame_;
    int& at = walk.at;
    counters_.channelBytes[static_cast<std::size_t>(channel)] += length;
    Chunk chunk{at - length, length, channel};
    if (walk.markerFollows) {
        walk.markerFollows = false;
        // Bit 7 of the data's last byte tells the markers apart: set, it ends a two-byte time
        // stamp; clear, it is a one-byte error value.
        std::uint8_t last = frame[at - 1];
        Marker marker{channel, (last & 0x80) != 0, last};
        if (marker.timeStamp) {
            if (length < 2)
                return false;
            // The earlier byte gives the high bits and the last one the low seven: 12 85 becomes
            // 0x905.
            marker.value = static_cast<unsigned>(frame[at - 2]) << 7 | (last & 0x7F);
            // Markers sit at the end of the data, so shortening the chunk keeps them out of the
            // channel's bytes while its start stays put.
            chunk.length -= 2;
            ++counters_.timeStamps;
        } else {
            chunk.length -= 1;
            ++counters_.dataErrors;
        }
        result.markers.push_back(marker);
    }
    chunks_[walk.chunkCount++] = chunk;
    at -= length + 1;
    // The byte in front of a chunk begins an idle run, whatever it is.
    walk.idle = 1;
    return true;
}

// Chunks were met from the end; their bytes are handed on in frame order.
void UsbFramer::handOnChunks(const std::uint8_t* frame, std::size_t chunkCount) {
    Frame& result = frame_;
    for (std::size_t i = chunkCount; i-- > 0;) {
        const Chunk& chunk = chunks_[i];
        auto& target =
            chunk.channel == 0 ? result.channel0 : result.channels[static_cast<std::size_t>(chunk.channel)];
        target.insert(target.end(), frame + chunk.start, frame + chunk.start + chunk.length);
    }
}

// Keeps the latest side-channel bytes, overwriting the oldest when a ring is full. Data on a
// NO_DATA channel marks the frame as an error but is stored all the same.
void UsbFramer::fillRings() {
    Frame& result = frame_;
    for (int channel = 1; channel < CHANNELS; ++channel) {
        const auto& data = result.channels[static_cast<std::size_t>(channel)];
        if (data.empty())
            continue;
        if (modes_[static_cast<std::size_t>(channel)] == NO_DATA)
            result.error = "Unexpected data on channel received";
        auto& ring = rings_[static_cast<std::size_t>(channel)];
        auto& pos = ringPos_[static_cast<std::size_t>(channel)];
        for (std::uint8_t byte : data) {
            ring[static_cast<std::size_t>(pos)] = byte;
            pos = (pos + 1) % RING_SIZE;
        }
        // A running total that is not capped at RING_SIZE; statistics() just asks whether it is 0.
        ringFill_[static_cast<std::size_t>(channel)] += static_cast<long>(data.size());
    }
}

// Reads settings such as "e 12:f": the first letter enables or disables, and the digits directly
// before a colon name the channels that the letter after it applies to. Here channels 2 and 1 are
// set to NO_DATA. The letters c, s and l set NORMAL; other letters leave the modes as they are.
void UsbFramer::apply(const std::string& text) {
    if (!text.empty()) {
        char first = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        if (first == 'd')
            state_ = State::Disabled;
        else if (first == 'e')
            state_ = State::Enabled;
    }
    for (std::size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        if (colon + 1 >= text.size())
            break;
        char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(text[colon + 1])));
        if (kind != 'c' && kind != 's' && kind != 'l' && kind != 'f')
            continue;
        for (std::size_t at = colon; at > 0 && text[at - 1] >= '0' && text[at - 1] <= '3'; --at)
            modes_[static_cast<std::size_t>(text[at - 1] - '0')] = kind == 'f' ? NO_DATA : NORMAL;
    }
}

// The rings keep their bytes and positions, but with ringFill_ at 0 statistics() skips them until
// new data comes. Modes are not touched.
void UsbFramer::zero() {
    counters_ = Counters{};
    ringFill_ = {};
}

std::string UsbFramer::statistics() const {
    std::string text = "Framer statistics ---------------------------------:\n";
    char line[160];
    const std::pair<long, const char*> totals[] = {
        {counters_.frames, "total number of frames"},
        {counters_.bytes, "total number of bytes in all frames"},
        {counters_.idleBytes, "total number of IDLE bytes"},
        {counters_.idleChunks, "total number of IDLE chunks"},
        {counters_.idle1, "total number of 1-byte IDLE sequences"},
        {counters_.timeStamps, "total number of TSTAMP markers"},
        {counters_.dataErrors, "total number of ERROR markers"},
    };
    // Paired with totals by position, so a new counter needs an entry at the same place in both.
    const char* names[] = {"NFrames", "NBytes",  "NIdleBytes", "NIdleChunks",
                           "NIdle1",  "NTStamp", "NDataError"};
    for (std::size_t i = 0; i < std::size(totals); ++i) {
        std::snprintf(line, sizeof line, "  %-15s: %11ld - %s\n", names[i], totals[i].first,
                      totals[i].second);
        text += line;
    }
    for (int channel = 0; channel < CHANNELS; ++channel) {
        auto c = static_cast<std::size_t>(channel);
        std::snprintf(line, sizeof line, "    C%d-%-10s: %11ld - %s in channel #%d\n", channel, "NBytes",
                      counters_.channelBytes[c], "total number of bytes ", channel);
        text += line;
        std::snprintf(line, sizeof line, "    C%d-%-10s: %11ld - %s in channel #%d\n", channel, "NChunks",
                      counters_.channelChunks[c], "total number of chunks", channel);
        text += line;
        if (channel == 0 || ringFill_[c] == 0)
            continue;
        std::snprintf(line, sizeof line, "    C%d-Recent %d bytes:\n", channel, RING_SIZE);
        text += line;
        for (int i = 0; i < RING_SIZE; ++i) {
            if (i % 16 == 0)
                text += "      ";
            // ringPos_ is the next slot to be written, which in a full ring holds the oldest byte,
            // so the dump runs from oldest to newest. Until the ring has filled, slots not yet
            // written come first.
            std::snprintf(line, sizeof line, " %02X",
                          rings_[c][static_cast<std::size_t>((ringPos_[c] + i) % RING_SIZE)]);
            text += line;
            if (i % 16 == 15)
                text += "\n";
        }
    }
    text += "-------------------------- end of Framer statistics:\n";
    return text;
}
