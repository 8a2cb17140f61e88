#pragma once
// A JTAG controller on a raw link, as a Strovik emulator presents it: what is sent is the command
// stream, what is received are its reply bytes. Every call is recorded, so tests can check the exact
// traffic. Receiving never waits: when no reply is there, a read gives what there is.

#include "JtagController.h"

#include "core/OrvCom.h"

#include <deque>
#include <string>
#include <vector>

namespace sim {

class JtagControllerLink : public OrvCom {
public:
    struct Call {
        std::string kind; // "tx", "txrx" or "rx"
        std::vector<std::uint8_t> sent;
        int asked = 0;
    };

    explicit JtagControllerLink(JtagController& controller);

    // Every call and every byte of the stream, in order.
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<std::uint8_t> stream() const;
    void clearCalls() { calls_.clear(); }
    // The next tx takes only this many bytes.
    void shortenNextSend(int bytes) { shortSend_ = bytes; }
    // Every value the link's "log" parameter was given, in order.
    const std::vector<std::string>& logSettings() const { return logSettings_; }
    int resets() const { return resets_; }
    // The link's "*product" parameter; none until set.
    void setProduct(const char* product) { product_ = product ? product : ""; }

    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    int IsOpened() override { return 1; }
    int Reset() override;
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override { return rx(size, buffer); }

protected:
    JtagController& controller() { return controller_; }

private:
    int send(int count, const unsigned char* bytes);
    int receive(int size, unsigned char* buffer);

    JtagController& controller_;
    std::deque<std::uint8_t> replies_;
    std::vector<Call> calls_;
    int shortSend_ = -1;
    std::string log_ = "2";
    std::vector<std::string> logSettings_;
    int resets_ = 0;
    std::string product_;
};

} // namespace sim
