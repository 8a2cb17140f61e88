/*
 * Puts the bytes given to tx at the end of one queue and takes them from its front in rx, so they
 * come back in order. Open and Close only switch a flag, and tx and rx answer -1 while it is off.
 * One mutex guards the queue, the flag and the baud text.
 */
#include "LoopbackLink.h"

#include <strings.h>

#include <algorithm>

namespace sim {

LoopbackLink::LoopbackLink() {
    setName("Loopback");
}

int LoopbackLink::ParamGetName(int index, char* buffer) {
    if (index != 0)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, "baud");
    return 1;
}

int LoopbackLink::ParamGetValue(const char* name, char* buffer) {
    std::lock_guard lock(mutex_);
    if (!name || ::strcasecmp(name, "baud") != 0)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, baud_.c_str());
    return 1;
}

int LoopbackLink::ParamSet(const char* name, const char* value) {
    std::lock_guard lock(mutex_);
    if (!name || !value || ::strcasecmp(name, "baud") != 0)
        return 0;
    baud_ = value;
    return 1;
}

int LoopbackLink::Open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    return 1;
}

int LoopbackLink::Close() {
    std::lock_guard lock(mutex_);
    // Bytes not yet read outlive a close and can be read after the next Open; Reset drops them.
    opened_ = false;
    return 1;
}

int LoopbackLink::IsOpened() {
    std::lock_guard lock(mutex_);
    return opened_ ? 1 : 0;
}

int LoopbackLink::Reset() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    return 1;
}

int LoopbackLink::tx(int count, const unsigned char* bytes) {
    std::lock_guard lock(mutex_);
    if (!opened_ || count < 0)
        return -1;
    pending_.insert(pending_.end(), bytes, bytes + count);
    return count;
}

int LoopbackLink::rx(int size, unsigned char* buffer) {
    std::lock_guard lock(mutex_);
    if (!opened_)
        return -1;
    // With 3 bytes queued and a size of 8 this is 3; a negative size counts as 0.
    int count = std::clamp<int>(static_cast<int>(pending_.size()), 0, std::max(size, 0));
    std::copy_n(pending_.begin(), count, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    if (count < size)
        setErrorText("nothing more to receive");
    else
        clearErrorText();
    return count;
}

int LoopbackLink::rxNoWait(int size, unsigned char* buffer) {
    return rx(size, buffer);
}

} // namespace sim
