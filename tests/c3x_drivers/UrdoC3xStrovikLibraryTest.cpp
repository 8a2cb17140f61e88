// The C3x Strovik driver as a host meets it: a library in the C3x folder, bound by export name, whose
// commands reach a simulated C31 through the link object given to InitCom.

#include "C3xPod.h"

#include "core/OrvCom.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(UrdoC3xStrovikLibrary, ExportsItsColumnOfTheFunctionInterfaceAndDrivesATarget) {
    platform::Library library;
    ASSERT_TRUE(library.open(std::string(KIV_BIN_DIR) + "/C3x/UrdoC3xStrovik.so")) << library.error();
    // The names are looked up as plain text, the way a host binds them, so a missing or renamed
    // export shows up here by name.
    for (const char* name :
         {"Init", "GetDevice", "SetDevice", "Quit", "InitCom", "Error", "ClrError", "CmdMBlockRead",
          "CmdMBlockWrite", "CmdRegRead", "CmdRegWrite", "CmdBpSet", "CmdBpReset", "CmdRun", "CmdHalt",
          "CmdReset", "CmdStat", "ParamSet", "ParamGet"})
        EXPECT_NE(library.symbol(name), nullptr) << name;
    for (const char* name : {"QueryWaitOutput", "LogText", "TRG_init", "TRG_call", "TRG_dequeue"})
        EXPECT_EQ(library.symbol(name), nullptr) << name;
    EXPECT_EQ(library.symbol("ParamSet"), library.symbol("ParamGet")) << "one stub under both names";
    EXPECT_EQ(reinterpret_cast<int (*)()>(library.symbol("ParamSet"))(), 0);

    using InitFun = int (*)(std::uint16_t, const char*, const char*, void*);
    using InitComFun = int (*)(void*, void*);
    using ReadFun = int (*)(std::uint8_t, std::uint32_t, std::uint32_t, void*);
    using RegFun = int (*)(std::uint16_t, std::uint32_t*, std::uint8_t);
    using DeviceFun = void* (*)();
    using QuitFun = int (*)();
    // A symbol carries no type, so these hand-written signatures must match the exports exactly;
    // the compiler cannot check the casts.
    auto read = reinterpret_cast<ReadFun>(library.symbol("CmdMBlockRead"));

    std::uint32_t words[2] = {};
    // The length is in bytes. 6 is refused with a message on standard output, while 8 reads two
    // 32-bit words below; the check works before any link or Init.
    testing::internal::CaptureStdout();
    EXPECT_EQ(read(0, 0, 6, words), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CmdMBlockRead: Incorrect len=6.\n");

    void* before = reinterpret_cast<DeviceFun>(library.symbol("GetDevice"))();
    EXPECT_NE(before, nullptr) << "the driver's own device word, also before Init";
    C3xPod pod(5);
    // The link goes in before Init, as the second argument.
    reinterpret_cast<InitComFun>(library.symbol("InitCom"))(nullptr, &pod.pod);
    ASSERT_EQ(reinterpret_cast<InitFun>(library.symbol("Init"))(0x240, "CPU_A", "unused.dat", nullptr), 1);
    void* device = reinterpret_cast<DeviceFun>(library.symbol("GetDevice"))();
    EXPECT_EQ(device, before);
    EXPECT_EQ(reinterpret_cast<DeviceFun>(library.symbol("GetDevice"))(), device) << "one target per driver";

    pod.target().memory[0x809801] = 0x87654321;
    pod.target().memory[0x809802] = 0x0F0F0F0F;
    // 8 bytes cover two addresses, because a target address counts 32-bit words: 0x809801 and
    // 0x809802.
    ASSERT_EQ(read(0, 0x809801, 8, words), 1);
    EXPECT_EQ(words[0], 0x87654321u);
    EXPECT_EQ(words[1], 0x0F0F0F0Fu);
    pod.target().regs[36] = 0x3456;
    std::uint32_t pc = 0;
    ASSERT_EQ(reinterpret_cast<RegFun>(library.symbol("CmdRegRead"))(36, &pc, 32), 1);
    EXPECT_EQ(pc, 0x3456u);

    // A pod that stops taking packets: the read fails with the scan's own code in the queue.
    struct Deaf : OrvCom {
        // The link claims to be open, so the failure has to come from the sends, each of which
        // reports 0 bytes taken.
        int IsOpened() override { return 1; }
        int tx(int, const unsigned char*) override { return 0; }
        int rx(int, unsigned char*) override { return 0; }
    } deaf;
    // A second InitCom swaps the link under the running driver without another Init.
    reinterpret_cast<InitComFun>(library.symbol("InitCom"))(nullptr, &deaf);
    words[0] = 0x11111111;
    EXPECT_EQ(read(0, 0x809801, 8, words), 0);
    char text[512] = {};
    ASSERT_EQ(reinterpret_cast<int (*)(char*)>(library.symbol("Error"))(text), 1);
    // The class is 0x80000002 printed as a signed number: -2147483648 + 2 = -2147483646.
    EXPECT_STREQ(text, "Urdo error #-1101, class:-2147483646, cmd:0, addr:0") << "fatal, in a block transfer";
    // Quit must succeed even while the link takes nothing, and it runs while both link objects
    // still exist.
    EXPECT_EQ(reinterpret_cast<QuitFun>(library.symbol("Quit"))(), 1);
}

} // namespace
