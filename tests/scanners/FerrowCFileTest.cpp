/*
 * Converts 2500AD C symbol files, made in memory together with their Debug Control File (DCF), and
 * checks the image that results. CFileBuilder and DcfBuilder make the input, CRun runs one
 * conversion in its constructor and keeps either the image or the text of the fatal error, and its
 * lookups then search the image's tables. The image is empty after a fatal error, so a test checks
 * the error before it looks anything up. The later tests feed damaged input and compare the
 * messages.
 */
#include "FerrowTestSupport.h"
#include "SymbolFileBuilders.h"
#include "SymbolFileReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

using namespace fst;
using Item = CFileBuilder::Item;

// Bits for two different fields of an Item: kFunction and kAuto go in the third, the others in the
// fifth. The values overlap (0x04 is both kFunction and kArray), so a constant in the wrong field
// compiles and means something else.
constexpr uint8_t kFunction = 0x04, kAuto = 0x02, kPointer = 0x01, kTagged = 0x02, kArray = 0x04,
                  kMember = 0x08;

struct CRun {
    FerrowRun run;
    std::optional<FstImage> image;
    std::string error;

    // Converts a 2500AD C file with its DCF (none when dcf is absent).
    CRun(const std::string& symbols, const std::optional<std::string>& dcf, bool verbose = false) {
        // The options, the input name and the control file must all be in place before read(),
        // which does the whole conversion.
        run.ferrow.tables.options.verbose = verbose;
        run.ferrow.inputName = run.file("prog.sym");
        if (dcf)
            run.write("prog.dcf", *dcf);
        // Only the converter's own fatal error is kept as a result; another exception leaves the
        // constructor and fails the test.
        try {
            image.emplace(read(run.ferrow, symbols, ferrow::compile_2500ad));
        } catch (const FstFatal& fatal) {
            error = fatal.what();
        }
    }
    // The first symbol of that name wins. A missing one fails the test but returns a zeroed
    // symbol, so the checks after it still run and may fail too.
    FstSymbol symbol(const std::string& name) const {
        for (uint32_t i = 0; auto s = image->fst_symbol(i); ++i)
            if (image->read_text(s->name, 64) == name)
                return *s;
        ADD_FAILURE() << "no symbol " << name;
        return {};
    }
    // Searches by the type's number, the value symbols and other types refer to, and not by its
    // index in the table.
    FstType type(uint32_t number) const {
        for (uint32_t i = 0; auto t = image->fst_type(i); ++i)
            if (t->number == number)
                return *t;
        ADD_FAILURE() << "no type " << number;
        return {};
    }
    std::vector<std::pair<uint32_t, uint16_t>> lines() const {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        for (uint32_t i = 0; auto l = image->fst_line(i); ++i)
            out.emplace_back(l->address, l->number);
        return out;
    }
};

// The function is at 0x100, so a control file has to start a function at that address for its
// lines to count as main's.
std::string oneFunction(const std::vector<Item>& more = {}) {
    CFileBuilder c(1);
    c.module("main.c").item({"_main", 0x100, kFunction});
    for (const Item& i : more)
        c.item(i);
    return c.endModule().bytes;
}

TEST(Ferrow2500AdCTest, FunctionsBlocksAndLines) {
    // Event 4 starts a function, 5 ends it and 2 is a source line. The block's length includes the
    // address of the end event: 0x120 - 0x100 + 1 = 0x21. Where no start matches main's address,
    // the block keeps the start 0xFFFFFFFF and the length 0.
    struct {
        const char* what;
        std::string dcf;
        uint32_t blockStart, blockLength;
        std::vector<std::pair<uint32_t, uint16_t>> lines;
    } cases[] = {
        {"function with its lines",
         DcfBuilder().line(4, 0x100, 10).line(2, 0x104, 11).line(5, 0x120, 12).end(),
         0x100,
         0x21,
         {{0x100, 10}, {0x104, 11}, {0x120, 12}}},
        {"another function's start adds nothing",
         DcfBuilder().line(4, 0x200, 10).line(2, 0x204, 11).end(),
         0xFFFFFFFF,
         0,
         {}},
        {"IF_TOP on the last line adds no second line",
         DcfBuilder()
             .line(4, 0x100, 10)
             .line(2, 0x104, 11)
             .ifTop(0x104, 11)
             .ifTop(0x108, 11)
             .line(5, 0x110, 13)
             .end(),
         0x100,
         0x11,
         {{0x100, 10}, {0x104, 11}, {0x108, 11}, {0x110, 13}}},
        {"lines before the function's start are not its own",
         DcfBuilder().line(2, 0x90, 3).line(4, 0x100, 10).line(5, 0x102, 11).end(),
         0x100,
         3,
         {{0x100, 10}, {0x102, 11}}},
    };
    for (const auto& c : cases) {
        CRun r(oneFunction(), c.dcf);
        ASSERT_EQ(r.error, "") << c.what;
        FstSymbol main = r.symbol("main");
        EXPECT_EQ(main.value, 0x100u) << c.what;
        EXPECT_EQ(main.space, 0) << c.what;
        EXPECT_EQ(r.type(main.type).kind, 40) << c.what;
        // Fatal to the test, because fst_block(0) is dereferenced next.
        ASSERT_EQ(r.image->header().blockCount, 1u) << c.what;
        FstBlock block = *r.image->fst_block(0);
        EXPECT_EQ(block.start, c.blockStart) << c.what;
        EXPECT_EQ(block.length, c.blockLength) << c.what;
        auto lines = r.lines();
        // Sorted so that the order of the image's line table does not matter here.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

// In verbose mode a function's scan names each event of the Debug Control File as it meets it, the
// lines it adds beside them.
TEST(Ferrow2500AdCTest, VerboseScanNamesTheEvents) {
    // The line at 0x90 comes before the function's start, so its event is named but no "Line:"
    // follows it. Line numbers are printed in decimal, addresses in hexadecimal without a prefix.
    CRun r(oneFunction(),
           DcfBuilder().line(2, 0x90, 3).line(4, 0x100, 10).ifTop(0x104, 11).line(5, 0x110, 13).end(), true);
    ASSERT_EQ(r.error, "");
    const std::string printed = r.run.printed;
    EXPECT_NE(printed.find("SRC_LINE_START\nFUNCTION_START\nLine: #10 at 100\nIF_TOP\nLine: #11 at 104\n"
                           "FUNCTION_END\nLine: #13 at 110\n"),
              std::string::npos)
        << printed;
    // Without verbose mode nothing of it is said.
    CRun quiet(oneFunction(), DcfBuilder().line(4, 0x100, 10).line(5, 0x110, 13).end());
    EXPECT_EQ(quiet.run.printed.find("FUNCTION_START"), std::string::npos) << quiet.run.printed;
}

TEST(Ferrow2500AdCTest, VariablesAndTypes) {
    const std::string dcf = DcfBuilder().line(4, 0x100, 1).line(5, 0x110, 2).end();
    CRun r(oneFunction({
               {"_count", 0xFFFC, kAuto, 0, 0, 2},
               {"pp", 0x10, 0, 0x01, kPointer, 2, 2},
               {"pq", 0x12, 0, 0x01, kPointer, 2, 2},
               {"p4a", 0x14, 0, 0x01, kPointer, 2, 4},
               {"p4b", 0x16, 0, 0x01, kPointer, 2, 4},
               {"grid", 0x20, 0, 0x01, kArray, 7, 0, "", {2, 3}},
               {"sfr", 0x90, 0, 0, 0, 7},
               {"?local", 0x30, 0x10, 0x01, 0, 1},
           }),
           dcf);
    ASSERT_EQ(r.error, "");
    FstSymbol count = r.symbol("count");
    EXPECT_EQ(count.storageClass, 2);
    // The 16-bit offset 0xFFFC is widened with its sign: 0xFFFC - 0x10000 = -4.
    EXPECT_EQ(int32_t(count.value), -4);
    EXPECT_EQ(count.block, 0);
    EXPECT_EQ(count.type, 6u) << "int";

    FstSymbol pp = r.symbol("pp"), pq = r.symbol("pq");
    EXPECT_EQ(pp.type, pq.type) << "two levels come from the cache";
    FstType outer = r.type(pp.type);
    EXPECT_EQ(outer.kind, 35);
    EXPECT_EQ(outer.pointerSize, 2);
    EXPECT_EQ(r.type(outer.target).target, 6u);
    EXPECT_NE(r.symbol("p4a").type, r.symbol("p4b").type) << "a fourth level is made each time";
    // The third level is first needed by p4a, and its number directly follows that of pp's type;
    // so pq, converted between them, made no type of its own.
    EXPECT_EQ(r.type(r.type(r.symbol("p4a").type).target).number, r.type(pp.type).number + 1)
        << "the third level is the cached one";

    // The dimensions {2, 3} are listed innermost first: the outer array has 3 elements of 2 bytes
    // each, 6 bytes in all.
    FstType grid = r.type(r.symbol("grid").type);
    EXPECT_EQ(grid.kind, 36);
    EXPECT_EQ(grid.count, 3u);
    EXPECT_EQ(grid.size, 6u);
    EXPECT_EQ(r.type(grid.elementType).size, 2u);

    // Unlike the pointers and the array, sfr has 0 instead of 0x01 in its fourth field.
    EXPECT_EQ(r.symbol("sfr").space, 5);
    FstSymbol local = r.symbol("local");
    EXPECT_EQ(local.storageClass, 1);
    EXPECT_EQ(local.block, -1);
}

// An item of type 11 opens a description and gives the tag, kMember items follow, and an item of
// type 12 closes it with the size and the number of members, 4 and 2 for _point. The variable
// early uses the tag before it is described, late afterwards.
TEST(Ferrow2500AdCTest, StructuresByTagAndDescription) {
    const std::string dcf = DcfBuilder().end();
    CFileBuilder c(1);
    c.module("main.c")
        .item({"early", 0x40, 0, 0x01, kTagged, 0, 0, "_point"})
        .item({"_point", 0, 0, 0, 0, 11})
        .item({"x", 0, 0, 0, kMember, 2})
        .item({"y", 2, 0, 0, kMember, 2})
        .item({"", 0, 0, 0, 0, 12, 0, "", {}, 4, 2})
        .item({"late", 0x44, 0, 0x01, kTagged, 0, 0, "_point"})
        .item({"_both", 0, 0, 0, 0, 11})
        .item({"b", 0, 0, 0, kMember, 1})
        .item({"w", 0, 0, 0, kMember, 10})
        .item({"", 0, 0, 0, 0, 12, 0, "", {}, 2, 2})
        .item({"_one", 0, 0, 0, 0, 11})
        .item({"v", 0, 0, 0, kMember, 1})
        .item({"", 0, 0, 0, 0, 12, 0, "", {}, 1, 1})
        .endModule();
    CRun r(c.bytes, dcf);
    ASSERT_EQ(r.error, "");
    FstType early = r.type(r.symbol("early").type);
    EXPECT_EQ(early.kind, 37);
    EXPECT_EQ(early.size, 4u) << "the placeholder is completed by the description that follows";
    EXPECT_EQ(early.count, 2u);
    EXPECT_NE(early.members, 0u);
    EXPECT_EQ(r.image->read_text(early.tagName, 40), "point");
    FstType late = r.type(r.symbol("late").type);
    EXPECT_EQ(late.size, 4u);
    EXPECT_EQ(late.count, 2u);

    // Keeps the highest kind found for each tag, as a tag may belong to several types. A union
    // anywhere would therefore show as 38, and 37 for "one" means that none was made, although its
    // only member is at offset 0 too.
    std::map<std::string, uint8_t> kinds;
    for (uint32_t i = 0; auto t = r.image->fst_type(i); ++i)
        if (t->kind == 37 || t->kind == 38)
            kinds[r.image->read_text(t->tagName, 40)] =
                std::max(kinds[r.image->read_text(t->tagName, 40)], t->kind);
    EXPECT_EQ(kinds["both"], 38) << "two members at offset 0 make a union";
    EXPECT_EQ(kinds["one"], 37) << "one member makes a struct";
}

TEST(Ferrow2500AdCTest, AssemblerLinesWithoutFunctions) {
    CFileBuilder c(2);
    c.module("boot.asm", true).item({"start", 0x10, 0, 0x40, 0, 0}).endModule();
    // The control file's file changes are indexes into this list. The first source matches module
    // boot.asm despite its folder and capitals; the second matches no module, so its line at 0x20
    // is dropped.
    c.module("util", true).endModule().sources({"C:\\src\\BOOT.ASM", "lib/other.asm"});
    const std::string dcf = DcfBuilder()
                                .fileChange(0)
                                .line(23, 0x10, 5)
                                .line(2, 0x12, 9) // not an assembler line
                                .fileChange(1)
                                .line(23, 0x20, 7) // a file without module
                                .fileChange(0)
                                .line(23, 0x14, 6)
                                .end();
    // Event 23 is an assembler line and needs no function around it. Going back to file 0 picks
    // its module up again, which is why 0x14 is kept.
    CRun r(c.bytes, dcf);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.lines(), (std::vector<std::pair<uint32_t, uint16_t>>{{0x10, 5}, {0x14, 6}}));
    EXPECT_EQ(r.image->fst_line(0)->module, 0u);
    EXPECT_EQ(r.image->fst_module(0)->language, 1);
}

TEST(Ferrow2500AdCTest, FatalErrors) {
    const std::string good = oneFunction();
    const std::string dcf = DcfBuilder().line(4, 0x100, 10).line(5, 0x120, 12).end();
    // The byte lies in the first module's header; the rest of the file stays good, so the header
    // alone causes the error.
    std::string badHeader = good;
    badHeader[9] = 0x01;
    std::string shortRecord = DcfBuilder().record(2, 0x100, std::string(6, '\0')).end();
    struct {
        const char* what;
        std::string symbols;
        std::optional<std::string> dcf;
        std::string message;
    } cases[] = {
        {"no DCF", good, std::nullopt, "File '*/prog.DCF' not found\n"},
        {"DCF header", good, "\x01\x07" + dcf.substr(2), "Invalid DCF file \"*/prog.dcf\"\n"},
        {"record length", good, shortRecord, "Address size changed\n"},
        {"DCF cut short", good, dcf.substr(0, dcf.size() - 5), "Error reading 2500AD file */prog.dcf\n"},
        {"module header", badHeader, dcf, "Invalid module header\n"},
        {"struct member",
         CFileBuilder(1)
             .module("m")
             .item({"_s", 0, 0, 0, 0, 11})
             .item({"x", 0, 0, 0, 0, 2})
             .endModule()
             .bytes,
         dcf, "Invalid struct member desc\n"},
        {"symbol file cut short", good.substr(0, good.size() - 3), dcf, "Error reading 2500AD file INPUT\n"},
        {"eleven dimensions",
         CFileBuilder(1)
             .module("m")
             .item({"a", 0, 0, 1, kArray, 1, 0, "", std::vector<uint32_t>(11, 2)})
             .endModule()
             .bytes,
         dcf, "Too many array dimensions\n"},
    };
    for (const auto& c : cases) {
        CRun r(c.symbols, c.dcf);
        // The star stands for the temporary folder, which is known only once the run exists. The
        // whole text is compared, its newline included, and a conversion that succeeds leaves an
        // empty error and fails the case.
        std::string expected = c.message;
        if (auto star = expected.find('*'); star != std::string::npos)
            expected.replace(star, 1, r.run.folder.path().string());
        EXPECT_EQ(r.error, expected) << c.what;
    }
}

TEST(Ferrow2500AdCTest, LongNamesAndTagsAreCutAndReadInStep) {
    const std::string dcf = DcfBuilder().end();
    CRun r(CFileBuilder(1)
               .module("m")
               .item({std::string(60, 'n'), 0x10, 0, 1, kTagged, 2, 0, std::string(60, 't')})
               .item({"after", 0x12, 0, 1, 0, 2})
               .endModule()
               .bytes,
           dcf);
    ASSERT_EQ(r.error, "");
    // symbol() reads up to 64 characters and compares the whole name, so this finds it only if it
    // was cut to exactly 31. Finding "after" with its right value shows that the uncut name and
    // tag were still read to their ends.
    EXPECT_EQ(r.symbol(std::string(31, 'n')).value, 0x10u);
    EXPECT_EQ(r.symbol("after").value, 0x12u);
}

// Truncations and flipped bytes of a good file and of its DCF convert or stop with a fatal message of
// the format; none crashes or reads past its buffer.
TEST(Ferrow2500AdCTest, MutantsConvertOrFailCleanly) {
    // The good file combines a function, an auto variable, an array with pointer levels and a
    // structure whose member names its own tag, so that damage can reach the code for each of
    // them.
    CFileBuilder c(1);
    c.module("main.c")
        .item({"_main", 0x100, kFunction})
        .item({"_count", 0xFFFC, kAuto, 0, 0, 2})
        .item({"pp", 0x10, 0, 1, kPointer | kArray, 2, 2, "", {3}})
        .item({"_pt", 0, 0, 0, 0, 11})
        .item({"x", 0, 0, 0, kMember | kTagged, 0, 0, "_pt"})
        .item({"", 0, 0, 0, 0, 12, 0, "", {}, 4, 1})
        .endModule();
    const std::string good = c.bytes;
    const std::string dcf =
        DcfBuilder().line(4, 0x100, 10).line(2, 0x104, 11).ifTop(0x104, 11).line(5, 0x120, 12).end();
    // The message for a missing control file is not in the list, since check() always supplies
    // one, even if empty.
    const std::set<std::string> messages = {"Error reading 2500AD file INPUT\n", "Invalid module header\n",
                                            "Invalid struct member desc\n",      "Address size changed\n",
                                            "Too many array dimensions\n",       "Invalid DCF file \"*\"\n",
                                            "Error reading 2500AD file *\n"};
    auto check = [&](const std::string& symbols, const std::string& control) {
        CRun r(symbols, control);
        if (r.error.empty())
            return;
        // The path from the folder to the end of prog.dcf becomes a star, which leaves quotes and
        // newline in place: Invalid DCF file "*". A message without the path is compared as it is.
        std::string shown = r.error;
        if (size_t at = shown.find(r.run.folder.path().string()); at != std::string::npos)
            shown.replace(at, r.run.file("prog.dcf").size(), "*");
        EXPECT_TRUE(messages.count(shown)) << shown;
    };
    // Both loops begin with an empty file. The symbol file is cut at every third length, the
    // control file at every one.
    for (size_t cut = 0; cut < good.size(); cut += 3)
        check(good.substr(0, cut), dcf);
    for (size_t cut = 0; cut < dcf.size(); ++cut)
        check(good, dcf.substr(0, cut));
    // The seed is fixed and the generator's numbers are used directly, without a distribution, so
    // each run tries the same mutants. One more or one fewer call to random() changes all the
    // mutants after it.
    std::mt19937 random(70);
    for (int round = 0; round < 200; ++round) {
        std::string symbols = good, control = dcf;
        std::string& target = round % 2 ? symbols : control;
        // One to three bytes are overwritten, in the symbol file on odd rounds and in the control
        // file on even ones. A byte may get the value it had, so a mutant can equal the good file.
        for (int flips = 1 + int(random() % 3); flips > 0; --flips)
            target[random() % target.size()] = char(random());
        check(symbols, control);
    }
}

} // namespace
