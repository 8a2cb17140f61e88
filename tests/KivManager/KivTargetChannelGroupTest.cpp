// Targets that share one emulator link, and the protocol layer an emulator may ask to be reached through.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ModuleTargetRig.h"
#include "SystemLogLines.h"
#include "interfaces/IOrvProtocol.h"

namespace {

class KivTargetChannelGroupTest : public ModuleTargetTest {
protected:
    KivTargetChannelGroupTest() {
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return static_cast<int>(platform::AnswerCancel);
        });
    }
    // A target on the shipped Cortex, through the interface given; its system-log lines are kept.
    std::unique_ptr<KivTargetOrvEmu> make(const char* name, const char* interface) {
        auto target = std::make_unique<KivTargetOrvEmu>(name, orvEmuKind);
        target->setSystemLog(&SystemLogLines::write, &lines);
        target->setProperty("SelectedTarget", "Cortex");
        target->setProperty("SelectedEmulator", "Voidrel");
        target->setProperty("SelectedInterface", interface);
        return target;
    }
    bool logged(const std::string& line) const { return lines.contains(line); }

    SystemLogLines lines;
    std::vector<platform::MessageRequest> boxes;
};

TEST_F(KivTargetChannelGroupTest, SlavesCountFromTheTargetTheyJoined) {
    auto master = make("M", "None");
    ASSERT_EQ(master->connect(false), 1);
    ASSERT_EQ(master->activate(true), 1);
    EXPECT_TRUE(master->isStandalone());

    // Two slaves of the master; the second names it in another case, as the target manager would find it.
    auto first = make("S1", "*M");
    auto second = make("S2", "*m");
    ASSERT_EQ(first->connect(false), 1);
    ASSERT_EQ(second->connect(false), 1);
    EXPECT_EQ(master->channelGroup(), 0);
    EXPECT_TRUE(master->isChannelMaster());
    for (KivTargetOrvEmu* slave : {first.get(), second.get()}) {
        SCOPED_TRACE(slave->name());
        EXPECT_EQ(slave->channelGroup(), 1);
        EXPECT_EQ(slave->masterTarget(), master.get());
        EXPECT_EQ(slave->getOrvCom(), master->getOrvCom());
        EXPECT_TRUE(slave->hasMaster());
        EXPECT_TRUE(logged(slave->name() + ": Using existing communication channel"));
        EXPECT_FALSE(logged(slave->name() + ": Opening communication channel"));
    }
    ASSERT_EQ(first->activate(true), 1);

    // A slave of a slave: one above it, with the group's first target as its master.
    auto third = make("S3", "*S1");
    ASSERT_EQ(third->connect(false), 1);
    EXPECT_EQ(third->channelGroup(), 2);
    EXPECT_EQ(third->masterTarget(), master.get());
    EXPECT_EQ(master->countChannelUsers(false), 4);
    EXPECT_TRUE(boxes.empty());

    ASSERT_EQ(third->activate(true), 1);
    ASSERT_EQ(second->activate(true), 1);
    for (KivTargetOrvEmu* target : {third.get(), second.get(), first.get(), master.get()})
        EXPECT_EQ(target->activate(false), 1) << target->name();
}

TEST_F(KivTargetChannelGroupTest, ABaseTargetMustBeThereAndActive) {
    auto base = make("Base", "None");
    ASSERT_EQ(base->connect(false), 1); // connected, not active

    auto slave = make("Late", "*Base");
    EXPECT_EQ(slave->connect(false), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Target activation error");
    EXPECT_EQ(boxes[0].text, "Target Late cannot be activated because base target Base is not active");
    EXPECT_EQ(slave->getOrvCom(), nullptr);
    EXPECT_EQ(slave->emulator(), nullptr);
    EXPECT_EQ(slave->masterTarget(), nullptr);
    EXPECT_TRUE(base->isStandalone()); // untouched

    // Without such a target the connection ends quietly.
    auto orphan = make("Orphan", "*Nobody");
    EXPECT_EQ(orphan->connect(false), 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(orphan->getOrvCom(), nullptr);
}

// An emulator that asks for a protocol layer gets one over the link, at connection and at every reset;
// a slave reaches its emulator through the master's layer.
TEST_F(KivTargetChannelGroupTest, EmulatorsAskingForAProtocolLayerAreReachedThroughIt) {
    CurrentFolder configs(std::string(KIV_EMULATOR_CONFIGS) + "/protocol");
    auto master = make("P", "None");
    ASSERT_EQ(master->connect(false), 1);
    EXPECT_TRUE(master->usesHostProtocol());
    IOrvProtocol* layer = master->protocolLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->Name(), "ComProtocolDummy");
    EXPECT_EQ(layer->GetCom(), master->getOrvCom());
    EXPECT_EQ(master->getProtocol(), layer);
    EXPECT_TRUE(logged("P: Connecting to emulator - DONE (IOrvProtocol)"));
    EXPECT_TRUE(logged("P: Connecting to processor - DONE")); // the emulator refuses the bare link
    // The emulator's box goes through the target's message-box service to the main window.
    const auto shown = gui.ofCode(24);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Krestovan/P|@E7@ connected through a layer|OK");

    lines.clear();
    ASSERT_EQ(master->reset(1), 1);
    EXPECT_EQ(master->protocolLayer(), layer); // kept across resets
    EXPECT_TRUE(logged("P: Re-connecting to emulator - DONE (IOrvProtocol)"));

    ASSERT_EQ(master->activate(true), 1);
    auto slave = make("Q", "*P");
    ASSERT_EQ(slave->connect(false), 1);
    EXPECT_EQ(slave->protocolLayer(), nullptr); // it has none of its own
    EXPECT_EQ(slave->getProtocol(), layer);
    EXPECT_TRUE(logged("Q: Connecting to emulator - DONE (IOrvProtocol)"));
    EXPECT_TRUE(logged("Q: Connecting to processor - DONE"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(slave->activate(true), 1);
    EXPECT_EQ(slave->activate(false), 1);
    EXPECT_EQ(master->activate(false), 1);
}

TEST_F(KivTargetChannelGroupTest, EmulatorsTakingTheLinkGetNoLayer) {
    auto target = make("Plain", "None");
    ASSERT_EQ(target->connect(false), 1);
    EXPECT_FALSE(target->usesHostProtocol());
    EXPECT_EQ(target->protocolLayer(), nullptr);
    EXPECT_EQ(target->getProtocol(), nullptr);
}

} // namespace

namespace {

// The base target goes first: the targets still on its link keep a link and a layer that work, and the
// last one to go releases them.
TEST_F(KivTargetChannelGroupTest, ABaseDeactivatedFirstLeavesItsSlavesAWorkingLink) {
    CurrentFolder configs(std::string(KIV_EMULATOR_CONFIGS) + "/protocol");
    auto master = make("P", "None");
    ASSERT_EQ(master->connect(false), 1);
    ASSERT_EQ(master->activate(true), 1);
    auto slave = make("Q", "*P");
    ASSERT_EQ(slave->connect(false), 1);
    // Connected over the link but not active yet: it holds the link too.
    auto waiting = make("R", "*P");
    ASSERT_EQ(waiting->connect(false), 1);
    ASSERT_EQ(slave->activate(true), 1);
    IOrvCom* link = slave->getOrvCom();
    ASSERT_NE(link, nullptr);

    EXPECT_EQ(master->activate(false), 1);
    master.reset();
    // The active one took the link over and is the others' master now.
    EXPECT_EQ(slave->getOrvCom(), link);
    EXPECT_EQ(slave->masterTarget(), nullptr);
    EXPECT_EQ(waiting->masterTarget(), slave.get());
    IOrvProtocol* layer = slave->getProtocol();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetCom(), link);
    EXPECT_EQ(waiting->getProtocol(), layer);

    EXPECT_EQ(slave->activate(false), 1);
    EXPECT_EQ(slave->getOrvCom(), nullptr);
    slave.reset();
    EXPECT_EQ(waiting->getOrvCom(), link);
    EXPECT_EQ(waiting->masterTarget(), nullptr);
    EXPECT_EQ(waiting->getProtocol(), layer);
    ASSERT_EQ(waiting->activate(true), 1);
    EXPECT_EQ(waiting->activate(false), 1);
    EXPECT_EQ(waiting->getOrvCom(), nullptr);
}

} // namespace
