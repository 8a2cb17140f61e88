/*
 * Hands each request to the target model and copies back as much of the reply as fits the caller's
 * buffer. Only a request that passes txrx's opening checks is counted, and that count picks the
 * fault, if one was injected, that spoils its reply.
 */
#include "UrdoBridge.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <thread>
#include <vector>

namespace sim {

UrdoBridge::UrdoBridge(C3xTarget& target, std::string processor) : target_(target) {
    setName("URDO");
    if (!processor.empty())
        parameters_["_Processor"] = std::move(processor);
}

int UrdoBridge::Open() {
    opened_ = true;
    return 1;
}

int UrdoBridge::Close() {
    opened_ = false;
    return 1;
}

int UrdoBridge::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    if (!opened_ || txCount <= 0 || !txBytes)
        return -1;
    const int number = ++count_;
    // The target acts on the request even when the fault then loses the reply.
    std::vector<std::uint8_t> reply = target_.handle({txBytes, txBytes + txCount});
    if (const auto it = faults_.find(number); it != faults_.end()) {
        switch (it->second) {
        case Fault::Lost:
            return -1;
        case Fault::Short:
            reply.resize(reply.size() / 2);
            break;
        case Fault::Corrupt:
            reply[0] = 0;
            break;
        case Fault::Late:
            std::this_thread::sleep_for(lateBy_);
            break;
        }
    }
    // A negative rxSize counts as 0. A 10-byte reply with rxSize 4 yields 4 bytes.
    const std::size_t n = std::min(reply.size(), std::size_t(std::max(rxSize, 0)));
    std::memcpy(rxBuffer, reply.data(), n);
    return int(n);
}

int UrdoBridge::ParamGetValue(const char* name, char* buffer) {
    // Lookup ignores case though the map's keys do not, so of two stored spellings the first in
    // map order answers.
    for (const auto& [key, value] : parameters_)
        if (strcasecmp(key.c_str(), name) == 0) {
            copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
            return 1;
        }
    return 0;
}

int UrdoBridge::ParamSet(const char* name, const char* value) {
    if (!name || !value)
        return 0;
    parameters_[name] = value;
    return 1;
}

} // namespace sim
