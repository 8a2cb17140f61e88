/*
 * Carries the host's sends into an emulator model in the same process and hands its answers back.
 * tx runs the model on the bytes at once and appends the reply to pending_, which rx drains from
 * the front. One mutex guards that queue and the model call in tx, so inject may add bytes from
 * another thread.
 */
#include "Ice186Link.h"

#include <algorithm>
#include <cstring>

namespace sim {

Ice186Link::Ice186Link(Ice186& emulator, std::string name) : emulator_(emulator), name_(std::move(name)) {}

int Ice186Link::ParamGetValue(const char* name, char* buffer) {
    const std::string* value = nullptr;
    if (std::strcmp(name, "port") == 0)
        value = &port_;
    else if (std::strcmp(name, "baud") == 0)
        value = &baud_;
    else if (std::strcmp(name, "addr") == 0)
        value = &addr_;
    if (value == nullptr)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value->c_str());
    return 1;
}

int Ice186Link::ParamSet(const char* name, const char* value) {
    std::string* target = nullptr;
    if (std::strcmp(name, "port") == 0)
        target = &port_;
    else if (std::strcmp(name, "baud") == 0)
        target = &baud_;
    else if (std::strcmp(name, "addr") == 0)
        target = &addr_;
    if (target == nullptr)
        return 0;
    *target = value;
    return 1;
}

int Ice186Link::tx(int count, const unsigned char* bytes) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> reply = emulator_.receive({bytes, static_cast<std::size_t>(count)});
    pending_.insert(pending_.end(), reply.begin(), reply.end());
    // The model has already taken all count bytes; only the reported number shrinks, and never
    // below 0.
    return std::max(0, count - shortSend_);
}

int Ice186Link::rx(int size, unsigned char* buffer) {
    std::lock_guard lock(mutex_);
    // With 10 bytes asked for and 3 queued, 3 are copied and returned without waiting.
    int count = std::min<int>(size, static_cast<int>(pending_.size()));
    std::copy_n(pending_.begin(), count, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    return count;
}

void Ice186Link::inject(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

} // namespace sim
