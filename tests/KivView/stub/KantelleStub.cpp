// A register-definition editor library for the tests: Init and AddMemoryName keep the memory names,
// EditReg answers as the test asked through StubSetEditResult (a size to give the register, a new register
// to define, or a cancel) and counts its calls.

#include <cstring>
#include <string>
#include <vector>

#include "interfaces/IRegManager.h"

namespace {

std::vector<std::string> names;
int mode = 0; // 0 set the size, 1 define a new register, -1 cancel
int size = 8;
int calls = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Init() {
    names.clear();
    return 1;
}

__attribute__((visibility("default"))) int AddMemoryName(const char* name) {
    if (name == nullptr || names.size() >= 100)
        return 0;
    names.emplace_back(name);
    return 1;
}

__attribute__((visibility("default"))) int EditReg(IRegManager* manager, int reg) {
    ++calls;
    if (mode < 0 || manager == nullptr)
        return -1;
    RegDef def;
    if (!manager->getRegister(reg, &def))
        return -1;
    if (mode == 1) {
        std::strcat(def.name, "_NEW");
        return manager->addRegister(&def);
    }
    def.size = std::uint8_t(size);
    manager->setRegister(reg, &def);
    return reg;
}

__attribute__((visibility("default"))) void StubSetEditResult(int newMode, int newSize) {
    mode = newMode;
    size = newSize;
}

__attribute__((visibility("default"))) int StubCalls() {
    return calls;
}
}
