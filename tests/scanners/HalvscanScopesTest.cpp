// TASKING scope, assembler-module and line blocks: functions and blocks, variables with their location
// lists, lines and the stack adjustments of functions.

#include "HalvscanTestSupport.h"

#include "FstRecords.h"

#include <gtest/gtest.h>

namespace {

using fst::getU32;

// The debug blocks take the fifth part of the module and the public names the fourth, so the
// reader meets the public names before any scope.
std::string debugModule(const std::string& processor, const std::string& debug,
                        const std::string& external = "") {
    return taskingModule(processor, {"", "", "", external, debug, "", "", ""});
}

// A types block and a scope block for main.c, the scope's records written by body.
std::string scope(const std::function<void(Ieee695Builder&)>& body, const std::string& after = "") {
    // Type 302 is defined here because the blocks and some variables of the tests refer to it. The
    // text in after follows the closed scope, which lets line blocks find a module main.c that
    // already exists.
    Ieee695Builder d;
    d.BB(1, 0).name("main.c");
    tkType(d, 302, "fn").numbers({'x', 0, 0, 0, 16, 0, 1});
    d.BE();
    d.BB(3, 0).name("main.c");
    body(d);
    d.BE();
    return d.str() + after;
}

// A view of the tables as the reader left them, for tests to compare with the written result. It
// holds only a reference, so the HalvscanRun must outlive it, and it has to be made after the
// conversion it is meant to show.
struct Staged {
    halvscan::HalvscanTables& t;

    std::vector<fst::FstSymbol> symbols(fst::Staged table) const {
        std::vector<fst::FstSymbol> out;
        PagedBuffer& b = t.staging(table);
        for (int32_t at = 0; at + 36 <= b.size(); at += 36) {
            uint8_t r[36];
            b.read_at(at, r, sizeof r);
            out.push_back(fst::FstSymbol::decode(r, fst::kHalvscanLayout));
        }
        return out;
    }
    std::vector<fst::FstBlock> blocks() const {
        std::vector<fst::FstBlock> out;
        // The number of blocks comes from the header, while symbols goes by the size of its table.
        // A wrong blockCount therefore shows up as a wrong number of blocks here.
        for (uint32_t i = 0; i < t.header.blockCount; ++i) {
            uint8_t r[24];
            t.read_staged(fst::Staged::Blocks, i, r, sizeof r);
            out.push_back(fst::FstBlock::decode(r));
        }
        return out;
    }
    std::string name(const fst::FstSymbol& s) const {
        std::string text;
        for (char c = 0; t.image.read_at(static_cast<int32_t>(s.name + text.size()), &c, 1) && c;)
            text += c;
        return text;
    }
    // first, last, storage class, memory space, value, exec_mem_type
    using Entry = std::array<uint32_t, 6>;
    // Entries are 16 bytes each and lie one after another in the image, starting at the symbol's
    // locations offset. A count of zero gives an empty list without touching that offset.
    std::vector<Entry> locations(const fst::FstSymbol& s) const {
        std::vector<Entry> out;
        for (uint32_t i = 0; i < s.locationCount; ++i) {
            uint8_t e[16];
            t.image.read_at(static_cast<int32_t>(s.locations + 16 * i), e, sizeof e);
            // The order differs from the stored one: first and last come from bytes 8 and 12, and
            // the value from byte 0. Expected lists in the tests must follow the order of Entry.
            out.push_back({getU32(e + 8), getU32(e + 12), e[4], e[5], getU32(e), e[6]});
        }
        return out;
    }
};

// Kind 4 gives a global function and a named kind 6 a static one, while the unnamed kind 6 inside
// main is a plain block without a symbol. End addresses are inclusive: main runs from 0x100 to
// 0x1FF, so its length is 0x1FF - 0x100 + 1 = 0x100.
TEST(HalvscanScopesTest, FunctionsAndBlocks) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(debugModule("tri", scope([](Ieee695Builder& d) {
                                          tkBlock(d, 4, "main", 0x100, 302, 4);
                                          tkBlock(d, 6, "", 0x120);
                                          tkBlockEnd(d, 0x13F);
                                          tkBlockEnd(d, 0x1FF);
                                          tkBlock(d, 6, "helper", 0x200, 302);
                                          tkBlockEnd(d, 0x20F);
                                      }))),
              "");
    Staged s{*run.halvscan.tables()};
    auto blocks = s.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].start, 0x100u);
    EXPECT_EQ(blocks[0].length, 0x100u);
    EXPECT_EQ(blocks[0].flags, 1);
    // A block at the top has -1 here, and a nested one has the index of the block around it, so
    // the inner block below shows 0 for main.
    EXPECT_EQ(blocks[0].enclosing, -1);
    EXPECT_EQ(blocks[1].length, 0x20u);
    EXPECT_EQ(blocks[1].enclosing, 0);
    EXPECT_EQ(blocks[1].flags, 0);
    EXPECT_EQ(blocks[2].length, 0x10u);
    auto globals = s.symbols(fst::Staged::Globals);
    auto statics = s.symbols(fst::Staged::Statics);
    ASSERT_EQ(globals.size(), 1u);
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_EQ(s.name(globals[0]), "main");
    EXPECT_EQ(globals[0].value, 0x100u);
    EXPECT_EQ(globals[0].space, 0);
    EXPECT_EQ(globals[0].storageClass, 0);
    // The file's type index 302 does not survive: the symbol carries the number that the reader
    // gave the type, here 100.
    EXPECT_EQ(globals[0].type, 100u);
    EXPECT_EQ(s.name(statics[0]), "helper");
    EXPECT_EQ(statics[0].storageClass, 1);
    EXPECT_EQ(statics[0].module, 0);
    auto ranges = run.result.all("Block");
    // Three blocks make six Block records. The third record belongs to the inner block, and its
    // blkend is the inclusive address 0x13f, not the length.
    ASSERT_EQ(ranges.size(), 6u);
    EXPECT_EQ(ranges[2]->fields.at("blkbegin"), "0x120");
    EXPECT_EQ(ranges[2]->fields.at("blkend"), "0x13f");
}

// A lifetime record gives one PC where a variable enters or leaves a place, and an end has the
// class of its begin plus 8: 1 and 9 for the stack, 2 and 10 for a register. The reader has to
// turn these points into ranges, whatever order they arrive in.
TEST(HalvscanScopesTest, LifetimesBecomeLocationLists) {
    using Entry = Staged::Entry;
    struct {
        const char* what;
        std::vector<std::array<uint32_t, 3>> lifetimes; // pc, TASKING class, register or offset
        // Each entry follows the order of Staged::Entry. In {0x110, 0x120, 3, 8, 3, 0} the first 3
        // is the storage class, 8 the memory space and the second 3 the register. A range left
        // open gets 0x1FF, the last address of the block. After a leading end, which is dropped,
        // the other three records pair up by position, so the last one opens a range although its
        // class is an end.
        std::vector<Entry> expected;
    } cases[] = {
        {"one range in a register", {{0x110, 2, 3}, {0x120, 10, 3}}, {{0x110, 0x120, 3, 8, 3, 0}}},
        {"one range on the stack", {{0x110, 1, 6}, {0x120, 9, 6}}, {{0x110, 0x120, 2, 2, 6, 0}}},
        {"begin and end at one PC cancel", {{0x110, 2, 3}, {0x110, 10, 3}}, {}},
        {"neighbouring ranges join",
         {{0x130, 10, 3}, {0x120, 2, 3}, {0x110, 2, 3}, {0x120, 10, 3}},
         {{0x110, 0x130, 3, 8, 3, 0}}},
        {"an open range ends with its block",
         {{0x110, 2, 3}, {0x120, 10, 3}, {0x140, 2, 4}},
         {{0x110, 0x120, 3, 8, 3, 0}, {0x140, 0x1FF, 3, 8, 4, 0}}},
        {"after a leading end an even count leaves the last range open",
         {{0x108, 10, 5}, {0x110, 2, 3}, {0x120, 10, 3}, {0x128, 10, 4}},
         {{0x110, 0x120, 3, 8, 3, 0}, {0x128, 0x1FF, 3, 8, 4, 0}}},
        {"a different register at one PC turns to its own end",
         {{0x110, 2, 3}, {0x120, 10, 3}, {0x120, 2, 5}, {0x130, 10, 5}},
         {{0x110, 0x120, 3, 8, 3, 0}, {0x120, 0x130, 3, 8, 5, 0}}},
    };
    for (const auto& c : cases) {
        HalvscanRun run;
        ASSERT_EQ(run.convert(debugModule("tri", scope([&](Ieee695Builder& d) {
                                              tkBlock(d, 4, "f", 0x100, 302);
                                              tkVariable(d, 40, "_v", 16, 2, {3});
                                              // The lifetimes name variable 40 by its index, so
                                              // they come after its definition and before the
                                              // block ends.
                                              for (const auto& l : c.lifetimes)
                                                  tkLifetime(d, 40, l[0], l[1], l[2]);
                                              tkBlockEnd(d, 0x1FF);
                                          }))),
                  "")
            << c.what;
        Staged s{*run.halvscan.tables()};
        auto locals = s.symbols(fst::Staged::Locals);
        ASSERT_EQ(locals.size(), 1u) << c.what;
        EXPECT_EQ(s.name(locals[0]), "v");
        EXPECT_EQ(locals[0].block, 0);
        EXPECT_EQ(locals[0].locationCount, c.expected.size()) << c.what;
        // Flag 0x1000 must be set exactly when the symbol has locations. When begin and end
        // cancel, the list is empty and the flag has to stay clear.
        EXPECT_EQ((locals[0].flags & 0x1000) != 0, !c.expected.empty()) << c.what;
        EXPECT_EQ(s.locations(locals[0]), c.expected) << c.what;
        // The Range records the output wrote tell the same, the open end included.
        auto ranges = run.result.all("Range");
        // Range records are expected only from two locations on; with one or none the output must
        // contain no Range at all.
        if (c.expected.size() >= 2) {
            // Not every Range record has a blkend, so the ends are collected by record index. The
            // map is sorted, which makes its last entry the last location.
            std::map<int, std::string> ends;
            for (auto* r : ranges)
                if (r->fields.count("blkend"))
                    ends[r->index] = r->fields.at("blkend");
            ASSERT_EQ(ends.size(), c.expected.size()) << c.what;
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", c.expected.back()[1]);
            EXPECT_EQ(ends.rbegin()->second, text) << c.what;
        } else {
            EXPECT_TRUE(ranges.empty()) << c.what;
        }
    }
}

// These variables stand outside any block, so even the auto and register ones are expected among
// the globals. Thirteen records go in and eleven rows come out, because attributes 4 and 5 leave
// no row in either table.
TEST(HalvscanScopesTest, VariablesByAttribute) {
    HalvscanRun run;
    ASSERT_EQ(
        run.convert(debugModule("tri", scope([](Ieee695Builder& d) {
                                    tkVariable(d, 40, "_a", 16, 1, {6});
                                    tkVariable(d, 41, "_r", 16, 2, {3});
                                    // The 1 is a memory id, converted to space 2, and the address
                                    // comes from the ASN record that follows.
                                    tkVariable(d, 42, "_s", 16, 3, {1}).ASN(42, 0x2000);
                                    tkVariable(d, 43, "_g", 16, 8, {2}).ASN(43, 0x3000);
                                    tkVariable(d, 44, "_l", 16, 10, {4, 1});
                                    // The digits go together with the underscore, so "_12based" is
                                    // stored as "based".
                                    tkVariable(d, 45, "_12based", 16, 12, {1, 2, 0, 4, 5}).ASN(45, 0x4000);
                                    // No ASN record follows here: the value 5 is the last number
                                    // of the attribute itself.
                                    tkVariable(d, 46, "_k", 16, 16, {7, 0, 5});
                                    // The second number is the count of ASN records to read. Both
                                    // are consumed and the last one gives the value, 0x20.
                                    tkVariable(d, 47, "_m", 16, 62, {1, 2}).ASN(47, 0x10).ASN(47, 0x20);
                                    tkVariable(d, 48, "_z", 16, 65, {9});
                                    tkVariable(d, 49, "_ef", 302, 4, {0}).ASN(49, 0x500);
                                    tkVariable(d, 50, "_ev", 16, 5).ASN(50, 0x600);
                                    // This puts fp among the globals with address 0. The static
                                    // block of the same name then supplies 0x700, and it also adds
                                    // its own static, whose name keeps the underscore.
                                    tkVariable(d, 51, "_fp", 302, 19, {2, 1}).ASN(51, 0);
                                    tkBlock(d, 6, "_fp", 0x700, 302);
                                    tkBlockEnd(d, 0x70F);
                                }))),
        "");
    Staged s{*run.halvscan.tables()};
    struct Row {
        std::string name;
        uint32_t value;
        int storageClass, space;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    // Globals are read before statics, so the expected rows are grouped by table and do not follow
    // the order of the records.
    for (auto table : {fst::Staged::Globals, fst::Staged::Statics})
        for (const auto& sym : s.symbols(table))
            rows.push_back({s.name(sym), sym.value, sym.storageClass, sym.space});
    std::vector<Row> expected = {
        {"a", 6, 2, 2},          {"r", 3, 3, 8}, {"g", 0x3000, 0, 0},  {"l", 4, 3, 8},
        {"m", 0x20, 0, 6},       {"z", 0, 0, 6}, {"fp", 0x700, 0, 0},  {"s", 0x2000, 1, 2},
        {"based", 0x4000, 1, 6}, {"k", 5, 1, 6}, {"_fp", 0x700, 1, 0},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i] == expected[i]) << i << " " << rows[i].name << " " << std::hex << rows[i].value
                                            << " " << rows[i].storageClass << " " << rows[i].space;
}

// The public name _start is already known at 0x400, so the 0x300 given in the assembler module
// must not replace it or add a second symbol. _local lacks the second number of attribute 19 and
// becomes a static that keeps its underscore.
TEST(HalvscanScopesTest, AssemblerModuleVariablesAndLines) {
    Ieee695Builder d;
    d.BB(10, 0).name("start.asm").name("x").number(0).name("y");
    d.BB(11, 0).name("code").numbers({1, 1});
    tkVariable(d, 40, "_start", 0, 19, {2, 1}).ASN(40, 0x300);
    tkVariable(d, 41, "_local", 0, 19, {2}).ASN(41, 0x310);
    // An empty name with attribute 7 is a line record: 12 is the line number and the ASN value
    // 0x320 its address.
    tkVariable(d, 42, "", 0, 7, {12, 1}).ASN(42, 0x320);
    // A number may follow the end of a section block. The next section block ends without one, and
    // both have to be accepted.
    d.BE().number(0);
    d.BB(11, 0).name("again").numbers({2, 1}).BE();
    d.BE();
    Ieee695Builder segments;
    segments.ST(1, "AS", "code");
    Ieee695Builder external;
    publicName(external, 32, "_start", 0x400, 19, 2);
    const std::string file =
        taskingModule("tri", {"", "", segments.str(), external.str(), d.str(), "", "", ""});
    HalvscanRun run;
    // The first section block gave the undetermined section its memory space; the second disagrees.
    ASSERT_EQ(run.convert(file, 1), "");
    EXPECT_NE(run.printed.find(" **** cur_mem_type=0, mem_type=2 **** "), std::string::npos) << run.printed;
    ASSERT_EQ(run.convert(file), "");
    Staged s{*run.halvscan.tables()};
    auto globals = s.symbols(fst::Staged::Globals);
    auto statics = s.symbols(fst::Staged::Statics);
    ASSERT_EQ(globals.size(), 1u);
    EXPECT_EQ(s.name(globals[0]), "start");
    EXPECT_EQ(globals[0].value, 0x400u);
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_EQ(s.name(statics[0]), "_local");
    EXPECT_EQ(statics[0].space, 0);
    auto lines = run.result.all("Line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->fields.at("number"), "12");
    EXPECT_EQ(lines[0]->fields.at("address"), "0x320");
}

// The two adjustments form one range: 4 applies from 0x100 until the 0 at 0x120. The file inc.h is
// nested in main.c and again.c comes as a second source of the module, yet only main.c becomes a
// Source record.
TEST(HalvscanScopesTest, LinesSourcesAndStackAdjustments) {
    Ieee695Builder lines;
    lines.BB(5, 0).name("C:\\src\\main.c");
    tkLine(lines, 50, 10, 0x100);
    tkStackAdjust(lines, 50, 0x100, 4);
    tkStackAdjust(lines, 50, 0x120, 0);
    lines.BB(5, 0).name("inc.h");
    tkLine(lines, 50, 3, 0x130);
    lines.BE();
    lines.BE();
    lines.BB(5, 0).name("again.c");
    tkLine(lines, 50, 20, 0x140);
    // Function f ends at 0x1FF, so no block contains 0x900 and this adjustment can only produce
    // the message checked below.
    tkStackAdjust(lines, 50, 0x900, 2);
    lines.BE();
    HalvscanRun run;
    ASSERT_EQ(run.convert(debugModule("tri", scope(
                                                 [](Ieee695Builder& d) {
                                                     tkBlock(d, 4, "f", 0x100, 302);
                                                     tkBlockEnd(d, 0x1FF);
                                                 },
                                                 lines.str())),
                          1),
              "");
    for (const char* line :
         {"Stack Pointer Adjust info: PC=100, adjust_value=4, stk_type=0\n",
          "Stack adjust info for function \"f\" (address 100)\n", "  0: from 100 to 120: adjust value=4\n",
          " another source file is already assigned to module 0, ignoring file \"again.c\"\n",
          "**** AddStackInfo: cannot find function block for address 900\n"})
        EXPECT_NE(run.printed.find(line), std::string::npos) << line;
    auto sources = run.result.all("Source");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(unquote(sources[0]->fields.at("path")), "C:\\src\\main.c");
    // The lines from inc.h and again.c are kept as well, and they too have to refer to the single
    // source main.c.
    for (auto* l : run.result.all("Line"))
        EXPECT_EQ(l->fields.at("source"), "@Source." + std::to_string(sources[0]->index))
            << l->fields.at("number");

    // What the reader stored, before finishing orders it.
    ASSERT_EQ(run.convert(debugModule("tri", scope(
                                                 [](Ieee695Builder& d) {
                                                     tkBlock(d, 4, "f", 0x100, 302);
                                                     tkBlockEnd(d, 0x1FF);
                                                 },
                                                 lines.str()))),
              "");
    // Without a test level the adjustment that fits no function is dropped silently.
    EXPECT_EQ(run.printed.find("AddStackInfo"), std::string::npos);
    Staged s{*run.halvscan.tables()};
    auto f = s.symbols(fst::Staged::Globals).at(0);
    EXPECT_EQ(f.flags & 0x1000, 0x1000);
    // The adjustment is stored like a variable's location, with the value 4 in place of a register
    // or offset. The final 1, exec_mem_type, tells it apart from the lifetimes of variables, which
    // have 0 there.
    EXPECT_EQ(s.locations(f), (std::vector<Staged::Entry>{{0x100, 0x120, 0, 0, 4, 1}}));
    uint8_t module[24];
    run.halvscan.tables()->read_staged(fst::Staged::Modules, 0, module, sizeof module);
    // The symbol is only a carrier for the module's source offset, so that name can read the text.
    // The stored source is main.c without its folder, while the Source record holds the full path.
    EXPECT_EQ(s.name(fst::FstSymbol{.name = fst::FstModule::decode(module).source}), "main.c");
}

// With no scope block there is no module to attach the source to. The message appears even without
// a test level, and the line is still written, but without source and module fields.
TEST(HalvscanScopesTest, LinesOfNoModule) {
    Ieee695Builder d;
    d.BB(5, 0).name("lost.c");
    tkLine(d, 50, 7, 0x100);
    d.BE();
    HalvscanRun run;
    ASSERT_EQ(run.convert(debugModule("tri", d.str())), "");
    EXPECT_NE(run.printed.find("Source file \"lost.c\" does not belong to any module\n"), std::string::npos);
    auto lines = run.result.all("Line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->fields.count("source"), 0u);
    EXPECT_EQ(lines[0]->fields.count("module"), 0u);
}

// The messages end in a file position or other detail, so only their beginning is compared.
TEST(HalvscanScopesTest, DamagedScopesStop) {
    struct {
        const char* what;
        std::function<void(Ieee695Builder&)> body;
        const char* message;
    } cases[] = {
        {"record inside a scope", [](Ieee695Builder& d) { d.byte(0xED); }, "Unexpected record=ed at "},
        {"block without stack size", [](Ieee695Builder& d) { d.BB(4, 0).name("f").byte(0xF9); },
         "Unexpected record=f9 at "},
        {"variable without ASN", [](Ieee695Builder& d) { tkVariable(d, 40, "_s", 16, 3, {1}); },
         "ASN:Unexpected record at "},
        {"unknown attribute", [](Ieee695Builder& d) { tkVariable(d, 40, "_s", 16, 99); },
         "Unexpected record at "},
        {"line record outside an assembler module",
         [](Ieee695Builder& d) {
             // Attribute 7 is accepted in the assembler module test above. Here the same record
             // stands in the scope of a C file, where it has to stop the reader.
             tkVariable(d, 40, "", 0, 7, {1, 1});
         },
         "Unexpected record at "},
        {"too few ASN records",
         [](Ieee695Builder& d) {
             // Two ASN records are announced and one follows, so the reader meets the f9 that ends
             // the scope where it expects the second.
             tkVariable(d, 40, "_m", 16, 62, {1, 2}).ASN(40, 1);
         },
         "Not ASN record = f9 at "},
        {"unknown lifetime class",
         [](Ieee695Builder& d) {
             tkBlock(d, 4, "f", 0x100);
             tkVariable(d, 40, "_v", 16, 2, {3});
             tkLifetime(d, 40, 0x110, 4, 3);
             // 12 is 4 plus 8, so the two records form a proper begin and end, and only the class
             // 4 itself is unknown.
             tkLifetime(d, 40, 0x120, 12, 3);
             tkBlockEnd(d, 0x1FF);
         },
         "CvtTkStorageClass: unknown storage class encountered at "},
        {"blocks nested beyond any program",
         [](Ieee695Builder& d) {
             // A hundred blocks are opened and the body closes none of them, so the reader must
             // stop with a message however deep the nesting goes.
             for (int i = 0; i < 100; ++i)
                 tkBlock(d, i == 0 ? 4 : 6, "", 0x100);
         },
         "Unexpected record at "},
    };
    for (const auto& c : cases) {
        HalvscanRun run;
        EXPECT_EQ(run.convert(debugModule("tri", scope(c.body))).rfind(c.message, 0), 0u) << c.what;
    }
    // This case needs a line block after the scope, which the table of scope bodies cannot
    // express. The 52 in the record appears in the message in hexadecimal, as 34, and the 2 after
    // it as num.
    Ieee695Builder lines;
    lines.BB(5, 0).name("main.c").ATN(50, 0, 64, {52, 2});
    HalvscanRun run;
    EXPECT_EQ(run.convert(debugModule("tri", scope([](Ieee695Builder&) {}, lines.str())))
                  .rfind("Unexpected misc record=34, num=2 at ", 0),
              0u);
}

} // namespace
