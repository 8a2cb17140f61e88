// The assembler server over an assembler module: the module's lines, data directives where the symbols
// mark data, misaligned and padded lines, rejected words, the switch between two instruction sets, the
// host interface, a missing module, and the one lock around every module call.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageDataSrc.h"
#include "KivAsm/KivAsmInfoOrvEmu.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "StubLoCpu.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Runs KivAsmOrvEmu and KivAsmInfoOrvEmu over small assembler modules loaded from the test library
// directory. ModuleServer holds one server and pads the bytes of a line before passing them on;
// ArmThumbTarget supplies the CPU mode that chooses between ARM, Thumb and data. The tests join
// server, target, CPU and memory through gates, then compare the listed text together with the
// number of bytes it covers. Where objects refer to each other, the links are undone before the
// objects go.
const char* const armModule = "testmod_armasm.dll";

// A result other than null from Compile is its error text. The expectation reports it without
// stopping, so the tree is returned even after a failed compile.
KivDefHolder compile(const std::string& text) {
    static TxtScan scan; // a tokenizer error text lives in its buffer
    scan.Init(text.data(), static_cast<std::int32_t>(text.size()));
    auto tree = std::make_unique<DefComp>();
    const char* error = tree->Compile(&scan);
    EXPECT_EQ(error, nullptr) << error;
    return tree;
}

// ARM and Thumb, each telling the module its instruction set; the CPU mode is the test's.
class ArmThumbTarget : public KivTargetOrvEmu {
public:
    explicit ArmThumbTarget(const char* name)
        : KivTargetOrvEmu(name, KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}) {
        // The order of the two Asm entries counts, since a selection is an index and ARM is 0.
        // Their alignments, 4 and 2, also decide which addresses list as misaligned.
        setCpuDef(compile(
            "Ident = \"DefCpu\";\n"
            "Asm { Ident = \"ARM\"; AddressAllignment = 4; Param { Name = \"Mode\"; Value = \"ARM\"; } }\n"
            "Asm { Ident = \"THUMB\"; AddressAllignment = 2; Param { Name = \"Mode\"; Value = "
            "\"THUMB\"; } }\n"));
    }
    // Called here while the object is still an ArmThumbTarget; from the base destructor a call of
    // cpuMode would no longer reach the override below.
    ~ArmThumbTarget() override { shutdown(); }
    // What cpuMode answers, changed by the tests between lines: 1 lists as ARM, 2 as Thumb, 0x80
    // as DCB, DCW or DCD data and 0xC0 as DA text.
    std::int32_t mode = 1;

protected:
    std::int32_t cpuMode() override { return mode; }
};

struct ModuleServer {
    explicit ModuleServer(std::uint32_t alignment = 0, const char* module = armModule)
        : server(module, alignment, KIV_TESTLIB_DIR) {}
    // Takes the bytes by value so that they can be resized. An expected of 0 sets no limit on the
    // line; another value is the number of bytes the line should cover.
    std::string disassemble(std::vector<std::uint8_t> bytes, std::uint32_t address, std::uint32_t expected,
                            std::int32_t* length) {
        // Zeros fill up short input, because the module reads four bytes for an ARM word even when
        // a case gives two or three.
        bytes.resize(8);
        // Cleared first, so a line the server does not write reads as an empty string, as the
        // rejected word at alignment 1 expects.
        char text[KivAsm::textSize] = {};
        *length = server.disassemble(bytes.data(), text, CpuAddress{address, CPU_ADDR_LINEAR, 0}, expected);
        return text;
    }
    KivAsmOrvEmu server;
};

TEST(KivAsmOrvEmuTest, ListsTheModulesLinesAndMarksWhatItCannot) {
    // At 0x102 with alignment 4 two bytes remain to the boundary at 0x104, so two of the three
    // given are listed. The cut line is a 4-byte instruction where one byte is expected. For a
    // rejected word the alignment picks the directive: DCW for 2, DCD for 4, nothing for 1.
    const struct {
        const char* what;
        std::uint32_t alignment;
        std::vector<std::uint8_t> bytes;
        std::uint32_t address, expected;
        const char* text;
        std::int32_t length;
    } cases[] = {
        {"an instruction", 4, {0x01, 0x00, 0xA0, 0xE3}, 0x100, 0, "ARM e3a00001", 4},
        {"a misaligned address", 4, {0x11, 0x22, 0x33}, 0x102, 0, "DCB 0x11,0x22 ; NOT ALLIGNED", 2},
        {"a cut line", 2, {0x01, 0x00}, 0x100, 1, "; PADDING", 1},
        {"a rejected word, alignment 2",
         2,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0x100,
         0,
         "DCW 0xFFFF ; INVALID OPCODE",
         2},
        {"a rejected word, alignment 4",
         4,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0x100,
         0,
         "DCD 0xFFFFFFFF ; INVALID OPCODE",
         4},
        {"a rejected word, alignment 1", 1, {0xFF, 0xFF, 0xFF, 0xFF}, 0x100, 0, "", 0},
    };
    for (const auto& c : cases) {
        ModuleServer rig(c.alignment);
        // No case expects -2, so a length that was never written cannot pass.
        std::int32_t length = -2;
        EXPECT_EQ(rig.disassemble(c.bytes, c.address, c.expected, &length), c.text) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }

    ModuleServer rig;
    EXPECT_EQ(rig.server.name(), std::string("KivAsmOrvEmu") + armModule);
    EXPECT_EQ(rig.server.getUnitSize(), 4u);
    // Counted in units and not bytes: one ARM unit of 4 bytes. For Thumb the module answers two
    // units of 2.
    EXPECT_EQ(rig.server.getMaxInstrLength(), 1u);
    const std::uint8_t code[8] = {0x01, 0x00, 0xA0, 0xE3};
    EXPECT_EQ(rig.server.disassemble(code, nullptr, CpuAddress{0x100, 0, 0}, 0), 4);
    // Null code gives -1 with a module loaded, but 0 when the module is missing.
    EXPECT_EQ(rig.server.disassemble(nullptr, nullptr, CpuAddress{0x100, 0, 0}, 0), -1);
    std::uint8_t assembled[KivAsm::codeSize] = {};
    EXPECT_EQ(rig.server.assemble("WORD 0x12345678", assembled, CpuAddress{0x100, 0, 0}), 0)
        << "a module without the export assembles nothing";
    ModuleServer words(0, "testmod_asm.dll");
    EXPECT_EQ(words.server.assemble("WORD 0x12345678", assembled, CpuAddress{0x100, 0, 0}), 4);
    // The word is stored low byte first, so 0x78 leads and 0x12 comes last.
    EXPECT_EQ(assembled[0], 0x78);
    EXPECT_EQ(assembled[3], 0x12);
    // A refusal brings the module's reason, as printable text; a module that gives none is said to.
    std::string why;
    EXPECT_EQ(words.server.assemble("NOP", assembled, CpuAddress{0x100, 0, 0}, &why), 0);
    EXPECT_EQ(why, "only WORD ?[2Jassembles");
    EXPECT_EQ(rig.server.assemble("WORD 1", assembled, CpuAddress{0x100, 0, 0}, &why), 0);
    EXPECT_EQ(why, "the assembler module gives no reason");
}

TEST(KivAsmOrvEmuTest, ALineLongerThanTheTextFieldIsCut) {
    ModuleServer rig;
    ASSERT_TRUE(rig.server.module);
    // The module now writes 1,000 characters and a terminator without asking for the room, so the
    // server has to cut the line to textSize - 1 itself.
    rig.server.module->ParamSet("Text", "long");
    std::int32_t length = 0;
    const std::string text = rig.disassemble({0x01, 0x00, 0xA0, 0xE3}, 0x100, 0, &length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(text, std::string(KivAsm::textSize - 1, 'x'));
}

TEST(KivAsmOrvEmuTest, DataSectionsListAsDirectivesByAlignment) {
    ArmThumbTarget target("DataTarget");
    target.selectAsm(-1, 2); // automatic switching, the mode from the CPU
    ASSERT_EQ(target.getAsmAuto(), 1);
    ModuleServer rig;
    rig.server.targetGate.connect(&target);
    const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33, 0x44};
    // Address and expected length together choose the directive: 0x101 allows one byte, 0x102 a
    // halfword and 0x100 a word, read low byte first, while an expected length of 3 falls back to
    // single bytes. In the text row 0x22, 0x33 and 0x44 are the printable characters "3D with the
    // quote in front, and 0x11 stays a number.
    const struct {
        std::int32_t mode;
        std::uint32_t address, expected;
        const char* text;
        std::int32_t length;
    } cases[] = {
        {0x80, 0x101, 0, "DCB 0x11           ; DATA SECTION", 1},
        {0x80, 0x102, 0, "DCW 0x2211         ; DATA SECTION", 2},
        {0x80, 0x100, 3, "DCB 0x11,0x22,0x33 ; DATA SECTION", 3},
        {0x80, 0x100, 0, "DCD 0x44332211     ; DATA SECTION", 4},
        {0x80, 0x100, 1, "DCB 0x11           ; DATA SECTION", 1},
        {0xC0, 0x100, 4, "DA 0x11,'\"3D'", 4},
    };
    for (const auto& c : cases) {
        target.mode = c.mode;
        std::int32_t length = 0;
        EXPECT_EQ(rig.disassemble(bytes, c.address, c.expected, &length), c.text) << c.address;
        EXPECT_EQ(length, c.length) << c.address;
    }
    target.mode = 0xC0;
    std::int32_t length = 0;
    EXPECT_EQ(rig.disassemble({'A', 'B', 0x00}, 0x100, 3, &length), "DA 'AB',0x00");
    EXPECT_EQ(length, 3);
    rig.server.targetGate.disconnect();
}

TEST(KivAsmOrvEmuTest, TheTargetsModeChoosesTheInstructionSetForEachLine) {
    ArmThumbTarget target("SwitchTarget");
    ModuleServer rig;
    // The link goes both ways: the target holds the server as its assembler, and the server asks
    // the target for the mode through its gate.
    target.parts().assembler = &rig.server;
    rig.server.targetGate.connect(&target);
    target.selectAsm(-1, 2);
    const std::vector<std::uint8_t> bytes = {0x00, 0xF0, 0x02, 0xF8}; // Thumb BL, an ARM word otherwise
    std::int32_t length = 0;
    target.mode = 2;
    // The halfwords are 0xF000 and 0xF802. Thumb prints them in memory order, while ARM reads one
    // little-endian word, 0xF802F000.
    EXPECT_EQ(rig.disassemble(bytes, 0x100, 0, &length), "T32 f000f802");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(rig.disassemble({0x70, 0x47}, 0x102, 0, &length), "T16 4770");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(target.getAsmSelected(), 0) << "the selection in force before the line is restored";
    target.mode = 1;
    EXPECT_EQ(rig.disassemble(bytes, 0x100, 0, &length), "ARM f802f000");
    // The same address listed an instruction in Thumb mode; ARM needs a multiple of 4, so the two
    // bytes up to 0x104 become data.
    EXPECT_EQ(rig.disassemble(bytes, 0x102, 0, &length), "DCB 0x00,0xF0 ; NOT ALLIGNED");

    // The information server reads the instruction from memory in the mode at its address.
    ImageDataSrc memory("SwitchTarget.memory");
    // BL stands at 0x100 and BX LR at 0x104; the two zeros fill up the four bytes a Thumb
    // instruction may take there.
    memory.load(0x100, {0x00, 0xF0, 0x02, 0xF8, 0x70, 0x47, 0x00, 0x00});
    KivAsmInfoOrvEmu info(armModule);
    info.asmGate.connect(&rig.server);
    info.dataSrcGate.connect(&memory);
    info.targetGate.connect(&target);
    target.mode = 2;
    KivInstrInfo record;
    EXPECT_TRUE(info.getInstrInfo(0x100, record));
    EXPECT_EQ(record.kind, KivInstrInfo::Call);
    EXPECT_EQ(record.length, 4u);
    EXPECT_EQ(record.addr1, 0x104u);
    // The offset held in the BL is 4 and counts from the address plus 4: 0x100 + 4 + 4.
    EXPECT_EQ(record.addr2, 0x108u);
    EXPECT_TRUE(info.getInstrInfo(0x104, record));
    // The module gives BX the same kind for every register, so a return through LR is a Jump here
    // and not a Ret.
    EXPECT_EQ(record.kind, KivInstrInfo::Jump);
    EXPECT_NE(record.flags, 0u) << "BX LR goes where a register says";
    EXPECT_FALSE(info.getInstrInfo(0x200, record)) << "memory that cannot be read";
    // A failed read clears the record, so the Jump from the call before does not remain in it.
    EXPECT_EQ(record.kind, 0u);
    info.targetGate.disconnect();
    rig.server.targetGate.disconnect();
    // rig is declared after target and destroyed before it, so the pointer must be cleared before
    // the target's destructor calls shutdown.
    target.parts().assembler = nullptr;
}

TEST(KivAsmOrvEmuTest, TheHostInterfaceAnswersRegistersAndMemoryToTheModule) {
    ModuleServer rig;
    rig.server.module->ParamSet("Text", "host");
    StubLoCpu cpu("Host.cpu");
    cpu.registers[0] = 42;
    ImageDataSrc memory("Host.memory");
    memory.load(0x100, {0x01, 0x00, 0xA0, 0xE3});
    CpuAddressUniverse universe("Host.universe");
    CpuAddressSpace space("Host.space", "Memory");
    space.setIndex(0);
    space.dataSrc().connect(&memory);
    space.cacheDataSrc().connect(&memory);
    ASSERT_TRUE(universe.addSpace(&space));

    std::int32_t length = 0;
    // The module prints "?" for a host call that returns 0.
    EXPECT_EQ(rig.disassemble({0x01, 0x00, 0xA0, 0xE3}, 0x100, 0, &length), "ARM e3a00001 r0=? m=?")
        << "without servers the host answers 0";
    rig.server.cpuServerGate.connect(&cpu);
    rig.server.addrUnivGate.connect(&universe);
    // 42 is register 0 of the stub CPU, and 1 is the byte loaded at 0x100.
    EXPECT_EQ(rig.disassemble({0x01, 0x00, 0xA0, 0xE3}, 0x100, 0, &length), "ARM e3a00001 r0=42 m=1");
    // Without a text nothing is asked of the host but the memory.
    char text[KivAsm::textSize] = {};
    KivAsmIF& host = *rig.server.hostInterface;
    EXPECT_EQ(host.cpuServer, nullptr) << "the servers are those of one call";
    std::uint32_t value = 0;
    // The gates are still connected, yet outside a disassemble call the host answers 0 to these
    // requests.
    EXPECT_EQ(host.readRegister(0, &value), 0);
    EXPECT_EQ(host.readMemory(0, 0x100, 1, text), 0);
    EXPECT_EQ(host.getSymbolName(0x100, text), 0);
    EXPECT_EQ(host.getLabelName(0x100, text), 0);
    rig.server.cpuServerGate.disconnect();
    rig.server.addrUnivGate.disconnect();
}

TEST(KivAsmOrvEmuTest, AMissingModuleAnswersNothing) {
    ModuleServer rig(0, "no_such_assembler.dll");
    EXPECT_FALSE(rig.server.module);
    EXPECT_EQ(rig.server.getUnitSize(), 1u);
    EXPECT_EQ(rig.server.getMaxInstrLength(), 1u);
    const std::uint8_t code[8] = {};
    char text[KivAsm::textSize] = {};
    EXPECT_EQ(rig.server.disassemble(code, text, CpuAddress{}, 0), 0);
    EXPECT_EQ(rig.server.disassemble(nullptr, text, CpuAddress{}, 0), 0);
    std::string why;
    EXPECT_EQ(rig.server.assemble("nop", nullptr, CpuAddress{}, &why), 0);
    EXPECT_EQ(why, "the assembler module is not loaded");
    KivInstrInfo info;
    info.kind = 7;
    EXPECT_EQ(rig.server.getInfo(code, 0, info), 0);
}

TEST(KivAsmOrvEmuTest, TwoServersOfOneModuleNeverCallItAtOnce) {
    // The word module counts how many of its calls ever overlapped.
    ModuleServer first(0, "testmod_asm.dll");
    ModuleServer second(0, "testmod_asm.dll");
    ASSERT_TRUE(first.server.module && second.server.module);
    EXPECT_NE(first.server.name(), second.server.name());
    // Code and text are local to each thread, so what the two threads share is the module.
    auto work = [](KivAsmOrvEmu& server) {
        const std::uint8_t code[8] = {1, 2, 3, 4};
        char text[KivAsm::textSize];
        for (int i = 0; i < 40; ++i)
            server.disassemble(code, text, CpuAddress{std::uint32_t(4 * i), 0, 0}, 0);
    };
    // std::thread copies its arguments, so the server is passed through std::ref to reach the
    // lambda's reference parameter.
    std::thread one(work, std::ref(first.server));
    std::thread two(work, std::ref(second.server));
    one.join();
    two.join();
    // One call at a time was the highest count the module saw; an overlap would have raised it.
    // Both threads are joined first, so the count is final.
    EXPECT_EQ(first.server.module->DisasLength(0, 0), 1);
}

TEST(KivAsmInfoTest, WithoutServersEveryAnswerIsItsDefault) {
    KivAsmInfo base("Defaults.asmInfo");
    KivInstrInfo info;
    EXPECT_EQ(base.getInfo(nullptr, 0x100, info), 0);
    KivAsmInfoOrvEmu server("Defaults");
    EXPECT_EQ(server.asmGate.name(), "Defaults.asm");
    info.kind = 3;
    EXPECT_EQ(server.getInfo(nullptr, 0x100, info), 0);
    EXPECT_EQ(info.kind, 0u);

    // A module whose instructions would not fit a sane buffer is refused rather than read past.
    ModuleServer rig;
    server.asmGate.connect(&rig.server);
    EXPECT_EQ(server.getInfo(nullptr, 0x100, info), 0) << "no data source";
    ImageDataSrc wide("Defaults.memory", 64);
    // Enough data for eight units of 64 bytes, so the refusal cannot come from memory running out.
    wide.load(0x100, std::vector<std::uint8_t>(64 * 8, 0));
    server.dataSrcGate.connect(&wide);
    EXPECT_EQ(server.getInfo(nullptr, 0x100, info), 0);
    // No read took place: the size is checked before memory is touched.
    EXPECT_EQ(wide.reads, 0);
    ImageDataSrc memory("Defaults.bytes");
    memory.load(0x100, {0x01, 0x00, 0xA0, 0xE3});
    // Takes the place of the wide source on the same gate; the same request now succeeds.
    server.dataSrcGate.connect(&memory);
    EXPECT_EQ(server.getInfo(nullptr, 0x100, info), 1);
    EXPECT_EQ(info.kind, KivInstrInfo::Linear);
    EXPECT_EQ(info.addr1, 0x104u);
    // server was declared before rig and the memories and outlives them, so its gates are released
    // while these still exist.
    server.dataSrcGate.disconnect();
    server.asmGate.disconnect();
}

} // namespace
