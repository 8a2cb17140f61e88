// Which names each driver library on this system exports, as the dynamic loader finds them, and
// which of them answer 0 without looking at their arguments.

#include "TargetCommand.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The names asked of the four libraries in the table and of the card driver below, so a name added
// here is demanded from all of them at once.
const std::vector<std::string> FUNCTIONS = {"Init",       "GetDevice",   "SetDevice",     "Quit",
                                            "Error",      "ClrError",    "CmdMBlockRead", "CmdMBlockWrite",
                                            "CmdRegRead", "CmdRegWrite", "CmdBpSet",      "CmdBpReset",
                                            "CmdRun",     "CmdHalt",     "CmdReset",      "CmdStat"};
// Used in both directions: the two VC33 columns require these names, while the C3x columns and the
// card driver must not have them. A name added here is therefore also forbidden there.
const std::vector<std::string> TARGET = {"TRG_init", "TRG_quit",  "TRG_call",
                                         "TRG_mode", "TRG_check", "TRG_dequeue"};

// One library's expectations, with the file name given without folder or suffix. A name in neither
// list goes unchecked, so a new export has to be entered in one of them to be noticed.
struct Column {
    const char* library;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    // Set where ParamSet and ParamGet must be one address; only then does the test call them as
    // well as look them up.
    bool paramStub;
};

// Joins the lists in the order given and keeps duplicates, so a repeated name is merely looked up
// twice.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

TEST(UrdoExports, EachLibraryHasItsColumnOfTheTable) {
    const Column columns[] = {
        {"UrdoVC33Strovik",
         join({FUNCTIONS, TARGET, {"ParamSet", "ParamGet", "LogText"}}),
         {"InitCom", "QueryWaitOutput"},
         false},
        {"UrdoVC33QVTnet",
         join({FUNCTIONS, TARGET, {"InitCom", "ParamSet", "ParamGet"}}),
         {"LogText", "QueryWaitOutput"},
         true},
        {"UrdoC3xQVTNet", join({FUNCTIONS, {"InitCom", "QueryWaitOutput"}}),
         join({TARGET, {"ParamSet", "ParamGet", "LogText"}}), false},
        {"UrdoC3xQVTNetSlow", join({FUNCTIONS, {"InitCom", "QueryWaitOutput"}}),
         join({TARGET, {"ParamSet", "ParamGet", "LogText"}}), false},
    };
    for (const Column& column : columns) {
        platform::Library library;
        const std::string path = std::string(KIV_BIN_DIR) + "/C3x/" + column.library + ".so";
        // A library that does not open ends the whole test and leaves later columns unchecked,
        // whereas a wrong symbol is reported and the loop goes on.
        ASSERT_TRUE(library.open(path)) << library.error();
        for (const std::string& name : column.present)
            EXPECT_NE(library.symbol(name.c_str()), nullptr) << column.library << " " << name;
        for (const std::string& name : column.absent)
            EXPECT_EQ(library.symbol(name.c_str()), nullptr) << column.library << " " << name;
        if (!column.paramStub)
            continue;
        // One function under both names, answering 0 (a null text) whatever it is given.
        EXPECT_EQ(library.symbol("ParamSet"), library.symbol("ParamGet"));
        using ParamSetFun = int (*)(const char*, const char*);
        using ParamGetFun = const char* (*)(const char*);
        // JtagSpeed is a name the full function interface accepts with 1, so the 0 here shows the
        // stub and not an unknown setting.
        EXPECT_EQ(reinterpret_cast<ParamSetFun>(library.symbol("ParamSet"))("JtagSpeed", "10"), 0);
        EXPECT_EQ(reinterpret_cast<ParamGetFun>(library.symbol("ParamGet"))("JtagSpeed"), nullptr);
    }
}

// The spelling has a capital N in Net, unlike UrdoVC33QVTnet in the table. Where file names are
// case-sensitive these are two names, and both must open.
TEST(UrdoExports, TheNetworkVc33DriverAnswersToTheNameTheBridgeLoads) {
    platform::Library library;
    ASSERT_TRUE(library.open(std::string(KIV_BIN_DIR) + "/C3x/UrdoVC33QVTNet.so")) << library.error();
    EXPECT_NE(library.symbol("InitCom"), nullptr);
}

// A host that drives the target library alone calls TRG_init first: it gets a device, here one that
// holds the reason its board file cannot be read, not -2 for a device that was never made.
TEST(UrdoTargetEntries, TheFirstCallOfAHostMayBeTheStart) {
    using InitFun = int (*)(const TargetStartBlock*, void**);
    using CheckFun = TargetError* (*)(int, int, void*);
    using QuitFun = int (*)(void*);
    for (const char* name : {"UrdoVC33Strovik", "UrdoVC33QVTnet"}) {
        SCOPED_TRACE(name);
        platform::Library library;
        ASSERT_TRUE(library.open(std::string(KIV_BIN_DIR) + "/C3x/" + name + ".so")) << library.error();
        TargetStartBlock start;
        start.cpuName = "CPU_A";
        start.boardFile = "/nonexistent/board.dat";
        // Starts null so that the check after the failed start proves TRG_init itself stored a
        // device.
        void* device = nullptr;
        EXPECT_EQ(reinterpret_cast<InitFun>(library.symbol("TRG_init"))(&start, &device), -1);
        ASSERT_NE(device, nullptr);
        const TargetError* reason = reinterpret_cast<CheckFun>(library.symbol("TRG_check"))(-1, -1, device);
        ASSERT_NE(reason, nullptr);
        // 0x200 is 512 in decimal, the class the function interface prints when its start-up
        // fails.
        EXPECT_EQ(reason->errorClass, 0x200u);
        // A device whose start failed is still handed back, and TRG_quit must take it with 0.
        EXPECT_EQ(reinterpret_cast<QuitFun>(library.symbol("TRG_quit"))(device), 0);
    }
}

// The XDS510 card driver: the function interface and InitCom, no parameters and no target entries.
TEST(UrdoExports, TheCardDriverHasItsColumnOfTheTable) {
    platform::Library library;
    ASSERT_TRUE(library.open(std::string(KIV_BIN_DIR) + "/C3x/UrdoC3xXDS510.so")) << library.error();
    for (const std::string& name : join({FUNCTIONS, {"InitCom"}}))
        EXPECT_NE(library.symbol(name.c_str()), nullptr) << name;
    // The absent names matter as much as the present ones: InitCom is required above, but
    // QueryWaitOutput, which the C3x network columns have beside it, must be missing here.
    for (const std::string& name : join({TARGET, {"ParamSet", "ParamGet", "LogText", "QueryWaitOutput"}}))
        EXPECT_EQ(library.symbol(name.c_str()), nullptr) << name;
}

} // namespace
