#pragma once
// The 8990 test-bus controller and its board as ports: registers at the board's port base + 2n, the
// status and capture registers and the board register where each board keeps them, and the ready wait
// every bottom needs before it programs the controller.

#include <cstdint>
#include <functional>

namespace c3x {

// Register offsets shared by every board.
constexpr std::uint16_t CNTL(int n) {
    return std::uint16_t(2 * n);
}
constexpr std::uint16_t MINOR_CMD = 20;
constexpr std::uint16_t MAJOR_CMD = 22;
constexpr std::uint16_t CNT1_LOW = 24;
constexpr std::uint16_t CNT1_HIGH = 26;
constexpr std::uint16_t CNT2_LOW = 28;
constexpr std::uint16_t CNT2_HIGH = 30;

// The write that precedes every status read: it latches the controller's status.
constexpr std::uint16_t STATUS_LATCH = 0x6044;

// Where a board keeps the registers that differ.
struct Layout8990 {
    std::uint16_t stat0, stat1, stat2, stat3, captLow, captHigh, board;
};
constexpr Layout8990 VC33_PORT_LAYOUT{32, 34, 0xFFFF, 38, 40, 42, 2052};
constexpr Layout8990 C3X_LAYOUT{1024, 1026, 1028, 1030, 1032, 1034, 2048};

// The card's own ports.
constexpr std::uint16_t FIFO_READ = 1036;
constexpr std::uint16_t FIFO_WRITE = 1038;
constexpr std::uint16_t CP_START_SCAN = 1040;
constexpr std::uint16_t CP_START = 1044;
constexpr std::uint16_t CP_CONTROL = 1048;
constexpr std::uint16_t BOARD_DATA = 1050;
constexpr std::uint16_t BOARD_READ_ADDRESS = 1052;
constexpr std::uint16_t BOARD_WRITE_ADDRESS = 1054;

// Board register bits.
constexpr std::uint16_t BOARD_BUSY = 0x0001;
constexpr std::uint16_t BOARD_PORT_READY = 0x0010;
constexpr std::uint16_t BOARD_RESET = 0x0100;
constexpr std::uint16_t BOARD_BIT14 = 0x4000;

// 16-bit port accesses at absolute port addresses.
class Bus8990 {
public:
    virtual ~Bus8990() = default;
    virtual void write(std::uint16_t port, std::uint16_t value) = 0;
    virtual std::uint16_t read(std::uint16_t port) = 0;
    // True once ((register at base + offset) & mask) != 0 equals level != 0; false when the board
    // stopped answering.
    virtual bool waitBit(std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) = 0;
};

// The polling form of the ready wait: a status latch before every read, 500 quick polls, then polls
// until `limitSeconds` of wall-clock time have passed. The clock is a seam so that a board that never
// answers can be shown without waiting for it.
struct ReadyWait {
    std::function<std::int64_t()> seconds;
    std::int64_t limitSeconds = 1000;
    int spins = 500;

    ReadyWait();
    bool poll(Bus8990& bus, std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) const;
};

} // namespace c3x
