/*
 * Checks that registering the program's window messages and clipboard formats goes through two
 * callbacks supplied by the caller, in one fixed order, and stores each returned number in a
 * global identifier. Lambdas take the place of the window layer, so the numbers are known in
 * advance. The identifiers are globals and keep their values between tests, so each test registers
 * again before it looks at them.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

// The registered names first, the address types after them: a name of each must not hide the other,
// whatever order a source includes them in.
// clang-format off
#include "core/KivMessages.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
// clang-format on

namespace {

// A variable hides a class of the same name in ordinary lookup, so this stops compiling if an
// identifier takes the plain name of an address type.
static_assert(std::is_class_v<CpuAddress>, "the clipboard format's identifier hides the address type");
static_assert(std::is_class_v<CpuAddressFormat>,
              "the clipboard format's identifier hides the address format");

TEST(KivMessagesTest, NamesAreRegisteredInTheProgramsOrderThroughTheWindowLayer) {
    std::vector<std::string> calls;
    // One counter serves both callbacks, so a number is 0xC000 plus the position in the whole
    // sequence: CpuAddress is the sixth call and gets 0xC005, updateTargetStateMsg the fourteenth
    // and gets 0xC00D.
    unsigned next = 0xC000;
    auto message = [&](std::string_view name) {
        calls.push_back("message " + std::string(name));
        return next++;
    };
    auto format = [&](std::string_view name) {
        calls.push_back("format " + std::string(name));
        return next++;
    };
    EXPECT_EQ(registerKivMessages(message, format), 0);
    const std::vector<std::string> expected = {"message postFrameMsg",
                                               "message KivReconfigureMsg",
                                               "message KivRefreshMsg",
                                               "message KivUpdateMsg",
                                               "format KivData",
                                               "format CpuAddress",
                                               "message GuiManagerRequest",
                                               "message GuiFocus",
                                               "message KivSocketMessage",
                                               "message KivTerm2ViewPuts",
                                               "message EnableKivTermInput",
                                               "message postLogMsgMsg",
                                               "message rebuildTargetListMsg",
                                               "message updateTargetStateMsg"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(postFrameMsg, 0xC000u);
    EXPECT_EQ(CpuAddressClipboardFormat, 0xC005u);
    EXPECT_EQ(GuiManagerRequest, 0xC006u);
    EXPECT_EQ(updateTargetStateMsg, 0xC00Du);
}

TEST(KivMessagesTest, ARefusedRegistrationLeavesItsIdentifierZero) {
    // A callback refuses a name by returning 0. The registration then returns 1 instead of 0, and
    // GuiFocus must hold 0 even if an earlier registration in this process gave it a number.
    auto message = [](std::string_view name) { return name == "GuiFocus" ? 0u : 0xC100u; };
    auto format = [](std::string_view) { return 0xC200u; };
    EXPECT_EQ(registerKivMessages(message, format), 1);
    EXPECT_EQ(GuiFocus, 0u);
    EXPECT_EQ(KivData, 0xC200u);
}

} // namespace
