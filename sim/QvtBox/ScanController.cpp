#include "ScanController.h"

#include "Reg8990.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace sim {

namespace {

constexpr std::uint8_t FRAME = 0x3F;
// The lead bytes of a batched block write and the byte that ends it.
constexpr std::uint8_t BATCH_LEAD[3] = {0x09, 0x02, 0x02};
constexpr std::uint8_t BATCH_END = 0x0F;

std::size_t scanBytes(std::uint16_t bits) {
    return ((std::size_t(bits) + 15) >> 3) & ~std::size_t(1);
}

// Reads little-endian fields of a command stream; reading past the end marks the stream cut short.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    bool cut = false;
    std::uint8_t u8() {
        if (at >= bytes.size()) {
            cut = true;
            return 0;
        }
        return bytes[at++];
    }
    std::uint16_t u16() {
        const std::uint8_t low = u8();
        return std::uint16_t(low | u8() << 8);
    }
};

void append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

int copyOut(const std::vector<std::uint8_t>& reply, int size, unsigned char* buffer) {
    const std::size_t n = std::min(reply.size(), std::size_t(std::max(size, 0)));
    if (n)
        std::memcpy(buffer, reply.data(), n);
    return int(n);
}

} // namespace

ScanControllerBox::ScanControllerBox(C3xTarget& target) : QvtBox(target) {}

std::uint16_t ScanControllerBox::wordPort(std::uint16_t offset) const {
    const auto it = wordPorts_.find(offset);
    return it == wordPorts_.end() ? 0 : it->second;
}

std::uint8_t ScanControllerBox::bytePort(std::uint16_t offset) const {
    const auto it = bytePorts_.find(offset);
    return it == bytePorts_.end() ? 0 : it->second;
}

std::uint8_t ScanControllerBox::shiftOut() {
    if (scanOut_.empty())
        return 0;
    const std::uint8_t b = scanOut_.front();
    scanOut_.pop_front();
    return b;
}

std::vector<std::uint8_t> ScanControllerBox::execute(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> reply;
    Reader in{bytes};
    while (in.at < bytes.size() && !in.cut) {
        const std::uint8_t command = in.u8();
        if (command >= 0xC0) {
            const std::uint16_t value = in.u16();
            if (!in.cut && controller_)
                write8990(command & 0x3F, value);
            else if (!in.cut)
                registers_[command & 0x3F] = value;
        } else if (command >= 0x80) {
            showRunning();
            append16(reply, controller_ ? controller_->read(command & 0x3F) : registers_[command & 0x3F]);
        } else {
            switch (command) {
            case 0x11: {
                const std::uint16_t port = in.u16();
                const std::uint8_t value = in.u8();
                if (!in.cut)
                    bytePorts_[port] = value;
                break;
            }
            case 0x13: {
                const std::uint16_t port = in.u16();
                const std::uint16_t value = in.u16();
                if (!in.cut)
                    wordPorts_[port] = value;
                break;
            }
            case 0x10:
                reply.push_back(bytePort(in.u16()));
                break;
            case 0x12:
                append16(reply, wordPort(in.u16()));
                break;
            case 20: {
                const std::uint8_t reg = in.u8();
                const std::uint16_t value = in.u16();
                if (controller_) {
                    // The controller's ready wait: the status latched, then the register's bits under
                    // the mask against the level in bit 7.
                    write8990(20, 0x6044);
                    showRunning();
                    const bool set = (controller_->read(reg & 0x3F) & value) != 0;
                    append16(reply, set == ((reg & 0x80) != 0) ? 1 : 0);
                    break;
                }
                append16(reply, registers_[reg & 0x3F]);
                if (!in.cut)
                    registers_[reg & 0x3F] = value;
                break;
            }
            case 13:
            case 12:
            case 10:
            case 11: {
                in.u16();
                const std::uint16_t flags = in.u16();
                const std::uint16_t direction = in.u16();
                const std::uint16_t bits = in.u16();
                const std::size_t n = scanBytes(bits);
                if (controller_) {
                    std::vector<std::uint8_t> data(n + 2, 0);
                    if (command != 11)
                        for (std::size_t i = 0; i < n; ++i)
                            data[i] = in.u8();
                    if (in.cut)
                        break;
                    controller_->hostScan(flags, direction, bits, data.data(), data.data());
                    std::size_t from = 0, count = command == 10 ? 0 : n;
                    if (command == 11 && prefixCount_ >= 0) {
                        from = std::min<std::size_t>(std::size_t(prefixOffset_), n);
                        count = std::min<std::size_t>(std::size_t(prefixCount_), n - from);
                        prefixCount_ = -1;
                    }
                    reply.insert(reply.end(), data.begin() + std::ptrdiff_t(from),
                                 data.begin() + std::ptrdiff_t(from + count));
                    break;
                }
                if (command != 11)
                    for (std::size_t i = 0; i < n; ++i)
                        in.u8();
                const std::size_t out = command == 10                        ? 0
                                        : prefixCount_ >= 0 && command == 11 ? std::size_t(prefixCount_)
                                                                             : n;
                if (command == 11)
                    prefixCount_ = -1;
                for (std::size_t i = 0; i < out; ++i)
                    reply.push_back(shiftOut());
                break;
            }
            case 21:
                prefixOffset_ = in.u16();
                prefixCount_ = in.u8();
                break;
            case 6:
                if (controller_) {
                    in.u16();
                    const std::uint16_t flags = in.u16();
                    const std::uint16_t direction = in.u16();
                    const std::uint16_t bits = in.u16();
                    if (!in.cut)
                        controller_->hostScan(flags, direction, bits, nullptr, nullptr);
                    break;
                }
                [[fallthrough]];
            case 14:
                for (int i = 0; i < 4; ++i)
                    in.u16();
                break;
            case 5:
                in.u8();
                break;
            case 1:
                if (in.u8() == 29) {
                    ++checks_;
                    reply.push_back(checks_ == failCheck_ ? 31 : 30);
                }
                break;
            default:
                // A command the controller does not know ends the transfer.
                return reply;
            }
        }
    }
    return reply;
}

int ScanControllerBox::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    if (!IsOpened() || txCount <= 0 || !txBytes)
        return -1;
    const std::vector<std::uint8_t> request(txBytes, txBytes + txCount);
    if (request == std::vector<std::uint8_t>{0xA5, 0x5A, 0x00}) {
        if (echo_ == StrovikEcho::None)
            return 0;
        std::vector<std::uint8_t> echo = request;
        if (echo_ == StrovikEcho::Wrong)
            echo[2] = 0x01;
        return copyOut(echo, rxSize, rxBuffer);
    }
    if (request == std::vector<std::uint8_t>{0x10})
        return strovikVersion_ < 0
                   ? 0
                   : copyOut({std::uint8_t(0x80 | (strovikVersion_ & 0x0F))}, rxSize, rxBuffer);
    if (request == std::vector<std::uint8_t>{0x17})
        return secondStatus_ ? copyOut({0x01}, rxSize, rxBuffer) : 0;
    if (request[0] == FRAME && request.size() == 6 && (request[3] == 0x83 || request[3] == 0x84)) {
        ++ledFrames_;
        led_ = request[3] == 0x83;
        return copyOut({'#', 0, 0, 0, 0}, rxSize, rxBuffer);
    }
    if (request[0] == FRAME && request.size() == 6 && request[3] == 0xCC) {
        std::vector<std::uint8_t> frame;
        switch (firmwareReply_) {
        case FirmwareReply::None:
            return 0;
        case FirmwareReply::Other:
            return copyOut({'!'}, rxSize, rxBuffer);
        case FirmwareReply::Dash:
            frame = {'-', 1, 0, 0x33, 0, 0};
            break;
        case FirmwareReply::Version:
        case FirmwareReply::Truncated: {
            frame = {'#', 2, 0};
            append16(frame, scanFirmware_);
            const std::uint16_t sum = std::uint16_t(0u - (scanFirmware_ & 0xFF) - (scanFirmware_ >> 8));
            append16(frame, sum);
            if (firmwareReply_ == FirmwareReply::Truncated)
                frame.resize(4);
            break;
        }
        }
        pending_.assign(frame.begin() + 1, frame.end());
        return copyOut({frame[0]}, rxSize, rxBuffer);
    }
    if (request[0] == FRAME)
        return QvtBox::txrx(txCount, txBytes, rxSize, rxBuffer);
    transfers_.push_back({true, request});
    return copyOut(execute(request), rxSize, rxBuffer);
}

std::vector<std::vector<std::uint8_t>>
ScanControllerBox::streamAnswer(const std::vector<std::uint8_t>& request) {
    if (request.empty())
        return {};
    const bool stepsDue = batch_.active && batch_.remaining > 0;
    const bool frame = request[0] == FRAME && !stepsDue;
    const bool answeredFrame =
        frame && request.size() == 6 && (request[3] == 0x83 || request[3] == 0x84 || request[3] == 0xCC);
    const bool startFrame = frame && request.size() == 6 && request[3] == 0x80;
    if (frame && !answeredFrame && !startFrame)
        return QvtBox::streamAnswer(request);
    std::vector<std::uint8_t> reply;
    if (startFrame ||
        (!frame && (batch_.active ||
                    (request.size() >= 3 && std::equal(BATCH_LEAD, BATCH_LEAD + 3, request.begin()))))) {
        tx(int(request.size()), request.data());
    } else {
        reply.resize(65536);
        const int n = txrx(int(request.size()), request.data(), int(reply.size()), reply.data());
        reply.resize(std::size_t(std::max(n, 0)));
    }
    reply.insert(reply.end(), pending_.begin(), pending_.end());
    pending_.clear();
    if (reply.empty())
        return {};
    return {reply};
}

void ScanControllerBox::write8990(std::uint16_t offset, std::uint16_t value) {
    constexpr std::uint16_t CNTL8 = 16, MINOR_CMD = 20;
    constexpr std::uint16_t START_RUN = 0x5088, STOP_RUN = 0x5002;
    controller_->write(offset, value);
    if (offset == CNTL8)
        runKind_ = value;
    if (offset != MINOR_CMD)
        return;
    if (value == START_RUN && runControl_.run) {
        // A run leaves the test bus in Run-Test/Idle: a scan paused before it is updated first, so the
        // target runs on what was scanned in, not the other way round.
        if (TapChain* chain = controller_->chain())
            for (int i = 0; i < 8 && chain->state() != TapState::Idle; ++i) {
                const TapState s = chain->state();
                chain->clock(!(s == TapState::UpdateDR || s == TapState::UpdateIR || s == TapState::Reset),
                             false);
            }
        runControl_.run(runKind_);
    } else if (value == STOP_RUN && runControl_.stop)
        runControl_.stop();
}

void ScanControllerBox::showRunning() {
    if (controller_ && runControl_.running)
        controller_->setBusy(runControl_.running());
}

bool ScanControllerBox::startBatch(const std::vector<std::uint8_t>& bytes) {
    Reader in{bytes, 3};
    const std::uint16_t listWords = in.u16(), imageWords = in.u16();
    in.u16(); // the options of the scan
    Batch b;
    b.flags = in.u16();
    b.direction = in.u16();
    b.length = in.u16();
    const std::size_t words = (std::size_t(b.length) + 15) / 16;
    if (in.cut || b.length == 0 || imageWords != words + 4)
        return false;
    for (std::size_t i = 0; i < words; ++i)
        b.image.push_back(in.u16());
    if (in.u8() != 0x03 || in.u16() != 0)
        return false;
    const std::uint16_t count = in.u16();
    if (in.cut || count + 1 != listWords)
        return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t index = in.u16();
        if (index >= words)
            return false;
        b.list.push_back(index);
    }
    in.u8(); // the mode byte
    b.remaining = in.u16();
    if (in.cut || in.at != bytes.size())
        return false;
    b.active = true;
    batch_ = std::move(b);
    return true;
}

void ScanControllerBox::batchScan() {
    ++batchScans_;
    if (!controller_)
        return;
    std::vector<std::uint8_t> data;
    for (std::uint16_t w : batch_.image)
        append16(data, w);
    data.resize(data.size() + 2, 0);
    controller_->hostScan(batch_.flags, batch_.direction, batch_.length, data.data(), data.data());
}

void ScanControllerBox::batch(const std::vector<std::uint8_t>& bytes) {
    if (!batch_.active) {
        if (!startBatch(bytes)) {
            ++badBatches_;
            return;
        }
        batchScan();
        // Steps that change no word send nothing: they scan the same image.
        if (batch_.list.empty())
            for (; batch_.remaining > 0; --batch_.remaining)
                batchScan();
        return;
    }
    if (bytes.size() == 1 && bytes[0] == BATCH_END && batch_.partial.empty()) {
        // The end answers one byte: 0 when every step ran.
        if (batch_.remaining != 0)
            ++badBatches_;
        pending_.push_back(batch_.remaining == 0 ? 0 : 1);
        batch_ = {};
        return;
    }
    if (batch_.remaining == 0) {
        // A batch never ended: what follows is a command stream again.
        ++badBatches_;
        batch_ = {};
        execute(bytes);
        return;
    }
    batch_.partial.insert(batch_.partial.end(), bytes.begin(), bytes.end());
    const std::size_t step = 2 * batch_.list.size();
    std::size_t at = 0;
    for (; batch_.remaining > 0 && batch_.partial.size() - at >= step; at += step, --batch_.remaining) {
        for (std::size_t i = 0; i < batch_.list.size(); ++i)
            batch_.image[batch_.list[i]] =
                std::uint16_t(batch_.partial[at + 2 * i] | batch_.partial[at + 2 * i + 1] << 8);
        batchScan();
    }
    batch_.partial.erase(batch_.partial.begin(), batch_.partial.begin() + std::ptrdiff_t(at));
}

int ScanControllerBox::tx(int count, const unsigned char* bytes) {
    if (!IsOpened() || count <= 0 || !bytes)
        return -1;
    const std::vector<std::uint8_t> request(bytes, bytes + count);
    // A batch's steps are bare scan words, so while steps are due any first byte is theirs, the frame
    // byte too: taken as a frame, a step would be lost and the target would miss that pair of words.
    const bool stepsDue = batch_.active && batch_.remaining > 0;
    if (request[0] == FRAME && !stepsDue) {
        if (request.size() == 6 && request[3] == 0x80) {
            if (refuseStart_)
                return 0;
            ++startFrames_;
        }
        return QvtBox::tx(count, bytes);
    }
    transfers_.push_back({false, request});
    if (batch_.active || (request.size() >= 3 && std::equal(BATCH_LEAD, BATCH_LEAD + 3, request.begin())))
        batch(request);
    else
        execute(request);
    return count;
}

int ScanControllerBox::rx(int size, unsigned char* buffer) {
    if (pending_.empty())
        return QvtBox::rx(size, buffer);
    int n = 0;
    while (n < size && !pending_.empty()) {
        buffer[n++] = pending_.front();
        pending_.pop_front();
    }
    return n;
}

int ScanControllerBox::ParamGetValue(const char* name, char* buffer) {
    if (name && ::strcasecmp(name, "log") == 0) {
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, log_.c_str());
        return 1;
    }
    return QvtBox::ParamGetValue(name, buffer);
}

int ScanControllerBox::ParamSet(const char* name, const char* value) {
    if (name && value && ::strcasecmp(name, "log") == 0) {
        log_ = value;
        logSettings_.push_back(value);
        return 1;
    }
    return QvtBox::ParamSet(name, value);
}

} // namespace sim
