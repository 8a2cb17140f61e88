#include "LegacyParallelPort.h"

#include "LegacyUnit.h"

#include <string>

namespace sim {

LegacyParallelPort::LegacyParallelPort(LegacyUnit& unit) : unit_(unit) {}

int LegacyParallelPort::ParamSet(const char* name, const char* value) {
    if (name != nullptr && value != nullptr && std::string(name) == "epp") {
        epp_ = std::string(value) == "1";
        return 1;
    }
    return OrvCom::ParamSet(name, value);
}

int LegacyParallelPort::Open() {
    if (!epp_) {
        setErrorText("the port is not in EPP mode");
        return 0;
    }
    opened_ = true;
    return 1;
}

int LegacyParallelPort::Close() {
    opened_ = false;
    return 1;
}

int LegacyParallelPort::tx(int count, const unsigned char* bytes) {
    if (!opened_ || count < 0 || bytes == nullptr)
        return -1;
    if (writesLeft_ == 0) {
        setErrorText("no answer from the port: the unit is powered down");
        return -1;
    }
    if (writesLeft_ > 0)
        --writesLeft_;
    ++writes_;
    unit_.takeParallel(bytes, std::size_t(count));
    return count;
}

} // namespace sim
