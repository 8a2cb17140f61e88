// The driver bridge's link: its parameters, the choice and loading of the driver, the emulator checks
// of its opening, the board file, and each request as a call of the stand-in driver.

#include "UrdoTestBench.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::ScanControllerBox;

// Matches the stub's call log by substring, so a row names only the part it cares about. An empty
// wanted text is found at position 0 and matches any log, which is how the failing rows of the
// driver choice table pass their calls check.
bool contains(const std::string& text, const std::string& wanted) {
    return text.find(wanted) != std::string::npos;
}

// Reads the defaults by index first, then applies a run of sets to the same bridge, so the rows of
// the second part depend on one another and on their order.
TEST(UrdoBridge, ParametersAsOneTable) {
    UrdoBench bench;
    BenchUrdo& urdo = bench.urdo;
    EXPECT_STREQ(urdo.Name(), "URDO");
    EXPECT_EQ(urdo.Version(), 257);
    ASSERT_EQ(urdo.ParamCount(), 10);
    const char* names[10] = {"BaseAddr", "_UrdoAPI", "_Processor", "_Model",     "_Delay",
                             "_Led",     "BoardCfg", "BoardDID",   "_UrdoFlags", "Emulator"};
    const char* defaults[10] = {"280", "UrdoC5xEVM", "C5x", "", "200", "YES", "", "", "0", "QVTN"};
    for (int i = 0; i < 10; ++i) {
        char name[ORV_TEXT_BUFFER_SIZE] = {};
        ASSERT_EQ(urdo.ParamGetName(i, name), 1);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(urdo.value(name), defaults[i]) << name;
    }
    char name[ORV_TEXT_BUFFER_SIZE] = {};
    // The index one past the last returns 0, so a caller can also walk the names until the call
    // fails.
    EXPECT_EQ(urdo.ParamGetName(10, name), 0);

    struct Case {
        const char* name;
        const char* value;
        int result;
        const char* reads; // under the same name
    };
    // A refused set must leave what an earlier row stored: "C6x" returns 0 and the value stays
    // "C2xx". Names match in any letter case, and a choice is stored in the bridge's own spelling,
    // so "c2xx" reads back as "C2xx" and "QVTnet" as "QVTN". "on" is accepted for the LED but
    // reads "NO".
    const std::vector<Case> cases = {
        {"_Processor", "C54x", 1, "C54x"},
        {"_processor", "c2xx", 1, "C2xx"},
        {"_Processor", "C6x", 0, "C2xx"},
        {"_Processor", "C3x", 1, "C3x"},
        {"_LED", "yes", 1, "YES"},
        {"_Led", "on", 1, "NO"},
        {"_Led", "Yes", 1, "YES"},
        {"BaseAddr", "3A0", 1, "3a0"},
        {"baseaddr", "zz", 0, "3a0"},
        {"BaseAddr", "12345", 0, "3a0"},
        {"_Delay", "15", 1, "15"},
        {"_Delay", "-1", 0, "15"},
        {"_UrdoFlags", "3", 1, "3"},
        {"Emulator", "strovik", 1, "Strovik"},
        {"Emulator", "QVTnet", 1, "QVTN"},
        {"_Model", "VC33", 1, "VC33"},
        {"BoardCfg", "b.cfg", 1, "b.cfg"},
        {"BoardDID", "cpu_a", 1, "cpu_a"},
        {"_UrdoAPI", "C3x\\Drv", 1, "C3x\\Drv"},
        {"Speed", "1", 0, "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urdo.ParamSet(c.name, c.value), c.result) << c.name << "=" << c.value;
        // The value is read after refused sets too, since the return value alone would not show
        // that the old value survived.
        EXPECT_EQ(urdo.value(c.name), c.reads) << c.name << "=" << c.value;
    }
}

// The model VC33 selects a driver of its own, yet opening must not alter the processor parameter
// the user set.
TEST(UrdoBridge, VC33OpenReadsBackAsC3x) {
    UrdoBench bench;
    bench.networkVC33();
    EXPECT_EQ(bench.urdo.value("_Processor"), "C3x");
    ASSERT_EQ(bench.urdo.Open(), 1) << bench.urdo.error();
    EXPECT_EQ(bench.urdo.IsOpened(), 1);
    EXPECT_EQ(bench.urdo.value("_Processor"), "C3x");
    EXPECT_EQ(bench.urdo.Close(), 1);
    EXPECT_EQ(bench.urdo.IsOpened(), 0);
    // The two lines must be adjacent: the bridge selects its own device in the driver right before
    // it asks for the quit.
    EXPECT_TRUE(contains(bench.stub.calls(), "SetDevice ours\nQuit\n")) << "a VC33 driver is quit at close";

    // Another model takes the driver path again, and with it whether the driver is a network one.
    bench.place("C3x/UrdoC3xCard");
    bench.urdo.ParamSet("_Model", "C31");
    bench.urdo.ParamSet("_UrdoAPI", "C3x\\UrdoC3xCard");
    // The driver file was placed, so this failure concerns the kind of driver and not a missing
    // file. Its path names no network driver, and the bridge refuses it.
    EXPECT_EQ(bench.urdo.Open(), 0);
    EXPECT_EQ(bench.urdo.error(), "NT is not supported");
}

// A name with the prefix "urdo.", in any letter case, is handed to the loaded driver with the
// prefix cut off: "URDO.JtagSpeed" arrives as "JtagSpeed".
TEST(UrdoBridge, DriverParametersGoThroughTheDriver) {
    UrdoBench bench;
    bench.networkVC33();
    EXPECT_EQ(bench.urdo.ParamSet("urdo.JtagSpeed", "5"), 0) << "no driver loaded yet";
    ASSERT_EQ(bench.urdo.Open(), 1) << bench.urdo.error();
    // Taking the call log also empties it. The lines written by Open are dropped here, so that the
    // exact comparison below sees the parameter calls alone.
    bench.stub.calls();
    EXPECT_EQ(bench.urdo.ParamSet("URDO.JtagSpeed", "5"), 1);
    EXPECT_EQ(bench.urdo.value("urdo.JtagSpeed"), "5");
    EXPECT_EQ(bench.urdo.value("urdo.MemFast"), "<none>") << "a driver without the value";
    // Unlike requests, parameter calls are not preceded by a SetDevice line.
    EXPECT_EQ(bench.stub.calls(), "ParamSet JtagSpeed=5\nParamGet JtagSpeed\nParamGet MemFast\n");

    for (const char* missing : {"ParamSet", "ParamGet"}) {
        UrdoBench lacking;
        lacking.place("C3x/UrdoVC33QVTnet", std::string("UrdoStubDriver_no") + missing);
        lacking.urdo.ParamSet("_Processor", "C3x");
        lacking.urdo.ParamSet("_Model", "VC33");
        ASSERT_EQ(lacking.urdo.Open(), 1) << lacking.urdo.error();
        if (std::strcmp(missing, "ParamSet") == 0)
            EXPECT_EQ(lacking.urdo.ParamSet("urdo.JtagSpeed", "5"), 0);
        else
            EXPECT_EQ(lacking.urdo.value("urdo.JtagSpeed"), "<none>");
    }
}

// Each row spoils one step of the Strovik opening and expects the text of that step. The rows
// follow the order of the checks: the echo, the status and its version, then the second status.
TEST(UrdoBridge, StrovikCheckTexts) {
    struct Case {
        const char* what;
        ScanControllerBox::StrovikEcho echo;
        int version;
        bool second;
        const char* error; // empty: opens
        // The log settings the box received, in order. The list is empty where the opening stops
        // before that step, or where the version does not call for it.
        std::vector<std::string> logSettings;
    };
    using E = ScanControllerBox::StrovikEcho;
    // The versions sit on the limits: 7 is refused, 9 opens although the second status would fail,
    // and 10 asks for it and fails. The pair "0", "1" goes out around the second status, and
    // version 12 sends it twice because the check is repeated after Init.
    const std::vector<Case> cases = {
        {"no echo",
         E::None,
         14,
         true,
         "Cannot turn on the JTAG controller in Strovik (communication error)",
         {}},
        {"wrong echo",
         E::Wrong,
         14,
         true,
         "Cannot turn on the JTAG controller in Strovik (incorrect response)",
         {}},
        {"no status", E::Same, -1, true, "Cannot read the Strovik status", {}},
        {"old pod", E::Same, 7, true, "Strovik version 8 or higher is required.", {}},
        {"no second status", E::Same, 10, false, "Cannot read the Strovik status(2)", {"0", "1"}},
        {"version 9 asks no second status", E::Same, 9, false, "", {}},
        {"version 12, checked again after Init", E::Same, 12, true, "", {"0", "1", "0", "1"}},
    };
    for (const Case& c : cases) {
        UrdoBench bench;
        bench.place("C3x/UrdoC5x");
        bench.urdo.ParamSet("Emulator", "Strovik");
        bench.urdo.ParamSet("_UrdoAPI", "C3x\\UrdoC5x");
        bench.box.setStrovikEcho(c.echo);
        bench.box.setStrovikVersion(c.version);
        bench.box.setSecondStatus(c.second);
        EXPECT_EQ(bench.urdo.Open(), c.error[0] ? 0 : 1) << c.what;
        EXPECT_EQ(bench.urdo.error(), c.error) << c.what;
        EXPECT_EQ(bench.box.logSettings(), c.logSettings) << c.what;
    }
}

// Shows when the bridge makes up the driver's path itself and when it takes the "_UrdoAPI"
// parameter. A VC33 on either emulator, and a C3x through Strovik, get a path of their own; the
// other rows load what the parameter names.
TEST(UrdoBridge, DriverChoiceByFamilyModelAndKind) {
    struct Case {
        const char* what;
        const char* processor;
        const char* model;
        bool strovik;
        int version;
        const char* api;    // the driver path parameter
        const char* placed; // where the stand-in lies, relative to the bridge's folder
        const char* error;  // empty: opens
        // An InitCom line tells what the driver was lent: "- link" is the link without scan ports,
        // "callbacks -" the ports without the link. The plain C3x rows end at GetDevice because
        // their controller starts only on command 0, while the others show Init during Open.
        const char* calls;  // among the driver's calls at Open
    };
    // Version 14 opens a C30 through Strovik and 13 refuses it, which marks the limit. In the case
    // row the bridge asks for UrdoVC33QVTNet and finds the file UrdoVC33QVTnet. The last row
    // places a different driver, so that the search runs and comes back empty.
    const std::vector<Case> cases = {
        {"C3x through Strovik 14", "C3x", "C30", true, 14, "", "C3x/UrdoC3xStrovik", "",
         "InitCom - link\nGetDevice\n"},
        {"C3x through Strovik 13", "C3x", "C30", true, 13, "", "C3x/UrdoC3xStrovik",
         "Model C30 is not supported by the Strovik emulator.", ""},
        {"VC33 through Strovik", "C3x", "vc33", true, 14, "", "C3x/UrdoVC33Strovik", "", "Init 280 CPU_A"},
        {"VC33 on the network, found without regard to case", "C3x", "VC33", false, 0, "",
         "C3x/UrdoVC33QVTnet", "", "InitCom callbacks -\nInit 280 CPU_A"},
        {"C3x on the network takes the path", "C3x", "C31", false, 0, "C3x\\UrdoC3xQVTNet",
         "C3x/UrdoC3xQVTNet", "", "InitCom callbacks -\nGetDevice\n"},
        {"C5x on the network takes the path", "C5x", "", false, 0, "C3x\\UrdoC5xQVTNet", "C3x/UrdoC5xQVTNet",
         "", "Init 280 CPU_A"},
        {"a card driver needs I/O ports", "C5x", "", false, 0, "UrdoC5xEVM", "UrdoC5xEVM",
         "NT is not supported", ""},
        {"the folder above the bridge's", "C54x", "", true, 14, "UrdoUp", "../UrdoUp", "", "Init 280 CPU_A"},
        {"no such driver", "C54x", "", true, 14, "UrdoNone", "UrdoOther", "Cannot load UrdoNone DLL", ""},
    };
    for (const Case& c : cases) {
        UrdoBench bench;
        bench.place(c.placed);
        bench.box.setStrovikVersion(c.version);
        bench.urdo.ParamSet("_Processor", c.processor);
        bench.urdo.ParamSet("_Model", c.model);
        bench.urdo.ParamSet("Emulator", c.strovik ? "Strovik" : "QVTN");
        // Without a path in the row the default "UrdoC5xEVM" stays set. No such file is placed in
        // those rows, so a successful Open proves that the parameter was passed over.
        if (c.api[0])
            bench.urdo.ParamSet("_UrdoAPI", c.api);
        EXPECT_EQ(bench.urdo.Open(), c.error[0] ? 0 : 1) << c.what;
        EXPECT_EQ(bench.urdo.error(), c.error) << c.what;
        EXPECT_TRUE(contains(bench.stub.calls(), c.calls)) << c.what;
    }
}

// A driver of the right name under the current folder must not be picked up, or the folder a
// program happens to be started from would decide which code gets loaded.
TEST(UrdoBridge, DriversAreNeverTakenFromTheWorkingFolder) {
    UrdoBench bench;
    TempFolder working;
    std::filesystem::create_directories(working.path() / "C3x");
    // The link leads to a working stub driver, so the failure below can only come from where the
    // bridge searches, not from the file itself.
    std::filesystem::create_symlink(StubDriver::file("UrdoStubDriver"),
                                    working.path() / "C3x/UrdoVC33QVTnet.so");
    // The current folder belongs to the whole process. It is put back at the end, and the checks
    // in between are EXPECTs, so a failing one still reaches that line and later tests are not
    // disturbed.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(working.path());
    bench.urdo.ParamSet("_Processor", "C3x");
    bench.urdo.ParamSet("_Model", "VC33");
    EXPECT_EQ(bench.urdo.Open(), 0);
    // The message gives the path as the bridge composed it, with a backslash and without the file
    // extension.
    EXPECT_EQ(bench.urdo.error(), "Cannot load C3x\\UrdoVC33QVTNet DLL");
    std::filesystem::current_path(before);
}

// Takes one export away at a time and expects the load to fail, so a driver with a gap is turned
// down at Open and not at the first request that needs the function.
TEST(UrdoBridge, ADriverLackingARequiredExportIsNotLoaded) {
    // The full list holds for a network driver. InitCom belongs to it because the scan ports are
    // handed over through that call; the Strovik loop further down opens without it.
    const std::vector<std::string> required = {
        "Init",          "Quit",           "Error",      "ClrError",    "GetDevice", "SetDevice",
        "CmdMBlockRead", "CmdMBlockWrite", "CmdRegRead", "CmdRegWrite", "CmdBpSet",  "CmdBpReset",
        "CmdRun",        "CmdHalt",        "CmdReset",   "CmdStat",     "InitCom"};
    for (const std::string& missing : required) {
        UrdoBench bench;
        bench.networkVC33();
        // networkVC33 has already put the complete stub under this name, so it must go before the
        // variant that lacks an export can take its place.
        std::filesystem::remove(bench.moduleFolder + "/C3x/UrdoVC33QVTnet.so");
        bench.place("C3x/UrdoVC33QVTnet", "UrdoStubDriver_no" + missing);
        EXPECT_EQ(bench.urdo.Open(), 0) << missing;
        // The text is the same as for a file that does not exist, so a caller cannot tell the two
        // cases apart by the error.
        EXPECT_EQ(bench.urdo.error(), "Cannot load C3x\\UrdoVC33QVTNet DLL") << missing;
    }
    // Without the network the VC33 driver needs no ports, and QueryWaitOutput is never needed.
    for (const char* missing : {"InitCom", "QueryWaitOutput"}) {
        UrdoBench bench;
        bench.place("C3x/UrdoVC33Strovik", std::string("UrdoStubDriver_no") + missing);
        bench.urdo.ParamSet("Emulator", "Strovik");
        bench.urdo.ParamSet("_Processor", "C3x");
        bench.urdo.ParamSet("_Model", "VC33");
        EXPECT_EQ(bench.urdo.Open(), 1) << missing << ": " << bench.urdo.error();
    }
}

// Opens one bridge again and again with changed board parameters. Open is called without a Close
// in between, and the fresh Init line in the emptied log shows that each Open starts over with the
// new values.
TEST(UrdoBridge, BoardFiles) {
    UrdoBench bench;
    bench.place("C3x/UrdoC5xQVTNet");
    BenchUrdo& urdo = bench.urdo;
    urdo.ParamSet("_UrdoAPI", "C3x\\UrdoC5xQVTNet");
    const std::string cfg = bench.folder.file("Board.CFG");
    // The temporary stream is destroyed at the end of the statement, so the text is written and
    // the file closed before Open reads it. The two lines give the two devices expected below, and
    // the converted data lands beside the source as Board.dat.
    std::ofstream(cfg) << "\"dsp\" TI320C5x\n\"by\" BYPASS04\n";
    urdo.ParamSet("BoardCfg", cfg.c_str());
    urdo.ParamSet("BoardDID", "dsp");
    ASSERT_EQ(urdo.Open(), 1) << urdo.error();
    EXPECT_TRUE(contains(bench.stub.calls(), "Init 280 dsp " + bench.folder.file("Board.dat") +
                                                 " (2 devices 17 classes, complete 1) link"));

    // A data file goes to the driver as it is.
    urdo.ParamSet("BoardCfg", bench.folder.file("Board.dat").c_str());
    ASSERT_EQ(urdo.Open(), 1) << urdo.error();
    EXPECT_TRUE(contains(bench.stub.calls(), "Init 280 dsp " + bench.folder.file("Board.dat") + " ("));

    // Only with both the file and the device named is the file used.
    urdo.ParamSet("BoardDID", "");
    ASSERT_EQ(urdo.Open(), 1) << urdo.error();
    // With the device name empty the bridge falls back to a board of one device in a temporary
    // file, although "BoardCfg" is still set.
    EXPECT_TRUE(contains(bench.stub.calls(), "__tmp.dat (1 devices 16 classes, complete 1) link"));

    const std::string missing = bench.folder.file("none.cfg");
    urdo.ParamSet("BoardCfg", missing.c_str());
    urdo.ParamSet("BoardDID", "dsp");
    // Board errors are also printed to standard output, with "ERROR: " in front and a line end
    // behind, while error() holds the bare text. The capture checks the printed form and keeps it
    // out of the test's own output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(urdo.Open(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Cannot find " + missing + " configuration file\n");
    EXPECT_EQ(urdo.error(), "Cannot find " + missing + " configuration file");

    // Overwrites the configuration with a device type the conversion does not know. This time the
    // two channels differ: the conversion error is printed, and error() reports that the
    // controller could not be initialized.
    std::ofstream(cfg) << "\"dsp\" TI320C9x\n";
    urdo.ParamSet("BoardCfg", cfg.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(urdo.Open(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Board conversion error\n");
    EXPECT_EQ(urdo.error(), "Cannot initialize JTAG controller.");
    // Board.dat comes from the first Open of this test. A failed conversion must leave the earlier
    // result in place.
    EXPECT_TRUE(std::filesystem::exists(bench.folder.file("Board.dat"))) << "the good data file is kept";
}

// When no board file is named, the bridge writes one itself for the driver to read. The test
// points the current folder and TMPDIR at two empty folders, so that anything left behind in
// either shows up.
TEST(UrdoBridge, TheOneDeviceBoardStaysOutOfTheWorkingFolder) {
    struct Case {
        const char* processor;
        const char* type;
    };
    for (const Case& c : std::vector<Case>{
             {"C2xx", "TI320C2xx"}, {"C5x", "TI320C5x"}, {"C54x", "TI320C5xx"}, {"C3x", "TI320C33xx"}}) {
        UrdoBench bench;
        TempFolder working, temporary;
        const auto before = std::filesystem::current_path();
        std::filesystem::current_path(working.path());
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        // Two names are needed because the C3x row with the model VC33 loads its own driver,
        // whatever "_UrdoAPI" says, while the path parameter leads to the second file.
        bench.place("C3x/UrdoVC33QVTnet");
        bench.place("C3x/UrdoAnyQVTNet");
        bench.urdo.ParamSet("_Processor", c.processor);
        bench.urdo.ParamSet("_Model", "VC33");
        bench.urdo.ParamSet("_UrdoAPI", "C3x\\UrdoAnyQVTNet");
        EXPECT_EQ(bench.urdo.Open(), 1) << c.processor << ": " << bench.urdo.error();
        const std::string calls = bench.stub.calls();
        EXPECT_TRUE(contains(calls, "__tmp.dat (1 devices ")) << c.processor << calls;
        EXPECT_TRUE(std::filesystem::is_empty(working.path())) << c.processor;
        // The file is gone by the time Open returns, although its path was passed to Init. A
        // driver therefore has to read the board during Init and cannot come back to it later.
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path()))
            << c.processor << ": the private folder is removed";
        ::unsetenv("TMPDIR");
        std::filesystem::current_path(before);
    }
}

// Covers both moments at which a controller can fail to start: inside Open for a VC33, and on
// command 0 for a plain C3x, whose Open succeeds without an Init.
TEST(UrdoBridge, AControllerThatDoesNotStart) {
    UrdoBench bench;
    bench.networkVC33();
    bench.stub.configure("init", "0");
    EXPECT_EQ(bench.urdo.Open(), 0);
    EXPECT_EQ(bench.urdo.error(), "Cannot initialize JTAG controller.");
    EXPECT_EQ(bench.urdo.IsOpened(), 0);
    // The same bridge opens once the driver's Init succeeds, so a failed Open leaves nothing that
    // blocks the next attempt.
    bench.stub.configure("init", "1");
    EXPECT_EQ(bench.urdo.Open(), 1) << bench.urdo.error();

    // A C3x driver starts its controller on command 0; until it does, nothing else is sent.
    UrdoBench c3x;
    c3x.place("C3x/UrdoC3xQVTNet");
    c3x.urdo.ParamSet("_Processor", "C3x");
    c3x.urdo.ParamSet("_UrdoAPI", "C3x\\UrdoC3xQVTNet");
    ASSERT_EQ(c3x.urdo.Open(), 1) << c3x.urdo.error();
    c3x.stub.calls();
    c3x.stub.configure("init", "0");
    // Filled with 9 beforehand, so that the 0 expected below must have been written by the bridge.
    std::uint8_t reply[1] = {9};
    const Bytes start = {0}, halt = {11};
    // The return value counts the reply bytes and says nothing about success. The request was
    // carried out, hence 1; that the controller did not start is told by the 0 in the reply byte.
    EXPECT_EQ(c3x.urdo.txrx(1, start.data(), 1, reply), 1);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(c3x.stub.calls(), "SetDevice ours\nInit 280 - - (none) link\n");
    EXPECT_EQ(c3x.urdo.IsOpened(), 0);
    // After the failed start the halt is turned away with -1 before any driver call. The bridge
    // counts as closed until a command 0 succeeds.
    EXPECT_EQ(c3x.urdo.txrx(1, halt.data(), 1, reply), -1);
    EXPECT_EQ(c3x.urdo.error(), "Urdo DLL not loaded or JTAG controller not initialized.");
}

// An opened bridge to the VC33 on the network, with the stand-in's target model preloaded.
struct OpenedBridge : UrdoBench {
    // Clears what Open left in both records, so that a test sees only its own requests. The open
    // is checked with EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    OpenedBridge() {
        networkVC33();
        EXPECT_EQ(urdo.Open(), 1) << urdo.error();
        stub.calls();
        box.clearTransfers();
        stub.target().setReg(5, 0x12345678);
        // The bytes start at 0x40, which is word address 0x10 times four. A block read from
        // address 0x10 therefore returns 0xA0, 0xA1 and so on.
        for (int i = 0; i < 8; ++i)
            stub.target().setByte(0, 0x40 + i, std::uint8_t(0xA0 + i));
    }
    // The reply is filled with 0xEE first, so bytes the bridge did not write can be told from
    // those it did.
    Bytes request(const Bytes& bytes, int replySize, int& result) {
        Bytes reply(std::size_t(replySize), 0xEE);
        result = urdo.txrx(int(bytes.size()), bytes.data(), replySize, reply.data());
        return reply;
    }
};

// Sends the commands over one opened bridge and compares the driver call, the reply and the
// returned length. The target keeps what was written, which the checks after the loop rely on.
TEST(UrdoBridge, EachCommandIsOneDriverCall) {
    struct Case {
        Bytes request;
        int replySize;
        const char* call;
        Bytes reply; // what the bridge puts in front
        int result;
    };
    // Byte 0 is the command, and wider numbers follow low byte first. In the row of command 4 the
    // bytes 0x10, 0, 0, 0 are the address and 4, 0, 0, 0 the count, so the driver sees "0 10 4".
    // The reply is one result byte and four data bytes, hence 5.
    const std::vector<Case> cases = {
        {{0}, 1, "Init 280 CPU_A", {1}, 1},
        {{2}, 1, "Error\n", {0}, 1},
        {{3}, 1, "ClrError\n", {1}, 1},
        {{4, 0, 0x10, 0, 0, 0, 4, 0, 0, 0}, 5, "CmdMBlockRead 0 10 4\n", {1, 0xA0, 0xA1, 0xA2, 0xA3}, 5},
        {{5, 0, 0x20, 0, 0, 0, 2, 0, 0, 0, 7, 8}, 1, "CmdMBlockWrite 0 20 2\n", {1}, 1},
        {{6, 5, 0, 32}, 5, "CmdRegRead 5 32\n", {1, 0x78, 0x56, 0x34, 0x12}, 5},
        {{7, 6, 0, 0x44, 0x33, 0x22, 0x11, 32}, 1, "CmdRegWrite 6 11223344 32\n", {1}, 1},
        {{8, 1, 0x00, 0x10, 0, 0}, 1, "CmdBpSet 1 1000\n", {1}, 1},
        {{9}, 1, "CmdBpReset\n", {1}, 1},
        {{10, 0, 0}, 1, "CmdRun 0\n", {1}, 1},
        {{11}, 1, "CmdHalt\n", {1}, 1},
        {{12}, 1, "CmdReset\n", {1}, 1},
        {{13}, 5, "CmdStat\n", {1, 0, 0, 0, 0}, 5},
    };
    OpenedBridge bench;
    for (const Case& c : cases) {
        int result = 0;
        const Bytes reply = bench.request(c.request, c.replySize, result);
        EXPECT_EQ(result, c.result) << int(c.request[0]) << ": " << bench.urdo.error();
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + long(c.reply.size())), c.reply) << int(c.request[0]);
        const std::string calls = bench.stub.calls();
        // The expected call must come directly after SetDevice: the device is selected anew for
        // each request.
        EXPECT_TRUE(contains(calls, std::string("SetDevice ours\n") + c.call)) << int(c.request[0]) << calls;
    }
    EXPECT_EQ(bench.stub.target().reg(6), 0x11223344u);
    // The write went to word address 0x20, which is byte 0x80 of the model. The second data byte,
    // 8, therefore lies at 0x81.
    EXPECT_EQ(bench.stub.target().byteAt(0, 0x20 * 4 + 1), 8);
    // The last recorded pause belongs to the reset, because the status request after it adds none.
    EXPECT_EQ(bench.urdo.pauses.back(), 200) << "a reset is followed by a pause";
    // Every request began with the connection check.
    const auto checks = bench.transfers(true);
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks[0], (Bytes{1, 29}));
    // A lower bound, since the count must cover at least one check for each request sent above.
    EXPECT_GE(bench.box.checks(), int(cases.size()));
}

// Byte 0 of the reply tells whether an error record exists. The text follows only if one exists
// and the buffer has room, and it is cut so that a terminator still fits.
TEST(UrdoBridge, CommandTwoCarriesTheDriversErrorTextAsFarAsThereIsRoom) {
    OpenedBridge bench;
    int result = 0;
    EXPECT_EQ(bench.request({2}, 4, result), (Bytes{0, 0xEE, 0xEE, 0xEE})) << "no error record, no text";
    EXPECT_EQ(result, 1);

    bench.stub.configure("error", "scan path broken");
    // The added 1 takes the terminating zero along, because the bridge sends it and counts it in
    // the result.
    const auto text = [](const char* t) { return Bytes(t, t + std::strlen(t) + 1); };
    struct Case {
        int replySize;
        Bytes after; // the bytes behind the result byte
        int result;
    };
    // The text has 16 characters; with its terminator and the result byte that makes 18. A buffer
    // of 7 leaves 6 bytes behind the result, which hold "scan " and the zero. A buffer of 40 still
    // returns 18.
    const std::vector<Case> cases = {
        {1, {}, 1},                         // room for the result only, as before
        {2, {0}, 2},                        // room for the terminator only
        {7, text("scan "), 7},              // cut to fit, still terminated
        {18, text("scan path broken"), 18}, // exactly
        {40, text("scan path broken"), 18}, // the rest of the buffer untouched
    };
    for (const Case& c : cases) {
        const Bytes reply = bench.request({2}, c.replySize, result);
        EXPECT_EQ(result, c.result) << c.replySize << ": " << bench.urdo.error();
        EXPECT_EQ(reply[0], 1) << "the driver's error record exists";
        Bytes expected = c.after;
        // Builds the whole buffer: the result byte in front, the text, then 0xEE up to the size
        // asked for. The comparison thus also catches a write past the reported length.
        expected.insert(expected.begin(), 1);
        expected.resize(std::size_t(c.replySize), 0xEE);
        EXPECT_EQ(reply, expected) << c.replySize;
    }
}

// A malformed request sets an error that blocks later, correct requests as well, until Close
// clears it.
TEST(UrdoBridge, RequestErrorsStayUntilClosed) {
    struct Case {
        bool tx;
        Bytes request;
        int replySize;
        const char* error;
    };
    // The sizes miss by as little as one. A register read needs 5 reply bytes and gets 4; a block
    // read of 10 needs 11 and gets 10; a block write header of 9 bytes is one short, and another
    // row announces 8 data bytes but carries 1. Through tx, commands with reply data are refused,
    // and so is command 0, which txrx accepts.
    const std::vector<Case> cases = {
        {false, {6, 5, 0, 32}, 4, "Too few output parameters of txrx()."},
        {false, {13}, 0, "Too few output parameters of txrx()."},
        {false, {}, 5, "Too few input parameters of txrx()."},
        {false, {7, 1, 0}, 1, "Too few input parameters of txrx()."},
        {false, {4, 0, 0, 0, 0, 0, 10, 0, 0, 0}, 10, "Too short output buffer parameter 'buf' of txrx()."},
        {false, {5, 0, 0, 0, 0, 0, 1, 0, 0}, 1, "Too short input buffer parameter 'buf' of txrx()."},
        {false, {5, 0, 0, 0, 0, 0, 8, 0, 0, 0, 1}, 1, "Too short input buffer parameter 'buf' of txrx()."},
        {false, {1}, 1, "Unknown command of txrx()."},
        {false, {14}, 1, "Unknown command of txrx()."},
        {true, {6, 5, 0, 32}, 0, "Command requires output parameters in tx()."},
        {true, {13}, 0, "Command requires output parameters in tx()."},
        {true, {0x20}, 0, "Unknown command 0x20 of tx()."},
        {true, {0}, 0, "Unknown command 0x00 of tx()."},
        {true, {7, 1}, 0, "Too few input parameters of tx()."},
        {true, {}, 0, "Too few input parameters of tx()."},
    };
    for (const Case& c : cases) {
        // A new bridge for each row, because the error of one row would otherwise answer for the
        // next.
        OpenedBridge bench;
        int result = 0;
        if (c.tx)
            result = bench.urdo.tx(int(c.request.size()), c.request.data());
        else
            bench.request(c.request, c.replySize, result);
        EXPECT_EQ(result, -1) << c.error;
        EXPECT_EQ(bench.urdo.error(), c.error);
        // The device is selected before the request is examined, so a refused request still leaves
        // this one line.
        EXPECT_EQ(bench.stub.calls(), "SetDevice ours\n") << c.error;
        // Nothing goes to the driver while the error is set.
        EXPECT_EQ(bench.request({9}, 1, result), Bytes{0xEE});
        EXPECT_EQ(result, -1);
        EXPECT_EQ(bench.stub.calls(), "");
        bench.urdo.Close();
        EXPECT_EQ(bench.urdo.error(), "");
    }
    OpenedBridge bench;
    // Success of tx is 0, as there is no reply to count; txrx returns the number of reply bytes
    // instead.
    EXPECT_EQ(bench.urdo.tx(1, Bytes{9}.data()), 0);
    EXPECT_EQ(bench.stub.calls(), "SetDevice ours\nCmdBpReset\n");
    unsigned char buffer[4];
    // A read on its own carries no command byte, so rx fails even on an opened bridge.
    EXPECT_EQ(bench.urdo.rx(4, buffer), -1);
    EXPECT_EQ(bench.urdo.error(), "No command can be invoked by rx().");

    BenchUrdo closed;
    EXPECT_EQ(closed.txrx(1, Bytes{9}.data(), 1, buffer), -1);
    EXPECT_EQ(closed.error(), "Urdo DLL not loaded or JTAG controller not initialized.");
}

TEST(UrdoBridge, AFailedConnectionCheckStopsTheRequest) {
    for (bool tx : {false, true}) {
        OpenedBridge bench;
        // The count so far plus one names the next check, which is the one the request below
        // starts with.
        bench.box.failCheckAt(bench.box.checks() + 1);
        int result = 0;
        if (tx)
            result = bench.urdo.tx(1, Bytes{9}.data());
        else
            bench.request({9}, 1, result);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(bench.urdo.error(),
                  tx ? "No connection with QVT net emulator." : "No connection with the emulator.");
        // Not even SetDevice is logged, so the check comes before any contact with the driver.
        EXPECT_EQ(bench.stub.calls(), "");
    }
}

// The bridge sends a frame only when the running state changes: the run makes the count 1, the
// status request leaves it there, and the halt makes it 2.
TEST(UrdoBridge, RunningLed) {
    OpenedBridge bench;
    int result = 0;
    bench.request({10, 0, 0}, 1, result);
    EXPECT_EQ(bench.box.ledFrames(), 1);
    EXPECT_TRUE(bench.box.led());
    bench.request({13}, 5, result);
    EXPECT_EQ(bench.box.ledFrames(), 1) << "the state did not change";
    bench.request({11}, 1, result);
    EXPECT_EQ(bench.box.ledFrames(), 2);
    EXPECT_FALSE(bench.box.led());
    bench.request({13}, 5, result);
    EXPECT_EQ(bench.box.ledFrames(), 2);

    // Flags bit 1: the run leaves the LED alone; the driver's run state sets it.
    bench.urdo.ParamSet("_UrdoFlags", "2");
    bench.request({10, 0, 0}, 1, result);
    EXPECT_EQ(bench.box.ledFrames(), 2);
    // The driver reports through the same callback table it was given at Open. This is the one way
    // left to light the LED while the flag holds back the run's own frame.
    bench.stub.callbacks()->runState(1);
    EXPECT_EQ(bench.box.ledFrames(), 3);
    EXPECT_TRUE(bench.box.led());

    // With the LED parameter off, and on the Strovik line, no frames at all.
    bench.urdo.ParamSet("_Led", "NO");
    // The LED is lit at this point, so a halt would normally send a frame. The unchanged count
    // shows that the parameter suppresses it.
    bench.request({11}, 1, result);
    EXPECT_EQ(bench.box.ledFrames(), 3);

    UrdoBench strovik;
    strovik.place("C3x/UrdoVC33Strovik");
    strovik.urdo.ParamSet("Emulator", "Strovik");
    strovik.urdo.ParamSet("_Processor", "C3x");
    strovik.urdo.ParamSet("_Model", "VC33");
    ASSERT_EQ(strovik.urdo.Open(), 1) << strovik.urdo.error();
    std::uint8_t reply[1];
    const Bytes run = {10, 0, 0};
    EXPECT_EQ(strovik.urdo.txrx(3, run.data(), 1, reply), 1);
    EXPECT_EQ(strovik.box.ledFrames(), 0);
    EXPECT_TRUE(strovik.box.transfers().empty()) << "no connection checks on the Strovik line";
}

// The flag alone is not enough. Only the C2xx gets the short memory read between the device
// selection and the run, while the C5x with the same flag goes straight to the run.
TEST(UrdoBridge, FlagsBit0ReadsBeforeAC2xxRun) {
    for (const char* processor : {"C2xx", "C5x"}) {
        UrdoBench bench;
        bench.place("C3x/UrdoC2xxQVTNet");
        bench.urdo.ParamSet("_Processor", processor);
        bench.urdo.ParamSet("_UrdoAPI", "C3x\\UrdoC2xxQVTNet");
        bench.urdo.ParamSet("_UrdoFlags", "1");
        ASSERT_EQ(bench.urdo.Open(), 1) << bench.urdo.error();
        bench.stub.calls();
        const Bytes run = {10, 0, 0};
        unsigned char reply[1];
        EXPECT_EQ(bench.urdo.txrx(3, run.data(), 1, reply), 1);
        EXPECT_EQ(bench.stub.calls(),
                  std::string("SetDevice ours\n") +
                      (std::strcmp(processor, "C2xx") == 0 ? "CmdMBlockRead 0 0 4\n" : "") + "CmdRun 0\n");
    }
}

// Bridges on the same link share one connection entry, and the entry outlives the bridge that made
// it for as long as another still uses it.
TEST(UrdoBridge, ConnectionTableIsSharedPerLink) {
    UrdoBench bench;
    bench.networkVC33();
    ASSERT_EQ(bench.urdo.Open(), 1) << bench.urdo.error();
    BenchUrdo second(bench.moduleFolder);
    second.LinkAttach("ComLow", static_cast<IOrvCom*>(&bench.box));
    second.ParamSet("_Processor", "C3x");
    second.ParamSet("_Model", "VC33");
    bench.box.clearTransfers();
    ASSERT_EQ(second.Open(), 1) << second.error();
    EXPECT_TRUE(bench.box.transfers().empty()) << "the second bridge joins the connection made";
    // The first bridge leaves while the second stays. The status request that follows must still
    // work, so this Close may not take the shared connection down.
    EXPECT_EQ(bench.urdo.Close(), 1);
    unsigned char reply[5];
    EXPECT_EQ(second.txrx(1, Bytes{13}.data(), 5, reply), 5) << second.error();
    EXPECT_EQ(second.Close(), 1);

    // Twenty links at most.
    std::vector<std::unique_ptr<sim::C3xTarget>> targets;
    // Members of this group refer to one another: a box to its target, a bridge to its box. Locals
    // are destroyed in reverse order, so the bridges go first and the targets last; keep the
    // declarations in this order.
    std::vector<std::unique_ptr<ScanControllerBox>> boxes;
    std::vector<std::unique_ptr<BenchUrdo>> bridges;
    // Both earlier bridges are closed by now, so the table starts empty: indexes 0 to 19 fill it
    // and index 20 is refused.
    for (int i = 0; i < 21; ++i) {
        targets.push_back(std::make_unique<sim::C3xTarget>());
        boxes.push_back(std::make_unique<ScanControllerBox>(*targets.back()));
        boxes.back()->Open();
        bridges.push_back(std::make_unique<BenchUrdo>(bench.moduleFolder));
        BenchUrdo& b = *bridges.back();
        b.LinkAttach("ComLow", static_cast<IOrvCom*>(boxes.back().get()));
        b.ParamSet("_Processor", "C3x");
        b.ParamSet("_Model", "VC33");
        EXPECT_EQ(b.Open(), i < 20 ? 1 : 0) << i;
    }
    EXPECT_EQ(bridges.back()->error(), "No connection with QVTnet emulator.");
    // Frees one entry, after which the refused bridge opens without being set up again.
    bridges.front()->Close();
    EXPECT_EQ(bridges.back()->Open(), 1) << "a freed entry is taken again";
}

} // namespace
