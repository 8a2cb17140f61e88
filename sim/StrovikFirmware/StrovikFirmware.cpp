#include "StrovikFirmware.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int HOZ51_SLOT = 4;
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

std::vector<std::vector<std::uint8_t>> StrovikFirmware::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::uint8_t> StrovikFirmware::answer(const std::vector<std::uint8_t>& request) {
    std::lock_guard lock(mutex_);
    int index = static_cast<int>(requests_.size());
    requests_.push_back(request);
    std::vector<std::uint8_t> reply = plainAnswer(request);
    auto fault = faults_.find(index);
    if (fault == faults_.end() || reply.empty())
        return reply;
    switch (fault->second) {
    case Fault::NoReply:
        return {};
    case Fault::Short:
        reply.pop_back();
        break;
    case Fault::WrongByte:
        reply[0] ^= 0xFF;
        break;
    }
    return reply;
}

std::vector<std::uint8_t> StrovikFirmware::plainAnswer(const std::vector<std::uint8_t>& request) {
    if (request.size() == 4)
        return request;
    if (request == std::vector<std::uint8_t>{0x15, 0xF0}) {
        auto module = modules_.find(HOZ51_SLOT);
        return {slot_ == HOZ51_SLOT && module != modules_.end() ? module->second : std::uint8_t{0x15}};
    }
    if (request == std::vector<std::uint8_t>{0x18, 0x04, 0x16})
        return {versionQueryAnswer_};
    if (request.size() != 1)
        return {};
    std::uint8_t byte = request[0];
    if (scanState_ == 2) {
        slot_ = byte;
        scanState_ = 3;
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
    if (scanState_ == 3 && byte == 0x10) {
        auto module = modules_.find(slot_);
        if (slot_ == HOZ51_SLOT)
            return {module != modules_.end() ? std::uint8_t{0x00} : std::uint8_t{0x10}};
        return {module != modules_.end() ? module->second : std::uint8_t{0x10}};
    }
    if (byte == 0x17)
        return {0x00};
    scanState_ = 0;
    return {};
}

StrovikFirmwareLink::StrovikFirmwareLink(StrovikFirmware& firmware, const char* linkName)
    : FramedPeer(linkName) {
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

int StrovikFirmwareLink::Open() {
    if (!refusal_.empty()) {
        setErrorText(refusal_.c_str());
        return 0;
    }
    return FramedPeer::Open();
}

} // namespace sim
