#pragma once
// The network emulator's scan controller as the C3x driver bridge drives it: the command stream of
// register and port accesses, scans and set-up commands, recorded transfer by transfer against a
// register file of the 8990 test-bus controller; the firmware query, the start frame and the LED frames
// around it; and, for the Strovik line, the pod's hello, status and second status bytes. Everything else
// goes to the network emulator underneath.

#include "QvtBox.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Reg8990;

class ScanControllerBox : public QvtBox {
public:
    struct Transfer {
        bool withReply = false;
        std::vector<std::uint8_t> bytes;
    };
    enum class FirmwareReply { Version, Dash, Other, None, Truncated };
    enum class StrovikEcho { Same, Wrong, None };

    explicit ScanControllerBox(C3xTarget& target);

    // Faults and answers.
    void setScanFirmware(std::uint16_t version) { scanFirmware_ = version; }
    void setFirmwareReply(FirmwareReply reply) { firmwareReply_ = reply; }
    void refuseStartFrame(bool refuse) { refuseStart_ = refuse; }
    // The connection check with this number (counted from 1) answers something other than 30.
    void failCheckAt(int number) { failCheck_ = number; }
    void setStrovikEcho(StrovikEcho echo) { echo_ = echo; }
    void setStrovikVersion(int version) { strovikVersion_ = version; } // -1: no status byte
    void setSecondStatus(bool answers) { secondStatus_ = answers; }
    // Bytes the next scans shift out, in order; zeros when none are left.
    void queueScanOut(const std::vector<std::uint8_t>& bytes) {
        scanOut_.insert(scanOut_.end(), bytes.begin(), bytes.end());
    }

    // An 8990 behind the port commands: register writes and reads, the ready wait and the scans go
    // to it instead of the plain register file.
    void attach8990(Reg8990* controller) { controller_ = controller; }
    // The target's run control behind that 8990: a run the controller starts (its CNTL8 value: 22 a
    // step, 18 a counted run, 20 a free run), the stop of a running operation, and whether the target
    // runs, which the controller shows as busy.
    struct RunControl {
        std::function<void(std::uint16_t kind)> run;
        std::function<void()> stop;
        std::function<bool()> running;
    };
    void attachRunControl(RunControl control) { runControl_ = std::move(control); }

    // What arrived.
    const std::vector<Transfer>& transfers() const { return transfers_; }
    // Scans the batched block writes ran on the 8990's chain, and batches whose bytes did not fit.
    int batchScans() const { return batchScans_; }
    int badBatches() const { return badBatches_; }
    void clearTransfers() { transfers_.clear(); }
    std::uint16_t reg(int number) const { return registers_[number & 0x3F]; }
    std::uint16_t wordPort(std::uint16_t offset) const;
    std::uint8_t bytePort(std::uint16_t offset) const;
    void setWordPort(std::uint16_t offset, std::uint16_t value) { wordPorts_[offset] = value; }
    void setRegister(int number, std::uint16_t value) { registers_[number & 0x3F] = value; }
    int ledFrames() const { return ledFrames_; }
    bool led() const { return led_; }
    int checks() const { return checks_; }
    int startFrames() const { return startFrames_; }
    // The log's parameter "log" as the bridge left it, and every value it was set to.
    const std::vector<std::string>& logSettings() const { return logSettings_; }

    // A stream link cannot tell a request that waits for its reply from one that does not: what the box
    // takes without a reply (a batch, the start frame) is taken as `tx` takes it, every other command
    // stream as `txrx` does, and what it answers, with what waits to be read, goes back in one piece.
    std::vector<std::vector<std::uint8_t>> streamAnswer(const std::vector<std::uint8_t>& request) override;
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

private:
    // Runs the commands of one transfer; the bytes of their replies in order.
    std::vector<std::uint8_t> execute(const std::vector<std::uint8_t>& bytes);
    // A batched block write: the first step's scan image with the list of words that change, then
    // each further step's values of those words, then the end byte.
    void batch(const std::vector<std::uint8_t>& bytes);
    bool startBatch(const std::vector<std::uint8_t>& bytes);
    void batchScan();
    void write8990(std::uint16_t offset, std::uint16_t value);
    void showRunning();
    std::uint8_t shiftOut();

    std::uint16_t scanFirmware_ = 19;
    FirmwareReply firmwareReply_ = FirmwareReply::Version;
    bool refuseStart_ = false;
    int failCheck_ = 0;
    StrovikEcho echo_ = StrovikEcho::Same;
    int strovikVersion_ = 14;
    bool secondStatus_ = true;
    std::string log_ = "1";
    std::vector<std::string> logSettings_;

    std::vector<Transfer> transfers_;
    std::deque<std::uint8_t> pending_;
    std::deque<std::uint8_t> scanOut_;
    std::uint16_t registers_[64] = {};
    std::map<std::uint16_t, std::uint16_t> wordPorts_;
    std::map<std::uint16_t, std::uint8_t> bytePorts_;
    int prefixCount_ = -1;
    int prefixOffset_ = 0;
    Reg8990* controller_ = nullptr;
    RunControl runControl_;
    std::uint16_t runKind_ = 0;
    struct Batch {
        bool active = false;
        std::uint16_t flags = 0, direction = 0, length = 0;
        std::vector<std::uint16_t> image, list;
        std::uint32_t remaining = 0;
        std::vector<std::uint8_t> partial;
    } batch_;
    int batchScans_ = 0;
    int badBatches_ = 0;
    int ledFrames_ = 0;
    bool led_ = false;
    int checks_ = 0;
    int startFrames_ = 0;
};

} // namespace sim
