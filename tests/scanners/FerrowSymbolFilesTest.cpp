/*
 * Checks the 2500AD and MICROTEK symbol readers with files made by builders or written out byte by
 * byte. The helper convert runs a reader in a fresh FerrowRun and gives back either the symbols or
 * the fatal text, so the tables of cases can compare both with plain equality. Bank, bank size and
 * processor are part of a case because they change how the same bytes are read. The last test
 * damages good files at random and accepts just two outcomes, a conversion or the message of the
 * format.
 */
#include "FerrowTestSupport.h"
#include "SymbolFileBuilders.h"
#include "SymbolFileReaders.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace fst;

// Module and block default to -1, the values of a symbol that belongs to neither, so the expected
// rows can leave them out.
struct Sym {
    std::string name;
    uint32_t value;
    int space;
    uint32_t type;
    int32_t module = -1, block = -1;
    bool operator==(const Sym&) const = default;
};
// Used by the test library to print a row that differs. Only the address is in hexadecimal, so the
// stream is set back to decimal right after it.
std::ostream& operator<<(std::ostream& out, const Sym& s) {
    return out << s.name << " @" << std::hex << s.value << std::dec << " space " << s.space << " type "
               << s.type << " module " << s.module << " block " << s.block;
}

// The names are copied into strings, so the rows stay valid after the image is gone.
std::vector<Sym> symbols(const FstImage& image) {
    std::vector<Sym> out;
    for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i)
        out.push_back({image.read_text(s->name, 64), s->value, s->space, s->type, s->module, s->block});
    return out;
}

// Reads bytes with a reader; the symbols, or the fatal text when it stops.
template <class Reader>
std::pair<std::vector<Sym>, std::string> convert(const std::string& bytes, Reader reader, int bank = 0,
                                                 int bankSize = 64, const char* processor = "Z8") {
    // A new run for each call keeps symbols and options of one case out of the next.
    FerrowRun run;
    run.ferrow.processor = processor;
    // The size is in kilobytes and, like the processor, has to be set before read, because the
    // reader uses it while it places each symbol.
    run.ferrow.tables.bankSize = bankSize;
    try {
        return {symbols(read(run.ferrow, bytes, reader, bank)), ""};
    } catch (const FstFatal& fatal) {
        // Symbols read before the stop are not returned, so a failed conversion always gives an
        // empty list.
        return {{}, fatal.what()};
    }
}

// In the form built with true, one type byte sets both space and type: 2 gives space 2 with type
// 3, 8 gives space 1 with type 0, and the unknown 9 gives space 6. The 8051 short form splits the
// byte instead, with the space in the low nibble and the type in the high one: 0x11 gives space 2
// and type 1, 0x35 gives space 6 and type 7.
TEST(Ferrow2500AdTest, TypeBytesBanksAndForms) {
    // A bit always has type 12 in these cases. On the 8051, 0x24 gives type 3 but 0x23 gives 12,
    // although the high nibble is the same. In the true form the address chooses the space of a
    // bit: 0x20 goes to space 4 and 0x90 to space 5.
    struct {
        const char* what;
        std::string bytes;
        // The bank moves only code. With 64 KB banks, 0x1234 in bank 3 becomes 0x31234. With 32 KB
        // banks the half below 0x8000 is common and stays at 0x1234, while 0x9000 becomes 0x39000.
        // The bit at 0x90 keeps its address in bank 3.
        int bank, bankSize;
        // The short form is read by processor: type byte 0x01 gives space 1 and type 1 on the Z8,
        // but space 2 and type 0 on the 8051.
        const char* processor;
        Sym expected;
    } cases[] = {
        {"code, bank 0",
         Ad2500Builder(true).symbol("main", 0x1234, 0).end(),
         0,
         64,
         "Z8",
         {"main", 0x1234, 0, 0}},
        {"code, bank 3 of 64 KB",
         Ad2500Builder(true).symbol("main", 0x1234, 0).end(),
         3,
         64,
         "Z8",
         {"main", 0x31234, 0, 0}},
        {"common half of 32 KB banks",
         Ad2500Builder(true).symbol("main", 0x1234, 0).end(),
         3,
         32,
         "Z8",
         {"main", 0x1234, 0, 0}},
        {"banked half of 32 KB banks",
         Ad2500Builder(true).symbol("main", 0x9000, 0).end(),
         3,
         32,
         "Z8",
         {"main", 0x39000, 0, 0}},
        {"bit at 0x90 is in sfr",
         Ad2500Builder(true).symbol("flag", 0x90, 6).end(),
         3,
         64,
         "Z8",
         {"flag", 0x90, 5, 12}},
        {"bit at 0x20",
         Ad2500Builder(true).symbol("flag", 0x20, 6).end(),
         0,
         64,
         "Z8",
         {"flag", 0x20, 4, 12}},
        {"ushort keeps data", Ad2500Builder(true).symbol("w", 0x40, 2).end(), 0, 64, "Z8", {"w", 0x40, 2, 3}},
        {"ulong keeps data", Ad2500Builder(true).symbol("l", 0x44, 3).end(), 0, 64, "Z8", {"l", 0x44, 2, 7}},
        {"float keeps data", Ad2500Builder(true).symbol("f", 0x48, 4).end(), 0, 64, "Z8", {"f", 0x48, 2, 9}},
        {"double keeps data",
         Ad2500Builder(true).symbol("d", 0x50, 5).end(),
         0,
         64,
         "Z8",
         {"d", 0x50, 2, 10}},
        {"uchar in data", Ad2500Builder(true).symbol("c", 0x41, 7).end(), 0, 64, "Z8", {"c", 0x41, 2, 1}},
        {"xdata", Ad2500Builder(true).symbol("x", 0x4000, 8).end(), 0, 64, "Z8", {"x", 0x4000, 1, 0}},
        {"unknown code", Ad2500Builder(true).symbol("u", 1, 9).end(), 0, 64, "Z8", {"u", 1, 6, 0}},
        {"short form, Z8 starts in xdata",
         Ad2500Builder(false).symbol("v", 0x10, 1).end(),
         0,
         64,
         "Z8",
         {"v", 0x10, 1, 1}},
        {"short form, 8051 bit: no bank rule",
         Ad2500Builder(false).symbol("b", 0x12, 0x23).end(),
         3,
         64,
         "8051",
         {"b", 0x12, 4, 12}},
        {"short form, 8051 code in bank",
         Ad2500Builder(false).symbol("f", 0x1234, 0x00).end(),
         2,
         64,
         "8051",
         {"f", 0x21234, 0, 0}},
        {"short form, 8051 ushort in xdata",
         Ad2500Builder(false).symbol("w", 0x10, 0x24).end(),
         0,
         64,
         "8051",
         {"w", 0x10, 1, 3}},
        {"short form, 8051 uchar in data (low nibble 1)",
         Ad2500Builder(false).symbol("c", 0x30, 0x11).end(),
         0,
         64,
         "8051",
         {"c", 0x30, 2, 1}},
        {"short form, 8051 code of the second kind (low nibble 2) in bank",
         Ad2500Builder(false).symbol("g", 0x1000, 0x02).end(),
         1,
         64,
         "8051",
         {"g", 0x11000, 0, 0}},
        {"short form, 8051 ulong undetermined (low nibble 5)",
         Ad2500Builder(false).symbol("u", 0x20, 0x35).end(),
         0,
         64,
         "8051",
         {"u", 0x20, 6, 7}},
        {"short form, 8051 low nibble above 6",
         Ad2500Builder(false).symbol("x", 0x22, 0x47).end(),
         0,
         64,
         "8051",
         {"x", 0x22, 6, 12}},
        {"short form, 8051 low nibble 15",
         Ad2500Builder(false).symbol("y", 0x24, 0x0F).end(),
         0,
         64,
         "8051",
         {"y", 0x24, 6, 0}},
        {"short form, 8051 high nibble out of range",
         Ad2500Builder(false).symbol("s", 0x10, 0x76).end(),
         0,
         64,
         "8051",
         {"s", 0x10, 5, 0}},
        {"full names have no NUL",
         Ad2500Builder(false).symbol("abcdefghij", 1, 0x01).end(),
         0,
         64,
         "8051",
         {"abcdefghij", 1, 2, 0}},
    };
    for (const auto& c : cases) {
        // A failed conversion gives an empty list and a text, so checking both tells a wrong
        // symbol from a refused file.
        auto [syms, error] = convert(c.bytes, ferrow::compile_2500ad, c.bank, c.bankSize, c.processor);
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(syms, std::vector<Sym>{c.expected}) << c.what;
    }
}

// The message is the same for an empty file, a missing end byte and a record cut short, so it does
// not tell where the reading stopped.
TEST(Ferrow2500AdTest, DamagedFilesStopWithTheFormatsMessage) {
    const std::string message = "Error reading 2500AD file INPUT\n";
    std::string good = Ad2500Builder(true).symbol("one", 1, 0).symbol("two", 2, 0).end();
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no end byte", good.substr(0, good.size() - 1)},
        {"record cut short", good.substr(0, good.size() - 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.bytes, ferrow::compile_2500ad).second, message) << c.what;

    // The records before the missing end byte were already added when the read failed.
    FerrowRun run;
    // The input is set up here step by step, so that the tables can be looked at after the reader
    // has thrown. The length leaves out the last byte, which is the end byte.
    run.ferrow.tables.input.transfer(1, good.data(), uint32_t(good.size() - 1), 0);
    // Back to the start, so that the reader begins with the first record.
    run.ferrow.tables.input.seek(0, 0);
    run.ferrow.fileName = "INPUT";
    // The image has to be started before the reader runs, because the reader adds its symbols to
    // the staging area.
    run.ferrow.tables.start_image();
    EXPECT_THROW(ferrow::compile_2500ad(run.ferrow), FstFatal);
    // The staging size is in bytes, so two symbols make twice the size of one symbol record.
    EXPECT_EQ(run.ferrow.tables.staging(Staged::Globals).size(),
              2 * int32_t(run.ferrow.tables.layout().symbolSize));
}

TEST(FerrowMicrotekTest, PlainAndExtendedEntries) {
    // The literal is split because A, B and C are hexadecimal digits and would otherwise become
    // part of the escape \x03. The bytes are FE, a name length and name, four header bytes ending
    // in 02, then a symbol with its length, name and address, low byte first: 34 12 is 0x1234. FE
    // closes the module and FF the file.
    const char plainBytes[] = "\xFE\x03"
                              "ABC"
                              "\x00\x00\x00\x02\x04"
                              "MAIN"
                              "\x34\x12\xFE\xFF";
    // The length is given because the bytes hold zeros that would end a plain C string. One is
    // taken off for the literal's own terminator.
    const std::string plain(plainBytes, sizeof plainBytes - 1);
    // Plain entries carry no type byte, so their symbols get space 6 and type 0, while extended
    // ones follow the type bytes of 2500AD. A name of 255 characters is cut to 31, but the rest
    // must still be skipped, or the address 0x20 would be read from the middle of the name.
    struct {
        const char* what;
        std::string bytes;
        int bank;
        Sym expected;
    } cases[] = {
        {"plain", plain, 0, {"MAIN", 0x1234, 6, 0}},
        {"extended bit in sfr",
         MicrotekBuilder(true).module("ABC").symbol("MAIN", 0x90, 6).endModule().end(),
         0,
         {"MAIN", 0x90, 5, 12}},
        {"extended bit",
         MicrotekBuilder(true).module("ABC").symbol("B", 0x7F, 6).endModule().end(),
         0,
         {"B", 0x7F, 4, 12}},
        {"extended code in bank 3",
         MicrotekBuilder(true).module("ABC").symbol("MAIN", 0x1234, 0).endModule().end(),
         3,
         {"MAIN", 0x31234, 0, 0}},
        {"extended ulong",
         MicrotekBuilder(true).module("M").symbol("L", 0x10, 3).endModule().end(),
         3,
         {"L", 0x10, 2, 7}},
        {"extended xdata",
         MicrotekBuilder(true).module("M").symbol("X", 0x10, 8).endModule().end(),
         0,
         {"X", 0x10, 1, 0}},
        {"extended other code",
         MicrotekBuilder(true).module("M").symbol("X", 0x10, 0x42).endModule().end(),
         0,
         {"X", 0x10, 6, 0}},
        {"a name longer than its buffer is cut and skipped",
         MicrotekBuilder(false)
             .module(std::string(200, 'm'))
             .symbol(std::string(255, 'n'), 0x20)
             .endModule()
             .end(),
         0,
         {std::string(31, 'n'), 0x20, 6, 0}},
    };
    for (const auto& c : cases) {
        auto [syms, error] = convert(c.bytes, ferrow::compile_microtek, c.bank);
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(syms, std::vector<Sym>{c.expected}) << c.what;
    }
}

// The message says Extended for plain files too, so both forms expect the same text.
TEST(FerrowMicrotekTest, DamagedFilesStopWithTheFormatsMessage) {
    const std::string message = "Error reading Extended MICROTEK file INPUT\n";
    for (bool extended : {false, true}) {
        // In the plain form the first 12 bytes end after "MA", inside the symbol's name. The
        // header byte is 2 in a good file, and the builder is given 3 to spoil it.
        std::string good = MicrotekBuilder(extended).module("ABC").symbol("MAIN", 0x1234).endModule().end();
        struct {
            const char* what;
            std::string bytes;
        } cases[] = {
            {"empty", ""},
            {"wrong file kind", "\x01" + good.substr(1)},
            {"last module not followed by FF", good.substr(0, good.size() - 1)},
            {"entry cut short", good.substr(0, 12)},
            {"fourth header byte not 2", MicrotekBuilder(extended).module("ABC", 3).endModule().end()},
        };
        for (const auto& c : cases)
            EXPECT_EQ(convert(c.bytes, ferrow::compile_microtek).second, message) << c.what << extended;
    }
}

// Both files are read in bank 3. The 2500AD symbol is code and is reported at 0x31234, while the
// plain MICROTEK symbol has no known space and stays at 0x1234.
TEST(FerrowSymbolFilesTest, VerboseReportsEachSymbol) {
    struct {
        std::string bytes;
        void (*reader)(ferrow::Ferrow&);
        const char* printed;
    } cases[] = {
        {Ad2500Builder(true).symbol("main", 0x1234, 0).end(), ferrow::compile_2500ad,
         "Compiling 2500AD file INPUT\n\nBOF:\nSymbol: \"main\" addr=00031234 mem=0\n\nEOF:\n"},
        {MicrotekBuilder(false).module("ABC").symbol("MAIN", 0x1234).endModule().end(),
         ferrow::compile_microtek,
         "Compiling MICROTEK file INPUT\n\nBOF:\nBegin of module=\"ABC\"\n"
         "Symbol: [4] \"MAIN\" addr=00001234 mem=6, type=0\nEnd of module\n\nEOF:\n"},
    };
    for (const auto& c : cases) {
        FerrowRun run;
        run.ferrow.tables.options.verbose = true;
        read(run.ferrow, c.bytes, c.reader, 3);
        // Only the beginning is compared, so whatever is printed after the end of the file does
        // not matter here.
        EXPECT_EQ(run.printed.substr(0, std::string(c.printed).size()), c.printed);
    }
}

// Truncations and flipped bytes of good files: each converts or stops with its format's message.
TEST(FerrowSymbolFilesTest, MutantsConvertOrFailCleanly) {
    struct Format {
        std::string good;
        void (*reader)(ferrow::Ferrow&);
        std::string message;
    } formats[] = {
        {Ad2500Builder(true).symbol("main", 0x1234, 0).symbol("flag", 0x90, 6).end(), ferrow::compile_2500ad,
         "Error reading 2500AD file INPUT\n"},
        {Ad2500Builder(false).symbol("a", 1, 0x23).symbol("b", 0x8000, 0).end(), ferrow::compile_2500ad,
         "Error reading 2500AD file INPUT\n"},
        {MicrotekBuilder(true).module("ABC").symbol("MAIN", 0x1234, 0).symbol("B", 0x20, 6).endModule().end(),
         ferrow::compile_microtek, "Error reading Extended MICROTEK file INPUT\n"},
        {MicrotekBuilder(false).module("M").symbol("S", 1).endModule().module("N").endModule().end(),
         ferrow::compile_microtek, "Error reading Extended MICROTEK file INPUT\n"},
    };
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937 random(70);
    for (const auto& f : formats) {
        // Every cut loses at least the last byte, which marks the end of the file, so none of the
        // shortened files may convert.
        for (size_t cut = 0; cut < f.good.size(); ++cut) {
            auto [syms, error] = convert(f.good.substr(0, cut), f.reader);
            EXPECT_EQ(error, f.message) << "cut at " << cut;
        }
        for (int round = 0; round < 150; ++round) {
            std::string bytes = f.good;
            // One to three bytes are overwritten. A place can be hit twice or get its old value
            // back, so the file may still be good, and no error is demanded.
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                bytes[random() % bytes.size()] = char(random());
            auto [syms, error] = convert(bytes, f.reader, int(random() % 4), random() % 2 ? 64 : 32);
            // A changed name or address still converts. Only when the reader stops does the text
            // have to be that of the format.
            if (!error.empty()) {
                EXPECT_EQ(error, f.message);
            }
            // A symbol takes up at least one byte of its file, so more symbols than bytes would
            // mean that the reader had gone over the same input again or past its end.
            EXPECT_LE(syms.size(), bytes.size());
        }
    }
}

} // namespace
