#include "OrvJtag/JtagLinkCheck.h"
#include "ChainBench.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace jtagchain;

struct LinkCase {
    const char* name;
    std::function<void(ChainBench&)> setUp;
    bool passes;
    int resets;
    int linkBytes;
    std::vector<std::string> logSettings;
};

TEST(JtagLinkCheck, BringsTheControllerIntoCommandMode) {
    const LinkCase cases[] = {
        {"command mode at once", [](ChainBench&) {}, true, 0, 0, {}},
        {"out of step: a stray byte follows the status",
         [](ChainBench& b) { b.controller.addStrayByteToNextReply(0x5A); },
         true,
         1,
         0,
         {}},
        {"echo mode, echoes right",
         [](ChainBench& b) { b.controller.setCommandMode(false); },
         true,
         1,
         0,
         {}},
        {"echo mode, one echo byte wrong",
         [](ChainBench& b) {
             b.controller.setCommandMode(false);
             b.controller.corruptEchoByte(6);
         },
         false,
         1,
         0,
         {}},
        {"version 10 without target power sends the link byte with the trace off",
         [](ChainBench& b) {
             b.controller.setVersion(10);
             b.controller.setTargetPower(false);
         },
         true,
         0,
         1,
         {"0", "2"}},
        {"version 10 with power: no link byte",
         [](ChainBench& b) { b.controller.setVersion(10); },
         true,
         0,
         0,
         {}},
        {"version 9 without power: no link byte",
         [](ChainBench& b) {
             b.controller.setVersion(9);
             b.controller.setTargetPower(false);
         },
         true,
         0,
         0,
         {}},
    };
    for (const auto& c : cases) {
        ChainBench b;
        c.setUp(b);
        EXPECT_EQ(JtagLinkCheck(&b.link), c.passes) << c.name;
        EXPECT_EQ(b.link.resets(), c.resets) << c.name;
        EXPECT_EQ(b.controller.linkChecks(), c.linkBytes) << c.name;
        EXPECT_EQ(b.link.logSettings(), c.logSettings) << c.name;
        if (c.passes) {
            EXPECT_TRUE(b.controller.commandMode()) << c.name;
        }
    }
}

TEST(JtagLinkCheck, EchoSequencesAreTheseBytes) {
    ChainBench b;
    b.controller.setCommandMode(false);
    ASSERT_TRUE(JtagLinkCheck(&b.link));
    EXPECT_EQ(b.sent(), (Bytes{0x10, 0xAA, 0x55, 0xFF, 0x00, 0xA5, 0x5A, 0x00, 0x10}));
}

TEST(JtagLinkCheck, NoLinkFails) {
    EXPECT_FALSE(JtagLinkCheck(nullptr));
}

} // namespace
