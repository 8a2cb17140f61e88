#pragma once
// The JTAG module's byte commands as the firmware takes them once a mode was entered with one write of
// A5 5A m: mode 0 (the JTAG mode: scan lengths, scans, TMS, pins, status and register commands, the fast
// read), mode 4 (the JTAG mode with the two-byte status request 15 F0) and mode 127 (every byte written
// comes back). A command may be split across writes; its answer bytes are given when it is complete.

#include <cstdint>
#include <vector>

namespace sim {

class StrovikJtagStream {
public:
    // Bytes the fast read 1D xx answers with (291 of them make the diagnostics' 18847488-byte block).
    static constexpr std::size_t kFastReadBytes = 64768;

    // `status` is what 0x10 answers in mode 0 and 15 F0 in mode 4; `versionRegister` what 16 reads.
    void enter(int mode, std::uint8_t status, std::uint8_t versionRegister);
    int mode() const { return mode_; }
    std::vector<std::uint8_t> take(const std::vector<std::uint8_t>& bytes);

    // Counters of the commands seen in mode 0, for tests.
    int scans = 0;
    int tmsCommands = 0;
    int fastReads = 0;

private:
    // Bytes still needed to complete the command that begins at pending_[0]; 0 when it is complete.
    std::size_t missing() const;
    void run(std::vector<std::uint8_t>& answer);

    int mode_ = -1;
    std::uint8_t status_ = 0;
    std::uint8_t versionRegister_ = 0;
    int scanBits_ = 0;
    std::vector<std::uint8_t> pending_;
};

} // namespace sim
