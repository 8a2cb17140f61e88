// The mode switch and the module version query against the Strovik firmware stand-in: the exchanges in
// order, the models that touch nothing, the version register, the HOZ51 models and every failure text.

#include "diag/Sondrel/ModeSwitch.h"

#include "StepClock.h"
#include "StrovikFirmware.h"
#include "TamperedLink.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sondrel;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ModeSwitch, ModelsWithoutAModeTouchNothing) {
    for (std::uint16_t model : {0, 7, 65535}) {
        sim::StrovikFirmware firmware;
        sim::StrovikFirmwareLink link(firmware);
        StepClock clock;
        // The 77 is a marker: a model without a mode counts as success but leaves the caller's
        // version untouched, so a true result alone does not prove that a version was read.
        std::uint16_t version = 77;
        EXPECT_TRUE(readModuleVersion(&link, nullptr, model, version, clock)) << model;
        EXPECT_EQ(version, 77);
        EXPECT_TRUE(firmware.requests().empty());
        EXPECT_EQ(link.resets(), 0);
    }
}

struct VersionCase {
    std::uint16_t model;
    std::uint8_t moduleAnswer; // what the main module answers to 0x10
    std::uint16_t version;
    std::vector<Bytes> requests;
};

TEST(ModeSwitch, TheVersionComesFromTheModuleOrItsRegisterAndTheWorkingModeIsRestored) {
    // The three switch requests differ in their third byte alone. Every expected list starts with
    // jtag or hoz and ends with back, which restores the working mode.
    const Bytes jtag{0xA5, 0x5A, 0x00}, hoz{0xA5, 0x5A, 0x04}, back{0xA5, 0x5A, 0x0F}, ask{0x10};
    const Bytes reg{0x18, 0x04, 0x16}, hozAsk{0x15, 0xF0};
    // The answers 0x1D and 0x2D lead to the register query, whose 0x21 becomes the version. 0x1E
    // and 0x0C give 14 and 12, their low four bits. Models 1 and 4 expect the whole byte, so 0x37
    // stays 0x37.
    for (const VersionCase& c : {
             VersionCase{2, 0x1D, 0x21, {jtag, ask, reg, back}},
             VersionCase{6, 0x2D, 0x21, {jtag, ask, reg, back}},
             VersionCase{3, 0x1E, 14, {jtag, ask, back}},
             VersionCase{5, 0x0C, 12, {jtag, ask, back}},
             VersionCase{1, 0x37, 0x37, {hoz, ask, hozAsk, back}},
             VersionCase{4, 0x05, 0x05, {hoz, ask, hozAsk, back}},
         }) {
        sim::StrovikFirmware firmware;
        // The module number, 4 or 0, equals the third byte of the switch request that the row's
        // list begins with.
        firmware.setModule(c.model == 1 || c.model == 4 ? 4 : 0, c.moduleAnswer);
        firmware.setVersionQueryAnswer(0x21);
        sim::StrovikFirmwareLink link(firmware);
        StepClock clock;
        std::uint16_t version = 0;
        std::ostringstream log;
        EXPECT_TRUE(readModuleVersion(&link, &log, c.model, version, clock)) << log.str();
        EXPECT_EQ(version, c.version) << c.model;
        EXPECT_EQ(firmware.requests(), c.requests) << c.model;
        // These totals are the same for rows of three and of four requests: the extra query adds
        // neither a reset nor waiting time.
        EXPECT_EQ(link.resets(), 2);
        EXPECT_EQ(clock.ms_, 200);
        EXPECT_EQ(log.str(), "");
    }
}

TEST(ModeSwitch, WithoutAVersionOnlyTheSwitchIsMade) {
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link(firmware);
    StepClock clock;
    // A null version pointer ends the call after the switch request. With a pointer, the same call
    // goes on to ask for the version.
    EXPECT_EQ(setModuleMode(&link, 0, nullptr, clock), "");
    EXPECT_EQ(firmware.requests(), (std::vector<Bytes>{{0xA5, 0x5A, 0x00}}));
    std::uint8_t version = 0;
    EXPECT_EQ(setModuleMode(&link, 0, &version, clock), "");
    EXPECT_EQ(version, 14);
}

struct FailureCase {
    std::uint16_t model;
    bool resetWorks;
    // Replies the link gives in order; the last one in a row is the one that fails.
    std::vector<Bytes> answers;
    const char* text;
};

TEST(ModeSwitch, EachFailedExchangeIsLoggedWithItsText) {
    const Bytes echo0{0xA5, 0x5A, 0x00}, echo4{0xA5, 0x5A, 0x04};
    // An echo that is one byte short and an echo with a different third byte give the same text.
    // In the last row the version has already been read when the switch back gets a wrong echo,
    // and the whole call still fails.
    for (const FailureCase& c : {
             FailureCase{2, false, {}, "Cannot reset emulator\n"},
             FailureCase{2, true, {{0xA5, 0x5A}}, "Cannot initialize emulator\n"},
             FailureCase{2, true, {{0xA5, 0x5A, 0x01}}, "Cannot initialize emulator\n"},
             FailureCase{2, true, {echo0, {}}, "Cannot read module version\n"},
             FailureCase{2, true, {echo0, {0x1D}, {}}, "Cannot read Strovik version register\n"},
             FailureCase{1, true, {echo4, {0x00}, {}}, "Cannot read version from HOZ51 emulator\n"},
             FailureCase{3, true, {echo0, {0x0E}, {0x01}}, "Cannot initialize emulator\n"},
         }) {
        sim::StrovikFirmware firmware;
        sondreltest::TamperedLink link(firmware);
        link.resetWorks = c.resetWorks;
        link.script.assign(c.answers.begin(), c.answers.end());
        StepClock clock;
        std::ostringstream log;
        std::uint16_t version = 99;
        EXPECT_FALSE(readModuleVersion(&link, &log, c.model, version, clock));
        EXPECT_EQ(log.str(), c.text);
    }
}

} // namespace
