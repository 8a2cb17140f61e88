// The layout grid of the status windows: words and their cells, the measure of a layout, the width of
// value edits, and the cells built from a CPU definition with and without a status layout.

#include <gtest/gtest.h>

#include "Regex.h"
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <strings.h>

#include "KivStatus/KivStatusOrvEmuModel.h"
#include "KivStatus/StatusCellTable.h"
#include "KivStatus/StatusLayout.h"
#include "ProgramLogCapture.h"
#include "StatusRig.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"

namespace {

// The text of a file of the shipped Cortex definition; empty when it cannot be read.
std::string shippedCortexFile(const char* name) {
    std::ifstream in(std::string(KIV_TEST_DATA_DIR) + "/../../data/def/Cortex/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StatusLayout, WordsTakeTheirUnderscoreRunAndCellsDivideTheAreaByColumnsAndLines) {
    const StatusGrid grid = scanStatusLayout("PC___ SP");
    EXPECT_EQ(grid.width, 8);
    EXPECT_EQ(grid.lines, 1);
    EXPECT_EQ(grid.words, (std::vector<StatusLayoutWord>{{"PC", 0, 0, 5}, {"SP", 0, 6, 8}}));
    // Base units 8 by 16 over an area of 80 by 16: the inner edges move in by a quarter unit.
    const StatusRect area{0, 0, 80, 16};
    EXPECT_EQ(statusCellRect(grid, grid.words[0], area, 8, 16), (StatusRect{0, 0, 48, 16}));
    EXPECT_EQ(statusCellRect(grid, grid.words[1], area, 8, 16), (StatusRect{62, 0, 80, 16}));
    // A tall line shrinks to five quarters of the unit height, centred.
    EXPECT_EQ(statusCellRect(grid, grid.words[1], {0, 0, 80, 40}, 8, 16), (StatusRect{62, 10, 80, 30}));
}

TEST(StatusLayout, ScanTable) {
    struct Case {
        const char* text;
        std::vector<StatusLayoutWord> words;
        int lines;
    };
    const Case cases[] = {
        {"A_B", {{"A", 0, 0, 2}, {"B", 0, 2, 3}}, 1},
        {"A-B", {{"A", 0, 0, 1}, {"B", 0, 2, 3}}, 1}, // the character after a word is passed over
        {".SP__ -x C", {{".SP", 0, 0, 5}, {"x", 0, 7, 8}, {"C", 0, 9, 10}}, 1},
        {"R0__\nR1__", {{"R0", 0, 0, 4}, {"R1", 1, 0, 4}}, 2},
        {"____", {}, 1},
        {"", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StatusGrid grid = scanStatusLayout(c.text);
        EXPECT_EQ(grid.words, c.words);
        EXPECT_EQ(grid.lines, c.lines);
    }
}

TEST(StatusLayout, AWordOver79CharactersIsRefusedWithALogLine) {
    ProgramLogCapture log;
    const std::string longWord(80, 'W');
    const StatusGrid grid = scanStatusLayout(longWord + " PC" + " " + std::string(79, 'V'));
    ASSERT_EQ(grid.words.size(), 2u);
    EXPECT_EQ(grid.words[0].word, "PC");
    EXPECT_EQ(grid.words[1].word.size(), 79u);
    EXPECT_TRUE(log.contains("longer than 79 characters refused"));
}

TEST(StatusLayout, MeasureAndEditWidths) {
    EXPECT_EQ(measureStatusLayout("PC___ SP\nA_______", 6, 13), (StatusRect{0, 0, 48, 26}));
    EXPECT_EQ(measureStatusLayout("", 6, 13), (StatusRect{0, 0, 0, 13}));
    const std::pair<int, int> digits[] = {{2, 2},  {4, 2},  {8, 2},  {12, 3},
                                          {16, 4}, {24, 6}, {28, 6}, {32, 7}};
    for (const auto& [bits, expected] : digits)
        EXPECT_EQ(statusEditDigits(bits), expected) << bits;
}

std::int32_t spaces(std::string_view name) {
    return ::strncasecmp(name.data(), "Data", 4) == 0 && name.size() == 4 ? 2 : -1;
}

TEST(StatusCellTable, WithoutAStatusRecordEachRegisterAndFieldTakesALineInDefinitionOrder) {
    ProgramLogCapture log;
    auto cpu = CompiledDef::fromFile("status/nostatus-cpu.def");
    auto emu = CompiledDef::fromFile("status/nostatus-emu.def");
    ASSERT_FALSE(cpu->failed);
    ASSERT_FALSE(emu->failed);
    const StatusCellTable table = buildStatusCells(&cpu->tree, nullptr, &emu->tree, spaces);
    // The 64-bit register does not fit the cell's value and is left out.
    EXPECT_TRUE(log.contains("WIDE of 64 bits"));
    ASSERT_EQ(table.definitions.size(), 6u);
    const StatusCellDef& a = table.definitions[0];
    EXPECT_EQ(a.address, 7u); // the emulator's numbering
    EXPECT_EQ(a.space, -1);
    const StatusCellDef& rs = table.definitions[3];
    EXPECT_EQ(rs.mask, 0x18u);
    EXPECT_EQ(*rs.parentName, "PSW");
    EXPECT_EQ(table.definitions[4].space, 2); // Memory "data" names the space Data
    EXPECT_EQ(table.definitions[4].address, 0x1000u);
    EXPECT_EQ(table.definitions[5].space, 6); // a space that does not exist
    // W = longest label + digits + 3: TCTRL with 4 digits gives 12.
    EXPECT_EQ(table.layout,
              "A___________\nPSW_________\nC___________\nRS__________\nTCTRL_______\nELSE________");
}

TEST(StatusCellTable, WithoutAnEmulatorCpuRecordRegistersKeepTheirAddrAndTheLogSaysSo) {
    ProgramLogCapture log;
    CompiledDef cpu("Register { Name = \"A\"; Size = 8; Addr = 5; }");
    CompiledDef emu("Other { }");
    const StatusCellTable table = buildStatusCells(&cpu.tree, nullptr, &emu.tree, spaces);
    ASSERT_EQ(table.definitions.size(), 1u);
    EXPECT_EQ(table.definitions[0].address, 5u);
    EXPECT_TRUE(log.contains("getEmuIndex: Unknown objKind"));
}

// The status window reads a processor register by the code the target's address universe makes of its
// index, as expressions do; a C3x index without a register gets no cell.
TEST(StatusCellTable, ProcessorRegistersTakeTheUniversesRegisterCode) {
    ProgramLogCapture log;
    CompiledDef cpu("Register { Name = \"R1\"; Size = 32; Addr = 1; }\n"
                    "Register { Name = \"SP\"; Class = \"spreg\"; Size = 32; Addr = 20; }\n"
                    "Register { Name = \"DP\"; Size = 8; Addr = 16; }\n"
                    "Register { Name = \"PC\"; Class = \"pcreg\"; Size = 32; Addr = 0x2420; }\n"
                    "Register { Name = \"IOF\"; Memory = \"Data\"; Size = 32; Addr = 0x808060; }");
    CompiledDef emu("Other { }");
    const CpuAddressUniverseOrvEmu universe("C3x", "StatusCodes.addrUniv");
    const StatusCellTable table =
        buildStatusCells(&cpu.tree, nullptr, &emu.tree, spaces,
                         [&universe](std::uint32_t index) { return universe.registerAddress(index); });
    std::vector<std::pair<std::string, std::uint32_t>> cells;
    for (const StatusCellDef& def : table.definitions)
        cells.emplace_back(def.key, def.address);
    EXPECT_EQ(cells, (std::vector<std::pair<std::string, std::uint32_t>>{
                         {"R1", 0x0220}, {"SP", 0x2120}, {"PC", 0x2420}, {"IOF", 0x808060}}));
    EXPECT_TRUE(log.contains("Status register DP has no emulator register; left out"));
}

TEST(StatusCellTable, LabelsRenameRegistersAddCellsAndEveryTypeWordCountsAlike) {
    auto cpu = CompiledDef::fromFile("status/nostatus-cpu.def");
    auto ui = CompiledDef::fromFile("status/labels-ui.def");
    ASSERT_FALSE(ui->failed) << ui->error;
    const StatusCellTable table = buildStatusCells(&cpu->tree, &ui->tree, nullptr, spaces);
    EXPECT_EQ(table.layout, "Acc___ PSW__ C Go            \n"
                            "Note Var___ Sys__ Push1 Push2\n"
                            "Push3 RS_                    ");
    std::vector<std::string> keys;
    for (const StatusCellDef& def : table.definitions)
        keys.push_back(def.key);
    // A renamed to Acc; fields are placed by their own words; TCTRL and ELSE are not in the layout.
    EXPECT_EQ(keys, (std::vector<std::string>{"Acc", "PSW", "C", "RS", "", "", "Go", "Push1", "Note", "Var",
                                              "Sys"}));
    const auto& defs = table.definitions;
    EXPECT_EQ(defs[6].bits, -1); // "Button" is a button like "button"
    EXPECT_EQ(defs[6].label, "Run");
    EXPECT_EQ(defs[8].bits, 0); // no Type: a text
    EXPECT_EQ(defs[8].label, "Hello");
    EXPECT_FALSE(defs[8].type);
    EXPECT_EQ(*defs[9].type, "emuvar");
    EXPECT_EQ(*defs[10].type, "sysvar");
}

TEST(StatusCellTable, ARenamedRegisterLeavesItsFieldsWithoutAParentRowUnlessTheNamesMatchInAnyCase) {
    CompiledDef cpu("Register { Name = \"A\"; Size = 8; Field { Name = \"F\"; Bit0 = 1; } }\n"
                    "Register { Name = \"B\"; Size = 8; Field { Name = \"G\"; Bit0 = 2; } }");
    CompiledDef ui("Status { Layout = \"Acc__ F b G\";\n"
                   "  Label { Name = \"Acc\"; Value = \"A\"; Type = cpureg; }\n"
                   "  Label { Name = \"b\"; Value = \"B\"; Type = cpureg; } }");
    KivStatusOrvEmuModel model;
    model.setup(&cpu.tree, &ui.tree, nullptr, spaces);
    ASSERT_EQ(model.rows().size(), 4u);
    EXPECT_EQ(model.rows()[1]->def->key, "F");
    EXPECT_EQ(model.rows()[1]->parent, nullptr);
    EXPECT_EQ(model.rows()[3]->parent, model.rows()[2].get());
}

// The shipped Cortex definition writes its fields as Bits texts: every field cell's mask must cover the
// bits the file names, read here from the file's own text.
TEST(StatusCellTable, FieldsWrittenAsBitsTextsTakeTheBitsTheShippedDefinitionNames) {
    const std::string source = shippedCortexFile("CortexM3cpu.def");
    ASSERT_FALSE(source.empty()) << "CortexM3cpu.def";
    std::map<std::string, std::uint32_t> expected;
    const Regex field(R"re(Field \{ Name = "(\w+)"; Bits = "(\d+)(?:-(\d+))?";)re");
    for (const RegexMatch& found : regexAll(source, field)) {
        const unsigned high = std::stoul(found[2]);
        const unsigned low = found[3].matched ? std::stoul(found[3]) : high;
        expected[found[1]] =
            static_cast<std::uint32_t>((std::uint64_t{1} << (high + 1)) - (std::uint64_t{1} << low));
    }
    ASSERT_GE(expected.size(), 10u);
    CompiledDef cpu(source);
    ASSERT_FALSE(cpu.failed) << cpu.error;
    const StatusCellTable table = buildStatusCells(&cpu.tree, nullptr, nullptr, spaces);
    std::map<std::string, std::uint32_t> built;
    for (const StatusCellDef& def : table.definitions)
        if (def.parentName)
            built[def.key] = def.mask;
    EXPECT_EQ(built, expected);
    EXPECT_EQ(built["COUNTFLAG"], 0x10000u);
    EXPECT_EQ(built["PARTNO"], 0xFFF0u);
}

// The shipped Cortex's status layout: every register and field has a cell but the registers whose names
// hold "_", which a layout's words cannot name; those keep their rows all the same, so that every field
// finds its register and shows its value. The grid is two columns of cells wide.
TEST(StatusCellTable, TheShippedCortexLayoutPlacesEveryFieldWithItsRegister) {
    CompiledDef cpu(shippedCortexFile("CortexM3cpu.def"));
    CompiledDef ui(shippedCortexFile("Cortexui.def"));
    ASSERT_FALSE(cpu.failed) << cpu.error;
    ASSERT_FALSE(ui.failed) << ui.error;
    KivStatusOrvEmuModel model;
    model.setup(&cpu.tree, &ui.tree, nullptr, spaces);
    const StatusGrid grid = scanStatusLayout(model.table().layout);
    std::set<std::string> words;
    for (const StatusLayoutWord& word : grid.words)
        words.insert(word.word);
    int registers = 0;
    int fields = 0;
    for (const auto& row : model.rows()) {
        const StatusCellDef& def = *row->def;
        SCOPED_TRACE(def.key);
        if (def.bits == 0) // a heading
            continue;
        EXPECT_EQ(words.count(def.key), def.key.find('_') == std::string::npos ? 1u : 0u);
        if (def.parentName) {
            ++fields;
            EXPECT_NE(row->parent, nullptr);
        } else {
            ++registers;
        }
    }
    EXPECT_EQ(registers, 17 + 4 + 3);
    EXPECT_EQ(fields, 4 + 1 + 1 + 3 + 5 + 5 + 1);
    EXPECT_EQ(grid.width, 2 * 23 + 1);
}

TEST(StatusCellTable, BitsWinsOverBit0AndAFieldOfSeveralRangesIsLeftOutWithALogLine) {
    ProgramLogCapture log;
    CompiledDef cpu("Register { Name = \"A\"; Size = 16;\n"
                    "  Field { Name = \"OLD\"; Bit0 = 4; Size = 3; }\n"
                    "  Field { Name = \"BOTH\"; Bits = \"9-8\"; Bit0 = 1; Size = 1; }\n"
                    "  Field { Name = \"SPLIT\"; Bits = \"15-14,0\"; }\n"
                    "  Field { Name = \"BAD\"; Bits = \"3-7\"; } }");
    ASSERT_FALSE(cpu.failed) << cpu.error;
    const StatusCellTable table = buildStatusCells(&cpu.tree, nullptr, nullptr, spaces);
    ASSERT_EQ(table.definitions.size(), 3u);
    EXPECT_EQ(table.definitions[1].mask, 0x70u);
    EXPECT_EQ(table.definitions[2].key, "BOTH");
    EXPECT_EQ(table.definitions[2].mask, 0x300u);
    EXPECT_EQ(table.definitions[2].bits, 2);
    EXPECT_TRUE(log.contains("SPLIT of A has a Bits text"));
    EXPECT_TRUE(log.contains("BAD of A has a Bits text"));
}

TEST(StatusCellTable, LongerLayoutLinesWidenTheGridAndShorterOnesArePadded) {
    CompiledDef ui("Status { Layout = \"A_\" \"LONGER_LINE\" \"B\"; }");
    ASSERT_FALSE(ui.failed) << ui.error;
    const StatusCellTable table = buildStatusCells(nullptr, &ui.tree, nullptr, spaces);
    EXPECT_EQ(table.layout, "A_         \nLONGER_LINE\nB          ");
}

TEST(StatusCellTable, TheBankLineNamesEachAreaAndItsBank) {
    EXPECT_EQ(statusBankText({{"D", 3}, {"", 0}}), "B(D)=3 B=0");
    EXPECT_EQ(statusBankText({{"D", 65535}, {"", 65535}}), "B(D)=? B=?");
    EXPECT_EQ(statusBankText({}), "");
}

} // namespace
