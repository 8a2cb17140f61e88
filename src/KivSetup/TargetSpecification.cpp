#include "TargetSpecification.h"

namespace {

struct Specification {
    std::string cfgName;
    std::string cpuName;
};

Specification& specification() {
    static Specification spec;
    return spec;
}

} // namespace

void setTargetSpecification(const std::string& cfgName, const std::string& cpuName) {
    specification() = {cfgName, cpuName};
}

void clearTargetSpecification() {
    specification() = {};
}

const char* getTargetCpuName() {
    const Specification& spec = specification();
    return spec.cpuName.empty() ? nullptr : spec.cpuName.c_str();
}

const std::string& getTargetCfgName() {
    return specification().cfgName;
}
