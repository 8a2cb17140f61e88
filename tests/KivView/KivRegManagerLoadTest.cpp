// Reading `Register` records into the register-definition manager and writing them back.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/DefComp.h"
#include "core/KivRegManager.h"
#include "core/RegTextStream.h"
#include "core/TxtScan.h"

namespace {

// Compiles a definition text and keeps the text, the scanner and the tree together. The scanner
// gets a pointer into the object's own copy of the text, since the caller's string may be a
// temporary.
struct Compiled {
    TxtScan scan;
    DefComp tree;
    explicit Compiled(const std::string& text) : source(text) {
        scan.Init(source.data(), static_cast<int32_t>(source.size()));
        const char* error = tree.Compile(&scan);
        // The message is streamed only when the check fails, so a null error is never printed.
        EXPECT_EQ(error, nullptr) << error << "\n" << text;
    }
    std::string source;
};

// Loads every Register record of the text the way the target's loaders do: a record without a name
// gives the default group of those after it.
std::vector<int> load(KivRegManager& m, const std::string& text) {
    // The tree and its handles belong to this object, so it has to stay alive for the whole loop.
    Compiled file(text);
    std::vector<int> indices;
    std::string group;
    const DefTree& tree = file.tree;
    for (DefHandle r = tree.findField(tree.getRoot(), "Register"); r != 0; r = tree.getNextSame(r)) {
        // A plain "Register = value" entry has the same name but holds no record, so it is passed
        // over.
        if (!DefTree::isRecord(r))
            continue;
        // A missing Name and an empty one look alike here. Such a record adds nothing to the
        // result, and if it has no Group it clears the default.
        if (*defGetText(tree, r, "Name", "") == 0) {
            group = defGetText(tree, r, "Group", "");
            continue;
        }
        // A refused record adds its -1 as well, so the results line up with the named records of
        // the text.
        indices.push_back(m.loadRegister(tree, r, 6, group.c_str()));
    }
    return indices;
}

// Gives the text the manager writes for one register, or for all of them when reg is -1.
std::string written(KivRegManager& m, int reg) {
    std::ostringstream out;
    RegTextStream stream(out);
    m.writeDefinition(reg, &stream);
    return out.str();
}

// Makes the ranges comparable as text: bits 7 to 4 and bit 0 become "{4,4}{0,1}", and a field
// without ranges becomes an empty string.
std::string ranges(const RegFieldDef& f) {
    std::string text;
    for (const RegBitRange& r : f.ranges) {
        // The array has a fixed length; the first range with no bits ends the used part.
        if (r.count == 0)
            break;
        text += "{" + std::to_string(r.first) + "," + std::to_string(r.count) + "}";
    }
    return text;
}

// Read and write are both assumed when the record names neither, so "volatile" alone still gives
// both, while "write ondemand" does not gain read. Unknown words are ignored, and a quoted string
// does not count as an access word.
TEST(KivRegManagerLoadTest, AccessDefaultsToReadAndWrite) {
    struct Case {
        const char* access;
        std::uint32_t flags;
    } cases[] = {
        {"", REG_READ | REG_WRITE},         {"Access = volatile;", REG_READ | REG_WRITE | REG_VOLATILE},
        {"Access = read;", REG_READ},       {"Access = write ondemand;", REG_WRITE | REG_ONDEMAND},
        {"Access = read bogus;", REG_READ}, {"Access = \"read\";", REG_READ | REG_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        KivRegManager m;
        const int reg = load(m, std::string("Register { Name = \"R\"; ") + c.access + " }")[0];
        RegDef def;
        ASSERT_EQ(m.getRegister(reg, &def), 1);
        EXPECT_EQ(def.flags, c.flags);
        EXPECT_EQ(def.size, 32) << "the default width";
    }
}

// These keys take exactly one bare word. Two words, as in "bin dec", or a quoted string set
// nothing at all, and "hex" has no bit of its own.
TEST(KivRegManagerLoadTest, SingleWordKeysSetTheirBitAndIgnoreLists) {
    struct Case {
        const char* keys;
        std::uint32_t flags;
    } cases[] = {
        {"DispType = float;", REG_DISP_FLOAT},
        {"DispType = signed;", REG_DISP_SIGNED},
        {"DispType = bin dec;", 0},
        {"DispType = hex;", 0},
        {"Config = readsave;", REG_READSAVE},
        {"Config = init nosave;", 0},
        {"Refresh = allreg;", REG_REFRESH_ALLREG},
        {"Refresh = \"group\";", 0},
        {"Config = init; Refresh = none; DispType = dec;", REG_INIT | REG_REFRESH_NONE | REG_DISP_DEC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        KivRegManager m;
        const int reg =
            load(m, std::string("Register { Name = \"R\"; Access = read write; ") + c.keys + " }")[0];
        RegDef def;
        ASSERT_EQ(m.getRegister(reg, &def), 1);
        // Every record here names read and write, so masking them out leaves only what the tested
        // keys set.
        EXPECT_EQ(def.flags & ~(REG_READ | REG_WRITE), c.flags);
    }
}

// Ranges run from the high bit to the low one and are stored as lowest bit and count, so "7-4,0"
// becomes {4,4}{0,1}. Adjacent single bits are not merged, which is why eight of them are too
// many. Blanks are accepted only before the first and after the last character of the list. A
// string of blanks counts as a bad list, not as a missing one.
TEST(KivRegManagerLoadTest, BitsAreAcceptedOrTheFieldIsSkipped) {
    struct Case {
        const char* bits;
        const char* ranges; // null: the field is skipped
    } cases[] = {
        {"7-4,0", "{4,4}{0,1}"},
        {"7-4,0  ", "{4,4}{0,1}"},
        {"  31-16", "{16,16}"},
        {"3", "{3,1}"},
        {"0,1,2,3,4,5,6", "{0,1}{1,1}{2,1}{3,1}{4,1}{5,1}{6,1}"},
        {"0,1,2,3,4,5,6,7", nullptr}, // an eighth range does not fit the record
        {"4-7", nullptr},
        {"32", nullptr},
        {"3-0,2", nullptr},
        {"x", nullptr},
        {"7 -4", nullptr},
        {"7- 4", nullptr},
        {"7 ,0", nullptr},
        {"7, 0", nullptr},
        {"3;", nullptr},
        {"   ", nullptr},
        {"7-", nullptr},
        {"7,", nullptr},
        {",7", nullptr},
        {"-7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        KivRegManager m;
        // The register names no Size and so has the default 32 bits, which makes 31 the highest
        // bit and "32" too far.
        const int reg = load(m, std::string("Register { Name = \"R\"; Field { Name = \"F\"; Bits = \"") +
                                    c.bits + "\"; } }")[0];
        ASSERT_GE(reg, 0);
        if (c.ranges == nullptr) {
            // Only the field is dropped; the register itself was loaded, as the check above shows.
            EXPECT_EQ(m.getFieldCount(reg), 0);
            continue;
        }
        RegFieldDef f;
        ASSERT_EQ(m.getField(reg, 0, &f), 1);
        EXPECT_EQ(ranges(f), c.ranges);
        EXPECT_STREQ(f.name, "F");
        // A field without Access gets read and write, the same default as a register.
        EXPECT_EQ(f.access, REG_READ | REG_WRITE);
    }
}

// A field that cannot be held is left out with its record and the reason, and the register keeps the
// rest of its fields; a field reaches no further than the register's own width.
TEST(KivRegManagerLoadTest, FieldsLeftOutAreToldWithTheirRecordAndReason) {
    // The register has 8 bits, so Bit0 4 with Size 4 just reaches bit 7, and Size 5 would need bit
    // 8. Numbers wider than 32 bits are told as written, without wrapping to a bit that might fit.
    struct Case {
        const char* field;
        const char* reason; // null: taken
    } cases[] = {
        {"Bits = \"7-0\";", nullptr},
        {"Bits = \"31-9\";", "bit 31 is beyond the register's 8 bits"},
        {"Bits = \"8\";", "bit 8 is beyond the register's 8 bits"},
        {"Bits = \"4294967295\";", "bit 4294967295 is beyond the register's 8 bits"},
        {"Bits = \"99999999999-0\";", "bit 99999999999 is beyond the register's 8 bits"},
        {"Bits = \"-1\";", "\"-1\" is not a list of bits (\"hi-lo\" or \"n\" joined by \",\")"},
        {"Bits = \"0-4\";", "0-4 names the low bit first; the high bit comes first"},
        {"Bits = \"3-0,2\";", "bit 2 is named twice"},
        {"Bits = \"0,1,2,3,4,5,6,7\";", "more than 7 ranges"},
        {"Bit0 = 4; Size = 4;", nullptr},
        {"Bit0 = 4; Size = 5;", "Bit0 4 and Size 5 reach beyond the register's 8 bits"},
        {"Bit0 = -1; Size = 2;", "Bit0 -1 or Size 2 is negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        KivRegManager m;
        Compiled file(
            std::string("Register { Name = \"W8\"; Size = 8;\n  Field { Name = \"OK\"; Bits = \"0\"; }\n"
                        "  Field { Name = \"HUGE\"; ") +
            c.field + " }\n}\n");
        const DefTree& tree = file.tree;
        std::vector<std::pair<int, std::string>> told;
        const int reg = m.loadRegister(tree, tree.findField(tree.getRoot(), "Register"), 6, "",
                                       [&](DefHandle field, const std::string& reason) {
                                           // The callback gets the handle of the field's record,
                                           // from which the tree gives the line for the message.
                                           told.emplace_back(tree.getLine(field), reason);
                                       });
        ASSERT_GE(reg, 0);
        if (c.reason == nullptr) {
            EXPECT_TRUE(told.empty());
            // "7-0" includes bit 0, which "OK" holds already: a bit may be named twice by two
            // fields, only not within one.
            EXPECT_EQ(m.getFieldCount(reg), 2);
            continue;
        }
        // Stops the test here when nothing was told, since the next lines read the first entry.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, 3) << "the line of the field's record";
        EXPECT_EQ(told[0].second, c.reason);
        ASSERT_EQ(m.getFieldCount(reg), 1) << "the other field stays";
        RegFieldDef f;
        ASSERT_EQ(m.getField(reg, 0, &f), 1);
        EXPECT_STREQ(f.name, "OK");
    }
}

// Without Bits, a field is one range that starts at Bit0 and is Size bits long. Of the four fields
// the third is skipped, because 30 with 3 bits would reach bit 32, so the fourth gets index 2.
TEST(KivRegManagerLoadTest, FieldsWithoutBitsTakeBit0AndSize) {
    KivRegManager m;
    // Longer than the 39 characters that are kept, so the cut can be seen.
    const std::string longName(45, 'f');
    const int reg =
        load(m, "Register { Name = \"R\";\n"
                "  Field { Name = \"A\"; Bit0 = 5; Size = 3; Access = fixed1; Help = \"the \\\"a\\\"\"; }\n"
                "  Field { Name = \"B\"; }\n"
                "  Field { Name = \"" +
                    longName +
                    "\"; Bit0 = 30; Size = 3; }\n"
                    "  Field { Name = \"" +
                    longName +
                    "\"; Bits = \"1\"; }\n"
                    "}")[0];
    ASSERT_EQ(m.getFieldCount(reg), 3) << "bits beyond 31 skip the field";
    RegFieldDef f;
    ASSERT_EQ(m.getField(reg, 0, &f), 1);
    EXPECT_EQ(ranges(f), "{5,3}");
    // "fixed1" names neither read nor write, so both are added, as for a register.
    EXPECT_EQ(f.access, REG_READ | REG_WRITE | REG_FIXED1);
    EXPECT_STREQ(m.getFieldHelp(reg, 0), "the \"a\"");
    // Having neither Bits nor Size is no error: the field is kept without a range, unlike one
    // whose Bits cannot be read.
    ASSERT_EQ(m.getField(reg, 1, &f), 1);
    EXPECT_EQ(ranges(f), "") << "Size 0 and no Bits: no range";
    ASSERT_EQ(m.getField(reg, 2, &f), 1);
    EXPECT_EQ(std::string(f.name), longName.substr(0, 39));
}

// Covers what becomes of a name: outer blanks go, inner blanks turn into underscores, and it is
// cut after 39 characters.
TEST(KivRegManagerLoadTest, NamesAreTrimmedCutAndJoined) {
    KivRegManager m;
    const std::string fifty(50, 'n');
    const std::vector<int> regs =
        load(m, "Register { Name = \"  my reg  \"; }\nRegister { Name = \"" + fifty +
                    "\"; }\nRegister { Name = \"   \"; }\nRegister { Addr = 4; }");
    // The last of the four records has no Name, so load takes it for a group heading and returns
    // no index for it.
    ASSERT_EQ(regs.size(), 3u) << "an empty name opens a group";
    // A name of blanks is not empty to load, so the record does reach the manager, which refuses
    // it with -1.
    EXPECT_EQ(regs[2], -1) << "a name of blanks defines nothing";
    EXPECT_EQ(m.getRegisterCount(), 2);
    RegDef def;
    ASSERT_EQ(m.getRegister(regs[0], &def), 1);
    EXPECT_STREQ(def.name, "my_reg");
    ASSERT_EQ(m.getRegister(regs[1], &def), 1);
    EXPECT_EQ(std::string(def.name), fifty.substr(0, 39));
}

// The replacing register does not take over the old index: the second A gets 2 while index 0
// becomes free. An index kept from before a reload may therefore name nothing, or later another
// register.
TEST(KivRegManagerLoadTest, ALaterRecordOfTheSameNameReplacesTheEarlier) {
    KivRegManager m;
    const std::vector<int> regs = load(m, "Register { Name = \"A\"; Addr = 1; }\n"
                                          "Register { Name = \"B\"; Addr = 2; }\n"
                                          "Register { Name = \"A\"; Addr = 3; }");
    EXPECT_EQ(regs, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m.getRegisterCount(), 2);
    EXPECT_EQ(m.getFieldCount(0), -1) << "the first A is gone";
    RegDef def;
    ASSERT_EQ(m.getRegister(2, &def), 1);
    EXPECT_EQ(def.address, 3u);
    // C lands in the slot the first A left, so the order of indices is not always the order of
    // definition.
    EXPECT_EQ(load(m, "Register { Name = \"C\"; }"), std::vector<int>{0}) << "the freed index is reused";
}

// The first record sets the default group for T0, S0 names its own groups, and the fourth record
// clears the default, so N belongs to none.
TEST(KivRegManagerLoadTest, GroupsComeFromTheRecordOrTheDefault) {
    KivRegManager m;
    const std::vector<int> regs =
        load(m, "Register { Name = \"\"; Group = \"Timers\"; }\n"
                "Register { Name = \"T0\"; }\n"
                "Register { Name = \"S0\"; Group = \"Serial\"; Group = \"TIMERS\"; }\n"
                "Register { Name = \"\"; Group = \"\"; }\n"
                "Register { Name = \"N\"; }");
    auto groups = [&](int reg) {
        std::string text;
        // getMembership returns 0 past the last group, which ends the loop; the names are joined
        // in the order of membership.
        for (int i = 0, group = 0; m.getMembership(reg, i, &group) != 0; ++i) {
            char name[40];
            m.getGroupName(group, name, sizeof name);
            text += std::string(i > 0 ? "," : "") + name;
        }
        return text;
    };
    EXPECT_EQ(groups(regs[0]), "Timers");
    EXPECT_EQ(groups(regs[1]), "Serial,Timers");
    EXPECT_EQ(groups(regs[2]), "");
    // "TIMERS" found the existing "Timers": group names are compared without regard to case and
    // the first spelling stays.
    EXPECT_EQ(m.getGroupCount(), 2);
}

// Fixes the exact text of a record, with the order of its keys. Addresses and initial values are
// written in lower-case hex, sizes in decimal, and settings that were not made, such as ArraySize
// here, get no line.
TEST(KivRegManagerLoadTest, WriterWritesTheRecordAsFilesHoldIt) {
    KivRegManager m;
    RegDef def;
    std::strcpy(def.name, "CTRL");
    def.address = 0x4000A0;
    def.size = 16;
    def.flags = REG_READ | REG_WRITE | REG_INIT;
    def.init = 0x10;
    const int reg = m.addRegister(&def);
    // Holds each character the writer has to escape: quote, backslash, line feed, tab and carriage
    // return.
    m.setRegisterHelp(reg, "say \"hi\"\\\n\tnow\r");
    RegFieldDef f;
    std::strcpy(f.name, "MODE");
    f.access = REG_READ | REG_FIXED0;
    f.ranges[0] = {4, 4};
    f.ranges[1] = {0, 1};
    m.addField(reg, &f);
    std::strcpy(f.name, "EN");
    f.access = REG_WRITE;
    f.ranges[0] = {7, 1};
    // The same structure served for MODE, so its second range must be cleared or EN would be
    // written as "7,0".
    f.ranges[1] = {};
    // addField runs first and its result is the index the help is attached to. The help also makes
    // the writer spread this field's record over several lines.
    m.setFieldHelp(reg, m.addField(reg, &f), "on");
    m.addToGroup(reg, m.addGroupName("Ports"));
    EXPECT_EQ(written(m, reg), "Register {\n"
                               "  Name = \"CTRL\";\n"
                               "  Addr = 0x4000a0;\n"
                               "  Memory = \"\";\n"
                               "  Size = 16;\n"
                               "  Access = read write;\n"
                               "  Config = init;\n"
                               "  Init = 0x10;\n"
                               "  Help = \"say \\\"hi\\\"\\\\\\n\\tnow\\r\";\n"
                               "  Field { Name = \"MODE\"; Bits = \"7-4,0\"; Access = read fixed0; }\n"
                               "  Field { Name = \"EN\"; Bits = \"7\"; Access = write;\n"
                               "    Help = \"on\";\n"
                               "  }\n"
                               "  Group = \"Ports\";\n"
                               "}\n\n");

    std::strcpy(def.name, "B");
    // The rest of the structure carries over from CTRL. Its initial value 0x10 is still there, but
    // without REG_INIT no Init line is written. The Refresh words come in the writer's own order,
    // not in that of the flags here.
    def.flags = REG_NOSAVE | REG_RESTORE | REG_REFRESH_GROUP | REG_REFRESH_MYSELF | REG_DISP_BIN;
    def.arraySize = 4;
    m.addRegister(&def);
    EXPECT_EQ(written(m, 1), "Register {\n"
                             "  Name = \"B\";\n"
                             "  Addr = 0x4000a0;\n"
                             "  Memory = \"\";\n"
                             "  Size = 16;\n"
                             // no Access line: "Access =;" would not read back
                             "  Config = nosave restore;\n"
                             "  Refresh = myself group;\n"
                             "  DispType = bin;\n"
                             "  ArraySize = 4;\n"
                             "}\n\n");
    // With -1 the records follow one another with nothing between them but the blank line each
    // ends with.
    EXPECT_EQ(written(m, -1), written(m, 0) + written(m, 1));
}

// A user register file saved and read back gives the same registers, display formats and arrays too.
TEST(KivRegManagerLoadTest, WrittenRegistersReadBackEqual) {
    // Spread over three registers are the cases that could get lost on the way: escaped help
    // texts, a field of two ranges, a name with a blank, an array, and one register with nothing
    // but defaults.
    const std::string source =
        "Register { Name = \"\"; Group = \"Timers\"; }\n"
        "Register { Name = \"T0 CTRL\"; Addr = 0x40001000; Size = 16; Access = read volatile;\n"
        "  Config = init; Init = 0x8001; DispType = signed; ArraySize = 3;\n"
        "  Help = \"Timer \\\"zero\\\"\\ncontrol\\tword\";\n"
        "  Field { Name = \"EN\"; Bits = \"0\"; Access = write fixed1; Help = \"on\\\\off\"; }\n"
        "  Field { Name = \"MODE\"; Bits = \"15-12,7-4\"; }\n"
        "  Group = \"Timers\"; Group = \"Clocks\"; }\n"
        "Register { Name = \"PORT\"; Addr = 0x20; Size = 8; Access = write ondemand;\n"
        "  Config = restore; Refresh = allreg; DispType = float; }\n"
        "Register { Name = \"PLAIN\"; }\n";
    KivRegManager first;
    load(first, source);
    KivRegManager second;
    // The Ident line in front is no Register record, so load passes it by. The default group does
    // not return as a nameless record; each register written names its groups itself.
    load(second, "Ident = \"DefCpu\"; // do NOT modify this line!!\n" + written(first, -1));
    ASSERT_EQ(second.getRegisterCount(), first.getRegisterCount());
    // Both managers are walked in step. Only the first walk is tested for its end, which is enough
    // because the counts were found equal.
    for (int a = first.firstRegister(), b = second.firstRegister(); a >= 0;
         a = first.nextRegister(a), b = second.nextRegister(b)) {
        RegDef x, y;
        ASSERT_EQ(first.getRegister(a, &x), 1);
        ASSERT_EQ(second.getRegister(b, &y), 1);
        SCOPED_TRACE(x.name);
        EXPECT_STREQ(x.name, y.name);
        EXPECT_EQ(x.address, y.address);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.init, y.init);
        EXPECT_EQ(x.arraySize, y.arraySize);
        EXPECT_STREQ(first.getRegisterHelp(a), second.getRegisterHelp(b));
        // Equal counts are required here because the loop below reads the second manager's fields
        // with the first one's indices.
        ASSERT_EQ(first.getFieldCount(a), second.getFieldCount(b));
        for (int i = 0; i < first.getFieldCount(a); ++i) {
            RegFieldDef f, g;
            first.getField(a, i, &f);
            second.getField(b, i, &g);
            EXPECT_STREQ(f.name, g.name);
            EXPECT_EQ(f.access, g.access);
            EXPECT_EQ(ranges(f), ranges(g));
            EXPECT_STREQ(first.getFieldHelp(a, i), second.getFieldHelp(b, i));
        }
        ASSERT_EQ(first.getMembershipCount(a), second.getMembershipCount(b));
        for (int i = 0, g1 = 0, g2 = 0; first.getMembership(a, i, &g1) != 0; ++i) {
            second.getMembership(b, i, &g2);
            char n1[40], n2[40];
            first.getGroupName(g1, n1, sizeof n1);
            second.getGroupName(g2, n2, sizeof n2);
            // Groups are compared by name, since each manager numbers its groups on its own.
            EXPECT_STREQ(n1, n2);
        }
    }
    // Comparing the whole text also covers what the loop leaves out, such as the Memory line and
    // the order of the records.
    EXPECT_EQ(written(second, -1), written(first, -1));
}

} // namespace
