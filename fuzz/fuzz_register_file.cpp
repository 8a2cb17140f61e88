// A user register file: compiled, every Register record read into a register-definition manager as the
// target's loaders do, and the registers written back and read again.

#include "core/DefComp.h"
#include "core/KivRegManager.h"
#include "core/TxtScan.h"

#include <cstdint>
#include <string>

namespace {

class Text final : public IRegTextOutput {
public:
    void write(const char* text, int length) override {
        written.append(text, static_cast<std::size_t>(length));
    }
    std::string written;
};

void loadAll(KivRegManager& registers, const std::string& text) {
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    DefComp tree;
    if (tree.Compile(&scan))
        return;
    std::string group;
    for (DefHandle r = tree.findField(tree.getRoot(), "Register"); r != 0; r = tree.getNextSame(r)) {
        if (!DefTree::isRecord(r))
            continue;
        if (*defGetText(tree, r, "Name", "") == 0)
            group = defGetText(tree, r, "Group", "");
        else
            registers.loadRegister(tree, r, 1, group.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KivRegManager registers;
    loadAll(registers, std::string(reinterpret_cast<const char*>(data), size));
    Text first;
    registers.writeDefinition(-1, &first);
    KivRegManager again;
    loadAll(again, first.written);
    Text second;
    again.writeDefinition(-1, &second);
    return 0;
}
