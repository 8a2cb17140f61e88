// The "Config" definition and an emulator's CPU and configuration records are files a user or a board
// kit may change: whatever compiles must give the setup dialog, the CPU tree and the configuration list
// rows without reading outside the tree, and OK must choose one of the records offered.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CpuSelection.h"
#include "OrvEmuSetupModel.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Stands in for the program around the dialog with fixed answers: two existing targets, T2 naming
// T1 as its link, no stored settings and no connection that succeeds. What the model does then
// depends on the input alone.
class NoHost : public OrvEmuSetupHost {
public:
    std::vector<SetupExistingTarget> existingTargets() override {
        return {{"T1", "ARM", "USB", true}, {"T2", "Cortex", "*T1", true}};
    }
    // T1 alone counts as taken, so the name "N" given to the model below never collides.
    bool nameInUse(const std::string& name) override { return name == "T1"; }
    bool readServerSetting(const char*, std::string&) override { return false; }
    void writeServerSetting(const char*, const std::string&) override {}
    bool hasTarget() override { return false; }
    bool connectTarget(const std::string&, const std::string&, const std::string&, const std::string*,
                       const std::string*) override {
        return false;
    }
    const char* specifiedCpuName() override { return nullptr; }
};

// A child offered in the tree must be choosable, so a zero result aborts. A top node may carry
// record 0, which is skipped, and the result for its own record is not checked.
void walkCpus(const DefTree& tree, DefHandle first) {
    for (const CpuTreeNode& node : buildCpuTree(tree, first)) {
        for (const CpuTreeNode& child : node.children)
            if (chooseCpuRecord(tree, first, child.record, true) == 0)
                std::abort();
        if (node.record != 0)
            (void)chooseCpuRecord(tree, first, node.record, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TxtScan scan;
    scan.Init(text.c_str(), static_cast<int32_t>(text.size()));
    DefComp tree;
    // A non-null result means the text did not compile, and such input ends here.
    if (tree.Compile(&scan) != nullptr)
        return 0;
    const DefHandle root = tree.getRoot();
    for (const char* name : {"Cpu", "Processor"})
        walkCpus(tree, tree.findField(root, name));
    for (const OfferedConfiguration& offered :
         offeredConfigurations(tree, tree.findField(root, "Configuration"), 1))
        if (offered.record == 0)
            std::abort();
    NoHost host;
    OrvEmuSetupModel model(tree, host);
    model.open();
    // Each list is asked for only after the level above is selected. OK then runs once per
    // emulator, with the last interface selected: two families of three emulators give six calls.
    for (int family = 0; family < static_cast<int>(model.families().size()); ++family) {
        model.selectFamily(family);
        for (int emulator = 0; emulator < static_cast<int>(model.emulators().size()); ++emulator) {
            model.selectEmulator(emulator);
            for (int interface = 0; interface < static_cast<int>(model.interfaces().size()); ++interface)
                model.selectInterface(interface);
            model.targetName = "N";
            std::string caption, message;
            (void)model.ok(caption, message);
        }
    }
    return 0;
}
