#pragma once
// A link module whose far end sends back whatever it is sent: what the remote module server hosts when
// a test only needs bytes to travel.

#include "core/OrvCom.h"

#include <deque>
#include <mutex>
#include <string>

namespace sim {

class LoopbackLink : public OrvCom {
public:
    LoopbackLink();

    int Version() override { return 7; }
    // One parameter, "baud" ("9600" at first).
    int ParamCount() override { return 1; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int Open() override;
    int Close() override;
    int IsOpened() override;
    int Reset() override;
    int tx(int count, const unsigned char* bytes) override;
    // Fewer bytes than asked for set the error text "nothing more to receive".
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;

private:
    std::mutex mutex_;
    bool opened_ = false;
    std::string baud_ = "9600";
    std::deque<unsigned char> pending_;
};

} // namespace sim
