#pragma once
// A link straight to an in-process emulator model: what the host sends is answered at once and queued,
// and a receive that finds too few bytes queued returns short, as a serial link does at its time-out.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "Ice186.h"
#include "core/OrvCom.h"

namespace sim {

class Ice186Link : public OrvCom {
public:
    // The link name decides how the protocol server reads the port ("SPORT" or "PPORT").
    explicit Ice186Link(Ice186& emulator, std::string name = "SPORT");

    const char* Name() override { return name_.c_str(); }
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int Open() override { return 1; }
    int IsOpened() override { return 1; }
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;

    // Queues bytes as if the emulator had sent them.
    void inject(const std::vector<std::uint8_t>& bytes);
    // Further sends report this many bytes short.
    void setShortSend(int missing) { shortSend_ = missing; }

private:
    Ice186& emulator_;
    std::string name_;
    std::string port_ = "1";
    std::string baud_ = "115200";
    std::string addr_ = "0x378";
    int shortSend_ = 0;
    std::mutex mutex_;
    std::deque<std::uint8_t> pending_;
};

} // namespace sim
