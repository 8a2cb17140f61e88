// The cell model of the status windows without windows: rows and their controls, refresh colours,
// write-back of typed values, flags and expressions, the notifications acted on, and the run-state
// picture.

#include <gtest/gtest.h>

#include "ImageDataSrc.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "ProgramLogCapture.h"
#include "StatusRig.h"

namespace {

// Defines a cell that stands for itself. The address is a register index unless the test also sets
// a space, which makes it a memory address. An empty label falls back to the key.
StatusCellDef reg(const std::string& key, int bits, std::uint32_t index, const std::string& label = "") {
    StatusCellDef def;
    def.bits = bits;
    def.address = index;
    def.key = key;
    def.label = label.empty() ? key : label;
    return def;
}

// Defines a cell for some bits of another cell's register. It gets no address of its own: the mask
// says where the bits lie, and buildRows() finds the parent by parentName.
StatusCellDef field(const std::string& key, int bits, std::uint32_t mask, const std::string& parent) {
    StatusCellDef def;
    def.bits = bits;
    def.mask = mask;
    def.key = def.label = key;
    def.parentName = parent;
    return def;
}

// Joins a model to a stub CPU layer and an expression evaluator. A test fills cpu.registers, calls
// build() and stop(), and then refreshes, since cells are read from a stopped CPU with a valid
// status. The address universe gate stays open, and a test with memory cells connects it itself.
struct ModelRig {
    ModelRig() {
        model.cpuGate.connect(&cpu);
        model.evalGate.connect(&eval);
    }
    // The gates are released here because the members they point to are destroyed right after this
    // body.
    ~ModelRig() {
        model.cpuGate.disconnect();
        model.evalGate.disconnect();
    }
    void build(std::vector<StatusCellDef> table) {
        // The table moves into the rig so that it outlives this call, as a row refers to its
        // definition through def.
        defs = std::move(table);
        model.buildRows(defs);
    }
    // The CPU stops with a new status word, as the status thread reports it.
    void stop() { cpu.setStatus(KivLoCpu::STATUS_POWER); }
    // The index counts the rows built, not the definitions: a definition with an empty key gets no
    // row, and later ones move up by one.
    KivStatusRegister& row(std::size_t i) { return *model.row(i); }

    StatusCpu cpu;
    NumberEval eval;
    RecordingStatusHost host;
    // Declared after host, so the host exists before the model takes its address and is destroyed
    // after the model.
    KivStatusModel model{&host};
    std::vector<StatusCellDef> defs;
};

TEST(KivStatusModel, RowsGetTheControlsOfTheirKindAndDottedKeysLoseTheirLabel) {
    ModelRig rig;
    // The bit count picks the control: 32 gives an edit, 1 a flag, 0 a plain label and -1 a
    // button. A leading dot in the key drops the caption, even where a label such as SP is given.
    rig.build({reg("PC", 32, 15), reg(".SP", 32, 13, "SP"), reg("C", 1, 1), reg(".Z", 1, 2),
               reg("T", 0, 0, "Hello"), reg("Go", -1, 0, "Run"), reg("", 8, 3)});
    ASSERT_EQ(rig.model.rows().size(), 6u); // the empty key is not shown
    EXPECT_TRUE(rig.row(0).hasEdit);
    EXPECT_TRUE(rig.row(0).hasLabel);
    EXPECT_EQ(rig.row(0).labelText, "PC: ");
    EXPECT_TRUE(rig.row(1).hasEdit);
    EXPECT_FALSE(rig.row(1).hasLabel);
    EXPECT_TRUE(rig.row(2).hasFlag);
    EXPECT_EQ(rig.row(2).flagCaption, "C");
    EXPECT_EQ(rig.row(3).flagCaption, "");
    EXPECT_TRUE(rig.row(4).hasLabel);
    EXPECT_EQ(rig.row(4).labelText, "Hello");
    EXPECT_TRUE(rig.row(5).hasButton);
}

TEST(KivStatusModel, FirstRefreshIsBlackChangesTurnRedUntilUnchangedAndRunningTurnsGrey) {
    ModelRig rig;
    rig.cpu.registers = {{15, 0x1234}};
    rig.build({reg("PC", 32, 15)});
    rig.stop();
    rig.model.refresh();
    EXPECT_EQ(rig.row(0).editText, "00001234");
    EXPECT_EQ(rig.row(0).editColour, statusBlack);
    // Red marks a difference from the previous refresh. 0x1234 to 0x1238 turns the cell red, and
    // the next refresh reads 0x1238 again and turns it black.
    rig.cpu.registers[15] = 0x1238;
    rig.model.refresh();
    EXPECT_EQ(rig.row(0).editText, "00001238");
    EXPECT_EQ(rig.row(0).editColour, statusRed);
    rig.model.refresh();
    EXPECT_EQ(rig.row(0).editColour, statusBlack);
    // While the CPU runs nothing is read: the last text stays, grey.
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    rig.cpu.registers[15] = 0x9999;
    // Empties the log of the earlier refreshes, so that the check below speaks for this refresh
    // alone.
    rig.cpu.registerReads.clear();
    rig.model.refresh();
    EXPECT_EQ(rig.row(0).editText, "00001238");
    EXPECT_EQ(rig.row(0).editColour, statusGrey);
    EXPECT_TRUE(rig.cpu.registerReads.empty());
    EXPECT_FALSE(rig.row(0).readable);
    // An invalid status reads nothing either.
    rig.stop();
    // The status word still says stopped here, so the grey colour can come from the validity
    // alone.
    rig.cpu.statusValid = false;
    rig.model.refresh();
    EXPECT_EQ(rig.row(0).editColour, statusGrey);
}

TEST(KivStatusModel, AFlagFieldFollowsItsBitAndAClickWritesTheWholeRegisterWithOneBitChanged) {
    ModelRig rig;
    rig.cpu.registers = {{9, 0x00A5}};
    rig.build({reg("PSW", 16, 9), field("C", 1, 0x0002, "psw"), field("RS", 2, 0x0018, "PSW")});
    rig.stop();
    rig.model.refresh();
    EXPECT_EQ(rig.row(1).parent, &rig.row(0)); // the parent is found without regard to case
    EXPECT_FALSE(rig.row(1).checked);
    // 0xA5 is 1010 0101 in binary. Bit 1 is clear, so C is unchecked, and bits 3 and 4, the mask
    // 0x0018, are clear, so RS shows 0.
    EXPECT_EQ(rig.row(2).editText, "0");
    rig.model.cellClicked(KivStatusModel::firstCellId + 1, true);
    // 0xA5 with mask 0x0002 set is 0xA7; the second click clears that bit again and gives back
    // 0xA5.
    EXPECT_EQ(rig.cpu.registers[9], 0x00A7u);
    rig.model.cellClicked(KivStatusModel::firstCellId + 1, false);
    EXPECT_EQ(rig.cpu.registers[9], 0x00A5u);
    // A field typed in merges into its register.
    rig.model.editCommitted(KivStatusModel::firstCellId + 2, "3");
    // The typed 3 is shifted to the lowest bit of the mask, 3 << 3 = 0x18, and merged into 0xA5,
    // which gives 0xBD. The bits outside the mask keep their values.
    EXPECT_EQ(rig.cpu.registers[9], 0x00BDu);
}

TEST(KivStatusModel, TypedValuesAreWrittenNormalisedAndTextsThatAreNoNumberWriteNothing) {
    ModelRig rig;
    rig.cpu.registers = {{3, 0x42}};
    rig.build({reg("A", 8, 3)});
    rig.stop();
    rig.model.refresh();
    rig.model.editCommitted(KivStatusModel::firstCellId, "1f");
    EXPECT_EQ(rig.cpu.registers[3], 0x1Fu);
    EXPECT_EQ(rig.row(0).editText, "1F");
    struct Case {
        const char* typed;
    };
    // "1G" and "12 34" begin with valid digits, so they show that a text is taken as a whole or
    // not at all. A scan that stopped at the first bad character would write 0x01 or 0x12.
    for (const Case c : {Case{"xyz"}, Case{""}, Case{"1G"}, Case{"12 34"}}) {
        SCOPED_TRACE(c.typed);
        rig.model.editCommitted(KivStatusModel::firstCellId, c.typed);
        EXPECT_EQ(rig.cpu.registers[3], 0x1Fu);
        EXPECT_EQ(rig.row(0).editText, "1F"); // the cell is restored from the register
    }
}

TEST(KivStatusModel, ExpressionsAreRangeCheckedForNarrowCellsOnly) {
    ModelRig rig;
    rig.cpu.registers = {{3, 0}, {4, 0}};
    rig.build({reg("A", 8, 3), reg("R", 32, 4)});
    rig.stop();
    rig.model.refresh();
    const int a = KivStatusModel::firstCellId;
    EXPECT_EQ(rig.model.expressionTitle(a), "Enter new A register value (any expression)");
    EXPECT_EQ(rig.model.expressionInitialText(a), "0x00");
    // 256 is the first value that 8 bits cannot hold, and "1 +" is no complete expression. Each
    // gives its own message and leaves the cell's text at 00.
    rig.model.expressionEntered(a, "256");
    rig.model.expressionEntered(a, "1 +");
    EXPECT_EQ(rig.host.messages, (std::vector<std::string>{"Error!|Value out of range!",
                                                           "Error!|Could not evaluate expression!"}));
    EXPECT_EQ(rig.row(0).editText, "00");
    rig.model.expressionEntered(a, "0x80 + 1");
    EXPECT_EQ(rig.row(0).editText, "81");
    EXPECT_EQ(rig.cpu.registers[3], 0u); // written only when the edit is left
    // The largest 32-bit value passes without a range message, so the message count below stays at
    // 2.
    rig.model.expressionEntered(a + 1, "0xFFFFFFFF");
    EXPECT_EQ(rig.row(1).editText, "FFFFFFFF");
    EXPECT_EQ(rig.host.messages.size(), 2u);
}

TEST(KivStatusModel, RowsAboveIndex100AreRefreshedButTheirEditsAndClicksAreNotActedOn) {
    ModelRig rig;
    std::vector<StatusCellDef> table;
    for (std::uint32_t i = 0; i < 150; ++i) {
        // Each register holds its own index, so the text expected of a row follows from its
        // number: row 140 shows 0x8C.
        rig.cpu.registers[i] = i;
        table.push_back(reg("R" + std::to_string(i), 32, i));
    }
    rig.build(table);
    rig.stop();
    rig.model.refresh();
    EXPECT_EQ(rig.row(140).editText, "0000008C");
    rig.model.editCommitted(KivStatusModel::firstCellId + 140, "5");
    EXPECT_EQ(rig.cpu.registers[140], 140u);
    // Index 100 is still acted on, while the same edit at 140 above left its register alone.
    rig.model.editCommitted(KivStatusModel::firstCellId + 100, "5");
    EXPECT_EQ(rig.cpu.registers[100], 5u);
}

TEST(KivStatusModel, WithoutACpuNothingIsReadOrWrittenAndThePictureSaysNoCpu) {
    RecordingStatusHost host;
    KivStatusModel model(&host);
    std::vector<StatusCellDef> table{reg("A", 8, 3)};
    model.buildRows(table);
    model.refresh();
    EXPECT_EQ(model.row(0)->editColour, statusGrey);
    // Typed text is read as hexadecimal without a CPU too, so 12 becomes 0x12.
    model.editCommitted(KivStatusModel::firstCellId, "12");
    EXPECT_EQ(model.row(0)->value, 0x12u); // kept for the cell, written nowhere
    model.statusStep(1);
    EXPECT_EQ(model.picture(), KivStatusModel::NoCpu);
}

TEST(KivStatusModel, ThePictureFollowsTheStatusWordAndAlternatesTheRunBallsWhileRunning) {
    ModelRig rig;
    struct Case {
        std::uint32_t status;
        KivStatusModel::Picture picture;
    };
    // The combined words fix the precedence: failed, sleep and locked each win over running, and
    // none of them starts the animation. A plain running status, tested after the loop, does.
    for (const Case c : {Case{KivLoCpu::STATUS_POWER, KivStatusModel::Stop},
                         Case{KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RESET, KivStatusModel::InReset},
                         Case{KivLoCpu::STATUS_FAILED | KivLoCpu::STATUS_RUNNING, KivStatusModel::Unknown},
                         Case{KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING | KivLoCpu::STATUS_SLEEP,
                              KivStatusModel::Sleep},
                         Case{KivLoCpu::STATUS_RUNNING | KivLoCpu::STATUS_LOCKED, KivStatusModel::LockUp}}) {
        SCOPED_TRACE(c.status);
        rig.cpu.setStatus(c.status);
        rig.model.statusStep(2);
        EXPECT_EQ(rig.model.picture(), c.picture);
        EXPECT_FALSE(rig.model.animating());
    }
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    rig.model.statusStep(1);
    EXPECT_TRUE(rig.model.animating());
    // The picture of the first running step is taken before the loop, so the list also fixes that
    // the dark ball comes first.
    std::vector<KivStatusModel::Picture> shown{rig.model.picture()};
    for (int tick = 0; tick < 3; ++tick) {
        rig.model.statusStep(1);
        shown.push_back(rig.model.picture());
    }
    EXPECT_EQ(shown,
              (std::vector<KivStatusModel::Picture>{KivStatusModel::RunBallDark, KivStatusModel::RunBall,
                                                    KivStatusModel::RunBallDark, KivStatusModel::RunBall}));
}

// Target memory of 16-bit units that keeps what is written.
class WordMemory : public ImageDataSrc {
public:
    WordMemory() : ImageDataSrc("T.words", 2) {}
    // The address and count are in units of two bytes while memory is indexed by bytes, so both
    // are doubled: one unit at 0x102 fills bytes 0x204 and 0x205. Returning 0 reports success.
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count * 2; ++i)
            memory[address * 2 + i] = bytes[i];
        return 0;
    }
};

TEST(KivStatusModel, MemoryCellsReadAndWriteAsManyUnitsAsTheirBitsNeed) {
    ModelRig rig;
    WordMemory words;
    // Unit 0x100 starts at byte 0x200, low byte first. Units 0x100 and 0x101 hold 0x1234 and
    // 0x5678, which a 32-bit cell joins to 0x56781234. The 0xEEEE in unit 0x103 guards the place
    // after the 16-bit cell at 0x102.
    words.load(0x100, {0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xEE, 0xEE});
    CpuAddressSpace space("T.space", "Data");
    // The index must equal the space number in the definitions below, since a cell finds its
    // memory by it.
    space.setIndex(2);
    space.dataSrc().connect(&words);
    CpuAddressUniverse universe("T.universe");
    universe.addSpace(&space);
    rig.model.addrUnivGate.connect(&universe);
    StatusCellDef wide = reg("W", 32, 0x100);
    wide.space = 2;
    StatusCellDef narrow = reg("H", 16, 0x102);
    narrow.space = 2;
    // No data is loaded at 0x200, so reading this cell fails.
    StatusCellDef missing = reg("M", 16, 0x200);
    missing.space = 2;
    rig.build({wide, narrow, missing});
    rig.stop();
    rig.model.refresh();
    EXPECT_EQ(rig.row(0).editText, "56781234"); // two units
    EXPECT_EQ(rig.row(1).editText, "FFFF");     // one unit
    EXPECT_EQ(rig.row(2).editText, "0000");     // a failed read leaves 0
    rig.model.editCommitted(KivStatusModel::firstCellId + 1, "abcd");
    EXPECT_EQ(words.memory[0x204], 0xCD);
    EXPECT_EQ(words.memory[0x205], 0xAB);
    EXPECT_EQ(words.memory[0x206], 0xEE); // nothing past the cell's unit
    // The universe, space and memory are declared after the rig and so are destroyed before it.
    // They are unhooked here so that no gate is left pointing to a destroyed object.
    rig.model.addrUnivGate.disconnect();
    space.dataSrc().disconnect();
}

TEST(KivStatusModel, FormatAndScanFollowTheCellWidth) {
    // One hexadecimal digit stands for four bits, with leading zeros up to the width: 0x1F is 1F
    // in 8 bits and 001F in 16.
    EXPECT_EQ(statusFormat(0x5, 4), "5");
    EXPECT_EQ(statusFormat(0x1F, 8), "1F");
    EXPECT_EQ(statusFormat(0x1F, 16), "001F");
    // Blanks around the number and lower case are accepted, and a text that is no number gives
    // nullopt instead of 0, which would be a valid value.
    EXPECT_EQ(statusScan(" 1f ", 8), 0x1Fu);
    EXPECT_EQ(statusScan("abc", 16), 0xABCu);
    EXPECT_EQ(statusScan("q", 8), std::nullopt);
}

} // namespace
