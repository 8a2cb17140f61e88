// What the terminal window sends in Linux mode, read back by the vio command: every byte it pastes
// must reach the program on the target unchanged.

#include "VioTestSupport.h"

#include "KivTerm/VioInput.h"

namespace {

class VioInputRoundTrip : public VioFixture {};

TEST_F(VioInputRoundTrip, PastedBytesArriveUnchanged) {
    ASSERT_EQ(run("enable linuxdcc"), nullptr);
    status(0x80); // stopped: the input stays queued where the test can read it
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const std::vector<std::string> cases = {
        "ls -l\n",
        "//comment-like",
        "/",
        "a//b",
        "'",
        "\"quoted\"",
        "\\x41",
        "x\x01"
        "1f",
        "12345",
        everyByte,
        std::string(100, '/'),
    };
    for (const std::string& characters : cases) {
        SCOPED_TRACE(characters);
        ASSERT_EQ(run("input window"), nullptr);
        EXPECT_TRUE(
            sendVioInput(characters, [&](const char* command) { return vio.Execute(command, nullptr); }));
        EXPECT_EQ(vio.pendingInput(), characters);
    }
}

} // namespace
