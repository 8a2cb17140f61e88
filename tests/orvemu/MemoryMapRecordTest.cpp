/*
 * Compiles small definition texts into trees and checks the memory record read from them. A record
 * is built from the processor's Memory entry, with defaults for missing fields, then overridden by
 * an optional configuration entry, and completed with attributes from a Mapper entry in the
 * processor's tree. The last test does the same with definition files, where a processor has
 * several memories.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "core/TxtScanFile.h"
#include "orvemu/MemoryMapRecord.h"

namespace {

// Holds a definition text together with the tree compiled from it. Compile returns null on
// success. A failure is only recorded, since a constructor cannot use a fatal assertion, so the
// test goes on with whatever the tree contains.
struct Definition {
    explicit Definition(const std::string& text) : text_(text) {
        TxtScan scan;
        scan.Init(text_.c_str(), -1);
        EXPECT_EQ(tree.Compile(&scan), nullptr) << text_;
    }
    // Finds the first entry of that name directly under the root. Later entries of the same name
    // are reached with getNextSame.
    DefHandle first(const char* key) const { return tree.findField(tree.getRoot(), key); }
    std::string text_;
    DefComp tree;
};

TEST(MemoryMapRecord, DefaultsFieldsAndBlocks) {
    Definition empty("Memory { }\n");
    // An empty entry is valid: it describes 8-bit elements over the whole 32-bit address range,
    // with no blocks.
    const MemoryMapRecord plain = readMemoryMapRecord(empty.tree, empty.first("Memory"));
    EXPECT_EQ(plain.name, "");
    EXPECT_EQ(plain.elemSize, 8u);
    EXPECT_EQ(plain.min, 0u);
    EXPECT_EQ(plain.max, 0xFFFFFFFFu);
    EXPECT_EQ(plain.addrIncr, 1u);
    EXPECT_EQ(plain.accessSize, 0);
    EXPECT_TRUE(plain.blocks.empty());
    EXPECT_EQ(plain.servicedMapping, 0);

    Definition cpu(
        "Memory { Name = Data; Elemsize = 16; Swap = 1; Min = 0x1000; Max = 0x1FFF; Addrincr = 2;\n"
        "  AccessSize = 2; BankSize = 0x400; BankBase = 0x800; BankMax = 3; BankStyle = 2;\n"
        "  Block { Min = 0x1100; Max = 0x11FF; AccessSize = 4; }\n"
        "  Block { Max = 0x10FF; }\n"
        "}\n");
    const MemoryMapRecord data = readMemoryMapRecord(cpu.tree, cpu.first("Memory"));
    EXPECT_EQ(data.name, "Data");
    EXPECT_EQ(data.elemSize, 16u);
    EXPECT_EQ(data.swap, 1u);
    EXPECT_EQ(data.min, 0x1000u);
    EXPECT_EQ(data.max, 0x1FFFu);
    EXPECT_EQ(data.addrIncr, 2u);
    EXPECT_EQ(data.accessSize, 2);
    EXPECT_EQ(data.bankSize, 0x400u);
    EXPECT_EQ(data.bankBase, 0x800u);
    EXPECT_EQ(data.bankMax, 3u);
    EXPECT_EQ(data.bankStyle, 2u);
    ASSERT_EQ(data.blocks.size(), 2u);
    EXPECT_EQ(data.blocks[0].min, 0x1100u);
    EXPECT_EQ(data.blocks[0].max, 0x11FFu);
    EXPECT_EQ(data.blocks[0].accessSize, 4);
    // A block's missing fields come from its memory.
    EXPECT_EQ(data.blocks[1].min, 0x1000u);
    // Only Max is given for the second block, so its own 0x10FF stands beside the memory's Min of
    // 0x1000 and AccessSize of 2.
    EXPECT_EQ(data.blocks[1].max, 0x10FFu);
    EXPECT_EQ(data.blocks[1].accessSize, 2);
}

TEST(MemoryMapRecord, TheConfigurationOverridesFieldsButNotNameOrBlocks) {
    Definition cpu("Memory { Name = Code; Max = 0xFFFF; AccessSize = 2; Block { Min = 0x100; } }\n");
    Definition configuration("Memory { Name = Other; Max = 0x7FFF; Block { Min = 0x200; } }\n");
    // The configuration wins field by field: its Max of 0x7FFF replaces 0xFFFF, while AccessSize,
    // which it lacks, stays 2. Its Name and its block at 0x200 are ignored.
    const MemoryMapRecord code = readMemoryMapRecord(cpu.tree, cpu.first("Memory"), &configuration.tree,
                                                     configuration.first("Memory"));
    EXPECT_EQ(code.name, "Code");
    EXPECT_EQ(code.max, 0x7FFFu);
    EXPECT_EQ(code.accessSize, 2);
    ASSERT_EQ(code.blocks.size(), 1u);
    EXPECT_EQ(code.blocks[0].min, 0x100u);
}

TEST(MemoryMapRecord, TheMapperNamesServedAndMappedAttributesOfTheMemory) {
    Definition cpu("Memory { Name = Code; }\n"
                   "Mapper { ServicedMapping = \"User\" \"kiv\" \"Bogus\";\n"
                   "  Memory { Name = Data; Mapping = \"User\"; }\n"
                   "  Memory { Name = CODE; Mapping = \"Kiv\" \"None\"; }\n"
                   "  Memory { Name = Code; Mapping = \"User\"; }\n"
                   "}\n");
    const MemoryMapRecord code = readMemoryMapRecord(cpu.tree, cpu.first("Memory"));
    // Each known name adds its bit, whatever its letter case. The unknown "Bogus" adds nothing and
    // does not spoil the others.
    EXPECT_EQ(code.servicedMapping, KIV_ATTR_USER | KIV_ATTR_KIV);
    // The Data entry is passed over, then CODE matches and gives the Kiv bit, with "None" adding
    // nothing. The later Code entry would have given the User bit, so the search must stop at the
    // first match.
    EXPECT_EQ(code.mapping, KIV_ATTR_KIV); // the first entry of the name, in any letter case
}

// The definition files of a processor and of a target configuration, as the target reads them.
TEST(MemoryMapRecord, DefinitionFilesGiveEachMemoryItsRecord) {
    // A failed ASSERT leaves only this lambda and not the test, so the steps after a failed
    // compile still run.
    auto compile = [](const char* file, TxtScanFile& scan, DefComp& tree) {
        ASSERT_EQ(scan.open((std::string(KIV_TEST_DATA_DIR) + "/memmap/" + file).c_str()), 0) << file;
        ASSERT_EQ(tree.Compile(&scan), nullptr) << file;
    };
    TxtScanFile cpuText, configText;
    DefComp cpu, configuration;
    compile("cpu.def", cpuText, cpu);
    compile("config.def", configText, configuration);
    const DefHandle codeRecord = cpu.findField(cpu.getRoot(), "Memory");
    // Moves from the first Memory entry to the next one. A handle of 0 would mean there is none.
    const DefHandle dataRecord = cpu.getNextSame(codeRecord);
    ASSERT_NE(dataRecord, 0u);

    const MemoryMapRecord code = readMemoryMapRecord(
        cpu, codeRecord, &configuration, configuration.findField(configuration.getRoot(), "Memory"));
    EXPECT_EQ(code.name, "Code");
    EXPECT_EQ(code.max, 0x7FFFFu);
    EXPECT_EQ(code.accessSize, 2);
    EXPECT_EQ(code.bankSize, 0x2000u);
    EXPECT_EQ(code.bankBase, 0xE000u);
    EXPECT_EQ(code.bankMax, 7u);
    EXPECT_EQ(code.bankStyle, 2u);
    ASSERT_EQ(code.blocks.size(), 1u);
    EXPECT_EQ(code.blocks[0].min, 0x40000u);
    EXPECT_EQ(code.blocks[0].accessSize, 1);
    EXPECT_EQ(code.servicedMapping, KIV_ATTR_USER | KIV_ATTR_KIV);
    EXPECT_EQ(code.mapping, KIV_ATTR_KIV);

    // Read without a configuration entry, so the values are the processor's own. No mapping
    // applies to this memory, hence 0.
    const MemoryMapRecord data = readMemoryMapRecord(cpu, dataRecord);
    EXPECT_EQ(data.name, "Data");
    EXPECT_EQ(data.elemSize, 16u);
    EXPECT_EQ(data.swap, 1u);
    EXPECT_EQ(data.min, 0x8000u);
    EXPECT_EQ(data.max, 0xBFFFu);
    EXPECT_EQ(data.mapping, 0);
}

} // namespace
