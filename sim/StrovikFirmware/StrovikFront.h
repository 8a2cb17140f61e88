#pragma once
// A Strovik pod on a raw link: after a link reset it echoes the driver's two link checks
// (AA 55 FF 00 and A5 5A 00), everything else is the JTAG controller's command stream. Faults: an
// echo cut short or with a wrong byte, for either check.

#include "JtagControllerLink.h"

#include <string>
#include <vector>

namespace sim {

class StrovikFront : public JtagControllerLink {
public:
    enum class Echo { Same, Short, Wrong };

    // The pod's recirculation loop is clocked: its scans take one bit more than the register.
    explicit StrovikFront(JtagController& controller) : JtagControllerLink(controller) {
        controller.setRecirculationLatch(true);
    }

    // The answer to check 0 (four bytes) or 1 (three bytes).
    void setEcho(int check, Echo echo) { echo_[check & 1] = echo; }
    int resets() const { return resets_; }
    int echoes() const { return echoes_; }
    // The values the link's "_log" parameter was given, in order.
    const std::vector<std::string>& logSettings() const { return logSettings_; }
    OrvLogFun logFunction() const { return logFunction_; }
    void* logContext() const { return logContext_; }

    int Reset() override;
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int ParamSet(const char* name, const char* value) override;
    void SetLogFun(OrvLogFun function, void* context) override;

private:
    Echo echo_[2] = {Echo::Same, Echo::Same};
    bool checking_ = false;
    int resets_ = 0;
    int echoes_ = 0;
    std::vector<std::string> logSettings_;
    OrvLogFun logFunction_ = nullptr;
    void* logContext_ = nullptr;
};

} // namespace sim
