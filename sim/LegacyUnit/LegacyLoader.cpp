#include "LegacyLoader.h"

#include <cstdlib>

namespace sim {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void append(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::vector<std::uint8_t> LegacyLoader::take(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> out;
    received_.append(reinterpret_cast<const char*>(bytes), count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
        case State::Text:
            text_ += char(byte);
            command(out);
            break;
        case State::LoadHeader:
            header_ += char(byte);
            if (header_.size() == 24) {
                load_ = {};
                load_.address = std::uint32_t(std::strtoul(header_.substr(0, 8).c_str(), nullptr, 16));
                load_.length = std::uint32_t(std::strtoul(header_.substr(8, 8).c_str(), nullptr, 16));
                load_.control = std::uint32_t(std::strtoul(header_.substr(16, 8).c_str(), nullptr, 16));
                state_ = load_.length ? State::LoadData : State::LoadSum;
            }
            break;
        case State::LoadData:
            load_.data.push_back(byte);
            if (split_ && load_.length >= 2048 &&
                (load_.data.size() % 2048 == 0 || load_.data.size() == load_.length)) {
                char code = '+';
                if (!splitCodes_.empty()) {
                    code = splitCodes_.front();
                    splitCodes_.pop_front();
                }
                if (code != '\0')
                    out.push_back(std::uint8_t(code));
                if (code != '+') {
                    // The loader gives up on the frame and waits for a new BOOT.
                    state_ = State::Text;
                    text_.clear();
                    break;
                }
            }
            if (load_.data.size() == load_.length)
                state_ = State::LoadSum;
            break;
        case State::LoadSum:
            sum_ += char(byte);
            if (sum_.size() == 2)
                finishLoad(out);
            break;
        }
    }
    return out;
}

void LegacyLoader::command(std::vector<std::uint8_t>& out) {
    if (endsWith(text_, "BOOT\r\n")) {
        ++boots_;
        running_ = false;
        if (ignoredBoots_ > 0)
            --ignoredBoots_;
        else
            append(out, "\r\n*** LOADER V2 ***\r\n");
        text_.clear();
    } else if (!running_ && endsWith(text_, "INIT")) {
        ++inits_;
        text_.clear();
    } else if (!running_ && endsWith(text_, "LOAD")) {
        header_.clear();
        sum_.clear();
        state_ = State::LoadHeader;
        text_.clear();
    } else if (!running_ && endsWith(text_, "INFO\r\n")) {
        append(out, info_);
        text_.clear();
    } else if (!running_ && endsWith(text_, "JUMP\r\n")) {
        ++jumps_;
        running_ = true;
        append(out, banner_);
        text_.clear();
    } else if (running_ && qvt_ && endsWith(text_, std::string("\x3F\x01\x00\xA9\x57\xFF", 6))) {
        append(out, qvtCheck_);
        text_.clear();
    } else if (running_ && endsWith(text_, "dump 90 9f\r\n")) {
        append(out, dump_);
        text_.clear();
    } else if (text_.size() > 64) {
        text_.erase(0, text_.size() - 16);
    }
}

void LegacyLoader::finishLoad(std::vector<std::uint8_t>& out) {
    state_ = State::Text;
    text_.clear();
    unsigned sum = 0;
    for (std::uint8_t byte : load_.data)
        sum += byte;
    load_.sumOk = (sum & 0xFFFF) == (std::uint8_t(sum_[0]) | unsigned(std::uint8_t(sum_[1])) << 8);
    std::string status = load_.sumOk ? "0" : "1";
    if (!statuses_.empty()) {
        status = statuses_.front();
        statuses_.pop_front();
    }
    if (status == "0")
        for (std::uint32_t i = 0; i < load_.length; ++i)
            memory_[load_.address + i] = load_.data[i];
    loads_.push_back(load_);
    append(out, status);
}

} // namespace sim
