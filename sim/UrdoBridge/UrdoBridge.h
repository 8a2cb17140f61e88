#pragma once
// The driver bridge's link object as the C3x module meets it: named "URDO", it carries unframed requests
// to the shared target model and answers its "_Processor" parameter. Faults are injected at a chosen
// request: the reply lost, cut short, corrupted or late.

#include "C3xTarget.h"
#include "core/OrvCom.h"

#include <chrono>
#include <map>
#include <string>

namespace sim {

class UrdoBridge : public OrvCom {
public:
    enum class Fault { Lost, Short, Corrupt, Late };

    UrdoBridge(C3xTarget& target, std::string processor);

    // The fault for the request with this number (counted from 1 over the bridge's lifetime).
    void injectAt(int requestNumber, Fault fault) { faults_[requestNumber] = fault; }
    void setLateBy(std::chrono::milliseconds delay) { lateBy_ = delay; }
    void setOpened(bool opened) { opened_ = opened; }
    int requestCount() const { return count_; }

    int Open() override;
    int Close() override;
    int IsOpened() override { return opened_ ? 1 : 0; }
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

private:
    C3xTarget& target_;
    std::map<std::string, std::string> parameters_;
    std::map<int, Fault> faults_;
    std::chrono::milliseconds lateBy_{50};
    bool opened_ = true;
    int count_ = 0;
};

} // namespace sim
