// What the "File I/O" commands print and return in their edge cases, on the emulator without hardware,
// with the converter of the program folder or the stand-in that records how it was started.

#include "FileIORig.h"

#include <sys/stat.h>

#include <cstdlib>

#include "SymDbBuilder.h"

namespace fileio {
namespace {

class ComParserFileIO : public Rig {
protected:
    // A skip or a fatal failure in the base SetUp only returns from that function, so the skip has
    // to be asked for here before the tools are used. The image files are made from the same ELF
    // file and placed beside it, where the commands of the tests find them by bare name.
    void SetUp() override {
        Rig::SetUp();
        if (IsSkipped())
            return;
        // Relative names in the commands are looked up from this folder, which is why the tests
        // can write prog.elf without a path.
        input.folder = temp.path().string();
        bool ok = false;
        captureOutput({"arm-none-eabi-objcopy", "-O", "ihex", elf, temp.file("prog.hex")}, &ok);
        ASSERT_TRUE(ok);
        captureOutput({"arm-none-eabi-objcopy", "-O", "binary", elf, temp.file("prog.bin")}, &ok);
        ASSERT_TRUE(ok);
    }
    // Environment variables belong to the process and would otherwise still be set for the next
    // test.
    void TearDown() override {
        ::unsetenv("KIV_STANDIN_LOG");
        ::unsetenv("KIV_STANDIN_EXIT");
        Rig::TearDown();
    }
    // From here on conversions run the stand-in, which records its arguments and converts nothing.
    void useStandIn(const char* exitCode = "0") {
        ::setenv("KIV_STANDIN_LOG", temp.file("standin.log").c_str(), 1);
        ::setenv("KIV_STANDIN_EXIT", exitCode, 1);
        // Only conversions after this point are affected. A test that needs a real database, such
        // as one from database(), has to make it before switching.
        set.setConverter(ObjectFileConverter(&cache, KIV_STANDIN_FOLDER));
    }
    // A log that was never written reads as an empty string, and the check that no converter was
    // started relies on that.
    std::string standInLog() {
        std::ifstream in(temp.file("standin.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A negative answer to the question for the start address means that no program's symbols are
    // open.
    bool symbolsOpen() {
        std::int32_t start = 0;
        return symbols.getAttributeNumber("STARTPC", &start) >= 0;
    }
    // The database the converter made of the program, copied under a name of the test's choice.
    std::string database(const std::string& name) {
        // Loads symbols only, so the target's memory and PC stay untouched. The converter has to
        // be the real one at this time, because the copy below needs the file it leaves in the
        // cache.
        const std::string first = run("LOAD prog.elf /NOCODE /NOLINES");
        const std::string kdb = temp.file("cache/prog.kdb");
        std::filesystem::copy_file(kdb, temp.file(name), std::filesystem::copy_options::overwrite_existing);
        return temp.file(name);
    }
};

// Each row states what one set of options does to five separate things. When /NORESTART and
// /RESTART are both given, the later one wins, so that row equals a plain load. /NOCODE with
// /NOLINES leaves nothing but the symbols, and not even the CPU is initialized.
TEST_F(ComParserFileIO, LoadOptionsDecideWhatReachesTheTarget) {
    struct Case {
        const char* options;
        const char* resultEnd;
        bool initializes, written, pcSet, linesMarked, symbolsKept;
    };
    const Case cases[] = {
        {"", " loaded\n", true, true, true, true, true},
        {" /VERIFY", " loaded and verified\n", true, true, true, true, true},
        {" /NOCODE /NOLINES", " only symbols loaded\n", false, false, false, false, true},
        {" /NORESTART", " loaded\n", false, true, false, true, true},
        {" /NORESTART /RESTART", " loaded\n", true, true, true, true, true},
        {" /NOSYM", " loaded\n", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Memory, PC and line marks are reset before each row, so that what is found afterwards
        // comes from this load. The symbols are not reset: the last row starts with those of the
        // row before, and finding them closed shows that /NOSYM drops them.
        clearMemory(0x1000, 0x100);
        setPc(0x40);
        drm.bitmaps = 0;
        const std::string output = run(std::string("LOAD prog.elf") + c.options);
        EXPECT_EQ(output.starts_with("Initializing CPU.\n"), c.initializes) << c.options << "\n" << output;
        EXPECT_NE(output.find(c.resultEnd), std::string::npos) << c.options << "\n" << output;
        // The program starts at 0x1000, so four bytes there that are no longer all zero mean that
        // code was written.
        EXPECT_EQ(emulatorMemory(0x1000, 4) != Bytes(4, 0), c.written) << c.options;
        EXPECT_EQ(pc() != 0x40, c.pcSet) << c.options;
        EXPECT_EQ(drm.bitmaps > 0, c.linesMarked) << c.options;
        EXPECT_EQ(symbolsOpen(), c.symbolsKept) << c.options;
        EXPECT_EQ(output.find("Path is: ") != std::string::npos, c.symbolsKept) << c.options;
    }
    // A compare only announces the restart to the memory layer and leaves the PC alone.
    setPc(0x40);
    const std::string verified = run("LOAD prog.elf /NOCODE /VERIFY");
    EXPECT_TRUE(verified.starts_with("Initializing CPU.\nVerifying KDB file ")) << verified;
    EXPECT_NE(verified.find(" verified\n"), std::string::npos) << verified;
    EXPECT_EQ(pc(), 0x40u);
    // With line marking turned off in the DRM object, a load that would otherwise mark lines
    // leaves the whole step out, including its message.
    drm.lines = false;
    EXPECT_EQ(run("LOAD prog.elf").find("Loading lines"), std::string::npos);
}

TEST_F(ComParserFileIO, LoadFindsItsDatabaseOrSaysWhy) {
    const std::string kdb = database("upper.KDB");
    useStandIn();
    struct Case {
        std::string line;
        std::int32_t result;
        std::string output; // the end of it
    };
    const Case cases[] = {
        {"LOAD upper.KDB /NOCODE /NOLINES", 1,
         "KDB file " + kdb + " only symbols loaded\nPath is: " + temp.path().string() + "/\n"},
        {"LOAD missing.elf", -1, "Cannot find a linker output file \"missing.elf\".\n"},
        // Without an address LOAD BIN is a LOAD of the file BIN.
        {"LOAD BIN prog.bin", -1, "Cannot find a linker output file \"BIN\".\n"},
        {"LOAD prog.*", -1, "Cancelled ...\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(execute(c.line, output), c.result) << c.line << "\n" << output;
        // Only the end is compared, because the messages of the load itself may precede it.
        EXPECT_TRUE(output.ends_with(c.output)) << c.line << "\n" << output;
    }
    EXPECT_EQ(standInLog(), "") << "a database is never converted";
}

// The GUI manager runs the file dialog on its own thread; here it answers with a chosen file.
class ChoosingGuiRequests : public KivGuiRequests {
public:
    // Shuts down while this class's overrides and members are still there.
    ~ChoosingGuiRequests() { shutdown(); }
    void refreshWindows(const std::string&, std::uint32_t) override {}
    void openNamed(const std::string&) override {}
    void sendGuiRequest18(const std::string&) override {}
    void postGuiRequest20(std::uint32_t) override {}
    // An empty optional stands for a dialog that the user cancelled. Title and name are recorded
    // with a bar between them, so one string checks both.
    std::optional<std::string> browseForFile(const std::string& title, const std::string& name,
                                             const std::string&) override {
        asked.push_back(title + "|" + name);
        return chosen;
    }
    std::optional<std::string> chosen;
    std::vector<std::string> asked;
};

TEST_F(ComParserFileIO, AWildcardNameIsChosenInTheFileDialog) {
    ChoosingGuiRequests chooser;
    // The gate serves the whole process and already holds the fixture's GUI object, which has to
    // make room for this one. Both lines at the end undo the change before the local object dies.
    kivGuiRequestsGate.disconnect();
    kivGuiRequestsGate.connect(&chooser);
    chooser.chosen = elf;
    const std::string output = run("LOAD *.elf /NOCODE /NOLINES");
    EXPECT_NE(output.find(" only symbols loaded\n"), std::string::npos) << output;
    chooser.chosen.reset();
    // With no file chosen the command fails, and its only output is the notice of the
    // cancellation.
    EXPECT_EQ(run("VERIFY p*", -1), "Cancelled ...\n");
    EXPECT_EQ(chooser.asked, (std::vector<std::string>{"BROWSE FOR *.elf|*.elf", "BROWSE FOR p*|p*"}));
    kivGuiRequestsGate.disconnect();
    kivGuiRequestsGate.connect(&gui);
}

// One table of a different shape is enough to refuse the file. The expected text is the complete
// output, so the refusal comes before any message about initializing the CPU or loading.
TEST_F(ComParserFileIO, AMisshapenDatabaseAsksForAFreshConversion) {
    SymDbBuilder db({"main"});
    db.reshape(kivdb::SYMB, 10);
    ASSERT_TRUE(db.write(temp.file("old.kdb")));
    EXPECT_EQ(run("LOAD old.kdb", -1),
              "Not compatible version of KDB file detected.\nPlease load linker output file again.\n");
}

// The source has one function and no variables, and -nostdlib with its own _start keeps library
// code and data out. Everything to be loaded is therefore code, and the line that names a memory
// space, needed only to separate several, must not appear.
TEST_F(ComParserFileIO, AProgramInOneSpaceGetsNoMemoryHeader) {
    std::ofstream(temp.file("code.c")) << "void _start(void) {\n    for (;;) {\n    }\n}\n";
    bool ok = false;
    captureOutput({"arm-none-eabi-gcc", "-gdwarf-2", "-nostdlib", "-Ttext=0x1000", "-o",
                   temp.file("code.elf"), temp.file("code.c")},
                  &ok);
    ASSERT_TRUE(ok);
    const std::string output = run("LOAD code.elf");
    EXPECT_EQ(output.find(" memory\n"), std::string::npos) << output;
    EXPECT_NE(output.find(" loaded\n"), std::string::npos) << output;
}

// The recorded start has one argument per line and a blank line at the end. The word coff turns
// into -fcoff, "-D x" stays one argument in spite of its blank, and in the last word the unclosed
// apostrophe is dropped while the double quote behind it is kept.
TEST_F(ComParserFileIO, ConverterGetsEachSwitchAsOneArgument) {
    std::filesystem::copy_file(elf, temp.file("noext"));
    useStandIn();
    std::string output;
    execute("LOAD noext coff -v \"-D x\" 'q\"", output);
    EXPECT_EQ(standInLog(), temp.file("noext") + "\n-c" + temp.file("cache") + "\n-fcoff\n-v\n-D x\nq\"\n\n")
        << output;
}

// The old symbols may be closed only once there is a database to replace them. A converter that
// ends with code 3 stops the load before that point, unlike a transfer that fails later, after
// which the symbols are gone.
TEST_F(ComParserFileIO, FailedConversionKeepsTheSymbolsThatWereLoaded) {
    run("LOAD prog.elf");
    ASSERT_TRUE(symbolsOpen());
    std::filesystem::copy_file(elf, temp.file("other.elf"));
    useStandIn("3");
    const std::string output = run("LOAD other.elf", -1);
    EXPECT_TRUE(output.starts_with("ERROR: other.elf - ")) << output;
    EXPECT_TRUE(symbolsOpen());
}

// The end address of a range is part of it, so 0 TO 0xFFFFFFFF means 0x100000000 bytes, one more
// than a 32-bit length can hold, and gets a message of its own. An unopenable file yields -11 from
// the BIN commands but -1 from HEX and SREC, so the codes are part of what is checked.
TEST_F(ComParserFileIO, CodeImageCommandsCheckTheirInput) {
    struct Case {
        std::string line;
        std::int32_t result;
        std::string output;
    };
    const std::string hex = temp.file("prog.hex");
    // Names that lead to no file: nothing waits on the FIFO, and neither is read or replaced.
    std::filesystem::create_directories(temp.file("folder"));
    ASSERT_EQ(::mkfifo(temp.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(temp.file("fifo.kdb").c_str(), 0600), 0);
    const Case cases[] = {
        {"LOAD HEX prog /NOCODE", -1, "No operation requested (no code loading and no verification)\n"},
        {"LOAD HEX nothing", -1, "Cannot open HEX file nothing\n"},
        {"LOAD SREC nothing", -1, "Cannot open SREC file nothing\n"},
        {"LOAD HEX prog ?&", -1, ""},
        {"LOAD BIN nothing 0x1000", -11, "Cannot open file nothing\n"},
        {"LOAD BIN prog.bin 0x1000 TO 0x0FFF", -1, "ERROR: Wrong address range\n"},
        {"LOAD BIN prog.bin 0x1000 L 0", -1, "ERROR: Wrong length 0\n"},
        {"LOAD BIN prog.bin 0x1000 L 0x10 /NOCODE", -1,
         "No operation requested (no code loading and no verification)\n"},
        {"SAVE BIN out.bin 0 TO 0xFFFFFFFF", -1, "Incorrect address range\n"},
        {"SAVE BIN out.bin 0x2000 TO 0x1000", -1, "ERROR: Wrong address range\n"},
        {"SAVE BIN out.bin 0x1000 L 0", -1, "ERROR: Wrong length 0\n"},
        {"SAVE BIN nofolder/out.bin 0x1000 L 4", -11, "Cannot open file nofolder/out.bin\n"},
        {"SAVE BIN folder 0x1000 L 16", -11, "Cannot open file folder\n"},
        {"SAVE BIN fifo 0x1000 L 16", -11, "Cannot open file fifo\n"},
        {"LOAD BIN fifo 0x1000", -11, "Cannot open file fifo\n"},
        {"LOAD BIN folder 0x1000", -11, "Cannot open file folder\n"},
        {"LOAD HEX fifo", -1, "Cannot open HEX file fifo\n"},
        {"LOAD SREC fifo", -1, "Cannot open SREC file fifo\n"},
        {"LOAD fifo.kdb", -1, "Can't open fifo.kdb file\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        const std::int32_t result = execute(c.line, output);
        // A row with no expected text only demands that the command does not succeed; its message
        // and exact code are left open.
        if (c.output.empty()) {
            EXPECT_NE(result, 1) << c.line << "\n" << output;
            continue;
        }
        EXPECT_EQ(result, c.result) << c.line << "\n" << output;
        EXPECT_EQ(output, c.output) << c.line;
    }
    // The second attempt adds the extension and names the file it opened.
    EXPECT_TRUE(run("LOAD HEX prog").ends_with("\nHEX file " + hex + " loaded\n"));
    // None of the refused SAVE lines may leave a file behind, and the folder and the FIFO that
    // were given as names must still be what they were.
    EXPECT_FALSE(std::filesystem::exists(temp.file("out.bin")));
    EXPECT_TRUE(std::filesystem::is_empty(temp.file("folder")));
    EXPECT_EQ(std::filesystem::status(temp.file("fifo")).type(), std::filesystem::file_type::fifo);
}

TEST_F(ComParserFileIO, AnInterruptedTransferIsAFailure) {
    // Makes the input report a break at its first poll, so each transfer is stopped as early as it
    // can be.
    input.breakAt = 1;
    for (const char* line :
         {"LOAD HEX prog.hex", "LOAD BIN prog.bin 0x1000", "SAVE BIN saved.bin 0x1000 L 0x100"}) {
        // The poll count carries on from one command to the next and has to start again for each
        // line, or the break would fall due only for the first.
        input.polls = 0;
        const std::string output = run(line, -1);
        EXPECT_NE(output.find("\nAborted in 0x00"), std::string::npos) << line << "\n" << output;
        EXPECT_EQ(output.find(" loaded"), std::string::npos) << line << "\n" << output;
        EXPECT_EQ(output.find(" saved"), std::string::npos) << line << "\n" << output;
    }
    EXPECT_FALSE(std::filesystem::exists(temp.file("saved.bin"))) << "no part of an image stands as saved";
    EXPECT_EQ(std::filesystem::directory_iterator(temp.path())->path().filename().string().find(".tmp"),
              std::string::npos);
}

// The order of the recorded calls is the rule to keep: even when the flash refuses, it is told
// that the load failed and then loses its terminal again. Skipping the last call would leave it
// holding the output of a command that has ended.
TEST_F(ComParserFileIO, ARefusingFlashEndsTheLoadWithItsReasonAndLog) {
    flash.refuse = "Processor is running.";
    flash.log = "Erasing sector 0\n";
    for (const char* line : {"LOAD HEX prog.hex", "LOAD BIN prog.bin 0x1000", "LOAD prog.elf"}) {
        // The record would otherwise collect the calls of all three commands.
        flash.calls.clear();
        const std::string output = run(line, -1);
        EXPECT_NE(output.find("\nError: Processor is running.\n\nFlash log:\nErasing sector 0\n\n"),
                  std::string::npos)
            << line << "\n"
            << output;
        EXPECT_EQ(flash.calls, (std::vector<std::string>{"setTerminal", "beforeLoad", "afterLoad failed",
                                                         "clearTerminal"}))
            << line;
    }
    EXPECT_FALSE(symbolsOpen()) << "symbols of a program that did not reach the target are dropped";
}

// The mask with all bits set asks for the age over all categories. A higher value after RESTART
// means that the state was announced as changed even with no program loaded.
TEST_F(ComParserFileIO, RestartSetsTheProgramsStart) {
    // Without a program the memory layer is still told and every view refreshes.
    const std::uint32_t before = state.getAge(0xFFFFFFFFu);
    EXPECT_EQ(run("RESTART"), "Initializing CPU.\n");
    EXPECT_GT(state.getAge(0xFFFFFFFFu), before);
    // Loads without touching the PC, so the address found after RST must come from that command.
    // RST is a second word for RESTART, and bit 0 of the entry address is masked out because on
    // ARM it only marks Thumb code.
    run("LOAD prog.elf /NORESTART");
    setPc(0x40);
    EXPECT_EQ(run("RST"), "Initializing CPU.\n");
    EXPECT_EQ(pc(), elfEntry(elf) & ~1u);
}

// The clock is a plain variable, so the 130 steps need no real time. Both calls of a step see the
// same time and produce one dot together. A row takes 60 dots and starts with the address of its
// first step: 0x1000 + 60 * 0x100 is 0x4C00, and 0x1000 + 120 * 0x100 is 0x8800, which leaves 10
// dots for the last row.
TEST_F(ComParserFileIO, ProgressShowsADotPerIntervalSixtyToALine) {
    std::ostringstream out;
    KivComParserFileIO::LoadProgress progress;
    progress.out = &out;
    progress.clock = [] { return clockNow; };
    // The callback takes its record as an integer, so the progress object has to stay alive and in
    // place for as long as calls are made.
    const auto record = reinterpret_cast<std::uintptr_t>(&progress);
    clockNow = 1000;
    for (std::uint32_t step = 0; step < 130; ++step) {
        EXPECT_EQ(KivComParserFileIO::loadProgress(0x1000 + step * 0x100, 0x100, record), 0);
        EXPECT_EQ(KivComParserFileIO::loadProgress(0x1000 + step * 0x100 + 0x80, 0x80, record), 0);
        clockNow += 166;
    }
    EXPECT_EQ(out.str(), "at 0x01000 " + std::string(60, '.') + "\nat 0x04C00 " + std::string(60, '.') +
                             "\nat 0x08800 " + std::string(10, '.'));
    // The last call counts even though it drew no dot: 0x1000 + 0x8100 + 0x80 is 0x9180, the
    // second half of step 129.
    EXPECT_EQ(progress.lastAddress, 0x1000u + 129 * 0x100 + 0x80);
    EXPECT_EQ(progress.lastCount, 0x80u);

    ShellInput stop;
    stop.breakAt = 1;
    progress.input = &stop;
    clockNow += 166;
    // A return value of 1 tells the transfer to stop, where the calls above returned 0 to go on.
    // The record keeps the interruption as well, so the command can tell a break from a normal
    // end.
    EXPECT_EQ(KivComParserFileIO::loadProgress(0x9000, 1, record), 1);
    EXPECT_EQ(progress.interrupted, 1u);
}

} // namespace
} // namespace fileio
