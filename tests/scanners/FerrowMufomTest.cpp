// The MUFOM reader over small text files written here: modules from FILE records, blocks from code
// sections, the section that owns a symbol index and holds its address, banks, code bytes, and the end
// of the module.

#include "FerrowTestSupport.h"
#include "Ieee695Readers.h"
#include "OracleTool.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

// One symbol as the finished image holds it. The module is an index into the module list, or -1
// when no module owns the symbol.
struct MufomSym {
    std::string name;
    uint32_t value;
    int space;
    int storageClass;
    int32_t module;
    bool operator==(const MufomSym&) const = default;
};
// Lets a failed comparison print symbols in words, with the address in hexadecimal as in the input
// records. It has to stay in the namespace of MufomSym, where the test library finds it by
// argument type.
std::ostream& operator<<(std::ostream& out, const MufomSym& s) {
    return out << s.name << " @" << std::hex << s.value << std::dec << " space " << s.space << " sc "
               << s.storageClass << " module " << s.module;
}

// Plain copies of what the image held, so they outlive the run. When fatal is not empty the lists
// may be empty or partly filled, so tests check it first.
struct MufomResult {
    std::vector<std::string> modules;
    // Index into the symbol table of the first static of each module, in the order of modules.
    std::vector<int32_t> firstStatics;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    std::vector<MufomSym> symbols;
    std::vector<std::pair<uint32_t, uint32_t>> code;
    std::vector<uint8_t> codeBytes; // of all pieces, one after the other
    std::string fatal;
    std::string printed;
};

// Reads the text as a MUFOM file and walks the finished image table by table. A fatal error is
// caught here and returned as text, so that tests can compare its wording.
MufomResult runMufom(const std::string& text, int bank = 0) {
    FerrowRun r;
    // Without this the "Compiling MUFOM file" message that one test looks for would not be
    // printed.
    r.ferrow.tables.options.verbose = true;
    MufomResult out;
    try {
        auto image = read(r.ferrow, text, ferrow::compile_mufom, bank);
        EXPECT_EQ(image.header().format, 6);
        // An index past the last entry gives an empty result, which ends this loop and the two
        // below.
        for (uint32_t i = 0; auto m = image.fst_module(i); ++i) {
            out.modules.push_back(image.read_text(m->name, 64));
            out.firstStatics.push_back(m->firstStatic);
        }
        for (uint32_t i = 0; auto b = image.fst_block(i); ++i)
            out.blocks.push_back({b->start, b->length});
        for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i)
            out.symbols.push_back(
                {image.read_text(s->name, 64), s->value, s->space, s->storageClass, s->module});
        uint32_t offset = image.header().codeTable;
        for (uint32_t i = 0; i < image.header().chunkCount; ++i) {
            // fst_chunk moves offset on to the next chunk, so the start of this one is kept: its
            // bytes follow directly after its header, at the start plus kSize.
            const uint32_t at = offset;
            if (auto c = image.fst_chunk(offset, &offset)) {
                out.code.push_back({c->address, c->size});
                std::vector<uint8_t> bytes(c->size);
                EXPECT_TRUE(r.ferrow.tables.image.read_at(static_cast<int32_t>(at + fst::FstChunk::kSize),
                                                          bytes.data(), c->size));
                out.codeBytes.insert(out.codeBytes.end(), bytes.begin(), bytes.end());
            }
        }
    } catch (const fst::FstFatal& f) {
        out.fatal = f.what();
    }
    // Taken after the catch, so the messages are there for failed runs too.
    out.printed = r.printed;
    return out;
}

// The smallest complete program. Numbers are hexadecimal: the section starts at 0x1000 and is
// 0x100 long, NI1 names index 1 with a name of 04 characters, ASI1 gives it the address 0x1010,
// ASP0 sets the load address, and LR puts five bytes there. Other tests cut this text at "0405"
// and at the last "ME", so those must stay findable.
const std::string kOneModule = "MB Z8,A.\n"
                               "CO01,01 FILE I1 N1 x a.c\n"
                               "CO01,02 SECT 0 0 L=1000 S=100 :X\n"
                               "NI1,04main\n"
                               "ASI1,1010\n"
                               "ASP0,1000\n"
                               "LR0102030405\n"
                               "ME\n";

TEST(FerrowMufomTest, AModuleItsCodeSectionAndAGlobal) {
    const struct {
        int bank;
        uint32_t block, main, code;
    } cases[] = {{0, 0x1000, 0x1010, 0x1000}, {2, 0x21000, 0x21010, 0x21000}};
    // The bank goes above the 16-bit address: bank 2 turns 0x1000 into 0x21000. Block, symbol and
    // code must all move by the same amount, or they would no longer match each other.
    for (const auto& c : cases) {
        MufomResult r = runMufom(kOneModule, c.bank);
        ASSERT_EQ(r.fatal, "") << c.bank;
        EXPECT_EQ(r.modules, std::vector<std::string>{"a"});
        EXPECT_EQ(r.blocks, (std::vector<std::pair<uint32_t, uint32_t>>{{c.block, 0x100}}));
        EXPECT_EQ(r.symbols, (std::vector<MufomSym>{{"main", c.main, 0, 0, 0}}));
        EXPECT_EQ(r.code, (std::vector<std::pair<uint32_t, uint32_t>>{{c.code, 5}}));
    }
    EXPECT_NE(runMufom(kOneModule).printed.find("Compiling MUFOM file INPUT\n"), std::string::npos);
}

TEST(FerrowMufomTest, SectionsDecideModuleAndSpace) {
    // Two source files share out the index ranges; the sections of the last keep theirs open.
    const std::string text = "CO01,01 FILE I1 N1 x C:\\src\\util.lib.c\n"
                             "CO01,02 SECT 0 0 L=1000 S=100 :X\n"
                             "CO01,03 SECT 0 0 L=8000 S=100 :Z\n"
                             "CO01,04 FILE I5 N3 x b.c\n"
                             "CO01,05 SECT 0 0 L=2000 S=100 :X\n"
                             "CO01,06 SECT 0 0\n"
                             " L=9000 S=10 :D\n"
                             "NI2,03one\n"
                             "ASI2,1004\n"
                             "NI6,03two\n"
                             "ASI6,2008\n"
                             "NI7,03far\n"
                             "ASI7,1004\n" // index of b.c, address in a code section of util
                             "NN1,04zone\n"
                             "ASN1,8002\n"
                             "NN3,04xtra\n"
                             "ASN3,9004\n"
                             "NN4,04xtwo\n"
                             "ASN4,9005\n"
                             "ME\n"
                             "NI8,04late\n"
                             "ASI8,2000\n";
    MufomResult r = runMufom(text);
    ASSERT_EQ(r.fatal, "");
    // Folders are dropped with either kind of slash, and the name ends at its first dot, so
    // util.lib.c becomes util.
    EXPECT_EQ(r.modules, (std::vector<std::string>{"util", "b"}));
    // Data sections add no block.
    EXPECT_EQ(r.blocks, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1000, 0x100}, {0x2000, 0x100}}));
    // The index picks the module, and the address picks the space among that module's own
    // sections. Index 7 belongs to b, whose sections do not hold 0x1004, so far stays in module 1
    // but gets space 6. The address 0x9004 lies in b's section from 0x9000 to 0x900F, which gives
    // xtra space 1.
    EXPECT_EQ(r.symbols, (std::vector<MufomSym>{{"one", 0x1004, 0, 0, 0},
                                                {"two", 0x2008, 0, 0, 1},
                                                {"far", 0x1004, 6, 0, 1},
                                                {"zone", 0x8002, 2, 1, 0},
                                                {"xtra", 0x9004, 1, 1, 1},
                                                {"xtwo", 0x9005, 1, 1, 1}}));
    // The first static of each module is its first NN symbol among the statics, which the finished table
    // puts after the three globals.
    EXPECT_EQ(r.firstStatics, (std::vector<int32_t>{3, 4}));
}

TEST(FerrowMufomTest, UnownedSymbolsAndOverflow) {
    // A static before any source file stays a symbol without module.
    MufomResult early = runMufom("NN1,04lone\nASN1,44\nCO01,01 FILE I1 N1 x a.c\nME\n");
    ASSERT_EQ(early.fatal, "");
    EXPECT_EQ(early.symbols, (std::vector<MufomSym>{{"lone", 0x44, 6, 1, -1}}));
    EXPECT_NE(early.printed.find("*** Cannot find module for symbol \"lone\"\n"), std::string::npos);

    std::string many = "CO01,01 FILE I1 N1 x a.c\n";
    // The table holds 256 sections, so the 257th record is the one that fails. The text has no ME,
    // which shows that the overflow stops the reading before the end is reached.
    for (int i = 0; i < 257; ++i)
        many += "CO01,02 SECT 0 0 L=1000 S=10 :Z\n";
    EXPECT_EQ(runMufom(many).fatal,
              "Internal error: section table overflow\nPlease contact Orvane Systems Technical Support\n");
    // Cuts off the last section record and leaves exactly 256, which must still be accepted.
    many.resize(many.rfind("CO01"));
    EXPECT_EQ(runMufom(many + "ME\n").fatal, "");
}

// A record longer than any line buffer is read whole: a source path of more than 255 characters, a
// section record continued on a line of more than a hundred, a code record of 300 bytes.
TEST(FerrowMufomTest, RecordsOfAnyLengthAreReadWhole) {
    std::string digits;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 300; ++i) {
        // The values run 01, 08, 0F and so on, so a lost or doubled byte shifts all that follow
        // and shows in the comparison.
        bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
        // Two digits and the closing zero that snprintf writes.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes.back());
        digits += pair;
    }
    // The section is 0x400 bytes long, so both main and all 300 code bytes, up to 0x112B, lie
    // inside it.
    const std::string text = "CO01,01 FILE I1 N1 x " + std::string(280, 'd') + "/long.c\n" +
                             "CO01,02 SECT 0 0\n" + std::string(120, ' ') + "L=1000 S=400 :X\n" +
                             "NI1,04main\nASI1,1010\nASP0,1000\n" + "LR" + digits + "\n" + "ME\n";
    MufomResult r = runMufom(text);
    ASSERT_EQ(r.fatal, "");
    EXPECT_EQ(r.modules, std::vector<std::string>{"long"});
    EXPECT_EQ(r.blocks, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1000, 0x400}}));
    EXPECT_EQ(r.symbols, (std::vector<MufomSym>{{"main", 0x1010, 0, 0, 0}}));
    EXPECT_EQ(r.code, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1000, 300}}));
    EXPECT_EQ(r.codeBytes, bytes);
}

// A file that ends before its module end record was cut short: nothing of it is converted.
TEST(FerrowMufomTest, AFileWithoutItsModuleEndIsDamaged) {
    const std::string cut = kOneModule.substr(0, kOneModule.rfind("ME"));
    EXPECT_EQ(runMufom(cut).fatal, "damaged MUFOM file: it ends at byte " + std::to_string(cut.size()) +
                                       " before its module end record (ME)\n");
    // Ends in the middle of the code record, with no line end after it, so a half-read record has
    // to count as damage as well.
    const std::string halfRecord = kOneModule.substr(0, kOneModule.find("0405"));
    EXPECT_NE(runMufom(halfRecord).fatal.find("damaged MUFOM file"), std::string::npos);
}

TEST(FerrowMufomTest, ConvertsThroughTheEntry) {
    // The variable hides the function runMufom inside this test; the conversion goes through the
    // public entry instead.
    FerrowRun runMufom;
    runMufom.write("a.obj", kOneModule);
    ASSERT_EQ(runMufom.convert("MUFOM", "a.obj"), "");
    EXPECT_EQ(runMufom.result.attrib("COMPILER"), "ZiLOG");
    EXPECT_EQ(runMufom.result.all("Symbol").size(), 1u);
}

TEST(FerrowMufomTest, FilvertoMakesTheDatabase) {
    if (!std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Ferrow.so"))
        KIV_TOOL_MISSING() << "the scanner library is missing";
    FerrowRun runMufom;
    runMufom.write("a.obj", kOneModule);
    // The whole list is compared, so the tool must deliver main once and no symbol besides.
    EXPECT_EQ(filvertoSymbols(runMufom, "a.obj", "MUFOM"), std::vector<std::string>{"main"});
}

} // namespace
