// What a module target gives its CPU and memory layers besides the emulator: the virtual-I/O plug-in,
// error boxes for the main thread and the run-group flags.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KivCommand/KivCommandChain.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivVioPlugIn.h"
#include "KivTerm/KivTermNull.h"
#include "KivVio/OrvVio.h"
#include "ModuleTargetRig.h"
#include "core/OrvTerminalBuf.h"

namespace {

using KivTargetPortTest = ModuleTargetTest;

// A fresh target for each case keeps one case's property from reaching the next. "8" and "0x8"
// give the same number, while "12" stays decimal; missing, empty and non-numeric text all read as
// 0.
TEST_F(KivTargetPortTest, MultiFlagIsReadAsANumberInAnyBase) {
    const std::pair<const char*, std::uint32_t> cases[] = {{nullptr, 0}, {"", 0},    {"8", 8},
                                                           {"0x8", 8},   {"12", 12}, {"none", 0}};
    for (const auto& [text, flag] : cases) {
        KivTargetOrvEmu target("M1", orvEmuKind);
        // A null text leaves the property unset, which is a different case from setting it to the
        // empty string.
        if (text != nullptr)
            target.setProperty("MultiFlag", text);
        EXPECT_EQ(target.multiFlag(), flag) << (text != nullptr ? text : "(none)");
    }
}

TEST_F(KivTargetPortTest, AStoppingGroupMemberStopsTheOtherActiveMembersOnly) {
    // Only the GUI row gets a recording set; every other row gets nullptr from this factory.
    KivTargetOrvEmu::setCommandSetFactory(
        [](const KivChainRow& row, const std::string& setName) -> KivComParser* {
            return std::string(row.suffix) == ".KivComParserGui" ? new NamedSet(setName) : nullptr;
        });
    // The record is static and shared by all sets, so it must be empty before the first target
    // starts.
    NamedSet::clear();
    KivTargetOrvEmu first("G1", orvEmuKind);
    KivTargetOrvEmu member("G2", orvEmuKind);
    KivTargetOrvEmu outsider("G3", orvEmuKind);
    KivTargetOrvEmu inactive("G4", orvEmuKind);
    // "8" and "0x8" put first and member in one group although the texts differ; 4 has no bit in
    // common with 8. The inactive target carries the group's flag too, so only its state can keep
    // it out.
    first.setProperty("MultiFlag", "8");
    member.setProperty("MultiFlag", "0x8");
    outsider.setProperty("MultiFlag", "4");
    inactive.setProperty("MultiFlag", "8");
    for (KivTargetOrvEmu* target : {&first, &member, &outsider})
        activate(*target);
    // Wait for all three readers before the stop goes out; otherwise the outsider's silence could
    // merely mean that its terminal had not started yet.
    for (KivTargetOrvEmu* target : {&first, &member, &outsider})
        ASSERT_TRUE(eventually([&] { return target->activation()->terminal->readerWaiting(); }));

    first.stopGroupMembers();
    // The line arrives asynchronously, so the test polls for the first entry and then allows time
    // for a surplus one.
    EXPECT_TRUE(eventually([] { return !NamedSet::seen().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a wrong line would come meanwhile
    // Exactly one entry proves three exclusions at once: G1 does not stop itself, G3 has another
    // flag and G4 is not active.
    EXPECT_EQ(NamedSet::seen(), std::vector<std::string>{"G2.KivComParserGui: stop"});
    // Links without a group position (the emulator without hardware has none) take no break position.
    EXPECT_EQ(first.groupBreakPositions(), 0u);
    for (KivTargetOrvEmu* target : {&first, &member, &outsider})
        ASSERT_EQ(target->activate(false), 1);
}

TEST_F(KivTargetPortTest, ErrorsOfTheLayersArePostedToTheMainThread) {
    KivTargetOrvEmu target("E1", orvEmuKind);
    // Drains whatever was posted earlier, so that the count of one below belongs to showError
    // alone.
    gui.take();
    target.showError("Complex Events error:\n\n  none\n\nCPU execution not started.");
    const auto requests = gui.take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, 24);
    // The target's name is part of the title, a bar separates title and message, and the message
    // keeps its line breaks.
    EXPECT_EQ(requests[0].text,
              "Krestovan/E1|Complex Events error:\n\n  none\n\nCPU execution not started.|");
}

TEST_F(KivTargetPortTest, TheVirtualIoPlugInServesTheCpuLayerWhileTheTargetIsActive) {
    CurrentFolder accept(std::string(KIV_EMULATOR_CONFIGS) + "/accept");
    KivTargetOrvEmu target("P1", orvEmuKind);
    EXPECT_EQ(target.vioChannel(), nullptr);
    activate(target);
    // Must hold before the plug-in is fetched through the activation below.
    ASSERT_TRUE(target.isVioUsable());
    auto* plugIn = dynamic_cast<KivVioPlugIn*>(target.activation()->vio.get());
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(target.vioChannel(), static_cast<OrvVioChannel*>(plugIn));

    // The memory layer's "closeall" and a command through the service reach the plug-in.
    target.executeVio("closeall");
    // Zero means success here; the changed style then shows that the command reached this very
    // plug-in.
    EXPECT_EQ(plugIn->execute("enable ghs", nullptr), 0) << plugIn->errorText();
    EXPECT_EQ(plugIn->plugIn().style(), OrvVio::Style::GHS);
    std::uint32_t status = 0;
    plugIn->OnEvent(2, status);
    // A stop at this address is not taken for an I/O request, so the plug-in is left with no input
    // to wait for.
    EXPECT_EQ(plugIn->serveStop(0xFFFFFFF0), OrvVioChannel::NoRequest);
    EXPECT_FALSE(plugIn->isWaitingForInput());

    ASSERT_EQ(target.activate(false), 1);
    EXPECT_EQ(target.vioChannel(), nullptr);
}

} // namespace
