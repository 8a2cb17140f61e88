#pragma once
// The test firmware of an older unit as a byte stream: the framed packet 10 20 enters the test mode,
// raw 20 (parameters) and 21 (count) set up a frame test, then frames are checked against the expected
// data and answered after every outf frames with the last frame's data, byte 0 replaced by a status;
// FF leaves the test mode; there 30 with the size three times loops one buffer back and 31 loops
// everything back from then on. Outside it, packets 10 05 are taken in, 10 06 answered with the sum of
// their data, 10 03 with n replies of a counted run, and 80 starts the echo mode, where records of a
// length byte and their bytes are taken and the end record 1D is answered 1E; 10 41 with a count loops
// that many bytes from the parallel port back over the line. Faults: a status other
// than 0, silence or a wrong byte at a chosen reply.

#include <cstdint>
#include <vector>

namespace sim {

class LegacyTestFirmware {
public:
    enum class Fault { None, Status, Silent, WrongByte };

    std::vector<std::uint8_t> take(const std::uint8_t* bytes, std::size_t count);
    // Bytes on the parallel port; what the parallel loop sends back over the line.
    std::vector<std::uint8_t> takeParallel(const std::uint8_t* bytes, std::size_t count);
    long parallelBytes() const { return parallelBytes_; }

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
    enum class Mode { Packets, Commands, Parameters, Count, Frames, LoopSize, LoopOnce, Loop, Echo };
    std::vector<std::uint8_t> packet(const std::vector<std::uint8_t>& payload);
    void echoRecord(std::vector<std::uint8_t>& out);
    void loopBack(std::vector<std::uint8_t>& out);
    // The reply with the next number, with the chosen fault applied; false when it stays silent.
    bool answer(std::vector<std::uint8_t>& reply);
    Mode mode_ = Mode::Packets;
    std::vector<std::uint8_t> pending_;
    int in_ = 0, out_ = 0, outf_ = 1, cnt_ = 0;
    std::uint8_t start_ = 0, incr_ = 0, next_ = 0;
    int frames_ = 0, replies_ = 0, badFrames_ = 0, sinkPackets_ = 0;
    std::size_t loopSize_ = 0;
    std::size_t parallelWanted_ = 0;
    std::vector<std::uint8_t> parallelIn_;
    long parallelBytes_ = 0;
    Fault fault_ = Fault::None;
    int faultReply_ = 0;
    std::uint8_t faultStatus_ = 3;
};

} // namespace sim
