// The target setup dialog's rules: target names, the rows of families, emulators (and targets whose
// emulator may be shared) and interfaces, proposed names, server settings and what OK does.

#include <gtest/gtest.h>

#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "OrvEmuSetupModel.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Runs the dialog's model without a window, on a small family tree compiled from this text and a
// fake host that stands in for existing targets, server settings and the CPU specification. A test
// fills the host, calls open(), which loads the rows and proposes a name, then selects rows or
// changes fields and calls ok(). That either stays, with a caption and message when the name is
// refused, or accepts and leaves the chosen kind, emulator and interface in the model. The host
// logs connections and keeps written settings, so effects outside the model can be checked too.
constexpr const char* configText = R"(
CpuFamily {
    Name = "ARM family"; Target = "ARM"; Tname = "Arm1";
    Friend { Target = "ARM"; Target = "XScale"; }
    Emulator { Name = "Probe"; UIText = "USB probe"; Tname = "P1";
        Interface { Name = "USB"; Tname = "ProbeUsb"; }
        Interface { Name = "LAN"; UIText = "Network"; }
    }
    Emulator { Name = "Sim"; }
}
CpuFamily { Name = "Cortex"; Target = "Cortex"; Emulator { Name = "Voidrel"; Interface { Name = "None"; } } }
)";

class FakeHost : public OrvEmuSetupHost {
public:
    std::vector<SetupExistingTarget> existingTargets() override { return targets; }
    bool nameInUse(const std::string& name) override {
        // Compares without regard to case, so "DEMO" clashes with "Demo".
        for (const SetupExistingTarget& target : targets)
            if (strcasecmp(target.name.c_str(), name.c_str()) == 0)
                return true;
        return false;
    }
    bool readServerSetting(const char* key, std::string& value) override {
        // False means the server settings cannot be read at all, which differs from a missing key:
        // that gives true and leaves the caller's value alone.
        if (!reachable)
            return false;
        // Counted first because operator[] would add an empty entry for a missing key.
        if (settings.count(key) != 0)
            value = settings[key];
        return true;
    }
    void writeServerSetting(const char* key, const std::string& value) override { settings[key] = value; }
    bool hasTarget() override { return withTarget; }
    bool connectTarget(const std::string& kind, const std::string& emulator, const std::string& interface,
                       const std::string* address, const std::string* port) override {
        // A null address or port is logged as "-", so a connection without a server reads
        // "Cortex|Voidrel|None|-|-". The attempt is logged even when it is refused.
        connected.push_back(kind + "|" + emulator + "|" + interface + "|" + (address ? *address : "-") + "|" +
                            (port ? *port : "-"));
        return connects;
    }
    // Null stands for no specification; otherwise the pointer is valid as long as the string is
    // not changed.
    const char* specifiedCpuName() override { return cpu.empty() ? nullptr : cpu.c_str(); }

    std::vector<SetupExistingTarget> targets;
    std::map<std::string, std::string> settings;
    bool reachable = true;
    bool withTarget = false;
    bool connects = true;
    std::string cpu;
    std::vector<std::string> connected;
};

// The tree and the host are members, so they outlive the models that the tests build on them.
// Compiling happens in SetUp because a fatal gtest check cannot be used in a constructor.
class OrvEmuSetupModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        scan.Init(configText, -1);
        ASSERT_EQ(tree.Compile(&scan), nullptr);
    }
    std::vector<std::string> texts(const std::vector<SetupRow>& rows) {
        std::vector<std::string> out;
        for (const SetupRow& row : rows)
            out.push_back(row.text);
        return out;
    }
    TxtScan scan;
    DefComp tree;
    FakeHost host;
};

TEST_F(OrvEmuSetupModelTest, TargetNameRule) {
    const std::string refused =
        "Target name must start from letter or digit\nand cannot include spaces nor : character";
    struct Case {
        const char* name;
        bool accepted;
    };
    // "_x" fails on its first character; "a b" and "a:b" start well and fail on the space and the
    // colon.
    for (const Case& c : {Case{"", false}, Case{"_x", false}, Case{"a b", false}, Case{"a:b", false},
                          Case{"1abc", true}, Case{"Demo", true}}) {
        EXPECT_EQ(targetNameError(c.name), c.accepted ? "" : refused) << c.name;
        OrvEmuSetupModel model(tree, host);
        model.open();
        // Set after open(), which proposes a name of its own and would overwrite this one.
        model.targetName = c.name;
        std::string caption, message;
        const auto result = model.ok(caption, message);
        EXPECT_EQ(result == OrvEmuSetupModel::OkResult::Stay, !c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(caption, "Target Name Error");
        }
    }
    // The last field says whether the target is active. A name is taken even when its target is
    // inactive.
    host.targets = {{"Demo", "Cortex", "None", false}};
    OrvEmuSetupModel model(tree, host);
    model.open();
    model.targetName = "DEMO";
    std::string caption, message;
    EXPECT_EQ(model.ok(caption, message), OrvEmuSetupModel::OkResult::Stay);
    EXPECT_EQ(caption, "Target Name in Use");
    EXPECT_EQ(message, "Name already used by another target - select another name");
}

TEST_F(OrvEmuSetupModelTest, RowsAndProposedNames) {
    OrvEmuSetupModel model(tree, host);
    model.open();
    EXPECT_EQ(model.families(), (std::vector<std::string>{"ARM family", "Cortex"}));
    EXPECT_EQ(model.family(), 0);
    // A row shows UIText where the entry has one and Name otherwise, so "Probe" appears as "USB
    // probe" and "Sim" as itself.
    EXPECT_EQ(texts(model.emulators()), (std::vector<std::string>{"USB probe", "Sim"}));
    EXPECT_EQ(texts(model.interfaces()), (std::vector<std::string>{"USB", "Network"}));
    EXPECT_EQ(model.targetName, "ProbeUsb"); // family, then emulator, then interface
    EXPECT_TRUE(model.okEnabled());
    model.selectInterface(1);
    EXPECT_EQ(model.targetName, "ProbeUsb"); // no Tname of its own: the name stays
    model.selectEmulator(1);
    EXPECT_EQ(texts(model.interfaces()), (std::vector<std::string>{OrvEmuSetupModel::laterRow}));
    model.selectFamily(1);
    // This family, its emulator and its interface have no Tname, so the proposal is "Cortex",
    // which is both the Name and the Target of the entry.
    EXPECT_EQ(model.targetName, "Cortex");
    EXPECT_EQ(texts(model.emulators()), (std::vector<std::string>{"Voidrel"}));

    std::string caption, message;
    model.targetName = "Demo";
    ASSERT_EQ(model.ok(caption, message), OrvEmuSetupModel::OkResult::Accept);
    EXPECT_EQ(model.chosenKind, "Cortex");
    EXPECT_EQ(model.chosenEmulator, "Voidrel");
    EXPECT_EQ(model.chosenInterface, "None");

    // An emulator without interfaces passes an empty interface.
    model.selectFamily(0);
    model.selectEmulator(1);
    model.targetName = "Sim1";
    ASSERT_EQ(model.ok(caption, message), OrvEmuSetupModel::OkResult::Accept);
    EXPECT_EQ(model.chosenEmulator, "Sim");
    EXPECT_EQ(model.chosenInterface, "");
}

TEST_F(OrvEmuSetupModelTest, ATargetSpecificationFixesTheName) {
    host.cpu = "cortexm3";
    OrvEmuSetupModel model(tree, host);
    model.open();
    // The specified CPU name is put in upper case and replaces the proposals, so the later
    // selections must not change it.
    EXPECT_EQ(model.targetName, "CORTEXM3");
    EXPECT_FALSE(model.nameEditable());
    model.selectFamily(1);
    model.selectEmulator(0);
    EXPECT_EQ(model.targetName, "CORTEXM3");
}

TEST_F(OrvEmuSetupModelTest, ActiveFriendTargetsOfferTheirEmulator) {
    // T1 and T2 are active and of kinds in the family's Friend list, so they are offered. T3 is
    // left out because it already shares T1's emulator, T4 because it is inactive, and T5 because
    // Cortex is no friend of ARM.
    host.targets = {{"T1", "ARM", "USB", true},
                    {"T2", "XScale", "LAN", true},
                    {"T3", "ARM", "*T1", true},
                    {"T4", "ARM", "USB", false},
                    {"T5", "Cortex", "None", true}};
    OrvEmuSetupModel model(tree, host);
    model.open();
    EXPECT_EQ(
        texts(model.emulators()),
        (std::vector<std::string>{"* Existing T1 target *", "* Existing T2 target *", "USB probe", "Sim"}));
    // The emulator chosen before stays chosen when the list is made again.
    EXPECT_EQ(model.emulator(), 0);
    // Sharing an emulator leaves no choice of interface: the single row follows T1 and passes
    // "*T1" for both.
    EXPECT_EQ(texts(model.interfaces()), (std::vector<std::string>{"* Same as T1 target *"}));
    EXPECT_EQ(model.chosenInterface, "*T1");
    model.targetName = "Shared";
    std::string caption, message;
    ASSERT_EQ(model.ok(caption, message), OrvEmuSetupModel::OkResult::Accept);
    EXPECT_EQ(model.chosenEmulator, "*T1");
    EXPECT_EQ(model.chosenInterface, "*T1");
}

TEST_F(OrvEmuSetupModelTest, ServerSettingsAndConnectingTheTarget) {
    OrvEmuSetupModel fresh(tree, host);
    fresh.open();
    // Nothing is stored yet, so the port falls back to "2000" and the address stays empty.
    EXPECT_EQ(fresh.port, "2000");
    EXPECT_EQ(fresh.address, "");

    host.settings = {{"LastPort", "3000"}, {"LastIP", "10.0.0.7"}};
    host.withTarget = true;
    // The name is good, so the refused connection alone must keep the dialog open.
    host.connects = false;
    OrvEmuSetupModel model(tree, host);
    model.open();
    EXPECT_EQ(model.port, "3000");
    EXPECT_EQ(model.address, "10.0.0.7");
    model.selectFamily(1);
    model.targetName = "Demo";
    model.useServer = true;
    model.port = "4000";
    std::string caption, message;
    EXPECT_EQ(model.ok(caption, message), OrvEmuSetupModel::OkResult::Stay);
    EXPECT_EQ(host.settings["LastPort"], "3000"); // nothing stored while the dialog stays
    host.connects = true;
    // Without the server the host gets null for address and port, although both fields are still
    // filled in.
    model.useServer = false;
    EXPECT_EQ(model.ok(caption, message), OrvEmuSetupModel::OkResult::Accept);
    EXPECT_EQ(host.connected,
              (std::vector<std::string>{"Cortex|Voidrel|None|10.0.0.7|4000", "Cortex|Voidrel|None|-|-"}));
    // The port typed is stored on acceptance even though this connection did not use the server.
    EXPECT_EQ(host.settings["LastPort"], "4000");
    EXPECT_EQ(host.settings["LastIP"], "10.0.0.7");

    host.reachable = false;
    OrvEmuSetupModel unreachable(tree, host);
    unreachable.open();
    EXPECT_EQ(unreachable.address, "this IP");
    EXPECT_EQ(unreachable.port, "2000");
}

} // namespace
