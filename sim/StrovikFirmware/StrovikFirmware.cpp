/*
 * Answers each write as the simulated firmware would and keeps the state that gives the same byte
 * different meanings: the module scan, the selected flash controller and the entered JTAG mode. A
 * write enters at answer, which records it, has plainAnswer compute the reply and then applies a
 * fault set for that index. plainAnswer offers the request to the flash controller first, then to
 * modeAnswer, then to the trace board and the scan. StrovikFirmwareLink puts this behind a
 * FramedPeer. The private helpers run with mutex_ already held; it is not recursive, so they must
 * not call public methods that lock it.
 */
#include "StrovikFirmware.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr int HOZ51_SLOT = 4;
constexpr int ECHO_MODE = 127;
} // namespace

StrovikFirmware::StrovikFirmware() {
    modules_[0] = 0x0E;
    modules_[15] = 0x03;
}

void StrovikFirmware::setModule(int slot, std::optional<std::uint8_t> answer) {
    std::lock_guard lock(mutex_);
    if (answer)
        modules_[slot] = *answer;
    else
        modules_.erase(slot);
}

void StrovikFirmware::setVersionQueryAnswer(std::uint8_t answer) {
    std::lock_guard lock(mutex_);
    versionQueryAnswer_ = answer;
}

void StrovikFirmware::setFault(int index, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[index] = fault;
}

StrovikFlashController& StrovikFirmware::addFlashController(int slot, int version, int subVersion) {
    std::lock_guard lock(mutex_);
    auto& controller = flash_[slot];
    controller = std::make_unique<StrovikFlashController>(version, subVersion);
    // The version goes in the high four bits: version 2 with subversion 5 answers 0x25. Using an
    // occupied slot destroys its earlier controller, so references to that one end here.
    modules_[slot] = std::uint8_t(version << 4 | subVersion);
    return *controller;
}

std::optional<std::uint8_t> StrovikFirmware::poll() {
    std::lock_guard lock(mutex_);
    // Late bytes go out one per poll, ahead of any status from the flash controller.
    if (lateDue_ && !late_.empty()) {
        const std::uint8_t byte = late_.front();
        late_.erase(late_.begin());
        return byte;
    }
    return selectedFlash_ ? selectedFlash_->poll() : std::nullopt;
}

void StrovikFirmware::linkReset() {
    std::lock_guard lock(mutex_);
    // modeAnswer takes a negative mode to mean that none is entered.
    jtag_.enter(-1, 0, 0);
    if (controller_)
        controller_->resetLine();
    // The controller must hear of the reset before the pointer to it is dropped.
    if (selectedFlash_)
        selectedFlash_->linkReset();
    selectedFlash_ = nullptr;
    scanState_ = 0;
    // An answer still on its way is not stopped by the reset: it arrives after it.
    lateDue_ = !late_.empty();
}

bool StrovikFirmware::insideFlashController() const {
    std::lock_guard lock(mutex_);
    return selectedFlash_ != nullptr;
}

std::vector<std::vector<std::uint8_t>> StrovikFirmware::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::uint8_t> StrovikFirmware::answer(const std::vector<std::uint8_t>& request) {
    std::lock_guard lock(mutex_);
    // Taken before the request is stored, so the first request has index 0.
    int index = static_cast<int>(requests_.size());
    requests_.push_back(request);
    // The request takes full effect on the state even when a fault follows; faults change only
    // what the caller receives.
    std::vector<std::uint8_t> reply = plainAnswer(request);
    auto fault = faults_.find(index);
    // A request that has no answer anyway is not affected by its fault.
    if (fault == faults_.end() || reply.empty())
        return reply;
    // Short turns a one-byte answer into none, WrongByte turns 0x0E into 0xF1, and Late moves the
    // whole answer to the queue that poll empties.
    switch (fault->second) {
    case Fault::NoReply:
        return {};
    case Fault::Short:
        reply.pop_back();
        break;
    case Fault::WrongByte:
        reply[0] ^= 0xFF;
        break;
    case Fault::Late:
        late_.insert(late_.end(), reply.begin(), reply.end());
        return {};
    }
    return reply;
}

std::vector<std::uint8_t> StrovikFirmware::plainAnswer(const std::vector<std::uint8_t>& request) {
    // A selected controller gets every request, even one that looks like a new selection. Once it
    // reports that it was left, the scan starts over and the next selection must begin with A5.
    if (selectedFlash_) {
        std::vector<std::uint8_t> reply = selectedFlash_->take(request);
        if (selectedFlash_->left()) {
            selectedFlash_ = nullptr;
            scanState_ = 0;
        }
        return reply;
    }
    if (std::vector<std::uint8_t> reply; modeAnswer(request, reply))
        return reply;
    if (request.size() == 4)
        return request;
    if (request.size() == 3 && (request[0] == 0xE0 || request[0] == 0xE1))
        return traceBoardAnswer(request);
    // The module's byte is given only while slot 4 is the selected one; otherwise the first
    // request byte comes back.
    if (request == std::vector<std::uint8_t>{0x15, 0xF0}) {
        auto module = modules_.find(HOZ51_SLOT);
        return {slot_ == HOZ51_SLOT && module != modules_.end() ? module->second : std::uint8_t{0x15}};
    }
    if (request == std::vector<std::uint8_t>{0x18, 0x04, 0x16})
        return {versionQueryAnswer_};
    // A selection sent in one piece is taken byte by byte, each echoed.
    if (request.size() == 3 && request[0] == 0xA5) {
        std::vector<std::uint8_t> reply;
        for (std::uint8_t byte : request) {
            const auto echo = plainAnswer({byte});
            reply.insert(reply.end(), echo.begin(), echo.end());
        }
        return reply;
    }
    if (request.size() != 1)
        return {};
    std::uint8_t byte = request[0];
    // Tested before the byte values below, so that a slot number such as 0x17 or 0xA5 is taken as
    // a slot and not as a command.
    if (scanState_ == 2) {
        slot_ = byte;
        scanState_ = 3;
        if (auto flash = flash_.find(slot_); flash != flash_.end()) {
            // From the next request on, bytes go to this controller; the slot byte itself is still
            // echoed here.
            selectedFlash_ = flash->second.get();
            selectedFlash_->select();
        }
        return request;
    }
    if (byte == 0xA5) {
        scanState_ = 1;
        return request;
    }
    if (scanState_ == 1 && byte == 0x5A) {
        scanState_ = 2;
        return request;
    }
    // The state stays at 3, so the module can be asked repeatedly. Slot 4 only shows with 0x00
    // that a module is there, and its own byte comes through 15 F0. An empty slot echoes 0x10.
    if (scanState_ == 3 && byte == 0x10) {
        auto module = modules_.find(slot_);
        if (slot_ == HOZ51_SLOT)
            return {module != modules_.end() ? std::uint8_t{0x00} : std::uint8_t{0x10}};
        return {module != modules_.end() ? module->second : std::uint8_t{0x10}};
    }
    if (byte == 0x17)
        return {0x00};
    // Outside a module the firmware is in its echo mode.
    if (byte == 0x10 && scanState_ == 0)
        return request;
    // Any other byte breaks off the scan without an answer, for example 0x10 sent after A5 5A was
    // begun but before a slot was named.
    scanState_ = 0;
    return {};
}

// True means the reply is settled, even if it is empty; false lets plainAnswer go on with its own
// cases.
bool StrovikFirmware::modeAnswer(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
    // Comes first, so in this mode even a new A5 5A m is merely echoed, and it takes linkReset to
    // get out.
    if (jtag_.mode() == ECHO_MODE) {
        reply = request;
        return true;
    }
    // Trace board commands pass by an entered mode, so the board can be switched while mode 0 is
    // active.
    if (request.size() == 3 && (request[0] == 0xE0 || request[0] == 0xE1))
        return false;
    if (request.size() == 3 && request[0] == 0xA5 && request[1] == 0x5A) {
        // A mode entered in one write; the selection itself is echoed as the module scan's is.
        jtag_.enter(-1, 0, 0);
        // The old mode has to be left before this loop: with one still active, each byte would
        // come back to this method and go to the command stream instead of being echoed by the
        // scan. Afterwards the slot is also selected for 0x10, as after a bytewise scan.
        for (std::uint8_t byte : request) {
            const auto echo = plainAnswer({byte});
            reply.insert(reply.end(), echo.begin(), echo.end());
        }
        const int mode = request[2];
        // Other slot numbers, and 0 without a module there, remain a plain selection with no mode
        // entered.
        if (mode == ECHO_MODE || mode == HOZ51_SLOT || (mode == 0 && modules_.count(0))) {
            auto module = modules_.find(mode);
            // With the default modules, mode 0 gets status 0x0E; without a module, slot 4 gets
            // 0x15 and the others 0x10.
            const std::uint8_t status =
                module != modules_.end() ? module->second : std::uint8_t(mode == HOZ51_SLOT ? 0x15 : 0x10);
            jtag_.enter(mode, status, versionQueryAnswer_);
            // The selection was the firmware's: the controller behind it takes commands from here on.
            if (mode == 0 && controller_)
                controller_->setCommandMode(true);
        }
        return true;
    }
    if (jtag_.mode() < 0)
        return false;
    // Only mode 0 reaches an attached controller; the remaining cases go to the stream model.
    reply = jtag_.mode() == 0 && controller_ ? controller_->execute(request.data(), request.size())
                                             : jtag_.take(request);
    return true;
}

// The controller is not owned and must outlive its use here; null detaches it.
void StrovikFirmware::attachJtagController(JtagController* controller) {
    std::lock_guard lock(mutex_);
    controller_ = controller;
}

StrovikJtagStream& StrovikFirmware::jtagStream() {
    return jtag_;
}

void StrovikFirmware::setTraceBoard(bool present) {
    std::lock_guard lock(mutex_);
    traceBoardPresent_ = present;
}

void StrovikFirmware::setTraceBoardOnJtag(bool onJtag) {
    std::lock_guard lock(mutex_);
    traceBoardOnJtag_ = onJtag;
}

void StrovikFirmware::setTraceBoardPowerFault(bool unpowered) {
    std::lock_guard lock(mutex_);
    traceBoardPowerFault_ = unpowered;
    showTraceBoardPower();
}

// Power needs an enabled bus, a board switched on and no power fault, so this has to run after a
// change to any of the three.
void StrovikFirmware::showTraceBoardPower() {
    traceBoardChain_.controller.setTargetPower(traceBoard_.busEnabled && traceBoard_.powered &&
                                               !traceBoardPowerFault_);
}

StrovikFirmware::TraceBoard StrovikFirmware::traceBoard() const {
    std::lock_guard lock(mutex_);
    return traceBoard_;
}

std::vector<std::uint8_t> StrovikFirmware::traceBoardAnswer(const std::vector<std::uint8_t>& request) {
    if (request == std::vector<std::uint8_t>{0xE1, 0x4E, 0x01}) {
        traceBoard_.outputsDisabled = true;
        return {};
    }
    if (request == std::vector<std::uint8_t>{0xE0, 0x0B, 0x00}) {
        traceBoard_.busEnabled = traceBoardPresent_;
        // A controller attached earlier keeps its place; the board's own is used only when there
        // is none.
        if (traceBoardOnJtag_ && traceBoardPresent_ && !controller_)
            controller_ = &traceBoardChain_.controller;
        showTraceBoardPower();
        return {std::uint8_t(traceBoardPresent_ ? 0x01 : 0x00)};
    }
    if (request == std::vector<std::uint8_t>{0xE0, 0x80, 0x00}) {
        traceBoard_.powered = false;
        showTraceBoardPower();
        return {0x00};
    }
    if (request == std::vector<std::uint8_t>{0xE0, 0x90, 0x00}) {
        // Only a change from off to on counts, so a repeated E0 90 00 adds nothing.
        if (!traceBoard_.powered)
            ++traceBoard_.powerCycles;
        traceBoard_.powered = true;
        showTraceBoardPower();
        return {0x00};
    }
    return {};
}

StrovikFirmwareLink::StrovikFirmwareLink(StrovikFirmware& firmware, const char* linkName)
    : FramedPeer(linkName), firmware_(firmware) {
    // The handler holds a reference, so the firmware must outlive the link.
    setRawHandler([&firmware](const std::vector<unsigned char>& bytes) { return firmware.answer(bytes); });
}

std::string StrovikFirmwareLink::parameter(const char* name) {
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    return ParamGetValue(name, buffer) ? std::string(buffer) : std::string();
}

int StrovikFirmwareLink::resets() const {
    auto all = calls();
    return static_cast<int>(std::count(all.begin(), all.end(), "Reset"));
}

int StrovikFirmwareLink::Reset() {
    firmware_.linkReset();
    return FramedPeer::Reset();
}

int StrovikFirmwareLink::rxNoWait(int size, unsigned char* buffer) {
    const int waiting = FramedPeer::rxNoWait(size, buffer);
    // poll uses up a late byte, so it is asked only when nothing else is waiting and there is room
    // for its single byte.
    if (waiting != 0 || size < 1 || !buffer)
        return waiting;
    const auto status = firmware_.poll();
    if (!status)
        return 0;
    buffer[0] = *status;
    return 1;
}

void StrovikFirmwareLink::setStatistics(const std::array<std::uint32_t, 8>& counters, bool refused) {
    statistics_ = counters;
    statisticsRefused_ = refused;
}

int StrovikFirmwareLink::ComEscape(int code, void* data) {
    constexpr int kDriverStatistics = 0x1019;
    if (code != kDriverStatistics)
        return FramedPeer::ComEscape(code, data);
    FramedPeer::ComEscape(code, nullptr);
    if (statisticsRefused_ || !data)
        return 0;
    // The caller's buffer must hold all eight counters, 32 bytes.
    std::memcpy(data, statistics_.data(), sizeof statistics_);
    return 1;
}

int StrovikFirmwareLink::txrx(int txCount, const unsigned char* txBytes, int rxSize,
                              unsigned char* rxBuffer) {
    if (rxSize >= 0)
        return FramedPeer::txrx(txCount, txBytes, rxSize, rxBuffer);
    // A size of -64 sends the request and then reads up to 64 bytes; after an incomplete send
    // nothing is read.
    if (tx(txCount, txBytes) != txCount)
        return -1;
    return rx(-rxSize, rxBuffer);
}

int StrovikFirmwareLink::Open() {
    // The refusal text is not cleared, so each further open fails in the same way and the base
    // class never sees it.
    if (!refusal_.empty()) {
        setErrorText(refusal_.c_str());
        return 0;
    }
    return FramedPeer::Open();
}

} // namespace sim
