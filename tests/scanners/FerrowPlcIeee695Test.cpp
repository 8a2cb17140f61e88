/*
 * Feeds hand-built PLC IEEE 695 modules to the reader and checks the symbols, blocks, messages and
 * errors that result. Ieee695Builder produces the records, B::module joins eight sections into a
 * file, and run reads that file for a given processor and copies the table entries into plain
 * vectors. Fatal errors come back as text, so a test can compare them like other results. The last
 * test takes the same kind of module through the separate database tool instead.
 */
#include "FerrowTestSupport.h"
#include "Ieee695Builder.h"
#include "Ieee695Readers.h"
#include "OracleTool.h"
#include "PlcTypeMap.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

using B = Ieee695Builder;

using Sym = SymbolRow;

// What one read leaves behind. An empty fatal means that the read went through, so tests check it
// before they look at the lists.
struct Result {
    std::vector<Sym> symbols;
    std::vector<fst::FstBlock> blocks;
    std::vector<std::pair<uint32_t, uint16_t>> lines;
    std::string fatal;
};

Result run(const std::string& bytes, const char* processor, std::string* printed = nullptr) {
    FerrowRun r;
    r.ferrow.processor = processor;
    // Messages are produced only when the caller asks for them; a test that looks for printed text
    // must pass a string.
    r.ferrow.tables.options.verbose = printed != nullptr;
    Result out;
    try {
        auto image = read(r.ferrow, bytes, ferrow::compile_plc_ieee695);
        // The table has no count to ask for here: the index runs up until fst_symbol returns
        // nothing. Rows are name, value, space and storage class, in the order the expected values
        // below use.
        for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i)
            out.symbols.push_back({image.read_text(s->name, 64), s->value, s->space, s->storageClass});
        for (uint32_t i = 0; auto b = image.fst_block(i); ++i)
            out.blocks.push_back(*b);
        EXPECT_EQ(image.header().format, 19);
        // The processor lookup is dereferenced without a check. That holds because an unknown name
        // such as "68K" makes read throw first, which skips this line.
        EXPECT_EQ(image.header().family, static_cast<int>(*ieee695::plc_processor(processor)));
    } catch (const fst::FstFatal& f) {
        // A fatal error during the read leaves the symbol and block lists empty. Messages printed
        // up to that point are still handed to the caller below.
        out.fatal = f.what();
    }
    if (printed)
        *printed = r.printed;
    return out;
}

// Three public names: "_main" at 0x100, "3_x" at 0x20, and "_main" once more at 0x200. In each
// group NI gives the name for an index, ATI its attributes and ASI its value, tied together by
// that index.
std::string externals() {
    return B()
        .SB(1)
        .NI(32, "_main")
        .ATI(32, {0, 19, 'C'})
        .ASI(32, 0x100)
        .NI(33, "3_x")
        .ATI(33, {0, 8, 'X'})
        .ASI(33, 0x20)
        .NI(34, "_main")
        .ATI(34, {0, 19, 'C'})
        .ASI(34, 0x200)
        .str();
}

TEST(FerrowPlcIeee695Test, PublicNamesBecomeGlobalsByProcessor) {
    // The position in the list selects the section: publics go in the fourth string, debug blocks
    // in the fifth, and the module end in the last.
    std::string file = B::module({"", "", "", externals(), "", "", "", B().ME().str()}, "prog", "Z8");
    auto z8 = run(file, "Z8");
    EXPECT_EQ(z8.fatal, "");
    // The Z8 publishes function parameters as a digit and an underscore; they are skipped.
    EXPECT_EQ(z8.symbols, (std::vector<Sym>{{"main", 0x100, 0, 0}}));
    // Another processor keeps "3_x", so there are two symbols. The repeated "_main" still adds
    // none, and the Z8 result shows that the first value, 0x100, is the one kept.
    auto z380 = run(file, "Z380");
    EXPECT_EQ(z380.fatal, "");
    EXPECT_EQ(z380.symbols.size(), 2u);
}

TEST(FerrowPlcIeee695Test, ProcessorMustBeKnown) {
    std::string file = B::module({"", "", "", "", "", "", "", B().ME().str()});
    EXPECT_EQ(run(file, "68K").fatal, "Unknown processor, declare 8051, Z8, Z380 or Z80 with /p\n");
}

TEST(FerrowPlcIeee695Test, LinesOfASourceAndANestedOne) {
    std::string debug = B().BB(5, 0)
                            .name("a.c")
                            .ATN(32, 0, 7, {12, 1})
                            .ASN(32, 0x100)
                            .BB(5, 0)
                            .name("a.h")
                            .numbers({1, 2})
                            .ATN(33, 0, 7, {3, 1, 9})
                            .ASN(33, 0x180)
                            .BE()
                            .BE()
                            .str();
    std::string printed;
    auto r = run(B::module({"", "", "", "", debug, "", "", B().ME().str()}), "Z80", &printed);
    EXPECT_EQ(r.fatal, "");
    EXPECT_NE(printed.find("Line #12: 100\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Line #3: 180\n"), std::string::npos) << printed;

    // The same block with attribute 8 in place of 7. In a source block this has to end the read
    // with an error and not be passed over.
    std::string wrong = B().BB(5, 0).name("a.c").ATN(32, 0, 8, {12, 1}).ASN(32, 0x100).BE().str();
    EXPECT_NE(run(B::module({"", "", "", "", wrong, "", "", B().ME().str()}), "Z80").fatal, "");
}

TEST(FerrowPlcIeee695Test, FunctionBlocksAndTheirVariables) {
    // The function block's start is the last of its three numbers, 0x200, and its length is the
    // number after its BE, 0x40. The variables inside differ by attribute: 2 gives a register, 1 a
    // stack offset.
    std::string debug = B().BB(1, 0)
                            .name("a.c")
                            .BE()
                            .BB(3, 0)
                            .name("a.c")
                            .NN(32, "_count")
                            .ATN(32, 12, 3)
                            .ASN(32, 0x40)
                            .BB(4, 0)
                            .name("f")
                            .numbers({2, 0, 0x200})
                            .NN(33, "r")
                            .ATN(33, 2, 2, {20})
                            .NN(34, "gone")
                            .ATN(34, 2, 2, {0xFFFFFFFF})
                            .NN(35, "s")
                            .ATN(35, 2, 1, {4})
                            .BE()
                            .number(0x40)
                            .BE()
                            .str();
    auto r = run(B::module({"", "", "", "", debug, "", "", B().ME().str()}), "Z8");
    ASSERT_EQ(r.fatal, "");
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].start, 0x200u);
    EXPECT_EQ(r.blocks[0].length, 0x40u);
    // Returns the first symbol of that name, or an empty row if there is none, so that a missing
    // symbol shows up as a failed comparison.
    auto find = [&](const std::string& name) {
        for (const auto& s : r.symbols)
            if (s.name == name)
                return s;
        return Sym{};
    };
    EXPECT_EQ(find("count"), (Sym{"count", 0x40, 6, 1}));
    // The module's register 20 becomes 6 in the tables; register numbers are translated, not
    // copied. The value 0xFFFFFFFF of "gone" is no register and leads to storage class 4.
    EXPECT_EQ(find("r"), (Sym{"r", 6, 8, 3}));
    EXPECT_EQ(find("gone").storageClass, 4);
    EXPECT_EQ(find("s"), (Sym{"s", 4, 6, 2}));

    // Attribute 62 is not accepted for a variable. Only the first 18 characters are compared,
    // since the message goes on after "attrib=".
    std::string reserved =
        B().BB(1, 0).name("a.c").BE().BB(3, 0).name("a.c").NN(32, "v").ATN(32, 2, 62).BE().str();
    EXPECT_EQ(run(B::module({"", "", "", "", reserved, "", "", B().ME().str()}), "Z8").fatal.substr(0, 18),
              "Unexpected attrib=");
}

TEST(FerrowPlcIeee695Test, NamesAndValuesOfBasedAndAssemblerVariables) {
    const std::string publics = B().NI(32, "_pub").ATI(32, {0, 19, 'C'}).ASI(32, 0x500).str();
    // The types block describes 0x100 as a function returning type 4, which is what makes "_fn" a
    // function below. "_fn" comes before the block named "fn", so its value 0x77 has to give way
    // to an address, 0x300, that is read later.
    const std::string debug = B().BB(1, 0)
                                  .name("a.c")
                                  .TY(0x100, {0})
                                  .TY(64, {0})
                                  .TY(4, {0})
                                  .TY(0, {0})
                                  .BE()
                                  .BB(3, 0)
                                  .name("a.c")
                                  .NN(40, "_12count") // a function's static: the digits go
                                  .ATN(40, 4, 12, {1, 2, 0, 'X', 5})
                                  .ASN(40, 0x30)
                                  .NN(41, "_pub") // a public name takes its public value
                                  .ATN(41, 4, 19, {1, 1})
                                  .ASN(41, 0x99)
                                  .NN(42, "_fn") // a function takes the start of its block
                                  .ATN(42, 0x100, 19, {1})
                                  .ASN(42, 0x77)
                                  .BB(6, 0)
                                  .name("fn")
                                  .numbers({2, 0, 0x300})
                                  .BE()
                                  .number(0x10)
                                  .NN(43, "") // no name, no symbol
                                  .ATN(43, 4, 19, {1})
                                  .ASN(43, 1)
                                  .BE()
                                  .BB(10, 0)
                                  .name("s.asm")
                                  .name("")
                                  .number(0)
                                  .name("")
                                  .NN(50, "_asmvar") // a global loses the underscore
                                  .ATN(50, 4, 19, {1, 1})
                                  .ASN(50, 0x60)
                                  .NN(51, "_local") // an assembler static keeps it
                                  .ATN(51, 4, 3)
                                  .ASN(51, 0x62)
                                  .BE()
                                  .str();
    auto r = run(B::module({"", "", "", publics, debug, "", "", B().ME().str()}), "Z8");
    ASSERT_EQ(r.fatal, "");
    auto find = [&](const std::string& name) {
        for (const auto& s : r.symbols)
            if (s.name == name)
                return s;
        return Sym{};
    };
    EXPECT_EQ(find("count"), (Sym{"count", 0x30, 1, 1}));
    EXPECT_EQ(find("fn"), (Sym{"fn", 0x300, 0, 1}));
    EXPECT_EQ(find("asmvar").value, 0x60u);
    // The attribute numbers {1, 1} make asmvar a global, class 0, whereas "_fn" with {1} alone
    // ends as class 1.
    EXPECT_EQ(find("asmvar").storageClass, 0);
    EXPECT_EQ(find("_local").value, 0x62u);
    int pubs = 0;
    for (const auto& s : r.symbols)
        pubs += s.name == "pub" && s.value == 0x500;
    EXPECT_EQ(pubs, 1) << "the variable takes the public value; the public name is not made again";
    // Five symbols are left: count, pub, fn, asmvar and _local. This total also rules out a second
    // pub with the value 0x99, which the count above would not notice.
    EXPECT_EQ(r.symbols.size(), 5u);
}

TEST(FerrowPlcIeee695Test, FilvertoMakesTheDatabase) {
    // The tool depends on the scanner library, so a missing library is reported as such before the
    // tool is started.
    if (!std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Ferrow.so"))
        KIV_TOOL_MISSING() << "the scanner library is missing";
    FerrowRun run;
    run.write("prog.abs", B::module({"", "", "", externals(), "", "", "", B().ME().str()}, "prog", "Z8"));
    std::vector<std::string> names = filvertoSymbols(run, "prog.abs", "PLCIEEE695");
    // Looks for the name without its underscore, which shows that the names went through the same
    // conversion as in the tests above.
    EXPECT_NE(std::find(names.begin(), names.end(), "main"), names.end());
}

} // namespace
