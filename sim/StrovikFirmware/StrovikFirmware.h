#pragma once
// The Strovik emulator's firmware as the connection search sees it: four-byte echo words, the module
// scan by slot (A5 5A <slot>, then 0x10 for the module's answer; slot 4 asked again with 15 F0; the JTAG
// module's version query 18 04 16), the JTAG module's 0x17 and, where one is added, a flash controller
// module. One request is one write; its answer is what the next reads give. Faults hit a chosen request:
// no answer, one cut short, a wrong first byte, or one that comes late: after the caller gave up
// waiting, once it reset the link.

#include "FramedPeer.h"
#include "JtagController.h"
#include "StrovikFlashController.h"
#include "StrovikJtagStream.h"
#include "StrovikTraceBoardChain.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class StrovikFirmware {
public:
    enum class Fault { NoReply, Short, WrongByte, Late };

    // A JTAG module answering 0x0E in slot 0 and a FLASH module answering 0x03 in slot 15.
    StrovikFirmware();

    // The byte a slot's module answers to 0x10; nothing: no module (the slot echoes 0x10). Slot 4 answers
    // 0x00 to 0x10 and this byte to 15 F0, or 0x15 without a module.
    void setModule(int slot, std::optional<std::uint8_t> answer);
    // The JTAG module's answer to 18 04 16.
    void setVersionQueryAnswer(std::uint8_t answer);
    // For request `index` (counted from 0 over every request since the start).
    void setFault(int index, Fault fault);
    // A flash controller module in `slot`, answering its version byte to 0x10. Once selected, every byte
    // goes to it until it leaves (0x11, or a reset of the link).
    StrovikFlashController& addFlashController(int slot, int version, int subVersion);
    // The link's part: a poll with nothing waiting (a late answer comes this way, byte by byte), and a
    // reset.
    std::optional<std::uint8_t> poll();
    void linkReset();
    // Whether a flash controller is selected now.
    bool insideFlashController() const;
    // An ETM trace board: E0 0B 00 answers bit 0 set with one, clear without; E1 4E 01 turns the board's
    // JTAG port outputs off (no answer); E0 80 00 and E0 90 00 switch its power off and on (answer 0).
    // The board's chain shows power to the JTAG controller while the bus is enabled and the board is on.
    void setTraceBoard(bool present);
    // A board that stays without power even when its bus is enabled.
    void setTraceBoardPowerFault(bool unpowered);
    // Once the board's programming bus is enabled, the JTAG mode's commands drive the board's chain (when
    // no other controller is attached), as they do across a real link; in-process tests reach the chain
    // through its own link instead.
    void setTraceBoardOnJtag(bool onJtag);
    StrovikTraceBoardChain& traceBoardChain() { return traceBoardChain_; }
    struct TraceBoard {
        bool outputsDisabled = false;
        bool busEnabled = false;
        bool powered = true;
        int powerCycles = 0; // off then on
    };
    TraceBoard traceBoard() const;

    // The mode entered by the last one-write switch A5 5A m (0, 4, 127), until a link reset.
    StrovikJtagStream& jtagStream();
    // A JTAG controller with its chain behind the JTAG module: once mode 0 is entered, its command stream
    // goes to the controller instead of the stream model, as a driver of the C3x targets needs it.
    void attachJtagController(JtagController* controller);

    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& request);
    std::vector<std::vector<std::uint8_t>> requests() const;

private:
    std::vector<std::uint8_t> plainAnswer(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> traceBoardAnswer(const std::vector<std::uint8_t>& request);
    bool modeAnswer(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply);

    mutable std::mutex mutex_;
    std::map<int, std::uint8_t> modules_;
    std::uint8_t versionQueryAnswer_ = 0x0E;
    std::map<int, Fault> faults_;
    std::vector<std::uint8_t> late_;
    bool lateDue_ = false;
    std::vector<std::vector<std::uint8_t>> requests_;
    int scanState_ = 0; // bytes of A5 5A <slot> seen
    int slot_ = -1;
    std::map<int, std::unique_ptr<StrovikFlashController>> flash_;
    StrovikFlashController* selectedFlash_ = nullptr;
    void showTraceBoardPower();

    bool traceBoardPresent_ = false;
    bool traceBoardPowerFault_ = false;
    TraceBoard traceBoard_;
    StrovikTraceBoardChain traceBoardChain_;
    bool traceBoardOnJtag_ = false;
    StrovikJtagStream jtag_;
    JtagController* controller_ = nullptr;
};

// The firmware in-process, behind a link object of the given class name.
class StrovikFirmwareLink : public FramedPeer {
public:
    explicit StrovikFirmwareLink(StrovikFirmware& firmware, const char* linkName = "OrvComUSB");

    std::string parameter(const char* name);
    int resets() const;
    // An open that fails, with this text as the link's last error.
    void refuseOpen(const std::string& error) { refusal_ = error; }

    // The driver statistics escape 0x1019: eight 32-bit counters, or a refusal (the escape gives 0).
    void setStatistics(const std::array<std::uint32_t, 8>& counters, bool refused = false);

    int Open() override;
    int Reset() override;
    int rxNoWait(int size, unsigned char* buffer) override;
    int ComEscape(int code, void* data) override;
    // A negative receive count reads an answer of up to that many bytes, as the USB link module does.
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    // The link module's version, which tells what the driver can give (statistics from 207 on).
    void setModuleVersion(int version) { setVersion(version); }

private:
    StrovikFirmware& firmware_;
    std::string refusal_;
    std::array<std::uint32_t, 8> statistics_{};
    bool statisticsRefused_ = false;
};

} // namespace sim
