/*
 * Keeps one process-wide pair of configuration and processor names, replaced or emptied as a
 * whole; the pointer getTargetCpuName returns should not be kept across a later set or clear.
 */
#include "TargetSpecification.h"

namespace {

struct Specification {
    std::string cfgName;
    std::string cpuName;
};

Specification& specification() {
    static Specification held;
    return held;
}

} // namespace

void setTargetSpecification(const std::string& cfgName, const std::string& cpuName) {
    specification() = {cfgName, cpuName};
}

void clearTargetSpecification() {
    specification() = {};
}

const char* getTargetCpuName() {
    const Specification& held = specification();
    return held.cpuName.empty() ? nullptr : held.cpuName.c_str();
}

const std::string& getTargetCfgName() {
    return specification().cfgName;
}
