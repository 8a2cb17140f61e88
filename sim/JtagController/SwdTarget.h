#pragma once
// A target's serial-wire debug port, clocked one bit at a time: line reset by 50 or more ones,
// requests with their parity, turnaround, acknowledge, read data with parity. The DP answers its
// IDCODE; other registers read 0 and take writes. Faults: a fixed acknowledge, a wrong data parity.

#include <cstdint>
#include <map>

namespace sim {

class SwdTarget {
public:
    static constexpr int ACK_OK = 1, ACK_WAIT = 2, ACK_FAULT = 4;

    explicit SwdTarget(std::uint32_t idcode = 0x2BA01477) : idcode_(idcode) {}

    void setIdcode(std::uint32_t idcode) { idcode_ = idcode; }
    void setAck(int ack) { ack_ = ack & 7; }
    void setBadParity(bool bad) { badParity_ = bad; }

    // One clock with the host driving `host` (ignored while the target drives): the line's level.
    bool clock(bool host);
    int requests() const { return requests_; }
    std::uint32_t written(int address) const;

private:
    enum class Phase { Locked, Reset, Idle, Request, Turn, Ack, ReadData, ReadTurn, WriteTurn, WriteData };

    void startData();

    std::uint32_t idcode_;
    int ack_ = ACK_OK;
    bool badParity_ = false;
    Phase phase_ = Phase::Locked;
    int ones_ = 0;
    int bit_ = 0;
    int request_ = 0;
    std::uint64_t data_ = 0;
    int requests_ = 0;
    std::map<int, std::uint32_t> registers_;
};

} // namespace sim
