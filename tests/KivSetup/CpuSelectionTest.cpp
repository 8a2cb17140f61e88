// The CPU tree and the configuration list offered from an emulator's definition records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CpuSelection.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Compiles a definition text and keeps text, scanner and tree together. The scanner is given a
// pointer into text_, and the handles belong to tree, so the object must outlive their use. The
// error is null after a successful compile, which each test checks before using the tree.
struct Compiled {
    explicit Compiled(std::string text) : text_(std::move(text)) {
        scan.Init(text_.c_str(), -1);
        error = tree.Compile(&scan);
    }
    // Gives the first record of that name under the root; later ones are reached from it with
    // getNextSame.
    DefHandle first(const char* name) const { return tree.findField(tree.getRoot(), name); }
    std::string text_;
    TxtScan scan;
    DefComp tree;
    const char* error;
};

// "group/label" or "label" per entry, in tree order.
std::vector<std::string> shown(const std::vector<CpuTreeNode>& nodes) {
    std::vector<std::string> out;
    for (const CpuTreeNode& node : nodes) {
        // A node with record 0 is a mere group heading, so it shows up only as the prefix of its
        // children.
        if (node.record != 0)
            out.push_back(node.text);
        for (const CpuTreeNode& child : node.children)
            out.push_back(node.text + "/" + child.text);
    }
    return out;
}

TEST(CpuSelectionTest, TreeOffersRecordsByLabelAndGroup) {
    struct Case {
        const char* what;
        const char* records;
        std::vector<std::string> expected;
    };
    // Two labels and two groups give 2 * 2 = 4 entries, group by group. When group names differ in
    // case, the first spelling stays, so B appears under "arm". An empty UIName does not fall back
    // to Name: record C vanishes from the tree.
    const Case cases[] = {
        {"only records with BigEndian when any has one",
         "Cpu { Name = \"A\"; } Cpu { Name = \"B\"; BigEndian = 0; } Cpu { Name = \"C\"; BigEndian = 2; }",
         {"B", "C"}},
        {"every record when none has BigEndian", "Cpu { Name = \"A\"; } Cpu { Name = \"B\"; }", {"A", "B"}},
        {"two labels under two groups",
         "Cpu { Name = \"M4\"; UIName = \"Cortex-M4\"; UIName = \"STM32F4\"; Group = \"ARM\"; Group = "
         "\"ST\"; }",
         {"ARM/Cortex-M4", "ARM/STM32F4", "ST/Cortex-M4", "ST/STM32F4"}},
        {"groups found without regard to case, empty groups and labels ignored",
         "Cpu { Name = \"A\"; Group = \"arm\"; } Cpu { Name = \"B\"; Group = \"ARM\"; Group = \"\"; }"
         " Cpu { Name = \"C\"; UIName = \"\"; }",
         {"arm/A", "arm/B"}},
    };
    for (const Case& c : cases) {
        Compiled def(c.records);
        ASSERT_EQ(def.error, nullptr) << def.error;
        EXPECT_EQ(shown(buildCpuTree(def.tree, def.first("Cpu"))), c.expected) << c.what;
    }
}

// A BigEndian of 2 leaves the choice to the user, while 1 and 0 fix it to big and little. For a
// choosable record, big endian means the record whose name has "-BE" added, found without regard
// to case: R5 leads to "r5-be".
TEST(CpuSelectionTest, BigEndianChoiceGivesTheTwinRecord) {
    Compiled def("Cpu { Name = \"R5\"; BigEndian = 2; } Cpu { Name = \"r5-be\"; BigEndian = 1; }"
                 " Cpu { Name = \"M3\"; BigEndian = 2; } Cpu { Name = \"LE\"; BigEndian = 0; }");
    ASSERT_EQ(def.error, nullptr) << def.error;
    const DefTree& tree = def.tree;
    const DefHandle r5 = def.first("Cpu");
    // getNextSame follows the order of the text, so the handles below stand for r5-be, M3 and LE
    // in turn.
    const DefHandle twin = tree.getNextSame(r5);
    const DefHandle m3 = tree.getNextSame(twin);
    const DefHandle le = tree.getNextSame(m3);
    EXPECT_EQ(chooseCpuRecord(tree, r5, r5, true), twin);
    EXPECT_EQ(chooseCpuRecord(tree, r5, r5, false), r5);
    EXPECT_EQ(chooseCpuRecord(tree, r5, m3, true), m3); // no "M3-BE"
    // LE is fixed to little endian, so asking for big endian leaves the record as it is.
    EXPECT_EQ(chooseCpuRecord(tree, r5, le, true), le);
    EXPECT_TRUE(cpuEndianChoosable(tree, r5));
    EXPECT_FALSE(cpuEndianChoosable(tree, twin));
    EXPECT_EQ(cpuEndianIndex(tree, twin), 1);
    EXPECT_EQ(cpuEndianIndex(tree, le), 0);
}

// A configuration without an Option is offered under every mask tried here; one with an Option
// needs a bit in common with the mask. With mask 0x01, Fast drops out because 0x02 & 0x01 is 0.
TEST(CpuSelectionTest, ConfigurationsAreFilteredByTheOptionMask) {
    Compiled def("Configuration { ConfigName = \"Plain\"; }"
                 " Configuration { ConfigName = \"Fast\"; UIName = \"Fast clock\"; Option = 0x02; }"
                 " Configuration { ConfigName = \"Slow\"; UIName = \"\"; Option = 0x01; }");
    ASSERT_EQ(def.error, nullptr) << def.error;
    auto texts = [&](std::uint32_t mask) {
        std::vector<std::string> out;
        for (const OfferedConfiguration& offered :
             offeredConfigurations(def.tree, def.first("Configuration"), mask))
            out.push_back(offered.text);
        return out;
    };
    // Slow has an empty UIName and is shown by its ConfigName, whereas an empty label in the CPU
    // tree removes the entry.
    EXPECT_EQ(texts(0x01), (std::vector<std::string>{"Plain", "Slow"}));
    EXPECT_EQ(texts(0xFFFFFFFFu), (std::vector<std::string>{"Plain", "Fast clock", "Slow"}));
    EXPECT_EQ(texts(0), (std::vector<std::string>{"Plain"}));
}

} // namespace
