/*
 * Presents a JtagController as an OrvCom link: sent bytes run through the controller at once, and
 * their replies queue up until a receive takes them. The public transfer calls record themselves
 * before using the private send and receive, so a refused or shortened call is in the record too.
 */
#include "JtagControllerLink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace sim {

JtagControllerLink::JtagControllerLink(JtagController& controller) : controller_(controller) {
    setName("Strovik");
}

std::vector<std::uint8_t> JtagControllerLink::stream() const {
    std::vector<std::uint8_t> all;
    for (const auto& call : calls_)
        all.insert(all.end(), call.sent.begin(), call.sent.end());
    return all;
}

int JtagControllerLink::Reset() {
    // Unread replies belong to the stream before the reset and must not answer what is sent after
    // it.
    replies_.clear();
    controller_.resetLine();
    ++resets_;
    return 0;
}

int JtagControllerLink::ParamGetValue(const char* name, char* buffer) {
    // With no product set, the name goes on to the base class.
    if (name && std::strcmp(name, "*product") == 0 && !product_.empty()) {
        if (buffer)
            std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%s", product_.c_str());
        return 1;
    }
    if (!name || strcasecmp(name, "log") != 0)
        return OrvCom::ParamGetValue(name, buffer);
    if (buffer)
        std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%s", log_.c_str());
    return 1;
}

int JtagControllerLink::ParamSet(const char* name, const char* value) {
    if (!name || strcasecmp(name, "log") != 0)
        return OrvCom::ParamSet(name, value);
    log_ = value ? value : "";
    logSettings_.push_back(log_);
    return 1;
}

int JtagControllerLink::send(int count, const unsigned char* bytes) {
    if (count < 0 || (count > 0 && !bytes))
        return -1;
    int taken = count;
    // Works once: the bytes beyond the limit never reach the controller, and the returned count
    // tells the caller so.
    if (shortSend_ >= 0) {
        taken = std::min(count, shortSend_);
        shortSend_ = -1;
    }
    const auto reply = controller_.execute(bytes, std::size_t(taken));
    replies_.insert(replies_.end(), reply.begin(), reply.end());
    return taken;
}

int JtagControllerLink::receive(int size, unsigned char* buffer) {
    int n = 0;
    while (n < size && !replies_.empty()) {
        buffer[n++] = replies_.front();
        replies_.pop_front();
    }
    return n;
}

int JtagControllerLink::tx(int count, const unsigned char* bytes) {
    // A negative count is recorded as an empty send, since the range must not run backwards.
    calls_.push_back({"tx", {bytes, bytes + std::max(count, 0)}, 0});
    return send(count, bytes);
}

int JtagControllerLink::rx(int size, unsigned char* buffer) {
    calls_.push_back({"rx", {}, size});
    return size > 0 && buffer ? receive(size, buffer) : 0;
}

int JtagControllerLink::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    calls_.push_back({"txrx", {txBytes, txBytes + std::max(txCount, 0)}, rxSize});
    const int sent = send(txCount, txBytes);
    // Replies to the bytes that were taken stay queued for a later receive.
    if (sent != txCount)
        return -1;
    return rxSize > 0 && rxBuffer ? receive(rxSize, rxBuffer) : 0;
}

} // namespace sim
