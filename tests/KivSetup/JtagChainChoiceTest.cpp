/*
 * Drives the JTAG chain page through its public fields and methods, without a window. ChoiceBench
 * gives the page a temporary program folder holding a small chain file and collects the messages
 * it would show. A test sets the fields, calls open(), may then switch, browse or refresh, and
 * reads the outcome from the same fields; accept() settles the file and processor names. The
 * target specification is set outside the page, so it has to be in place before open() and is
 * cleared when the bench goes away.
 */
#include "JtagChainChoice.h"
#include "TargetSpecification.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The order of the members matters: the page is built from the folder's path, and its callback
// writes to shown, so both must exist before it and outlive it.
struct ChoiceBench {
    TempFolder folder;
    std::vector<std::pair<std::string, std::string>> shown;
    JtagChainChoice page{folder.path().string(), [this](const std::string& text, const std::string& caption) {
                             shown.emplace_back(text, caption);
                         }};
    ChoiceBench() {
        // Two title lines, which the page joins with a line break, and three devices. The BYPASS
        // device takes a place in the chain but is not offered as a processor.
        write("board.cfg", ";@@Title@@: Lab board\n;@@Title@@: rev B\nCPU1 ARM9\nskip BYPASS\nCPU2 ARM7\n");
        page.useFile = true;
        page.fileName = "board.cfg";
    }
    // The specification is shared by the whole process; left in place, it would fix the file and
    // processor of the next test.
    ~ChoiceBench() { clearTargetSpecification(); }
    void write(const std::string& name, const std::string& text) { std::ofstream(folder.file(name)) << text; }
};

TEST(JtagChainChoice, OffersOnlyProcessorsNoOtherTargetUses) {
    ChoiceBench b;
    b.page.usedNames = {"CPU1"};
    ASSERT_TRUE(b.page.open());
    EXPECT_EQ(b.page.processors, std::vector<std::string>{"CPU2"});
    // The index counts within the filtered list, so 0 is CPU2 here although CPU2 is the third
    // device in the file.
    EXPECT_EQ(b.page.selected, 0);
    EXPECT_EQ(b.page.title, "Lab board\r\nrev B");
    EXPECT_FALSE(b.page.singleDeviceEnabled);
    // The refresh after creation enables the file and its browsing again, as the page always did.
    EXPECT_TRUE(b.page.listEnabled && b.page.fileEnabled && b.page.browseEnabled);
    ASSERT_TRUE(b.page.accept());
    EXPECT_EQ(b.page.processorName, "CPU2");
    EXPECT_TRUE(b.shown.empty());
}

// In each case open() fails with exactly one message. The list of available processors in the text
// leaves out the used ones: with CPU1 taken, CPU2 alone is named.
TEST(JtagChainChoice, MessagesKeepThePageOpen) {
    struct Case {
        const char* file;
        const char* targetCpu; // processor of a target specification, or null
        std::vector<std::string> used;
        const char* message;
    } cases[] = {
        {"board.cfg",
         nullptr,
         {"CPU1", "CPU2"},
         "All processors in board.cfg file already used.\n\nNo more processors to choose from.\n"},
        {"bypass.cfg",
         nullptr,
         {},
         "No processors defined in bypass.cfg file.\n\nProbably wrong file was specified.\n"},
        {"board.cfg",
         "cpu9",
         {},
         "Processor 'cpu9' not found in board.cfg file.\nAvailable processors are:\n\n\tCPU1\n\tCPU2\n\n"},
        {"board.cfg",
         "CPU1",
         {"CPU1"},
         "Processor name 'CPU1' already used.\nAvailable processors are:\n\n\tCPU2\n\n"},
    };
    for (const Case& c : cases) {
        ChoiceBench b;
        // BYPASS5 counts as a bypass device just like plain BYPASS, so this file has devices but
        // no processor.
        b.write("bypass.cfg", "a BYPASS\nb BYPASS5\n");
        // The specification takes the name without its extension, so the four characters of ".cfg"
        // are cut off: "board.cfg" becomes "board".
        if (c.targetCpu)
            setTargetSpecification(std::string(c.file).substr(0, std::string(c.file).size() - 4),
                                   c.targetCpu);
        b.page.fileName = c.file;
        b.page.usedNames = c.used;
        EXPECT_FALSE(b.page.open()) << c.message;
        ASSERT_EQ(b.shown.size(), 1u) << c.message;
        EXPECT_EQ(b.shown[0].first, c.message);
        EXPECT_EQ(b.shown[0].second, "Wrong processor name");
        if (!c.targetCpu) {
            EXPECT_FALSE(b.page.accept()) << c.message;
        }
    }
}

// A chain longer than a target's table is said once, and the processors it holds are offered; a FIFO or a
// device given as the file is one that cannot be opened, said without waiting for it.
TEST(JtagChainChoice, ALongChainIsSaidOnceAndAFileThatIsNoFileCannotBeOpened) {
    ChoiceBench b;
    std::string chain;
    // 300 devices are 44 more than the 256 the page keeps, which is the number the message must
    // give.
    for (int i = 0; i < 300; ++i)
        chain += "CPU" + std::to_string(i) + " ARM9\n";
    b.write("long.cfg", chain);
    b.page.fileName = "long.cfg";
    ASSERT_TRUE(b.page.open());
    EXPECT_EQ(b.page.processors.size(), 256u);
    // Reading the same long file again must not repeat the message, so the count below stays at
    // one.
    ASSERT_TRUE(b.page.refresh());
    ASSERT_EQ(b.shown.size(), 1u);
    EXPECT_EQ(b.shown[0].first,
              "long.cfg file: 44 devices of the file left out: the chain holds at most 256.");

    // Opening a FIFO that has no writer would block, and /dev/zero never comes to an end. Both
    // have to be turned down before any attempt to read them as text.
    ASSERT_EQ(::mkfifo(b.folder.file("pipe.cfg").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", b.folder.file("zero.cfg").c_str()), 0);
    for (const char* name : {"pipe.cfg", "zero.cfg"}) {
        // A new bench per name starts with an empty message list; the full path leads back to the
        // files in the first bench's folder.
        ChoiceBench each;
        each.page.fileName = b.folder.file(name);
        EXPECT_FALSE(each.page.open()) << name;
        ASSERT_EQ(each.shown.size(), 1u) << name;
        EXPECT_EQ(each.shown[0].first, "Cannot open " + b.folder.file(name) + " file");
    }
}

// A chain the ARM settings page stored inline is read as it is, not as a file of the program folder.
TEST(JtagChainChoice, InlineChainOffersItsProcessors) {
    ChoiceBench b;
    // The text after the '!' is the chain itself. The device names are offered as written, and the
    // preset processorName picks the second of them, index 1.
    b.page.fileName = "!4 ARM9 arm7";
    b.page.processorName = "arm7";
    ASSERT_TRUE(b.page.open());
    EXPECT_EQ(b.page.processors, (std::vector<std::string>{"ARM9", "arm7"}));
    EXPECT_EQ(b.page.selected, 1);
    EXPECT_TRUE(b.shown.empty());
}

TEST(JtagChainChoice, TargetSpecificationFixesFileAndProcessor) {
    ChoiceBench b;
    // The specification wins over the page's own settings: useFile is off and the file name empty,
    // yet board.cfg is chosen. "cpu2" matches CPU2 without regard to case, and the controls are
    // locked.
    setTargetSpecification("board", "cpu2");
    b.page.useFile = false;
    b.page.fileName.clear();
    ASSERT_TRUE(b.page.open());
    EXPECT_EQ(b.page.fileName, "board.cfg");
    EXPECT_EQ(b.page.processors[std::size_t(b.page.selected)], "CPU2");
    EXPECT_FALSE(b.page.listEnabled || b.page.fileEnabled || b.page.browseEnabled ||
                 b.page.singleDeviceEnabled);
}

TEST(JtagChainChoice, FileResolvedAgainstTheProgramFolderAndReportedOncePerSwitch) {
    ChoiceBench b;
    // Relative names are resolved against the program folder without changing the working
    // directory, which is compared again further down.
    const auto before = std::filesystem::current_path();
    b.page.useFile = false;
    ASSERT_TRUE(b.page.open());
    b.page.fileName = "missing.cfg";
    // Switching to the file reports the error once; the two refreshes after it stay silent. Going
    // to the single device and back makes the page report it anew, which brings the count to 2.
    b.page.chooseFile();
    b.page.refresh();
    b.page.refresh();
    ASSERT_EQ(b.shown.size(), 1u);
    EXPECT_EQ(b.shown[0],
              std::make_pair(std::string("Cannot open missing.cfg file"), std::string("File open error")));
    b.page.chooseSingleDevice();
    b.page.chooseFile();
    EXPECT_EQ(b.shown.size(), 2u);
    EXPECT_EQ(std::filesystem::current_path(), before);

    // A file inside the program folder is kept relative to it, one elsewhere with its full path.
    b.page.browsed(b.folder.file("board.cfg"));
    EXPECT_EQ(b.page.fileName, "board.cfg");
    EXPECT_EQ(b.page.processors.size(), 2u);
    TempFolder elsewhere;
    std::ofstream(elsewhere.file("other.cfg")) << "X ARM11\n";
    b.page.browsed(elsewhere.file("other.cfg"));
    EXPECT_EQ(b.page.fileName, elsewhere.file("other.cfg"));
    EXPECT_EQ(b.page.processors, std::vector<std::string>{"X"});
    ASSERT_TRUE(b.page.accept());
    EXPECT_EQ(b.page.processorName, "X");

    // Accepting a single device clears both names, so nothing of the file and processor accepted
    // before remains.
    b.page.chooseSingleDevice();
    ASSERT_TRUE(b.page.accept());
    EXPECT_EQ(b.page.fileName, "");
    EXPECT_EQ(b.page.processorName, "");
}

} // namespace
