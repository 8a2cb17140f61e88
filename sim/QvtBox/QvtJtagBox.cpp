#include "QvtJtagBox.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int STATUS_REGISTER = 2, DATA_REGISTER = 0, PORT_REGISTER = 0x200;
constexpr std::uint16_t READY = 0x8000, REPLY_WAITING = 0x4000;
} // namespace

QvtJtagBox::QvtJtagBox(C3xTarget& target, JtagController& controller)
    : QvtBox(target), controller_(controller) {
    setHandler([this](const std::vector<unsigned char>& request) {
        if (!request.empty() && request[0] == 0x80) {
            mode_ = Mode::Register;
            ++modeEntries_;
            swallowResponse_ = true;
            return FramedResponse{true, {}};
        }
        if (request.size() >= 2 && request[0] == 0x73 && request[1] == 0xE0) {
            mode_ = Mode::Stream;
            ++modeEntries_;
            swallowResponse_ = true;
            return FramedResponse{true, {}};
        }
        if (!request.empty() && request[0] == 0x73)
            return jtagRequest(request);
        if (auto conf = configuration(request))
            return *conf;
        return answer(request);
    });
}

void QvtJtagBox::runStream(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes)
        controllerByte(byte);
}

// One scan as the box's firmware runs it from Run-Test/Idle and back: the shift state, the count,
// the mode byte, the data given, and the TDO bytes right-aligned as the request's data are.
void QvtJtagBox::firmwareScan(bool ir, int mode, int n, const unsigned char* data,
                              std::vector<unsigned char>& reply) {
    if (n <= 0)
        return;
    if (controller_.chain().state() == TapState::Reset)
        runStream({0x50});
    controllerReplies_.clear();
    runStream({std::uint8_t(ir ? 0x43 : 0x71)});
    if (n < 63)
        runStream({std::uint8_t(0x80 | n)});
    else
        runStream({std::uint8_t(0xC0 | n >> 8), std::uint8_t(n & 0xFF)});
    runStream({std::uint8_t(mode)});
    const int bytes = (n + 7) / 8;
    if ((mode & 6) == 0)
        for (int i = 0; i < bytes; ++i)
            controllerByte(data ? data[i] : 0);
    runStream({0x61});
    if (mode & 1) {
        std::vector<unsigned char> tdo(controllerReplies_.begin(), controllerReplies_.end());
        tdo.resize(std::size_t(bytes), 0);
        if (n % 8)
            tdo.back() = std::uint8_t(tdo.back() >> (8 - n % 8));
        reply.insert(reply.end(), tdo.begin(), tdo.end());
    }
    controllerReplies_.clear();
}

// A sub-command of groups 0x01 and 0x03 carried out on the chain; the bytes it takes from the
// request, 0 when it is not one the box knows.
std::size_t QvtJtagBox::accessOperation(const std::vector<unsigned char>& request, std::size_t at,
                                        std::vector<unsigned char>& reply) {
    const auto u16 = [&](std::size_t i) {
        return i + 1 < request.size() ? request[i] | request[i + 1] << 8 : -1;
    };
    const int op = request[at + 1];
    std::size_t next = at + 2;
    if (op == 0) {
        runStream({0x3F, 0x50});
        return next - at;
    }
    if (op >= 1 && op <= 8) {
        const int n = u16(next);
        if (n < 0)
            return 0;
        next += 2;
        static constexpr int modes[4] = {0, 1, 7, 3};
        const int mode = modes[(op - 1) % 4];
        const std::size_t bytes = std::size_t(n + 7) / 8;
        const unsigned char* data = nullptr;
        if (mode == 0 || mode == 1) {
            if (next + bytes > request.size())
                return 0;
            data = request.data() + next;
            next += bytes;
        }
        firmwareScan(op <= 4, mode, n, data, reply);
        return next - at;
    }
    if (op == 9 || op == 0x14) {
        const int value = u16(next);
        if (value < 0)
            return 0;
        if (op == 9) {
            reply.push_back(std::uint8_t(value));
            reply.push_back(std::uint8_t(value >> 8));
        }
        return next + 2 - at;
    }
    if (op == 0x15) {
        const int n = u16(next);
        const int cycles = u16(next + 2);
        const std::size_t bytes = n < 0 ? 0 : std::size_t(n + 7) / 8;
        if (n < 0 || cycles < 0 || next + 4 + bytes > request.size())
            return 0;
        firmwareScan(false, 0, n, request.data() + next + 4, reply);
        for (int i = 0; i < cycles; ++i)
            runStream({0x50});
        return next + 4 + bytes - at;
    }
    if (op == 0x16) {
        const int entries = u16(next);
        if (entries < 0 || next + 2 + 6 * std::size_t(entries) > request.size())
            return 0;
        for (int i = 0; i < entries; ++i)
            firmwareScan(false, 0, 33, request.data() + next + 2 + 6 * std::size_t(i), reply);
        return next + 2 + 6 * std::size_t(entries) - at;
    }
    return 0;
}

FramedResponse QvtJtagBox::jtagRequest(const std::vector<unsigned char>& request) {
    std::vector<unsigned char> reply;
    const auto u16 = [&](std::size_t i) {
        return i + 1 < request.size() ? request[i] | request[i + 1] << 8 : -1;
    };
    bool access = false;
    for (std::size_t at = 1; at + 1 < request.size();) {
        if (request[at] != 0x00) {
            access = true;
            break;
        }
        const int sub = request[at + 1];
        at += sub == 0x00 ? 4 + std::size_t(std::max(u16(at + 2), 0)) : sub == 0x01 ? 4 : 2;
    }
    if (access) {
        accessRequests_.push_back(request);
        if (refuseAccess_)
            return FramedResponse{false, {0xEE}};
        // A queued answer stands in for what the firmware would do: a fault, or an operation of a
        // group the box does not carry out itself.
        if (!accessReplies_.empty()) {
            reply = std::move(accessReplies_.front());
            accessReplies_.pop_front();
            return FramedResponse{true, reply};
        }
    }
    std::size_t at = 1;
    while (at + 1 < request.size()) {
        const int group = request[at];
        if (group == 0x01 || group == 0x03) {
            const std::size_t taken = accessOperation(request, at, reply);
            if (!taken)
                return {false, {}};
            at += taken;
            continue;
        }
        if (group == 0x02) {
            const std::size_t taken = tri_.run(request, at, reply);
            if (!taken)
                return {false, {}};
            at += taken;
            continue;
        }
        if (group != 0x00)
            return {false, {}};
        const int sub = request[at + 1];
        at += 2;
        if (sub == 0x00) {
            const int length = u16(at);
            if (length < 0 || at + 2 + std::size_t(length) > request.size())
                return {false, {}};
            for (int i = 0; i < length; ++i)
                controllerByte(request[at + 2 + std::size_t(i)]);
            at += 2 + std::size_t(length);
        } else if (sub == 0x01) {
            const int count = u16(at);
            if (count < 0)
                return {false, {}};
            at += 2;
            for (int i = 0; i < count && !controllerReplies_.empty(); ++i) {
                reply.push_back(controllerReplies_.front());
                controllerReplies_.pop_front();
            }
        } else if (sub == 0x02) {
            controllerReplies_.clear();
        } else
            return {false, {}};
    }
    return {true, reply};
}

std::optional<FramedResponse> QvtJtagBox::configuration(const std::vector<unsigned char>& request) {
    const auto u16 = [&](std::size_t i) {
        return i + 1 < request.size() ? request[i] | request[i + 1] << 8 : 0;
    };
    std::vector<unsigned char> reply;
    switch (request[0]) {
    case 0xE3: // sent without waiting for an answer
        selectedImage_ = u16(1) & 1;
        swallowResponse_ = true;
        return FramedResponse{true, {}};
    case 0xE2: {
        const std::size_t size = boardImages_[selectedImage_].size();
        reply = {std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size), std::uint8_t(size >> 8)};
        return FramedResponse{true, reply};
    }
    case 0xE0: {
        const auto& image = boardImages_[selectedImage_];
        const std::size_t n = std::min<std::size_t>(std::size_t(u16(1)), image.size());
        return FramedResponse{true, {image.begin(), image.begin() + long(n)}};
    }
    case 0x82: {
        const std::size_t n = std::min<std::size_t>(std::size_t(u16(1)), optionText_.size());
        return FramedResponse{true, {optionText_.begin(), optionText_.begin() + long(n)}};
    }
    case 0x71:
        if (request.size() < 2 || request[1] != 0x12)
            return std::nullopt;
        if (traceFirmware_ < 0)
            return FramedResponse{false, {0xEE}};
        reply = {std::uint8_t(traceFirmware_), std::uint8_t(traceFirmware_ >> 8), 0, 0};
        return FramedResponse{true, reply};
    default:
        return std::nullopt;
    }
}

void QvtJtagBox::controllerByte(std::uint8_t byte) {
    const auto reply = controller_.execute(&byte, 1);
    controllerReplies_.insert(controllerReplies_.end(), reply.begin(), reply.end());
}

int QvtJtagBox::readRegister(int command, int address) {
    int value = 0;
    if (command == 0x10) {
        if (address == DATA_REGISTER && !controllerReplies_.empty()) {
            value = controllerReplies_.front();
            controllerReplies_.pop_front();
        } else if (address == PORT_REGISTER)
            value = portKind_ << 3;
    } else if (address == STATUS_REGISTER || (controllerPresent_ && (address == 0xE2 || address == 0xF2))) {
        if (!neverReady_ && controllerReplies_.empty())
            value |= READY;
        if (!controllerReplies_.empty())
            value |= REPLY_WAITING;
    } else
        value = 0x1234; // an unconnected register reads as anything but the status
    accesses_.push_back({command, address, value});
    return value;
}

void QvtJtagBox::writeRegister(int command, int address, int value) {
    accesses_.push_back({command, address, value});
    if (address == STATUS_REGISTER && command == 0x13) {
        if ((control_ & 1) && !(value & 1))
            controllerReplies_.clear(); // 1 then 0 restarts the controller
        control_ = std::uint16_t(value);
    } else if (address == DATA_REGISTER && controllerPresent_)
        controllerByte(std::uint8_t(value));
}

void QvtJtagBox::registerByte(std::uint8_t byte) {
    if (command_.empty() && byte == 0x0F) {
        mode_ = Mode::Framed;
        return;
    }
    command_.push_back(byte);
    const int command = command_[0];
    const std::size_t need = command == 0x10 || command == 0x12 ? 3
                             : command == 0x11                  ? 4
                             : command == 0x13                  ? 5
                                                                : 1;
    if (command_.size() < need)
        return;
    const int address = need > 1 ? command_[1] | command_[2] << 8 : 0;
    if (command == 0x10) {
        linkReplies_.push_back(std::uint8_t(readRegister(command, address)));
    } else if (command == 0x12) {
        const int value = readRegister(command, address);
        linkReplies_.push_back(std::uint8_t(value));
        linkReplies_.push_back(std::uint8_t(value >> 8));
    } else if (command == 0x11)
        writeRegister(command, address, command_[3]);
    else if (command == 0x13)
        writeRegister(command, address, command_[3] | command_[4] << 8);
    command_.clear();
}

int QvtJtagBox::Reset() {
    if (mode_ == Mode::Stream)
        mode_ = Mode::Framed;
    linkReplies_.clear();
    return QvtBox::Reset();
}

int QvtJtagBox::tx(int count, const unsigned char* bytes) {
    if (count < 0 || (count > 0 && !bytes))
        return -1;
    if (mode_ == Mode::Framed) {
        // The framed register-mode request looks like the module's probe, which the plain box swallows.
        const int sent = FramedPeer::tx(count, bytes);
        if (swallowResponse_) {
            // The mode requests are sent without waiting: the box answers nothing.
            swallowResponse_ = false;
            std::vector<unsigned char> scratch(256);
            while (QvtBox::rxNoWait(int(scratch.size()), scratch.data()) > 0) {
            }
        }
        return sent;
    }
    raw_.insert(raw_.end(), bytes, bytes + count);
    for (int i = 0; i < count; ++i) {
        if (mode_ == Mode::Register)
            registerByte(bytes[i]);
        else if (mode_ == Mode::Stream) {
            const auto reply = controller_.execute(bytes + i, 1);
            linkReplies_.insert(linkReplies_.end(), reply.begin(), reply.end());
        } else
            return QvtBox::tx(count - i, bytes + i) < 0 ? -1 : count;
    }
    return count;
}

int QvtJtagBox::takeReplies(int size, unsigned char* buffer) {
    int n = 0;
    while (n < size && !linkReplies_.empty()) {
        buffer[n++] = linkReplies_.front();
        linkReplies_.pop_front();
    }
    return n;
}

int QvtJtagBox::rx(int size, unsigned char* buffer) {
    if (mode_ == Mode::Framed)
        return QvtBox::rx(size, buffer);
    return size > 0 && buffer ? takeReplies(size, buffer) : 0;
}

int QvtJtagBox::rxNoWait(int size, unsigned char* buffer) {
    if (mode_ == Mode::Framed)
        return QvtBox::rxNoWait(size, buffer);
    return size > 0 && buffer ? takeReplies(size, buffer) : 0;
}

int QvtJtagBox::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    if (mode_ == Mode::Framed)
        return QvtBox::txrx(txCount, txBytes, rxSize, rxBuffer);
    if (tx(txCount, txBytes) != txCount)
        return -1;
    return rx(rxSize, rxBuffer);
}

} // namespace sim
