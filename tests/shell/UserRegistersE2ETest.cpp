// User register files as a user loads them into the demo with LOADREG: a number that does not fit 32 bits
// refuses the file with its name and line, so no register is made at the cut address and what is there
// stays; a register whose bytes run past the last address is left out with its file, line and reason, so
// no write to it wraps round to address 0; fields that the register cannot hold are left out one by one with
// the file, line and reason, and the register keeps the others.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(UserRegistersE2E, NumbersThatDoNotFitRegistersPastTheEndAndFieldsBeyondTheRegisterAreRefused) {
    const std::string elf = (fs::path(KIV_BIN_DIR) / "demo" / "demo.elf").string();
    if (!fs::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built where arm-none-eabi-gcc is installed";
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(KIV_BIN_DIR, run, dir.file("cache"));
    const std::string far = dir.file("far.def");
    dir.write("far.def",
              "Ident = \"DefCpu\";\nRegister { Name = \"FAR2\"; Addr = 100000010h; Size = 32; }\n");
    const std::string w8 = dir.file("w8.def");
    dir.write("w8.def", "Ident = \"DefCpu\";\n"
                        "Register { Name = \"W8\"; Addr = 0x20000100; Size = 8;\n"
                        "  Field { Name = \"OK\"; Bits = \"3-0\"; }\n"
                        "  Field { Name = \"HUGE\"; Bits = \"31-9\"; }\n"
                        "  Field { Name = \"BIG\"; Bits = \"4294967295\"; }\n"
                        "  Field { Name = \"LONG\"; Bits = \"99999999999-0\"; }\n"
                        "  Field { Name = \"NEG\"; Bits = \"-1\"; }\n"
                        "}\n");
    const std::string top = dir.file("top.def");
    dir.write("top.def", "Ident = \"DefCpu\";\n"
                         "Register { Name = \"FAR5\"; Addr = 0xFFFFFFFE; Size = 32; }\n"
                         "Register { Name = \"LAST8\"; Addr = 0xFFFFFFFF; Size = 8; }\n");
    const std::vector<std::string> commands = {
        "ONERROR IGNORE",
        "LOAD " + elf,
        "DD 0x10 L 4",
        "LOADREG " + far,
        "ECHO far=[$$cmderror]",
        "ONERROR CLEAR",
        "? &FAR2",
        "FAR2 = 0x12345678",
        "DD 0x10 L 4",
        "ONERROR CLEAR",
        "LOADREG " + w8,
        "ECHO w8=[$$cmderror]",
        "SD 0x20000100 = 0x0000005A",
        "? W8.OK",
        "DD 0 L 4",
        "LOADREG " + top,
        "ECHO top=[$$cmderror]",
        "ONERROR CLEAR",
        "FAR5 = 0x12345678",
        "DD 0 L 4",
        "? &LAST8",
    };
    std::string macro = "LOG " + (run / "session.log").string() + "\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    macro += "LOG OFF\nQUIT\n";
    runDemoMacro(KIV_BIN_DIR, run, macro);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::vector<std::string> out = sessionOutputs(readWholeFile(run / "session.log"), commands);

    // The address past 4 GiB: the file is refused where the number stands, and nothing is written at the
    // address its low bits name (the vector table).
    EXPECT_EQ(out[3].rfind(far + "(2): (col=", 0), 0u) << out[3];
    EXPECT_NE(out[3].find(" - syntax error: 2: Number does not fit in 32 bits\n"), std::string::npos)
        << out[3];
    EXPECT_EQ(out[4], "far=[1]\n");
    EXPECT_EQ(out[6].rfind("Unknown symbol\n", 0), 0u) << out[6];
    EXPECT_EQ(out[7].rfind("ERROR: Unknown symbol\n", 0), 0u) << out[7];
    EXPECT_EQ(out[8], out[2]) << "the vector table is as it was";

    // Each field W8 cannot hold is said with its line and why; the register and its good field stay.
    const std::string prefix = w8 + "(";
    EXPECT_EQ(
        out[10],
        prefix + "4): Warning: Field HUGE of register W8 ignored: bit 31 is beyond the register's 8 bits.\n" +
            prefix +
            "5): Warning: Field BIG of register W8 ignored: bit 4294967295 is beyond the register's "
            "8 bits.\n" +
            prefix +
            "6): Warning: Field LONG of register W8 ignored: bit 99999999999 is beyond the "
            "register's 8 bits.\n" +
            prefix +
            "7): Warning: Field NEG of register W8 ignored: \"-1\" is not a list of bits (\"hi-lo\" "
            "or \"n\" joined by \",\").\n");
    EXPECT_EQ(out[11], "w8=[0]\n");
    EXPECT_EQ(out[13], "0xA\n");

    // The register across the end of the address space is left out and says why; the one that ends at the
    // last address is made, and the initial stack pointer at address 0 keeps its bytes.
    EXPECT_EQ(out[15], top + "(2): Warning: Register FAR5 ignored: its 32 bits at 0xFFFFFFFE run past the "
                             "last address 0xFFFFFFFF.\n")
        << out[15];
    EXPECT_EQ(out[16], "top=[0]\n");
    EXPECT_EQ(out[18].rfind("ERROR: Unknown symbol\n", 0), 0u) << out[18];
    EXPECT_EQ(out[19], out[14]) << "address 0 is as it was";
    EXPECT_NE(out[14].find("00000000  "), std::string::npos) << out[14];
    EXPECT_EQ(out[20], "0xFFFFFFFF\n") << out[20];
}

} // namespace
