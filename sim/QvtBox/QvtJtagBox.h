#pragma once
// The network emulator with its JTAG controller: framed requests enter register mode (0x80) or JTAG
// stream mode (0x73 0xE0) and carry the stream inside 0x73 requests; in register mode the link carries
// unframed register commands until 0x0F, in stream mode the raw command stream until the link is
// reset. Word register 2 is the controller's status/control register, byte register 0 its data
// register, byte register 0x200 the board's port register. Fault: a controller that is never ready.

#include "JtagController.h"
#include "QvtBox.h"
#include "TriFirmware.h"

#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class QvtJtagBox : public QvtBox {
public:
    enum class Mode { Framed, Register, Stream };

    QvtJtagBox(C3xTarget& target, JtagController& controller);

    void setPortKind(int kind) { portKind_ = kind & 3; }
    void setControllerPresent(bool present) { controllerPresent_ = present; }
    void setNeverReady(bool never) { neverReady_ = never; }
    // Requests with access operations (groups 0x01-0x03) are recorded and carried out on the chain;
    // a queued reply answers a request instead (a fault of the firmware), and a refusal refuses it.
    void queueAccessReply(std::vector<std::uint8_t> reply) { accessReplies_.push_back(std::move(reply)); }
    void refuseAccess(bool refuse) { refuseAccess_ = refuse; }
    // The two configuration images (0 main board, 1 trace board; empty: none), the option text and
    // the trace firmware's answer (negative: none).
    void setBoardImage(int index, std::vector<std::uint8_t> image) {
        boardImages_[index & 1] = std::move(image);
    }
    void setOptionText(std::string text) { optionText_ = std::move(text); }
    void setTraceFirmware(int value) { traceFirmware_ = value; }
    const std::vector<std::vector<std::uint8_t>>& accessRequests() const { return accessRequests_; }

    Mode mode() const { return mode_; }
    // Unframed bytes that arrived in register or stream mode, in order.
    const std::vector<std::uint8_t>& rawReceived() const { return raw_; }
    // Register commands carried out, as (command, address, value).
    struct RegisterAccess {
        int command, address, value;
    };
    const std::vector<RegisterAccess>& registerAccesses() const { return accesses_; }
    int modeEntries() const { return modeEntries_; }

    int Reset() override;
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;

private:
    FramedResponse jtagRequest(const std::vector<unsigned char>& request);
    std::size_t accessOperation(const std::vector<unsigned char>& request, std::size_t at,
                                std::vector<unsigned char>& reply);
    void firmwareScan(bool ir, int mode, int n, const unsigned char* data, std::vector<unsigned char>& reply);
    void runStream(std::initializer_list<std::uint8_t> bytes);
    std::optional<FramedResponse> configuration(const std::vector<unsigned char>& request);
    void registerByte(std::uint8_t byte);
    void controllerByte(std::uint8_t byte);
    int readRegister(int command, int address);
    void writeRegister(int command, int address, int value);
    int takeReplies(int size, unsigned char* buffer);

    JtagController& controller_;
    TriFirmware tri_{controller_};
    Mode mode_ = Mode::Framed;
    bool swallowResponse_ = false;
    int modeEntries_ = 0;
    int portKind_ = 1;
    bool controllerPresent_ = true;
    bool neverReady_ = false;
    std::uint16_t control_ = 0;
    std::deque<std::uint8_t> controllerReplies_;
    std::deque<std::uint8_t> linkReplies_;
    std::vector<std::uint8_t> command_;
    std::vector<std::uint8_t> raw_;
    std::vector<RegisterAccess> accesses_;
    std::deque<std::vector<std::uint8_t>> accessReplies_;
    std::vector<std::vector<std::uint8_t>> accessRequests_;
    bool refuseAccess_ = false;
    std::vector<std::uint8_t> boardImages_[2];
    int selectedImage_ = 0;
    std::string optionText_;
    int traceFirmware_ = -1;
};

} // namespace sim
