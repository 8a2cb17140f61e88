// The load over real servers where their answers decide what the user sees: missing servers, the bank
// definitions reloaded with the database, each address space's pass going to that space's memory, and
// a start address given to the CPU in its own form.

#include <gtest/gtest.h>

#include <fstream>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivLoI186/CpuAddressUniverseI186.h"
#include "KivLoad/KivLoadCustomKinds.h"
#include "KivLoad/KivLoadServers.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "ProgramLogCapture.h"
#include "RecordingDataSrc.h"
#include "StubLoCpu.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "orvemu/BankManager.h"
#include "orvemu/OrvEmuLog.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// A module target whose emulator is there and which keeps code banks.
class BankedTarget : public KivTargetOrvEmu {
public:
    BankedTarget() : KivTargetOrvEmu("Banked", orvEmuKind) {}
    IOrvEmu* emulator() override { return &emu; }
    BankManager* bankManager() override { return &banks; }
    OrvEmuLog emu;
    BankManager banks;
};

// Keeps the message boxes as "caption: text", without the icon, and counts the workers started
// instead of running one.
class View : public IKivLoadView {
public:
    void clearStatus() override {}
    void setStatus(const std::string&) override {}
    void messageBox(const std::string& text, const std::string& caption, Icon) override {
        boxes.push_back(caption + ": " + text);
    }
    void refreshControls() override {}
    void startWorker() override { ++started; }
    std::vector<std::string> boxes;
    int started = 0;
};

// Returning 0 lets a pass run on to its end.
int noProgress(std::uint32_t, std::uint32_t, std::uintptr_t) {
    return 0;
}

TEST(KivLoadServersTest, WithoutServersEveryStepSaysSo) {
    ProgramLogCapture log;
    TempFolder temp;
    // An Intel HEX file holding just its end record: no data bytes, address 0, type 01, checksum
    // FF. It exists and is well formed, so the check of it further down can only stumble over the
    // missing memory.
    std::ofstream(temp.file("prog.hex")) << ":00000001FF\n";
    KivLoadServers servers;
    std::uint32_t value = 0;
    std::string name;
    // evaluate and customSwitches return optionals, so this checks that there is no value at all;
    // an evaluator's success code of 0 would fail it.
    EXPECT_FALSE(servers.evaluate("1", value));
    EXPECT_FALSE(servers.customSwitches(0));
    EXPECT_FALSE(servers.closeSymbols());
    EXPECT_FALSE(servers.openSymbols("prog.kdb", true).haveServer);
    EXPECT_FALSE(servers.dataSourcesPresent());
    EXPECT_FALSE(servers.setSourcePath("src"));
    EXPECT_EQ(servers.checkFile(temp.file("prog.hex")), IKivLoadWorkerTarget::NoMemory);
    // No memory is connected here either, so a missing file is reported ahead of missing memory.
    EXPECT_EQ(servers.checkFile(temp.file("none.hex")), IKivLoadWorkerTarget::FileMissing);
    EXPECT_FALSE(servers.notifyLoad(2));
    EXPECT_FALSE(servers.setPcLinear(0x100));
    EXPECT_FALSE(servers.haveImage());
    EXPECT_TRUE(servers.codeSpaces().empty());
    EXPECT_FALSE(servers.spaceOf({0, 0, CPU_SPACE_CODE}, name));
    EXPECT_EQ(servers.pumpImage(0, 0, 1, -1, &noProgress, 0), -1);
    EXPECT_FALSE(servers.haveDrm());
    EXPECT_FALSE(servers.lineBitmapStarts());
    EXPECT_TRUE(servers.beforeLoad()) << "without flash access every load may go on";
    EXPECT_TRUE(servers.loadStartPc()) << "without a module target there is nothing to start";

    std::string kdb, error;
    EXPECT_EQ(servers.convert("prog.elf", kdb, error, false, ""), 0);
    EXPECT_EQ(error, "FATAL ERROR: No SymCache available");
}

// Runs load requests over real symbol and image servers and a real bank manager, with a recording
// memory as the target's side. The file name ends in .KDB, so the request opens the database
// directly and no converter is needed.
class BankReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image reads the database through its own link to the symbols, apart from the one
        // that servers holds, so both have to be connected and later cut.
        image.symbolGate().connect(&symbols);
        servers.kivSym.connect(&symbols);
        servers.kivSymDataSrc.connect(&image);
        servers.targetDataSrc.connect(&memory);
        servers.target.connect(&target);
        settings.fileKind = 0;
        settings.fileName = temp.file("banked.KDB");
    }
    void TearDown() override {
        // The links are cut while the objects at both ends are still alive, before the fixture's
        // members are destroyed.
        servers.disconnect();
        image.symbolGate().disconnect();
    }
    // A database naming a bank definition file: one window, whose breakpoint structure it locates.
    void writeDatabase(const std::string& bankDef) {
        // page.def is written on each call, even when the database is made to name another file,
        // so its presence alone does not make a load succeed. The area covers 0x8000 to 0xBFFF,
        // 0x4000 bytes.
        std::ofstream(temp.file("page.def")) << "BankArea { Name = \"page\"; Index = 1; StartAddr = 0x8000; "
                                                "EndAddr = 0xBFFF; BrkStruName = \"pages\"; }\n";
        SymDbBuilder db({"BANKDEF", bankDef, "pages"});
        // This attribute leads from the database to the definition file. The symbol added below
        // must carry the name given as BrkStruName, "pages", for the structure to be found.
        db.attribute("BANKDEF", bankDef);
        //             address name type storage attr module block loc count cpuValue cpuTypeSpace
        db.add(kivdb::SYMB,
               {0x0200, db.name("pages"), 0, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0200, 0});
        ASSERT_TRUE(db.write(settings.fileName));
    }
    void load() {
        view.boxes.clear();
        view.started = 0;
        // No worker ends the previous load here, so the flag is cleared by hand. The bank manager
        // is not reset and carries its areas from one load to the next.
        run.busy = false;
        KivLoadRequest(settings, run, view, servers).onLoad();
    }

    ProgramLogCapture log;
    TempFolder temp;
    BankedTarget target;
    KivSymBase symbols{"Banked.KivSym"};
    KivSymDataSrc image{"Banked.KivSymDataSrc", 1, 0};
    RecordingDataSrc memory{"Banked.mem", 1};
    KivLoadServers servers;
    KivLoadSettings settings;
    KivLoadRunState run;
    View view;
};

// Three loads in a row on the same target: a good definition file, a missing one, then the same
// database with symbols off.
TEST_F(BankReloadTest, BanksFollowTheDatabaseUnlessSymbolsAreOff) {
    writeDatabase(temp.file("page.def"));
    load();
    // The streamed text is evaluated only when the check fails, and then there is a box to show.
    EXPECT_TRUE(view.boxes.empty()) << view.boxes.front();
    EXPECT_EQ(view.started, 1);
    ASSERT_EQ(target.banks.getAreaCount(), 1u);
    EXPECT_STREQ(target.banks.getAreaName(0), "page");

    // A database naming a definition file that is not there stops the load with the bank manager's text.
    writeDatabase(temp.file("absent.def"));
    load();
    ASSERT_EQ(view.boxes.size(), 1u);
    // Just the caption is compared, as the rest is the bank manager's own wording; the next check
    // makes sure that there is some.
    EXPECT_TRUE(view.boxes[0].starts_with("Error!: ")) << view.boxes[0];
    EXPECT_GT(view.boxes[0].size(), std::string("Error!: ").size()) << "the reason is shown";
    EXPECT_EQ(view.started, 0);
    EXPECT_FALSE(run.busy);

    // With symbols off the banks are reloaded without them, which clears them.
    settings.loadSymbols = false;
    load();
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(view.started, 1);
    EXPECT_EQ(target.banks.getAreaCount(), 0u);
}

TEST_F(BankReloadTest, ADatabaseOfAnotherLayoutIsRefusedWithItsVersionText) {
    SymDbBuilder db({"main"});
    // Changing the CODE table's layout makes the real symbol server refuse the file, and the user
    // sees the text that the request shows for an open result of -3.
    db.reshape(kivdb::CODE, 3);
    ASSERT_TRUE(db.write(settings.fileName));
    load();
    EXPECT_EQ(view.boxes, (std::vector<std::string>{"Error!: Not compatible version of KDB file detected.\n"
                                                    "Please load linker output file again."}));
    EXPECT_FALSE(run.busy);
}

TEST(KivLoadServersTest, EachAddressSpaceIsWrittenIntoItsOwnMemory) {
    TempFolder temp;
    SymDbBuilder db({"main"});
    // The blocks alternate between the spaces, code at 0x100 and 0x300 with data at 0x200 between
    // them, so a pass that ignored the space would write into the wrong memory. The space number
    // sits in the upper 16 bits of the last argument.
    db.code(0x100, {1, 2, 3, 4}, 0x100, CPU_SPACE_CODE << 16);
    db.code(0x200, {5, 6}, 0x200, CPU_SPACE_DATA << 16);
    db.code(0x300, {7, 8}, 0x300, CPU_SPACE_CODE << 16);
    ASSERT_TRUE(db.write(temp.file("two.kdb")));
    KivSymBase symbols{"Two.KivSym"};
    ASSERT_GE(symbols.open(temp.file("two.kdb")), 0);
    KivSymDataSrc image{"Two.KivSymDataSrc", 1, 0};
    image.symbolGate().connect(&symbols);
    RecordingDataSrc codeMemory{"Two.code", 1};
    RecordingDataSrc dataMemory{"Two.data", 1};
    CpuAddressUniverse universe{"Two.univ"};
    CpuAddressSpace code{"Two.Code", "Code"};
    code.setIndex(CPU_SPACE_CODE);
    code.dataSrc().connect(&codeMemory);
    CpuAddressSpace data{"Two.Data", "Data"};
    data.setIndex(CPU_SPACE_DATA);
    data.dataSrc().connect(&dataMemory);
    universe.addSpace(&code);
    universe.addSpace(&data);
    KivLoadServers servers;
    servers.kivSym.connect(&symbols);
    servers.kivSymDataSrc.connect(&image);
    servers.cpuAddressUniverse.connect(&universe);

    const std::vector<CpuAddress> spaces = servers.codeSpaces();
    // Each space is listed once, with the address of its first block: code gives 0x100, and its
    // second block at 0x300 adds no entry.
    ASSERT_EQ(spaces, (std::vector<CpuAddress>{{0x100, 0, CPU_SPACE_CODE}, {0x200, 0, CPU_SPACE_DATA}}));
    std::string name;
    for (const CpuAddress& space : spaces) {
        ASSERT_EQ(servers.spaceOf(space, name), true);
        EXPECT_EQ(name, space.space == CPU_SPACE_CODE ? "Code" : "Data");
        // One pass is made per space, and the space number passed here picks the blocks. The
        // leading zeros do not limit the pass: the blocks still arrive at their own addresses.
        EXPECT_EQ(servers.pumpImage(0, 0, KivSymDataSrc::Write, space.space, &noProgress, 0), 0);
    }
    // Each pass ends with an empty write, which tells the memory's users that it changed.
    using Writes = std::vector<RecordingDataSrc::Read>;
    // Code memory gets its 4 bytes at 0x100 and 2 bytes at 0x300, and nothing from 0x200, which
    // goes to data memory alone.
    EXPECT_EQ(codeMemory.writes, (Writes{{0x100, 4, 0}, {0x300, 2, 0}, {0, 0, 0}}));
    EXPECT_EQ(dataMemory.writes, (Writes{{0x200, 2, 0}, {0, 0, 0}}));

    // A space the universe does not serve is skipped.
    EXPECT_EQ(servers.spaceOf({0, 0, CPU_SPACE_IO}, name), false);

    // The links go before the local objects they join are destroyed at the end of the test.
    servers.disconnect();
    code.dataSrc().disconnect();
    data.dataSrc().disconnect();
    image.symbolGate().disconnect();
}

TEST(KivLoadServersTest, CustomKindsComeInTheDefinitionsOrder) {
    const std::string text = R"(Ident = "Config";
CustomFileTypes {
    Object { FileType = "TI COFF"; DefExt = "out"; Switches = "-fcoff -nodebug"; }
    Object { FileType = "Intel OMF"; DefExt = "omf"; }
}
)";
    TxtScan scan;
    scan.Init(text.c_str(), -1);
    DefComp tree;
    // Compile answers null on success, so the tree is read only after the text was accepted.
    ASSERT_EQ(tree.Compile(&scan), nullptr);
    const std::vector<KivLoadCustomKind> kinds = readCustomKinds(&tree);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].fileType, "TI COFF");
    EXPECT_EQ(kinds[0].defExt, "out");
    EXPECT_EQ(kinds[0].switches, "-fcoff -nodebug");
    EXPECT_EQ(kinds[1].fileType, "Intel OMF");
    // The second object has no Switches entry, which reads as an empty text and does not drop the
    // kind.
    EXPECT_EQ(kinds[1].switches, "");
    // A missing definition tree gives an empty list.
    EXPECT_TRUE(readCustomKinds(nullptr).empty());
}

// A CPU whose program counter is a segment and an offset.
class SegmentedCpu : public StubLoCpu {
public:
    SegmentedCpu() : StubLoCpu("Seg.cpu") {}
    // The type of this address shows the form the CPU uses for its program counter, and the start
    // address has to be handed over in the same form.
    bool getPc(CpuAddress& address) override {
        address = {0x10000020, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
        return true;
    }
    // The address is recorded even when the CPU is set to refuse it, so set counts attempts and
    // not successes.
    bool setPc(const CpuAddress& address) override {
        set.push_back(address);
        return accepts;
    }
    std::vector<CpuAddress> set;
    bool accepts = true;
};

TEST(KivLoadServersTest, AStartAddressReachesTheCpuInItsOwnForm) {
    SegmentedCpu cpu;
    // Converting a linear address into segment and offset needs none of the objects passed as null
    // here.
    CpuAddressUniverseI186 universe("Seg.univ", nullptr, nullptr, nullptr, nullptr, nullptr);
    KivLoadServers servers;
    servers.kivLoCpu.connect(&cpu);
    servers.cpuAddressUniverse.connect(&universe);
    ASSERT_TRUE(servers.setPcLinear(0x10100));
    ASSERT_EQ(cpu.set.size(), 1u);
    EXPECT_EQ(cpu.set[0].type, CPU_ADDR_SEGMENTED);
    // Compared as a linear address because many segment and offset pairs name the same place:
    // 0x1000:0x0100 and 0x1010:0x0000 both come to 0x10100, as the segment counts in steps of 16
    // bytes.
    EXPECT_EQ(universe.getLinearAddress(cpu.set[0]), 0x10100u);

    cpu.accepts = false;
    EXPECT_FALSE(servers.setPcLinear(0x10100)) << "a refusal is told";
    servers.disconnect();
}

} // namespace
