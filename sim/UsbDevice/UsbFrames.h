#pragma once
// 64-byte frames of the multi-channel stream, built from readable lists of chunks, so that tests state
// frames as data rather than as bytes.

#include <cstdint>
#include <random>
#include <vector>

namespace sim {

struct UsbFrameChunk {
    enum Marker { None, TimeStamp, Error };
    int channel = 0;
    std::vector<std::uint8_t> bytes;
    Marker marker = None;
    unsigned value = 0; // the time stamp (15 bits) or the error code (below 0x80)
};

// One frame: idle filler first, then the chunks in frame order, each followed by its header (and a
// header of length 0 when it ends with a marker). Empty when the chunks do not fit.
std::vector<std::uint8_t> buildUsbFrame(const std::vector<UsbFrameChunk>& chunks);

// Random chunks for a sample input: channels 0-3, lengths that leave room, now and then a marker.
std::vector<std::vector<UsbFrameChunk>> randomUsbFrames(std::mt19937& random, int frames);

} // namespace sim
