// A target that names no interface gets its link from the connection module, which the broker finds by
// name; the module takes its link back when the target lets go of it.

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ModuleTargetRig.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvProbe.h"
#include "interfaces/IOrvProtocol.h"
#include "platform/Library.h"

namespace {

class KivTargetConnectModuleTest : public ModuleTargetTest {
protected:
    KivTargetConnectModuleTest() {
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return static_cast<int>(platform::AnswerCancel);
        });
    }
    ~KivTargetConnectModuleTest() override {
        if (IOrvAPI* broker = getOrvAPI()) {
            broker->SetDllFolder(KIV_BIN_DIR);
            broker->SetBaseFolder("");
        }
    }
    void useModule() {
        ASSERT_NE(getOrvAPI(), nullptr);
        // The stand-in is looked for before the program folder, which holds the real connection module.
        getOrvAPI()->SetDllFolder((std::string(KIV_TESTLIB_DIR) + "/brevoc").c_str());
        getOrvAPI()->SetBaseFolder(KIV_BIN_DIR);
        ASSERT_TRUE(module.open(std::string(KIV_TESTLIB_DIR) + "/brevoc/Brevoc.so"));
        lastCall = module.function<int (*)(char*, int)>("brevocLastCall");
        ASSERT_NE(lastCall, nullptr);
    }
    std::string moduleSaw() const {
        std::vector<char> text(static_cast<std::size_t>(lastCall(nullptr, 0)) + 1);
        lastCall(text.data(), static_cast<int>(text.size()));
        return text.data();
    }
    std::unique_ptr<KivTargetOrvEmu> make(const char* name) { return makeConnectingTarget(name, lines); }
    bool logged(const std::string& line) const { return hasLine(lines, line); }
    static void expectNothingLeft(KivTargetOrvEmu& target) {
        EXPECT_EQ(target.emulator(), nullptr);
        EXPECT_EQ(target.getOrvCom(), nullptr);
        EXPECT_EQ(target.configTree(), nullptr);
    }

    platform::Library module;
    int (*lastCall)(char*, int) = nullptr;
    std::vector<std::string> lines;
    std::vector<platform::MessageRequest> boxes;
};

TEST_F(KivTargetConnectModuleTest, WithoutTheModuleTheConfigurationIsBroken) {
    CurrentFolder configs(std::string(KIV_BREVOC_CONFIGS) + "/brevoc");
    // The broker keeps a module it once loaded: this runs before the others load it. The program folder
    // holds the real connection module, so the broker looks in a folder without it.
    ASSERT_NE(getOrvAPI(), nullptr);
    TempFolder empty;
    getOrvAPI()->SetDllFolder(empty.path().c_str());
    getOrvAPI()->SetBaseFolder(empty.path().c_str());
    if (IOrvInterface* loaded = getOrvAPI()->ObjectCreate("IOrvConnect", "Brevoc", "")) {
        getOrvAPI()->ObjectRelease(loaded);
        GTEST_SKIP() << "the connection module is loaded already";
    }
    auto target = make("N");
    EXPECT_EQ(target->connect(false), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Krestovan configuration error");
    EXPECT_NE(boxes[0].text.find("Cannot load Brevoc.dll file"), std::string::npos) << boxes[0].text;
    expectNothingLeft(*target);
}

TEST_F(KivTargetConnectModuleTest, TheModuleMakesTheLinkAndTakesItBack) {
    CurrentFolder configs(std::string(KIV_BREVOC_CONFIGS) + "/brevoc");
    useModule();
    auto target = make("C");
    ASSERT_EQ(target->connect(false), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(moduleSaw(), "|Emu=Voidrel;Port=Sim"); // nothing stored yet, the emulator's choices
    const std::string description = "Sim link for Emu=Voidrel;Port=Sim";
    EXPECT_TRUE(logged("C: Connecting to emulator - START"));
    EXPECT_TRUE(logged("C: " + description));
    EXPECT_FALSE(logged("C: Opening communication channel")); // it came open
    std::string stored;
    ASSERT_TRUE(target->getProperty("Brevoc", stored));
    EXPECT_EQ(stored, description);
    ASSERT_NE(target->getOrvCom(), nullptr);
    EXPECT_STREQ(target->getOrvCom()->Name(), "CVoidrel");
    EXPECT_EQ(target->getOrvCom()->IsOpened(), 1);

    ASSERT_EQ(target->activate(true), 1);
    ASSERT_EQ(target->activate(false), 1);
    EXPECT_EQ(moduleSaw(), "|Emu=Voidrel;Port=Sim|given back");
    EXPECT_EQ(target->getOrvCom(), nullptr);

    // Restored with its stored settings, the target hands the module the description of last time.
    ASSERT_EQ(target->connect(true), 1);
    EXPECT_EQ(moduleSaw(), description + "|Emu=Voidrel;Port=Sim");
    target.reset(); // a connected target gives the link back as it goes
    EXPECT_EQ(moduleSaw(), description + "|Emu=Voidrel;Port=Sim|given back");
}

// A target sharing the module's link goes before the target that got it: the module's link stays with
// that target and goes back to the module when it goes.
TEST_F(KivTargetConnectModuleTest, TheModulesLinkStaysWithItsTargetWhenASharingTargetGoesFirst) {
    CurrentFolder configs(std::string(KIV_BREVOC_CONFIGS) + "/brevoc");
    useModule();
    auto base = make("B");
    ASSERT_EQ(base->connect(false), 1);
    ASSERT_EQ(base->activate(true), 1);
    auto sharing = make("S");
    sharing->setProperty("SelectedInterface", "*B");
    ASSERT_EQ(sharing->connect(false), 1);
    ASSERT_EQ(sharing->activate(true), 1);
    IOrvCom* link = base->getOrvCom();
    ASSERT_EQ(sharing->getOrvCom(), link);

    EXPECT_EQ(sharing->activate(false), 1);
    sharing.reset();
    EXPECT_EQ(moduleSaw(), "|Emu=Voidrel;Port=Sim") << "the link is still in use";
    EXPECT_EQ(base->getOrvCom(), link);
    EXPECT_EQ(base->reset(0), 1);
    EXPECT_EQ(base->activate(false), 1);
    EXPECT_EQ(moduleSaw(), "|Emu=Voidrel;Port=Sim|given back");
}

// An instance that serves one processor of a shared JTAG chain asks for a shared link.
TEST_F(KivTargetConnectModuleTest, AChainSharedWithOtherInstancesAsksForASharedLink) {
    CurrentFolder configs(std::string(KIV_BREVOC_CONFIGS) + "/brevoc");
    useModule();
    KivTargetOrvEmu::setChainShared(true);
    auto target = make("J");
    const std::int32_t connected = target->connect(false);
    KivTargetOrvEmu::setChainShared(false);
    ASSERT_EQ(connected, 1);
    EXPECT_EQ(moduleSaw(), "|Emu=Voidrel;Port=Sim;Shared");
}

TEST_F(KivTargetConnectModuleTest, AModuleThatMakesNothingEndsTheConnectionQuietly) {
    CurrentFolder configs(std::string(KIV_BREVOC_CONFIGS) + "/brevoc-refused");
    useModule();
    auto target = make("R");
    EXPECT_EQ(target->connect(false), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(logged("R: Connecting to emulator - START"));
    expectNothingLeft(*target);
}

// Started with the probe switch, the program reaches the emulator of a target without an interface
// through the probe's layer; the connection module is not asked.
TEST_F(KivTargetConnectModuleTest, WithTheProbeSwitchTheProbeLendsItsLayer) {
    ASSERT_NE(getOrvAPI(), nullptr);
    getOrvAPI()->SetBaseFolder((std::string(KIV_TESTLIB_DIR) + "/probe").c_str());
    platform::Library probe;
    ASSERT_TRUE(probe.open(std::string(KIV_TESTLIB_DIR) + "/probe/OrvProbe.so"));
    auto calls = probe.function<int (*)(char*, int)>("probeCalls");
    ASSERT_NE(calls, nullptr);
    KivTargetOrvEmu::setProbeRequested(true);
    auto target = make("V");
    const std::int32_t connected = target->connect(false);
    KivTargetOrvEmu::setProbeRequested(false);
    ASSERT_EQ(connected, 1);
    std::vector<char> text(static_cast<std::size_t>(calls(nullptr, 0)) + 1);
    calls(text.data(), static_cast<int>(text.size()));
    EXPECT_NE(std::string(text.data()).find("connect Strovik,V-tap -1 0 0;"), std::string::npos)
        << text.data();
    EXPECT_TRUE(logged("V: Connecting to probe - START"));
    EXPECT_TRUE(logged("V: Connecting to probe - DONE"));
    EXPECT_FALSE(logged("V: Opening communication channel")); // the probe's link is its own
    ASSERT_NE(target->protocolLayer(), nullptr);
    EXPECT_STREQ(target->protocolLayer()->Name(), "ComProtocolDummy");
    EXPECT_EQ(target->getOrvCom(), target->protocolLayer()->GetCom());
    ASSERT_NE(target->getProbe(), nullptr); // the maintenance set's PROBE drives this one
    EXPECT_STREQ(target->getProbe()->Name(), "OrvProbe");
    std::string stored;
    EXPECT_FALSE(target->getProperty("Brevoc", stored)); // no description without the connection module
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(target->activate(true), 1);
    ASSERT_EQ(target->activate(false), 1);
    EXPECT_EQ(target->protocolLayer(), nullptr);
    EXPECT_EQ(target->getOrvCom(), nullptr);
}

} // namespace
