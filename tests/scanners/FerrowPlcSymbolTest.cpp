// The PLC symbol file reader over text files written here: sections placed and classed by the linker's
// map file, def/val/scl/endef groups, the module line, and the messages that stop a run.

#include "FerrowTestSupport.h"
#include "OracleTool.h"
#include "SymbolFileReaders.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using Sym = SymbolRow;

// CODE_SEG stands at 9999 under other.obj and at 30000 under PROG.obj, so a lookup that ignored
// the module would put symbol s0 at 0x999A instead of 0x30001. Numbers are hexadecimal. The RAM
// and ROM lines class an address when neither the section name nor a prefix letter does. SECT2
// follows a line that is no segment, so the search has to pass over that line to find it.
const std::string kMap = "Memory map\n"
                         "Space   Base\n"
                         "-----   ----\n"
                         "RAM 0 7FFF\n"
                         "unknown line\n"
                         "ROM 8000 FFFF\n"
                         "RDATA R:0 R:FF\n"
                         "\n"
                         "Module: other.obj\n"
                         "a\nb\nc\n"
                         " Segment: CODE_SEG 9999\n"
                         "\n"
                         "Module: PROG.obj\n"
                         "Name    Base\n"
                         "----    ----\n"
                         "\n"
                         " Segment: CODE_SEG 30000\n"
                         " Segment: MYDATA 100\n"
                         " Segment: PLAIN 8000\n"
                         " Segment: FAR 20000\n"
                         " Segment: LOW 10\n"
                         " Segment: XSEG X:0100\n"
                         " Segment: CSEG C:0200\n"
                         " Segment: RSEG R:0300\n"
                         " Segment: QSEG Q:0400\n"
                         "not a segment line\n"
                         " Segment: SECT2 4000\n"
                         "\n";

// When fatal is set, the other members are empty, because the image is looked at only after the
// conversion has returned.
struct SymbolResult {
    std::vector<Sym> symbols;
    std::string module, source;
    std::string fatal;
};

// Converts one symbol file with one map. A FstFatal becomes text in the result, so good and
// damaged inputs go through the same call, and an empty fatal means success.
SymbolResult runSymbols(const std::string& symbols, const std::string& map = kMap) {
    FerrowRun r;
    SymbolResult out;
    try {
        auto image = read(r.ferrow, symbols, [&](ferrow::Ferrow& f) {
            // The map has to be in the tables before compile_plc runs, since the bases and spaces
            // of the sections come from it.
            f.tables.map.transfer(1, const_cast<char*>(map.data()), static_cast<uint32_t>(map.size()), 0);
            ferrow::compile_plc(f);
        });
        // The loop has no count to go by and ends at the first index that gives no symbol.
        for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i)
            out.symbols.push_back({image.read_text(s->name, 64), s->value, s->space, s->storageClass});
        if (auto m = image.fst_module(0)) {
            out.module = image.read_text(m->name, 64);
            out.source = image.read_text(m->source, 128);
        }
    } catch (const fst::FstFatal& f) {
        out.fatal = f.what();
    }
    return out;
}

// Writes one whole group: symbol("a", 1, 4) gives the lines "def a,1", "val 4", "scl 2" and
// "endef". The value is an offset into the section and may be negative.
std::string symbol(const std::string& name, int section, int value, int storage = 2) {
    return "def " + name + "," + std::to_string(section) + "\nval " + std::to_string(value) + "\nscl " +
           std::to_string(storage) + "\nendef\n";
}

// Every symbol has the value 1, so each expected address is the section's base plus 1, and a base
// used without the offset would show up. The storage number stays at its default of 2, which comes
// out as class 0.
TEST(FerrowPlcSymbolTest, SectionsTakeBaseAndSpaceFromTheMap) {
    const std::vector<std::string> sections = {"CODE_SEG", "MYDATA", "PLAIN", "FAR",  "LOW",
                                               "XSEG",     "CSEG",   "RSEG",  "QSEG", "NOPE"};
    std::string text = "prog.c\n";
    for (size_t n = 0; n < sections.size(); ++n)
        text += "seg " + sections[n] + " " + std::to_string(n) + "\n";
    // The seg lines come first, so each section number is known before a def uses it.
    for (size_t n = 0; n < sections.size(); ++n)
        text += symbol("s" + std::to_string(n), static_cast<int>(n), 1);
    SymbolResult r = runSymbols(text);
    ASSERT_EQ(r.fatal, "");
    EXPECT_EQ(r.symbols, (std::vector<Sym>{
                             {"s0", 0x30001, 0, 0}, // a code name wins over the address
                             {"s1", 0x101, 2, 0},   // a data name
                             {"s2", 0x8001, 0, 0},  // in ROM
                             {"s3", 0x20001, 6, 0}, // outside RAM
                             {"s4", 0x11, 2, 0},    // in RAM
                             {"s5", 0x101, 1, 0},   // X: xdata
                             {"s6", 0x201, 0, 0},   // C: code
                             {"s7", 0x301, 2, 0},   // R: data
                             {"s8", 0x401, 6, 0},   // another letter
                             {"s9", 0x1, 6, 0},     // not in the module's part: the entry stays empty
                         }));
}

// The scl numbers used here come out as other classes: 1 as 2, 3 as 1, 4 as 3 and 7 as 0.
// Addresses are base plus value, so b in MYDATA lies at 0x100 - 2 = 0xFE, and a in SECT2 at 0x4000
// + 16 = 0x4010. Section 63 is the highest number accepted, and the line outside a group adds
// nothing.
TEST(FerrowPlcSymbolTest, DirectivesMakeSymbolsOfTheModule) {
    const std::string stem = "a_source_file_with_a_rather_long_names";
    const std::string source = stem + ".c"; // 40 characters
    std::string map = kMap;
    // Works on a copy of the map, since kMap is shared by the tests. The 8 is the length of
    // "PROG.obj".
    map.replace(map.find("PROG.obj"), 8, stem + ".obj");
    SymbolResult r =
        runSymbols(source + "\r\n" + "seg SECT2 2\n" + "seg MYDATA 63\n" + symbol("a", 2, 16, 3) +
                       symbol("b", 63, -2, 1) + symbol("c", 2, 0, 4) + symbol("d", 2, 5, 7) + "other line\n",
                   map);
    ASSERT_EQ(r.fatal, "");
    EXPECT_EQ(r.source, source); // without its line end
    // Only the stored name is cut to 31 characters. The sections are still placed by the map entry
    // with the whole 38 character name.
    EXPECT_EQ(r.module, stem.substr(0, 31));
    // Automatic and register symbols stay among the globals; the static comes after them. SECT2 lies in
    // RAM.
    EXPECT_EQ(
        r.symbols,
        (std::vector<Sym>{{"b", 0xFE, 2, 2}, {"c", 0x4000, 2, 3}, {"d", 0x4005, 2, 0}, {"a", 0x4010, 2, 1}}));
}

// Section numbers run from 0 to 63, so 64 in a seg line and 99 in a def are both refused. A
// section missing from a complete module part is no error, as NOPE shows above, but a map that
// ends before the section is found is one.
TEST(FerrowPlcSymbolTest, DamagedInputsStop) {
    // The cut after 10 characters leaves "def a,1" whole and then "va" without a line end. In the
    // last case each line is complete, but the group of b has no endef.
    const struct {
        const char* what;
        std::string symbols, map, fatal;
    } cases[] = {
        {"section 64", "prog.c\nseg MYDATA 64\n", kMap, "Fatal: too many sections in module prog"},
        {"def outside the table", "prog.c\ndef a,99\n", kMap, "Fatal: too many sections in module prog"},
        {"module not in the map", "other2.c\nseg MYDATA 1\n", kMap, "Error: cannot read map file\n"},
        {"search runs off the end", "prog.c\nseg MYDATA 1\n", kMap.substr(0, kMap.find(" Segment: MYDATA")),
         "Error: cannot read map file\n"},
        {"empty map", "prog.c\nseg MYDATA 1\n", "", "Error: cannot read map file\n"},
        {"cut in a line", "prog.c\nseg MYDATA 1\n" + symbol("a", 1, 4).substr(0, 10), kMap,
         "damaged PLC symbol file: its last line has no line end - cut short\n"},
        {"cut in a definition", "prog.c\nseg MYDATA 1\n" + symbol("a", 1, 4) + "def b,1\nval 5\n", kMap,
         "damaged PLC symbol file: it ends inside the definition of b - cut short\n"},
    };
    // The messages are compared whole, with the line end where they have one.
    for (const auto& c : cases)
        EXPECT_EQ(runSymbols(c.symbols, c.map).fatal, c.fatal) << c.what;
}

// The first conversion has no map beside the symbol file and must fail. The second uses the same
// run and files, with only the map added, so the map alone makes the difference.
TEST(FerrowPlcSymbolTest, ConvertsWithItsMapAndHexFiles) {
    FerrowRun runSymbols;
    runSymbols.write("prog.sym", "prog.c\nseg MYDATA 1\n" + symbol("counter", 1, 4));
    runSymbols.write("prog.hex", ":00000001FF\n");
    EXPECT_EQ(runSymbols.convert("PLC", "prog.sym"), "Error: cannot open map file");
    // The extension is in upper case here and has to be found all the same.
    runSymbols.write("prog.MAP", kMap);
    ASSERT_EQ(runSymbols.convert("PLC", "prog.sym"), "");
    EXPECT_EQ(runSymbols.result.attrib("COMPILER"), "PLC");
    // Has to stop the test on a wrong count, because the next check takes element 0.
    ASSERT_EQ(runSymbols.result.all("Symbol").size(), 1u);
    EXPECT_EQ(unquote(runSymbols.result.all("Symbol")[0]->fields.at("name")), "counter");
}

TEST(FerrowPlcSymbolTest, FilvertoMakesTheDatabase) {
    // The library is looked for first, so that its absence is reported as a missing tool and not
    // as a wrong symbol list.
    if (!std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Ferrow.so"))
        KIV_TOOL_MISSING() << "the scanner library is missing";
    FerrowRun runSymbols;
    runSymbols.write("prog.sym", "prog.c\nseg MYDATA 1\n" + symbol("counter", 1, 4));
    runSymbols.write("prog.hex", ":00000001FF\n");
    runSymbols.write("prog.map", kMap);
    EXPECT_EQ(filvertoSymbols(runSymbols, "prog.sym", "PLC"), std::vector<std::string>{"counter"});
}

} // namespace
