#pragma once
// The network box's firmware for the word-oriented access operations (group 0x02): it drives the
// JTAG controller itself to reach a memory client on the chain (instruction 0xC1, a five-bit I/O-mode
// field, then the data while the client is ready) and answers with the bytes the operation returns.

#include "JtagController.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace sim {

class TriFirmware {
public:
    explicit TriFirmware(JtagController& controller) : controller_(controller) {}

    // Carries out the operation at `at` (its group byte); the bytes taken from the request, 0 when
    // the operation is unknown or cut short.
    std::size_t run(const std::vector<unsigned char>& request, std::size_t at,
                    std::vector<unsigned char>& reply);

private:
    std::vector<std::uint8_t> stream(std::initializer_list<std::uint8_t> bytes);
    void tms(int count, int bits);
    // A scan of n bits with the mode byte; the TDO bits, right-aligned, for modes that capture.
    std::vector<std::uint8_t> scan(int n, int mode, const std::uint8_t* data = nullptr);
    void writeIR(int n, std::uint64_t value);
    std::uint64_t transferDR(int n, std::uint64_t value);
    bool waitReady();
    int readIO(int mode, int n, std::vector<std::uint8_t>& data);
    int writeIO(int mode, const std::uint8_t* data, int n);
    int setAddress(std::uint32_t address);
    int readMem(std::uint32_t address, int size, std::uint32_t& value);
    int writeMem(std::uint32_t address, std::uint32_t value, int size);
    void initialize();
    void fail(int error) {
        if (!error_)
            error_ = error;
    }

    JtagController& controller_;
    std::uint16_t params_[10] = {8000, 3000, 100, 500, 1, 32, 32, 2, 0, 2};
    int error_ = 0;
    int commFlag_ = 0;
};

} // namespace sim
