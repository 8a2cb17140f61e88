#include "LegacyTestFirmware.h"

namespace sim {

bool LegacyTestFirmware::answer(std::vector<std::uint8_t>& reply) {
    const bool faulty = replies_++ == faultReply_;
    if (!faulty)
        return true;
    if (fault_ == Fault::Status && !reply.empty())
        reply[0] = faultStatus_;
    if (fault_ == Fault::WrongByte && !reply.empty())
        reply.back() ^= 0x40;
    return fault_ != Fault::Silent;
}

std::vector<std::uint8_t> LegacyTestFirmware::packet(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out;
    if (payload.size() == 1 && payload[0] == 0x80) {
        mode_ = Mode::Echo;
        return out;
    }
    if (payload.size() < 2 || payload[0] != 0x10)
        return out;
    if (payload[1] == 0x20) {
        mode_ = Mode::Commands;
    } else if (payload[1] == 0x05) {
        ++sinkPackets_;
    } else if (payload[1] == 0x06 && payload.size() >= 4) {
        unsigned dataSum = 0;
        for (std::size_t j = 4; j < payload.size(); ++j)
            dataSum += payload[j];
        std::vector<std::uint8_t> reply = {std::uint8_t(dataSum & 0xFF), std::uint8_t((dataSum >> 8) & 0xFF)};
        if (answer(reply))
            out = reply;
    } else if (payload[1] == 0x41 && payload.size() >= 4) {
        parallelWanted_ = std::size_t(payload[2] | payload[3] << 8);
        parallelIn_.clear();
    } else if (payload[1] == 0x03 && payload.size() >= 10) {
        // n replies of size bytes, one counted run through all of them; w is the firmware's own pause.
        const int n = payload[2] | payload[3] << 8;
        const std::size_t size = std::size_t(payload[6] | payload[7] << 8);
        std::uint8_t value = payload[8];
        for (int r = 0; r < n; ++r) {
            std::vector<std::uint8_t> reply(size);
            for (std::uint8_t& byte : reply) {
                byte = value;
                value = std::uint8_t(value + payload[9]);
            }
            if (!answer(reply))
                break;
            out.insert(out.end(), reply.begin(), reply.end());
        }
    }
    return out;
}

std::vector<std::uint8_t> LegacyTestFirmware::takeParallel(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> out;
    parallelBytes_ += long(count);
    for (std::size_t i = 0; i < count && parallelWanted_ > 0; ++i) {
        parallelIn_.push_back(bytes[i]);
        if (parallelIn_.size() < parallelWanted_)
            continue;
        parallelWanted_ = 0;
        if (answer(parallelIn_))
            out = parallelIn_;
    }
    return out;
}

void LegacyTestFirmware::echoRecord(std::vector<std::uint8_t>& out) {
    if (pending_.empty() || pending_.size() < std::size_t(pending_[0]) + 1)
        return;
    const bool end = pending_.size() == 2 && pending_[1] == 0x1D;
    pending_.clear();
    std::vector<std::uint8_t> reply = {0x1E};
    if (end && answer(reply))
        out.push_back(reply[0]);
}

void LegacyTestFirmware::loopBack(std::vector<std::uint8_t>& out) {
    if (pending_.size() < loopSize_)
        return;
    std::vector<std::uint8_t> reply(pending_.begin(), pending_.end());
    pending_.clear();
    if (answer(reply))
        out.insert(out.end(), reply.begin(), reply.end());
    if (mode_ == Mode::LoopOnce)
        mode_ = Mode::Commands;
}

std::vector<std::uint8_t> LegacyTestFirmware::take(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(bytes[i]);
        switch (mode_) {
        case Mode::Packets: {
            // "?", length, payload, check: anything else before a start byte is noise.
            if (pending_[0] != 0x3F) {
                pending_.clear();
                break;
            }
            if (pending_.size() < 3)
                break;
            const std::size_t length = std::size_t(pending_[1] | pending_[2] << 8);
            if (pending_.size() < length + 5)
                break;
            unsigned sum = 0;
            for (std::size_t j = 3; j < 3 + length; ++j)
                sum += pending_[j];
            const unsigned check = unsigned(pending_[3 + length] | pending_[4 + length] << 8);
            const std::vector<std::uint8_t> payload(pending_.begin() + 3,
                                                    pending_.begin() + 3 + long(length));
            pending_.clear();
            if (((sum + check) & 0xFFFF) == 0) {
                const std::vector<std::uint8_t> reply = packet(payload);
                out.insert(out.end(), reply.begin(), reply.end());
            }
            break;
        }
        case Mode::Echo:
            echoRecord(out);
            break;
        case Mode::Commands:
            pending_.clear();
            if (bytes[i] == 0x20)
                mode_ = Mode::Parameters;
            else if (bytes[i] == 0x21)
                mode_ = Mode::Count;
            else if (bytes[i] == 0x30)
                mode_ = Mode::LoopSize;
            else if (bytes[i] == 0x31 && loopSize_ > 0)
                mode_ = Mode::Loop;
            else if (bytes[i] == 0xFF)
                mode_ = Mode::Packets;
            break;
        case Mode::LoopSize:
            // The size three times over; a size that disagrees with itself is refused.
            if (pending_.size() == 6) {
                const std::size_t size = std::size_t(pending_[0] | pending_[1] << 8);
                const bool same = pending_[0] == pending_[2] && pending_[0] == pending_[4] &&
                                  pending_[1] == pending_[3] && pending_[1] == pending_[5];
                pending_.clear();
                loopSize_ = same ? size : 0;
                mode_ = same && size > 0 ? Mode::LoopOnce : Mode::Commands;
            }
            break;
        case Mode::LoopOnce:
        case Mode::Loop:
            loopBack(out);
            break;
        case Mode::Parameters:
            if (pending_.size() == 7) {
                in_ = pending_[0] | pending_[1] << 8;
                start_ = pending_[2];
                incr_ = pending_[3];
                outf_ = pending_[4];
                out_ = pending_[5] | pending_[6] << 8;
                next_ = start_;
                pending_.clear();
                mode_ = Mode::Commands;
            }
            break;
        case Mode::Count:
            if (pending_.size() == 2) {
                cnt_ = pending_[0] | pending_[1] << 8;
                frames_ = replies_ = badFrames_ = 0;
                next_ = start_;
                pending_.clear();
                mode_ = cnt_ > 0 && in_ > 0 ? Mode::Frames : Mode::Commands;
            }
            break;
        case Mode::Frames:
            if (int(pending_.size()) < in_)
                break;
            for (std::uint8_t byte : pending_) {
                if (byte != next_)
                    ++badFrames_;
                next_ = std::uint8_t(next_ + incr_);
            }
            ++frames_;
            if (outf_ != 0 && frames_ % outf_ == 0) {
                std::vector<std::uint8_t> reply(pending_.begin(), pending_.end());
                reply.resize(std::size_t(out_), 0);
                if (!reply.empty())
                    reply[0] = 0;
                if (answer(reply))
                    out.insert(out.end(), reply.begin(), reply.end());
            }
            pending_.clear();
            if (frames_ == cnt_)
                mode_ = Mode::Commands;
            break;
        }
    }
    return out;
}

} // namespace sim
