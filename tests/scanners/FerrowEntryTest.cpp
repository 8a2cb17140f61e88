/*
 * Drives the scanner from the outside: single option words, whole conversions of small COD files
 * and bank lists, the error texts that come back, and the exports of the built library. A
 * FerrowRun gives a test its own folder, Ferrow object, captured messages and parsed result, so
 * inputs are written first, then convert runs, and the checks read what it returned, printed and
 * left on disk. An empty string from convert means success; warnings show only in the printed
 * text. Options and the bank stay in the Ferrow object after a run, so the table loops build a new
 * run for each case.
 */
#include "CodBuilder.h"
#include "FerrowTestSupport.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace {

using ferrow::Ferrow;

// The block number places everything in the file: block 0 puts main at 0 and its line at 4, block
// 1 puts them at 512 and 516. Two files with different blocks therefore never overlap when one
// bank list joins them.
std::string smallCod(uint32_t codeBlock = 0) {
    CodBuilder cod;
    cod.code(codeBlock);
    cod.names({"main.c"});
    cod.lines({{0, 0x80, 10, static_cast<uint16_t>(codeBlock * 512 + 4)}});
    cod.symbols({{"main", static_cast<uint16_t>(codeBlock * 512)}});
    return cod.bytes();
}

TEST(FerrowEntryTest, OptionWords) {
    // A number after /Zicb or /Zisb is a width in bits, and one after /Zicbm or /Zisbm is a
    // hexadecimal mask: width 8 gives 0xFF, mask 1F gives 0x1F. Width 40 does not fit the 32-bit
    // mask and leaves the option off, while width 0 turns it on with an empty mask. Words that
    // begin with Z but do not parse are dropped without a message.
    struct {
        const char* word;
        const char* printed;
        uint32_t codeMask, symbolMask;
        bool codeOn, symbolOn;
    } masks[] = {
        {"/Zicb8", "", 0xFF, 0, true, false},
        {"/Zicb40", "", 0, 0, false, false},
        {"/Zicbm1F", "", 0x1F, 0, true, false},
        {"-ZISBM3", "", 0, 3, false, true},
        {"/Zisb0", "", 0, 0, false, true},
        {"/Zicbmxyz", "", 0, 0, false, false},
        {"/Zextract", "", 0, 0, false, false},
        {"Zicb8", "Warning: unrecognized option \"Zicb8\"\n", 0, 0, false, false},
        {"/Q", "Unrecognized option: \"Q\"\n", 0, 0, false, false},
    };
    for (const auto& m : masks) {
        FerrowRun run;
        run.ferrow.apply_option(m.word);
        const fst::FstOptions& o = run.ferrow.tables.options;
        EXPECT_EQ(run.printed, m.printed) << m.word;
        EXPECT_EQ(o.codeBankMask, m.codeMask) << m.word;
        EXPECT_EQ(o.codeBankMaskOn, m.codeOn) << m.word;
        EXPECT_EQ(o.symbolBankMask, m.symbolMask) << m.word;
        EXPECT_EQ(o.symbolBankMaskOn, m.symbolOn) << m.word;
    }
    // A file name after /D@ gains .SDF when it has no extension, and dir.v2/types.txt keeps its
    // own. A word that is refused prints its message and must leave the option off.
    struct {
        const char* word;
        const char* printed;
        int16_t language;
        uint16_t type;
        std::string overrideFile;
        bool loadUntyped;
    } others[] = {
        {"/Lplm", "", 2, 0, "", false},
        {"-LAssembler", "", 1, 0, "", false},
        {"Lplm", "Warning: unrecognized option \"Lplm\"\n", -1, 0, "", false},
        {"/Lpascal", "Invalid language specified: ASM, C or PLM expected\n", -1, 0, "", false},
        {"/Dword", "", -1, 3, "", false},
        {"/Dint", "Invalid type specified: (U)CHAR, (U)SHORT or (U)LONG expected\n", -1, 0, "", false},
        {"/D@types", "", -1, 0, "types.SDF", false},
        {"/D@dir.v2/types.txt", "", -1, 0, "dir.v2/types.txt", false},
        {"/ZLoadUntyped", "", -1, 0, "", true},
    };
    for (const auto& c : others) {
        FerrowRun run;
        run.ferrow.apply_option(c.word);
        const fst::FstOptions& o = run.ferrow.tables.options;
        EXPECT_EQ(run.printed, c.printed) << c.word;
        // Here -1 stands for a language that is off, and in the next check 0 stands for a type
        // that is off, so the value behind a cleared switch is not looked at.
        EXPECT_EQ(o.languageOn ? o.language : -1, c.language) << c.word;
        EXPECT_EQ(o.defaultTypeOn ? o.defaultType : 0, c.type) << c.word;
        EXPECT_EQ(o.overrideOn ? o.overrideFile : "", c.overrideFile) << c.word;
        EXPECT_EQ(o.loadUntyped, c.loadUntyped) << c.word;
    }
}

TEST(FerrowEntryTest, BankListNamesFilesWithTheirBanks) {
    FerrowRun run;
    run.write("a.cod", smallCod(0));
    run.write("b.cod", smallCod(1));
    // Comment lines and the empty line are passed over. The line for nobank.cod has no bank
    // number, and that file does not exist, yet the conversion still succeeds. Endless.cod begins
    // with an end word, like ENDING.COD in the next test, so missing.cod after it is not reached.
    run.write("list.txt", "; banked program\n"
                          "  // another comment\n"
                          "\n"
                          "BANKSIZE=32\n"
                          "OPTION = /Zicb2\n" +
                              run.file("a.cod") + " 1\n" + run.file("nobank.cod") +
                              "\n"
                              "BANKSIZE = 64\n"
                              "OPTION = /Lplm\n"
                              "banksize = 64\n" +
                              run.file("b.cod") +
                              "   2\r\n"
                              "Endless.cod 3\n" +
                              run.file("missing.cod") + " 4\n");
    EXPECT_EQ(run.convert("COD", "@list.txt", "@out.oxf"), "");
    // Both later 64s come after the first file line, so they only cause the warning and 32 stays.
    // An OPTION line is still obeyed at that point, which the language check below shows.
    EXPECT_EQ(run.ferrow.tables.bankSize, 32);
    EXPECT_EQ(run.ferrow.bank, 2);
    // Two bits from /Zicb2 give the mask 3.
    EXPECT_EQ(run.ferrow.tables.options.codeBankMask, 3u);
    EXPECT_EQ(run.ferrow.tables.options.language, 2);
    EXPECT_NE(run.printed.find("Warning: directives must be specified before file-bank associations\n"),
              std::string::npos);
    EXPECT_EQ(run.result.all("Module").size(), 2u) << "both files, in one set of tables";
    EXPECT_EQ(run.result.all("Code").size(), 1u) << "their code joins into one record";

    FerrowRun plain;
    EXPECT_EQ(plain.convert("COD", "@list.txt", "out.oxf"), "Error: cannot open object/symbol file")
        << "without the at sign on the output the input is a file name";
    EXPECT_EQ(plain.convert("COD", "@nolist.txt", "@out.oxf"), "Cannot open bank definition file");
}

TEST(FerrowEntryTest, EndWordsCloseTheBankList) {
    // The match ignores case, and what follows on the line does not matter. A name that merely
    // begins with END closes the list too, so such a file cannot be listed.
    for (const char* end : {"END", "exit", "Quit", "BREAK here 2", "ENDING.COD 2"}) {
        FerrowRun run;
        run.write("a.cod", smallCod(0));
        run.write("b.cod", smallCod(1));
        run.write("list.txt", run.file("a.cod") + " 1\n" + end + "\n" + run.file("b.cod") + " 2\n");
        EXPECT_EQ(run.convert("COD", "@list.txt", "@out.oxf"), "") << end;
        EXPECT_EQ(run.result.all("Module").size(), 1u) << end;
        EXPECT_EQ(run.ferrow.bank, 1) << end;
    }
}

TEST(FerrowEntryTest, ABankListThatNamesNoFileGivesNoOutput) {
    FerrowRun run;
    // 128 is refused with a warning and is not fatal by itself; the conversion fails because no
    // file supplied any code or data.
    run.write("list.txt", "; nothing but\nBANKSIZE = 128\n");
    EXPECT_EQ(run.convert("COD", "@list.txt", "@out.oxf"), "Error generating OXF file");
    EXPECT_NE(run.printed.find("Warning: invalid bank size, 32 or 64 is expected\n"), std::string::npos);
    EXPECT_NE(run.printed.find("Warning: no code/data detected\n"), std::string::npos);
    EXPECT_EQ(run.result.all("Module").size(), 0u);
}

TEST(FerrowEntryTest, AttributesAndVerboseImageFile) {
    FerrowRun run;
    run.write("prog.cod", smallCod());
    // The image file is created under a bare name, so the working folder must be the run's own for
    // the test to find it there. It is set back before the first ASSERT, because a failed ASSERT
    // leaves the function and later tests would start in the wrong folder.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(run.folder.path());
    std::string error = run.convert("cod", "prog.cod", "prog.oxf", 1);
    std::filesystem::current_path(before);
    ASSERT_EQ(error, "");
    // A search from the end that is limited to position 0 succeeds only if the text begins with
    // this line.
    EXPECT_EQ(run.printed.rfind("FST converter version 1.05 is running ...\n", 0), 0u);
    std::vector<std::pair<std::string, std::string>> attribs;
    for (const OxfRecord* r : run.result.all("Attrib"))
        attribs.emplace_back(unquote(r->fields.at("name")), unquote(r->fields.at("value")));
    EXPECT_EQ(attribs,
              (std::vector<std::pair<std::string, std::string>>{
                  {"DLL_Version", "1.05"}, {"CPU", "Z8"}, {"COMPILER", "ByteCraft"}, {"HLLFORMAT", "cod"}}));
    EXPECT_NE(run.printed.find("File prog.FST created.\n"), std::string::npos);
    std::string image = FerrowRun::read(run.file("prog.FST"));
    ASSERT_GE(image.size(), 136u);
    EXPECT_EQ(image.substr(0, 4), "FSTA");
}

TEST(FerrowEntryTest, CompilerNamesByKey) {
    struct {
        // Upper and lower case are equal in a key. MICROTEK is a format the converter accepts, but
        // it has no compiler name and gets the same answer as a key nobody knows.
        const char* key;
        const char* compiler;
    } cases[] = {{"2500AD", "2500AD"}, {"plcieee695", "PLC"},   {"PLC", "PLC"},      {"COD", "ByteCraft"},
                 {"Mufom", "ZiLOG"},   {"MICROTEK", "unknown"}, {"other", "unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ferrow::compiler_name(c.key), c.compiler) << c.key;
}

TEST(FerrowEntryTest, FatalErrorsReturnTheirMessageAndCleanUp) {
    FerrowRun run;
    CodBuilder cod;
    cod.code(0);
    std::string bytes = cod.bytes();
    bytes[2] = 9; // code block 9 lies past the end
    run.write("bad.cod", bytes);
    bool cleaned = false;
    run.ferrow.cleanup = [&] { cleaned = true; };
    // This stands for an output that was begun before the error; the failed conversion must delete
    // it, call the cleanup function and empty the input.
    run.ferrow.outputName = run.file("partial.fst");
    run.write("partial.fst", "half");
    std::string error = run.convert("COD", "bad.cod");
    EXPECT_EQ(error, "Error reading input file " + run.ferrow.fileName);
    EXPECT_NE(run.ferrow.fileName.find("BAD.COD"), std::string::npos)
        << "the upper-cased name, as messages show it";
    EXPECT_TRUE(cleaned);
    EXPECT_FALSE(std::filesystem::exists(run.file("partial.fst")));
    EXPECT_FALSE(std::filesystem::exists(run.file("out.oxf")));
    EXPECT_EQ(run.ferrow.tables.input.size(), 0);

    // One object takes both calls, so a failed conversion must leave it fit for the next.
    FerrowRun unknown;
    unknown.write("prog.sym", "x");
    EXPECT_EQ(unknown.convert("NOSUCH", "prog.sym"), "Error: unknown NOSUCH file format");
    // The code of a symbol-only file is looked for before its symbols are read.
    EXPECT_EQ(unknown.convert("MICROTEK", "prog.sym"), "Error: cannot open hex/code file");
}

TEST(FerrowEntryTest, OutputThatCannotBeWrittenIsAnError) {
    FerrowRun run;
    run.write("prog.cod", smallCod());
    std::string input = run.file("prog.cod");
    // /dev/full opens normally and then refuses every write for lack of space, so this reaches the
    // failure while writing. The missing folder below fails earlier, when the file is created.
    EXPECT_STREQ(run.ferrow.Convert("COD", input.c_str(), "/dev/full", 0), "Error generating OXF file");
    FerrowRun folder;
    folder.write("prog.cod", smallCod());
    EXPECT_EQ(folder.convert("COD", "prog.cod", "no/such/folder/out.oxf"), "Cannot create OXF file");
}

// Only the address of this handler matters: it is compared after the conversion, and no signal is
// raised.
void marker(int) {}

TEST(FerrowEntryTest, LibraryExportsRestoreTheInterruptHandler) {
    platform::Library library;
    ASSERT_TRUE(library.open("Ferrow.dll", {KIV_BIN_DIR})) << library.error();
    auto check = library.function<int (*)(const char*, const char*)>("Check");
    auto convert = library.function<const char* (*)(const char*, const char*, const char*, int)>("Convert");
    ASSERT_TRUE(check && convert);
    EXPECT_EQ(check("COD", "anything"), 1);
    EXPECT_EQ(library.symbol("SetOptions"), nullptr);

    // The conversion is made to fail on purpose, since the handler has to be put back on the error
    // path as well.
    struct sigaction mine = {}, old = {}, after = {};
    mine.sa_handler = marker;
    sigaction(SIGINT, &mine, &old);
    TempFolder folder;
    std::string missing = folder.file("missing.cod"), out = folder.file("out.oxf");
    EXPECT_STREQ(convert("COD", missing.c_str(), out.c_str(), 0), "Error: cannot open object/symbol file");
    // One call does two things: it reads the handler that the library left in place and puts back
    // the one the test program had before.
    sigaction(SIGINT, &old, &after);
    EXPECT_EQ(after.sa_handler, marker);
}

} // namespace
