#pragma once
// The test firmware of an older unit as a byte stream: the framed packet 10 20 enters the test mode,
// raw 20 (parameters) and 21 (count) set up a frame test, then frames are checked against the expected
// data and answered after every outf frames with the last frame's data, byte 0 replaced by a status;
// FF leaves the test mode. Outside it, packets 10 05 are taken in and 10 06 answered with the sum of
// their data. Faults: a status other than 0, silence or a wrong byte at a chosen reply.

#include <cstdint>
#include <vector>

namespace sim {

class LegacyTestFirmware {
public:
    enum class Fault { None, Status, Silent, WrongByte };

    std::vector<std::uint8_t> take(const std::uint8_t* bytes, std::size_t count);

    // The fault at the reply with this number (counting from 0).
    void setFault(Fault fault, int reply, std::uint8_t status = 3) {
        fault_ = fault;
        faultReply_ = reply;
        faultStatus_ = status;
    }
    bool inTestMode() const { return mode_ != Mode::Packets; }
    int framesReceived() const { return frames_; }
    int badFrames() const { return badFrames_; }
    int sinkPackets() const { return sinkPackets_; }

private:
    enum class Mode { Packets, Commands, Parameters, Count, Frames };
    Mode mode_ = Mode::Packets;
    std::vector<std::uint8_t> pending_;
    int in_ = 0, out_ = 0, outf_ = 1, cnt_ = 0;
    std::uint8_t start_ = 0, incr_ = 0, next_ = 0;
    int frames_ = 0, replies_ = 0, badFrames_ = 0, sinkPackets_ = 0;
    Fault fault_ = Fault::None;
    int faultReply_ = 0;
    std::uint8_t faultStatus_ = 3;
};

} // namespace sim
