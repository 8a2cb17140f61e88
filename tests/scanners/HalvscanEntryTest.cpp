// The IEEE-695 scanner's entry: recognising its files, the conversion's files and messages, and how a
// fatal error ends it.

#include "HalvscanTestSupport.h"

#include "FstImage.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A TriCore module with one public name and four bytes of code at 0x100.
std::string smallModule(const std::string& processor = "tri") {
    // Section 1 lies at 0x100 and is 4 long, which the four loaded bytes fill exactly, and the
    // trailer sets the start address to 0x100. Tests below count on one symbol, one code record
    // and that start address, so a change here changes them too.
    Ieee695Builder segments;
    segments.ST(1, "ASP", "code").AS('L', {1, 0x100}).AS('S', {1, 4});
    Ieee695Builder external;
    publicName(external, 32, "_main", 0x100);
    Ieee695Builder data;
    data.SB(1).LD("\x01\x02\x03\x04");
    Ieee695Builder trailer;
    trailer.ASG(0x100);
    return taskingModule(processor,
                         {"", "", segments.str(), external.str(), "", data.str(), trailer.str(), ""});
}

TEST(HalvscanEntryTest, CheckRecognisesTheTwoProcessorNames) {
    TempFolder folder;
    // The byte after E0 is the length of the processor name, and the whole name must match: TRIC
    // with length 4 fails although it begins with TRI. Case matters as well. The explicit sizes
    // keep the zero byte in the ELF case and cut tri.abs after "pro", which still passes, while a
    // file that ends right after the name does not. Some literals are split because a hex escape
    // would otherwise swallow the digits or the E that follow.
    struct {
        const char* name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"tri.abs", std::string("\xE0\x03TRI\x04prog", 9), 1},
        {"c166.abs",
         std::string("\xE0\x05"
                     "80166\x04prog",
                     12),
         1},
        {"tric.abs", std::string("\xE0\x04TRIC\x04prog", 10), 0},
        {"short.abs", std::string("\xE0\x03TRI", 5), 0},
        {"elf.abs",
         std::string("\x7F"
                     "ELF\x01\x01\x01\x00",
                     8),
         0},
        {"lower.abs", std::string("\xE0\x03tri\x04prog", 9), 0},
    };
    for (const auto& c : cases) {
        // The temporary stream is destroyed at the end of this statement, which closes the file,
        // so the bytes are on disk before the check opens it.
        std::ofstream(folder.file(c.name), std::ios::binary) << c.bytes;
        EXPECT_EQ(halvscan::tasking_check(folder.file(c.name).c_str()), c.expected) << c.name;
    }
    // A file that cannot be opened and a null name both give the plain answer 0.
    EXPECT_EQ(halvscan::tasking_check(folder.file("missing.abs").c_str()), 0);
    EXPECT_EQ(halvscan::tasking_check(nullptr), 0);
}

TEST(HalvscanEntryTest, NormalRunWritesTheOxfFileOnly) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(smallModule()), "");
    // The whole text is compared, so any further message at test level 0 fails here. The file name
    // is shown in upper case.
    EXPECT_EQ(run.printed, "IEEE695 converter version 1.44 is running ...\nCompiling TASKING IEEE-695 file " +
                               halvscanUpper(run.file("prog.abs")) + "\n");
    EXPECT_FALSE(fs::exists(run.file("prog.FST")));
    EXPECT_EQ(run.result.attrib("CPU"), "Tricore");
    ASSERT_EQ(run.result.all("Symbol").size(), 1u);
    ASSERT_EQ(run.result.all("Code").size(), 1u);
    EXPECT_EQ(run.result.all("Code")[0]->fields.at("address"), "0x100");
    EXPECT_EQ(run.halvscan.tables()->header.startAddress, 0x100u);
    EXPECT_EQ(run.halvscan.tables()->header.startKnown, 1);
}

TEST(HalvscanEntryTest, TestLevelKeepsTheFinishedImage) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(smallModule(), 1), "");
    std::string fst = run.file("prog.FST");
    ASSERT_TRUE(fs::exists(fst));
    // The creation message has to be the very last text, so the end of the output is compared. The
    // size check before it keeps the subtraction from wrapping below zero.
    const std::string tail = "\nFile " + fst + " created.\n\n";
    ASSERT_GE(run.printed.size(), tail.size());
    EXPECT_EQ(run.printed.substr(run.printed.size() - tail.size()), tail);
    // The module names the symbol "_main"; the leading underscore is gone both in this message and
    // in the image read below.
    EXPECT_NE(run.printed.find("Ext symbol: \"main\" addr=00000100 mem=2 type=6(16), sc=0(19)\n"),
              std::string::npos)
        << run.printed;
    // The image reads back in this scanner's own record layout.
    PagedBuffer image;
    std::FILE* f = std::fopen(fst.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(image.load(f));
    std::fclose(f);
    fst::FstImage finished(image, fst::kHalvscanLayout);
    ASSERT_TRUE(finished.open());
    EXPECT_EQ(finished.header().format, 20);
    EXPECT_EQ(finished.header().family, 13);
    EXPECT_EQ(finished.header().symbolCount, 1u);
    EXPECT_EQ(finished.header().chunkCount, 1u);
    auto symbol = finished.fst_symbol(0);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(finished.read_text(symbol->name, 32), "main");
    EXPECT_EQ(symbol->value, 0x100u);
}

TEST(HalvscanEntryTest, FatalErrorReturnsItsMessageAndRemovesTheImageOfThisInput) {
    HalvscanRun run;
    // The old image is put there first, so that its absence afterwards proves a removal and not
    // just that none was written.
    run.write("prog.FST", "stale");
    std::string bytes = smallModule();
    bytes.resize(bytes.size() - 3);
    // rfind with position 0 is a test for the beginning of the text; the position that follows in
    // the message is left open.
    EXPECT_EQ(run.convert(bytes).rfind("Unexpected record at ", 0), 0u);
    EXPECT_FALSE(fs::exists(run.file("prog.FST")));
    EXPECT_EQ(run.printed.find("ENTER"), std::string::npos);
    EXPECT_EQ(run.convert("", 0, "empty.abs"),
              "File " + halvscanUpper(run.file("empty.abs")) + " not in TASKING IEEE-695 format");
    EXPECT_EQ(run.convertFile(run.file("missing.abs"), run.file("out.oxf")),
              "Error: cannot open object/symbol file");
}

TEST(HalvscanEntryTest, LongInputNamesKeepTheirInput) {
    HalvscanRun run;
    // With a 140 character stem, a name cut to a short fixed length would lose its new extension.
    // The input is therefore read back after a good run and after a failed one, to show that it
    // was neither overwritten nor deleted.
    const std::string stem(140, 'p');
    const std::string input = stem + ".abs";
    std::string bytes = smallModule();
    ASSERT_EQ(run.convert(bytes, 1, input), "");
    EXPECT_TRUE(fs::exists(run.file(stem + ".FST")));
    EXPECT_EQ(HalvscanRun::read(run.file(input)), bytes);

    // This run fails at test level 0, yet it must still remove the image that the first run left
    // behind.
    std::string damaged = bytes.substr(0, bytes.size() - 3);
    EXPECT_NE(run.convert(damaged, 0, input), "");
    EXPECT_EQ(HalvscanRun::read(run.file(input)), damaged);
    EXPECT_FALSE(fs::exists(run.file(stem + ".FST")));
}

TEST(HalvscanEntryTest, AnInputNamedLikeItsImageGetsNone) {
    HalvscanRun run;
    std::string bytes = smallModule();
    // The image of prog.fst would be prog.FST, which is the same file where case is ignored. No
    // image is made, so the input keeps its bytes.
    ASSERT_EQ(run.convert(bytes, 1, "prog.fst"), "");
    EXPECT_EQ(HalvscanRun::read(run.file("prog.fst")), bytes);
    EXPECT_EQ(run.printed.find("created"), std::string::npos);
    // Here the names are equal to the letter, and the cut input makes the run fail. The removal of
    // the image after an error must not take the input with it.
    EXPECT_NE(run.convert(bytes.substr(0, 20), 0, "prog.FST"), "");
    EXPECT_EQ(HalvscanRun::read(run.file("prog.FST")), bytes.substr(0, 20));
    // The dot belongs to the folder, so it does not count as the start of an extension and .FST is
    // appended.
    EXPECT_EQ(halvscan::fst_file_name("dir.x/prog"), "dir.x/prog.FST");
}

TEST(HalvscanEntryTest, OutputThatCannotBeCreatedFailsBeforeReading) {
    HalvscanRun run;
    run.write("prog.abs", smallModule());
    EXPECT_EQ(run.convertFile(run.file("prog.abs"), run.file("no/such/folder/out.oxf")),
              "Cannot create OXF file");
    EXPECT_EQ(run.printed.find("Compiling"), std::string::npos);
    // A file that takes no bytes fails when the text is written out.
    if (fs::exists("/dev/full")) {
        // /dev/full can be opened but refuses each write for lack of space. The error thus comes
        // only after the input was announced, and the text of the first run has to be cleared for
        // that check to mean anything.
        run.printed.clear();
        const char* error = run.halvscan.Convert(run.file("prog.abs").c_str(), "/dev/full", 0);
        EXPECT_STREQ(error, "Cannot create OXF file");
        EXPECT_NE(run.printed.find("Compiling"), std::string::npos);
    }
}

TEST(HalvscanEntryTest, InterruptStopsOnlyTheFinishing) {
    for (int testLevel : {0, 1}) {
        HalvscanRun run;
        // This printer replaces the one of the run, so it has to collect the text itself. It
        // raises the break in the middle of the conversion, as soon as the input is announced.
        run.halvscan.set_printer([&](std::string_view text) {
            run.printed.append(text);
            if (text.find("Compiling") != std::string_view::npos)
                run.halvscan.on_break();
        });
        std::string result = run.convert(smallModule(), testLevel);
        // At level 0 the break changes nothing and the output is complete. At level 1 the image is
        // still to be finished, and there the break ends the run and leaves no image.
        if (testLevel == 0) {
            EXPECT_EQ(result, "");
            EXPECT_EQ(run.result.all("Symbol").size(), 1u);
        } else {
            EXPECT_NE(result.find("--- Aborted ---"), std::string::npos) << result;
            EXPECT_FALSE(fs::exists(run.file("prog.FST")));
        }
    }
}

} // namespace
