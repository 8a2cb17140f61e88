// Programming the trace board over the Strovik firmware stand-in: each link step with its text, the two
// skips, the programming module playing the working file on the board's chain, the power cycle, and
// both objects given back on every path.

#include "diag/Sondrel/TraceBoard.h"
#include "TempFolder.h"
#include "TraceBoardBench.h"
#include "diag/Sondrel/TraceBoardFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using sondrel::programTraceBoard;

using sim::StrovikTraceBoardChain;
using traceboardbench::BoardBroker;

struct BoardBench {
    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link{firmware};
    BoardBroker broker{firmware};
    std::ostringstream log;
    std::vector<int> waits;
    TempFolder folder;
    std::string svf;

    BoardBench() {
        firmware.setModule(0, 0x18);
        firmware.setTraceBoard(true);
        link.Open();
        svf = folder.file("work.svf");
        std::ofstream(svf) << "SIR 8 TDI (01) TDO (01) MASK (03);\nSDR 32 TDI (00000000) TDO (0A5F00D1);\n";
    }
    int run() {
        return programTraceBoard(svf.c_str(), &link, &broker, &log, nullptr,
                                 [this](int ms) { waits.push_back(ms); });
    }
    // The requests after the first `skip`, as hex bytes.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& r : firmware.requests()) {
            std::string text;
            char hex[4];
            for (auto b : r) {
                std::snprintf(hex, sizeof hex, "%02X", b);
                text += (text.empty() ? "" : " ") + std::string(hex);
            }
            out.push_back(text);
        }
        return out;
    }
};

TEST(TraceBoard, ProgramsThePlayedFileAndCyclesThePower) {
    BoardBench t;
    ASSERT_EQ(t.run(), 1) << t.log.str();
    EXPECT_EQ(t.log.str(), "\nProgramming ETM Flash ...Power cycle of Strovik ETM board ...\n"
                           "Power cycle of Strovik ETM board finished successfully\n");
    const std::vector<std::string> requests{"A5 5A 00", "10", "E1 4E 01", "E0 0B 00", "E0 80 00", "E0 90 00"};
    EXPECT_EQ(t.requests(), requests);
    EXPECT_EQ(t.waits, (std::vector<int>{200, 200, 500, 500}));
    const auto board = t.firmware.traceBoard();
    EXPECT_TRUE(board.outputsDisabled);
    EXPECT_EQ(board.powerCycles, 1);
    EXPECT_EQ(t.broker.created,
              (std::vector<std::string>{"IOrvJtag/OrvJTAG/", "IOrvFusewright/Fusewright/"}));
    EXPECT_EQ(t.broker.live, 0);
    EXPECT_EQ(t.broker.released, (std::vector<std::string>{"IOrvFusewright", "IOrvJtag"}));
    EXPECT_EQ(t.broker.jtagReleases, 1);
    // The board's two device records reached the programming module: the instruction scan carries the
    // FPGA's six BYPASS bits ahead of the flash's instruction, and the flash's IDCODE comes out behind
    // the FPGA's bypass bit.
    const auto scans = t.firmware.traceBoardChain().recorder.scans();
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_TRUE(scans[0].ir);
    EXPECT_EQ(scans[0].tdi.size(),
              std::size_t(StrovikTraceBoardChain::FLASH_IR_LENGTH + StrovikTraceBoardChain::FPGA_IR_LENGTH));
    EXPECT_EQ(sim::valueOf(scans[0].tdi), 0x7Fu);
    EXPECT_FALSE(scans[1].ir);
    EXPECT_EQ(scans[1].tdi.size(), 33u);
    EXPECT_EQ(sim::valueOf(scans[1].tdo), std::uint64_t(StrovikTraceBoardChain::FLASH_IDCODE) << 1);
}

TEST(TraceBoard, EachStepFailsOrSkipsWithItsText) {
    using Fault = sim::StrovikFirmware::Fault;
    struct Case {
        const char* what;
        void (*arrange)(BoardBench&);
        int result;
        const char* log;
        int requests;
    } cases[] = {
        {"no echo", [](BoardBench& t) { t.firmware.setFault(0, Fault::WrongByte); }, 0,
         "Cannot initialize Strovik emulator\n", 1},
        {"no status", [](BoardBench& t) { t.firmware.setFault(1, Fault::NoReply); }, 0,
         "Cannot read status from Strovik emulator\n", 2},
        {"echo as status", [](BoardBench& t) { t.firmware.setModule(0, std::nullopt); }, 0,
         "Wrong status (ECHO) read from Strovik emulator\n", 2},
        {"old firmware", [](BoardBench& t) { t.firmware.setModule(0, 0x17); }, 1,
         "Skipping ETM FLASH programming\n  reason: Strovik-ETM requires firmware ver 8 or better\n", 2},
        {"no trace board", [](BoardBench& t) { t.firmware.setTraceBoard(false); }, 1,
         "Skipping ETM FLASH programming\n  reason: this Strovik has not ETM capability\n", 4},
        {"no bus reply", [](BoardBench& t) { t.firmware.setFault(3, Fault::NoReply); }, 0,
         "Cannot enable ETM JTAG programming bus\n", 4},
        {"no chain object", [](BoardBench& t) { t.broker.offerJtag = false; }, 0,
         "\nProgramming ETM Flash ...Cannot create IOrvJtag interface\n", 4},
        {"no programming module", [](BoardBench& t) { t.broker.offerModule = false; }, 0,
         "\nProgramming ETM Flash ...Cannot create IOrvFusewright interface\n", 4},
        {"board without power", [](BoardBench& t) { t.firmware.setTraceBoardPowerFault(true); }, 0,
         "\nProgramming ETM Flash ...JTAG device has no power\n", 4},
        {"wrong IDCODE",
         [](BoardBench& t) {
             std::ofstream(t.svf) << "SIR 8 TDI (01);\nSDR 32 TDI (00000000) TDO (0A5F00D3);\n";
         },
         0, "\nProgramming ETM Flash ...Line   2: Error scanning DR, beginning position=1, nof errors=1\n",
         4},
        {"power off unanswered", [](BoardBench& t) { t.firmware.setFault(4, Fault::NoReply); }, 0,
         "\nProgramming ETM Flash ...Power cycle of Strovik ETM board ...\nCannot power cycle ETM board "
         "(1)\n",
         5},
        {"power on unanswered", [](BoardBench& t) { t.firmware.setFault(5, Fault::NoReply); }, 0,
         "\nProgramming ETM Flash ...Power cycle of Strovik ETM board ...\nCannot power cycle ETM board "
         "(2)\n",
         6},
    };
    for (const auto& c : cases) {
        BoardBench t;
        c.arrange(t);
        EXPECT_EQ(t.run(), c.result) << c.what;
        EXPECT_EQ(t.log.str(), c.log) << c.what;
        EXPECT_EQ(static_cast<int>(t.requests().size()), c.requests) << c.what;
        EXPECT_EQ(t.broker.live, 0) << c.what;
        if (t.broker.jtag && t.broker.offerModule) {
            EXPECT_EQ(t.broker.released.size(), 2u) << c.what;
        }
    }
}

TEST(TraceBoard, TheWorkingFileIsGoneAfterEveryOutcome) {
    struct {
        const char* svf;
        int result;
    } cases[] = {{"SIR 8 TDI (01);\n", 1}, {"SIR 8 TDI (01) TDO (02);\n", 0}};
    for (const auto& c : cases) {
        BoardBench t;
        const std::string bin = t.folder.file("boards") + "/etm.bin";
        ASSERT_EQ(mkdir(t.folder.file("boards").c_str(), 0700), 0);
        sondrel::TraceBoardHeader header;
        header.magic = sondrel::TRACE_BOARD_MAGIC;
        const auto bytes = sondrel::writeTraceBoardImage(header, c.svf);
        std::ofstream(bin, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const int result =
            sondrel::programTraceBoardFile(2, bin.c_str(), &t.link, &t.broker, &t.log, nullptr, [](int) {});
        EXPECT_EQ(result, c.result) << t.log.str();
        int files = 0;
        DIR* dir = opendir(t.folder.file("boards").c_str());
        while (dirent* entry = readdir(dir))
            files += entry->d_name[0] != '.';
        closedir(dir);
        EXPECT_EQ(files, 1) << "only the trace-board file is left";
    }
}

TEST(TraceBoard, ARefusedFileReachesNeitherTheLinkNorTheBroker) {
    BoardBench t;
    sondrel::TraceBoardHeader header;
    header.magic = sondrel::TRACE_BOARD_MAGIC;
    auto bytes = sondrel::writeTraceBoardImage(header, "SIR 8 TDI (01);\n");
    bytes.back() ^= 0x40; // changed after writing
    const std::string bin = t.folder.file("etm.bin");
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_EQ(sondrel::programTraceBoardFile(2, bin.c_str(), &t.link, &t.broker, &t.log, nullptr, [](int) {}),
              0);
    EXPECT_EQ(t.log.str(), "File \"" + bin + "\" is corrupted\n");
    EXPECT_TRUE(t.firmware.requests().empty());
    EXPECT_EQ(t.link.resets(), 0);
    EXPECT_TRUE(t.broker.created.empty());
}

} // namespace
