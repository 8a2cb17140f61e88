#pragma once
// The stream framer of emulators that interleave four channels on their input pipe in 64-byte frames:
// channel 0 carries the link protocol's replies, channels 1 to 3 side streams, between idle filler,
// time stamps and error markers. This decodes frames, keeps the side channels' recent bytes and counts.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class UsbFramer {
public:
    static constexpr int FRAME_SIZE = 64;
    static constexpr int CHANNELS = 4;
    static constexpr int RING_SIZE = 64;
    enum class State { Off, Disabled, Enabled };
    enum ChannelMode { NORMAL = 0, NO_DATA = 2 };

    struct Counters {
        long frames = 0, bytes = 0, idleBytes = 0, idleChunks = 0, idle1 = 0, timeStamps = 0, dataErrors = 0;
        std::array<long, CHANNELS> channelBytes{}, channelChunks{};
    };
    struct Marker {
        int channel = 0;
        bool timeStamp = false;
        unsigned value = 0;
    };
    struct Frame {
        std::string error; // empty when the frame decoded well
        std::vector<std::uint8_t> channel0;
        std::array<std::vector<std::uint8_t>, CHANNELS> channels; // side-channel data of this frame
        std::vector<Marker> markers;
    };

    // Decodes one frame, counts it, and on success puts the side channels' bytes into their rings. The
    // result lives until the next decode.
    const Frame& decode(const std::uint8_t* frame);

    // "framer" while the link is open: "e" enables, "d" disables (any case); "<digits>:c|s|l|f" sets the
    // modes of the channels named by the digits in front of ":" (2 for "f", else 0).
    void apply(const std::string& text);
    State state() const { return state_; }
    bool enabled() const { return state_ == State::Enabled; }
    void turnOff() { state_ = State::Off; }
    int mode(int channel) const { return modes_[channel]; }

    // "Framer statistics ..." with the counters and the side channels' recent bytes.
    std::string statistics() const;
    void zero();
    const Counters& counters() const { return counters_; }

private:
    struct Chunk {
        int start = 0;  // frame position of its first data byte
        int length = 0; // data bytes, markers left out
        int channel = 0;
    };

    // Where the walk over one frame's chunks stands.
    struct ChunkWalk {
        std::size_t chunkCount = 0;
        long idle = 0; // length of the idle run being met
        bool markerFollows = false;
        int at = FRAME_SIZE - 1;
    };

    void startFrame();
    void endIdleRun(ChunkWalk& walk);
    void walkChunks(const std::uint8_t* frame, ChunkWalk& walk);
    // False when a marked chunk is too short for its time stamp.
    bool takeChunk(const std::uint8_t* frame, int channel, int length, ChunkWalk& walk);
    void handOnChunks(const std::uint8_t* frame, std::size_t chunkCount);
    void fillRings();

    State state_ = State::Off;
    Frame frame_;
    std::array<Chunk, FRAME_SIZE / 2> chunks_{};
    std::array<int, CHANNELS> modes_{};
    Counters counters_;
    std::array<std::array<std::uint8_t, RING_SIZE>, CHANNELS> rings_{};
    std::array<int, CHANNELS> ringPos_{};
    std::array<long, CHANNELS> ringFill_{};
};
