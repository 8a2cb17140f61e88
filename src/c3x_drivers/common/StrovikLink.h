#pragma once
// The C3x driver's way to a Strovik pod without a test-bus controller: the scan images stay in a scan
// buffer of the driver's own and each scan goes to the pod's JTAG controller as one short packet of
// its byte protocol; status, run and step are the controller's pin and status commands. The target
// library calls these in place of the scan-controller functions.

#include "interfaces/IOrvCom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class StrovikLink {
public:
    static constexpr std::size_t BUFFER_BYTES = 50000;
    static constexpr std::uint32_t BUFFER_WORDS = BUFFER_BYTES / 2;
    static constexpr std::uint32_t WORKING_WORDS = 12500;
    // The longest scan a length field can carry.
    static constexpr std::uint32_t MAX_SCAN_BITS = 0x1FFF;

    static constexpr std::uint8_t DATA_SCAN = 0x20, INSTRUCTION_SCAN = 0x21;
    static constexpr std::uint8_t STATUS_READY = 133, STATUS_BUSY = 141, STATUS_HALTED = 142;

    // The host's communication object (`InitCom`); until there is one, packet operations do nothing.
    void setLink(IOrvCom* link) { link_ = link; }
    IOrvCom* link() const { return link_; }

    int open(std::uint16_t port, std::uint32_t handle);
    void reset() { resetPending_ = true; }
    bool resetPending() const { return resetPending_; }
    std::uint16_t port() const { return port_; }
    std::uint32_t handle() const { return handle_; }
    std::uint32_t workingWords() const { return workingWords_; }

    // Scans of `bits` bits from or into the scan buffer at a word address; 0 or -1.
    int scanPacket(std::uint8_t lead, std::uint32_t bits, std::uint32_t wordAddress, int endState);
    int captureScan(std::uint8_t lead, std::uint32_t bits, std::uint32_t wordAddress, int endState);

    // The scan buffer from the host's side: `bytes` / 2 words, in pairs for element size 4; 0 or -1
    // when the words would lie outside the buffer.
    int memoryWrite(std::uint32_t bytes, std::uint32_t wordAddress, const void* host, int elementSize);
    int memoryRead(std::uint32_t bytes, std::uint32_t wordAddress, void* host, int elementSize);
    int memoryFill(std::uint32_t bytes, std::uint32_t wordAddress, const void* host, int elementSize);
    // Bit (source × 16 + sourceList[i]) to bit (destination × 16 + destinationList[i]), the lists
    // being word addresses in the scan buffer; 0 or -1 outside it.
    int translate(std::uint32_t count, std::uint32_t source, std::uint32_t destination,
                  std::uint32_t sourceList, std::uint32_t destinationList);

    int status(std::uint16_t& word);
    int setState(int target, std::uint16_t& observed);
    int run(int state);
    int step(int count, int state);

    std::uint16_t* buffer() { return buffer_.data(); }

private:
    bool sendWhole(std::initializer_list<std::uint8_t> bytes);
    bool sendWhole(const std::vector<std::uint8_t>& bytes);
    std::uint8_t statusQuery();
    bool pinPulse(int value);
    int stateSequence(int& observed);
    // Lead byte, scan length and mode, sent whole.
    bool sendHeader(std::uint8_t lead, std::uint32_t n, std::uint8_t mode);
    bool inBuffer(std::uint32_t wordAddress, std::uint64_t words) const {
        return !buffer_.empty() && std::uint64_t(wordAddress) + words <= buffer_.size();
    }

    IOrvCom* link_ = nullptr;
    std::vector<std::uint16_t> buffer_;
    std::uint16_t port_ = 0;
    std::uint32_t handle_ = 0;
    std::uint32_t workingWords_ = 0;
    bool resetPending_ = false;
};
