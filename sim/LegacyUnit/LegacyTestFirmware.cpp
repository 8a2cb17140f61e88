#include "LegacyTestFirmware.h"

namespace sim {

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
            if (((sum + check) & 0xFFFF) != 0 || payload.size() < 2 || payload[0] != 0x10)
                break;
            if (payload[1] == 0x20) {
                mode_ = Mode::Commands;
            } else if (payload[1] == 0x05) {
                ++sinkPackets_;
            } else if (payload[1] == 0x06 && payload.size() >= 4) {
                unsigned dataSum = 0;
                for (std::size_t j = 4; j < payload.size(); ++j)
                    dataSum += payload[j];
                if (fault_ == Fault::WrongByte && replies_++ == faultReply_)
                    ++dataSum;
                out.push_back(std::uint8_t(dataSum & 0xFF));
                out.push_back(std::uint8_t((dataSum >> 8) & 0xFF));
            }
            break;
        }
        case Mode::Commands:
            pending_.clear();
            if (bytes[i] == 0x20)
                mode_ = Mode::Parameters;
            else if (bytes[i] == 0x21)
                mode_ = Mode::Count;
            else if (bytes[i] == 0xFF)
                mode_ = Mode::Packets;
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
                const bool faulty = replies_++ == faultReply_;
                if (faulty && fault_ == Fault::Status && !reply.empty())
                    reply[0] = faultStatus_;
                if (faulty && fault_ == Fault::WrongByte && reply.size() > 1)
                    reply.back() ^= 0x40;
                if (!(faulty && fault_ == Fault::Silent))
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
