// The USB link's diagnostics: log line formats, the "_log" and "!log" settings, the shared log of all
// processes, the performance log, the maintenance file offered at open, the access lock, and the
// process-wide mutex that a dead holder does not block.

#include "modules/link_usb/UsbLog.h"
#include "FileText.h"
#include "modules/link_usb/OrvComUSB.h"
#include "modules/link_usb/UsbMaintenance.h"
#include "platform/ChildProcess.h"
#include "platform/NamedObject.h"

#include "UsbTestBench.h"

#include "Regex.h"
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

// The temporary stream truncates any earlier file and closes at the end of the statement, so a
// child process or a link started next reads the complete text.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A newline at the end of the text adds no empty entry, so the size is the number of lines written
// and can be compared exactly.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Bit 4 alone decides whether the number and the time gap go in front: 0x7B has many bits set but
// not that one, so its line is bare. The gap turns from microseconds to milliseconds for large
// values, so 9999.9 stays in us while 12345.6 prints as 12.3ms.
TEST(UsbLogTest, LinesFollowTheLevelBits) {
    struct Case {
        int level, kind;
        double gap;
        const char* line;
    } cases[] = {
        {1, USB_LOG_INFO, 5, "USB(0):Open START\n"},
        {2, USB_LOG_ERROR, 5, "USB(0):    ERROR: Open START\n"},
        {4, USB_LOG_INFO, 12.34, "  42: +    12.3us USB(0):Open START\n"},
        {7, USB_LOG_INFO, 9999.9, "  42: +  9999.9us USB(0):Open START\n"},
        {4, USB_LOG_ERROR, 12345.6, "  42: +   12.3ms  USB(0):    ERROR: Open START\n"},
        {0x7B, USB_LOG_INFO, 0, "USB(0):Open START\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(formatUsbLogLine(c.level, c.kind, "Open START", 42, c.gap), c.line);
    }
}

// An operator in front combines the number with the current level: from 3, |0x10 gives 0x13, &6
// gives 2 and ^1 gives 2. Text after @ names the file. A prefix without digits, trailing text, or
// a number too large for an int makes the whole setting fail.
TEST(UsbLogTest, TheLogSettingCombinesAndNamesAFile) {
    struct Case {
        const char* value;
        int current;
        bool good;
        int level;
        const char* file;
    } cases[] = {
        {"5", 1, true, 5, ""},    {"  0x1f", 0, true, 0x1F, ""}, {"|0x10", 3, true, 0x13, ""},
        {"&6", 3, true, 2, ""},   {"^1", 3, true, 2, ""},        {"1@/tmp/x.log", 0, true, 1, "/tmp/x.log"},
        {"0x", 0, false, 0, ""},  {"|", 0, false, 0, ""},        {"two", 0, false, 0, ""},
        {"1 2", 0, false, 0, ""}, {"0xG", 0, false, 0, ""},      {"99999999999", 0, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        UsbLogSetting setting;
        ASSERT_EQ(parseUsbLogSetting(c.value, c.current, setting), c.good);
        // After a refusal the contents of setting are not promised, so they are compared only for
        // good values.
        if (c.good) {
            EXPECT_EQ(setting.level, c.level);
            EXPECT_EQ(setting.file, c.file);
        }
    }
}

// The link writes its lines into a vector owned by the fixture, together with the kind of each, so
// a test can compare both the order and the kinds.
class UsbLinkLogTest : public UsbTestBench {
protected:
    // SetLogFun takes a plain function pointer, so this is static and finds the vector through the
    // context pointer.
    static void collect(void* context, int kind, const char* text) {
        static_cast<std::vector<std::pair<int, std::string>>*>(context)->push_back({kind, text});
    }

    // Declared before the link, and therefore destroyed after it: a link still open to the
    // callback can log while it is going away, and the vector must exist until then.
    std::vector<std::pair<int, std::string>> lines;
    OrvComUSB link{usbTestHost(1, "")};
};

TEST_F(UsbLinkLogTest, LinesGoToTheLogFunctionOrTheNamedFileOnlyWithALevel) {
    link.SetLogFun(collect, &lines);
    // With level 0 the call still answers 1, because the setting was accepted, but no line is
    // delivered.
    EXPECT_EQ(link.ParamSet("!log", "quiet"), 1);
    EXPECT_TRUE(lines.empty());
    link.ParamSet("_log", "1");
    auto& device = addDevice("a");
    link.ParamSet("device", device.path().c_str());
    ASSERT_EQ(link.Open(), 1);
    link.ParamSet("!log", "hello");
    link.Close();
    std::vector<std::pair<int, std::string>> expected{{3, "USB(0):Open START\n"},
                                                      {3, "USB(0):Open - OK\n"},
                                                      {3, "USB(0):hello\n"},
                                                      {3, "USB(0):Close START\n"},
                                                      {3, "USB(0):Close - OK\n"}};
    EXPECT_EQ(lines, expected);

    std::string file = folder.file("link.log");
    // The level was 1, so |4 makes it 5 and adds the number and time gap to each line, while the
    // part after @ sends the lines to the file.
    ASSERT_EQ(link.ParamSet("_log", ("|4@" + file).c_str()), 1);
    link.Reset();
    lines.clear();
    // The link still has this log in use, so reading the lines back also shows that they reach the
    // file without waiting for the link to close.
    auto written = linesOf(fileText(file));
    ASSERT_EQ(written.size(), 3u);
    Regex prefixed(R"( *\d+: \+ *\d+\.\d(us |ms  )USB\(0\):.*)");
    EXPECT_TRUE(regexMatch(written[0], prefixed)) << written[0];
    EXPECT_TRUE(written[0].ends_with("USB(0):DLL version: 218"));
    EXPECT_TRUE(written[2].ends_with("USB(0):    ERROR: Device is not opened"));
    EXPECT_TRUE(lines.empty());
}

// Three lines are expected for one Open and one Close, because starting the log writes a line of
// its own in the same format.
TEST_F(UsbLinkLogTest, ThePerformanceLogTimesOpenAndClose) {
    std::string file = folder.file("perf.csv");
    ASSERT_EQ(link.ParamSet("perflog", file.c_str()), 1);
    auto& device = addDevice("a");
    link.ParamSet("device", device.path().c_str());
    ASSERT_EQ(link.Open(), 1);
    link.Close();
    auto written = linesOf(fileText(file));
    ASSERT_EQ(written.size(), 3u);
    // The two numbers before the end vary from run to run, and a slow machine may earn the "big"
    // mark, so the pattern accepts any digits and makes the mark optional.
    Regex line(R"((open|close),    0,    0,    1,\d+,\d+,(big)?)");
    for (const auto& text : written)
        EXPECT_TRUE(regexMatch(text, line)) << text;
    EXPECT_TRUE(written[2].starts_with("close,"));
    // The folders in this path do not exist, so the file cannot be created and the setting answers
    // 0.
    EXPECT_EQ(link.ParamSet("perflog", folder.file("no/such/folder.csv").c_str()), 0);
}

// The log is driven directly here, so the sizes and times are fixed: 12000 gets the "big" mark and
// 3 does not. Sizes are padded to five characters, and a result of -1 must fit the same column.
TEST_F(UsbLinkLogTest, PerformanceLinesAndStepMarksHaveTheirFormats) {
    std::string file = folder.file("steps.csv");
    UsbPerfLog perf;
    ASSERT_TRUE(perf.open(file));
    perf.step("B write");
    perf.operation("txrx", 64, 512, 512, 12000);
    perf.operation("rx  ", 0, 8, -1, 3);
    perf.close();
    auto written = linesOf(fileText(file));
    ASSERT_EQ(written.size(), 4u);
    // Index 0 holds the line that open wrote itself, so the three calls above are found from index
    // 1 on.
    EXPECT_TRUE(regexMatch(written[1], Regex(R"(B write,\d+)"))) << written[1];
    EXPECT_TRUE(regexMatch(written[2], Regex(R"(txrx,   64,  512,  512,\d+,12000,big)"))) << written[2];
    EXPECT_TRUE(regexMatch(written[3], Regex(R"(rx  ,    0,    8,   -1,\d+,3,)"))) << written[3];
}

// The level of the shared log is settled once for a process, so the test program cannot try
// several first lines itself. Each logger therefore runs as a child, which reports through a
// result file.
class UsbSharedLogTest : public UsbTestBench {
protected:
    // The variable points the shared log at the test's own folder and must be set before a child
    // starts, so that the child finds it in its environment.
    void SetUp() override {
        UsbTestBench::SetUp();
        ::setenv("KIV_SHARED_LOG_FOLDER", folder.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KIV_SHARED_LOG_FOLDER");
        UsbTestBench::TearDown();
    }
    // Level before "_log", result of "_log", level after.
    std::string runLogger(int count, const std::string& tag) {
        platform::ChildProcess child;
        std::string result = folder.file("result-" + tag);
        // The checks here are EXPECT and not ASSERT because the function returns a string, and a
        // failing ASSERT can only leave a function that returns nothing.
        EXPECT_TRUE(child.start({KIV_USB_LINK_CHILD, "log", std::to_string(count), tag, result}));
        EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
        return fileText(result);
    }
    std::string logPath() { return folder.file("OrvMulti.log"); }
};

// The child asks for level 0x30, which is 48. Reading 48 afterwards means its own setting acted;
// reading the old level means the shared log is in charge. For "level=5" the result is therefore
// "5 1 5", without "delivered", and a first line that gives no usable level counts as 7.
TEST_F(UsbSharedLogTest, TheFirstLineDecidesTheLevelForTheWholeProcess) {
    struct Case {
        const char* firstLine; // null: no file
        const char* outcome;
    } cases[] = {
        {nullptr, "0 1 48 delivered"},     // no shared log: "_log" and the log function act
        {"level=0\n", "0 1 48 delivered"}, // switched off
        {"level=5\n", "5 1 5"},       // on: "_log" answers 1 and changes nothing, the function gets nothing
        {"level=abc\n", "7 1 7"},     // unreadable level
        {"no level here\n", "7 1 7"}, //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine ? c.firstLine : "(no file)");
        // The file of the case before must go, since the row without a file depends on there being
        // none; remove does not complain when it is already absent.
        std::filesystem::remove(logPath());
        if (c.firstLine)
            writeFile(logPath(), c.firstLine);
        EXPECT_EQ(runLogger(1, "one"), c.outcome);
    }
}

// Both children write to one file at the same time. Every line has to match the pattern as a
// whole, so a line cut or mixed by the other process fails the test, and the counts show that none
// was lost.
TEST_F(UsbSharedLogTest, TwoProcessesAppendWholeLines) {
    writeFile(logPath(), "level=1\n");
    platform::ChildProcess first, second;
    ASSERT_TRUE(first.start({KIV_USB_LINK_CHILD, "log", "300", "first", folder.file("r1")}));
    ASSERT_TRUE(second.start({KIV_USB_LINK_CHILD, "log", "300", "second", folder.file("r2")}));
    EXPECT_EQ(first.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(second.wait(std::chrono::seconds(60)), 0);
    auto lines = linesOf(fileText(logPath()));
    // Open START, its error, the lines, and the two of Close when the link goes.
    ASSERT_EQ(lines.size(), 1u + 2 * 304);
    Regex line(
        R"( *(\d+): USB\(0\):((first|second) line \d+|Open START|    ERROR: Device name not specified|Close START|Close - OK))");
    std::map<std::string, int> perProcess;
    // Counting starts at 1 to pass over the level line, which does not have the log format.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        RegexMatch match;
        ASSERT_TRUE(regexMatch(lines[i], match, line)) << lines[i];
        ++perProcess[match[1]];
    }
    EXPECT_EQ(perProcess.size(), 2u);
    for (const auto& [pid, count] : perProcess)
        EXPECT_EQ(count, 304) << pid;
}

// The target says level 3, so a link that was followed would give a level of 3 and extra lines in
// the target. The expected result is the one for no shared log at all, with the target unchanged.
TEST_F(UsbSharedLogTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    std::string elsewhere = folder.file("elsewhere.log");
    writeFile(elsewhere, "level=3\n");
    std::filesystem::create_symlink(elsewhere, logPath());
    EXPECT_EQ(runLogger(2, "linked"), "0 1 48 delivered");
    EXPECT_EQ(fileText(elsewhere), "level=3\n");
}

// The module path is only a name from which the settings file's path is derived; the tests write
// the .par file and not the module. A timeout other than the default 10 is the sign that the file
// was applied.
class UsbMaintenanceTest : public UsbTestBench {
protected:
    std::string modulePath() { return folder.file("OrvComUSB.so"); }
    std::string parFile() { return folder.file("OrvComUSB.par"); }
    std::string timeout(OrvComUSB& link) {
        char value[ORV_TEXT_BUFFER_SIZE];
        link.ParamGetValue("timeout", value);
        return value;
    }
};

// The name is cut at its first dot, so "OrvComUSB.debug.so" also leads to "OrvComUSB.par". The
// environment variable takes precedence over the module's folder, and it is removed at the end so
// that the later tests look beside the module again.
TEST_F(UsbMaintenanceTest, TheFileIsFoundBesideTheModuleOrThroughTheEnvironment) {
    EXPECT_EQ(maintenanceFilePath("/opt/kiv/OrvComUSB.so"), "/opt/kiv/OrvComUSB.par");
    EXPECT_EQ(maintenanceFilePath("/opt/kiv/OrvComUSB.debug.so"), "/opt/kiv/OrvComUSB.par");
    EXPECT_EQ(maintenanceFilePath(""), "");
    ::setenv("OrvComUSB_PAR", "/etc/usb-maintenance.par", 1);
    EXPECT_EQ(maintenanceFilePath("/opt/kiv/OrvComUSB.so"), "/etc/usb-maintenance.par");
    ::unsetenv("OrvComUSB_PAR");
}

TEST_F(UsbMaintenanceTest, ASilentFileIsAppliedAtOpenWithoutAQuestion) {
    writeFile(parFile(), "timeout=42\n;-silent\n");
    OrvComUSB link{usbTestHost(1, modulePath())};
    // No device is named, so this Open cannot succeed, yet the timeout changes: the file is
    // applied whether or not the opening works out.
    link.Open();
    EXPECT_EQ(timeout(link), "42");
    EXPECT_TRUE(boxes.empty());
}

// The bench records the message box and returns the prepared answer. A new link for each answer
// starts again from timeout 10, so Yes must give 33 and No must leave 10.
TEST_F(UsbMaintenanceTest, OtherwiseTheUserIsAskedWithTheCurrentValuesAndTheFile) {
    writeFile(parFile(), "timeout=33\n");
    for (int answered : {platform::AnswerNo, platform::AnswerYes}) {
        SCOPED_TRACE(answered);
        boxes.clear();
        answer = answered;
        OrvComUSB link{usbTestHost(1, modulePath())};
        link.Open();
        EXPECT_EQ(timeout(link), answered == platform::AnswerYes ? "33" : "10");
        // Stops the test here when the count is wrong, since the lines below index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Extra Maintenance Parameters for " + modulePath());
        EXPECT_EQ(boxes[0].buttons, platform::MessageButtons::YesNo);
        // The question is put before anything is applied, so the current values show timeout=10
        // even when the answer will be Yes. The blank line after the file's text comes from the
        // file's own final newline.
        EXPECT_EQ(boxes[0].text, "Current:\n----------------\n"
                                 "*info=USB (Not opened)\n*product=\ndevice=\ntimeout=10\n_log=0\n*err=\n"
                                 "txrxmode=overlapped\nfastread110=yes\nmaxreadsize=64K\nmaxwritesize=0\n"
                                 "sharedmode=no\nframer=\nmode=0\n"
                                 "----------------\n\nFile: " +
                                     parFile() +
                                     "\n----------------\ntimeout=33\n\n----------------\n\n"
                                     "Do you want to apply settings from file now?");
    }
}

// A settings file does exist in the folder, but one link has no module path to start from and the
// other looks in "sub", where there is none.
TEST_F(UsbMaintenanceTest, NoModulePathOrNoFileAsksNothing) {
    writeFile(parFile(), "timeout=33\n");
    OrvComUSB unknown{usbTestHost(1, "")};
    unknown.Open();
    OrvComUSB elsewhere{usbTestHost(1, folder.file("sub/OrvComUSB.so"))};
    elsewhere.Open();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(timeout(unknown), "10");
}

class UsbAccessLockTest : public UsbTestBench {
protected:
    // Hands over the recorded texts and empties the list, so each comparison covers only the
    // messages raised since the last one.
    std::vector<std::string> texts() {
        std::vector<std::string> all;
        for (const auto& box : boxes) {
            EXPECT_EQ(box.caption, "SYNCHRONIZATION ERROR DETECTED IN OrvCom");
            all.push_back(box.text);
        }
        boxes.clear();
        return all;
    }
    using Texts = std::vector<std::string>;

    OrvComUSB link{usbTestHost(1, "")};
};

// The owner is -1 until the lock is first used, and check stays silent then, so programs that do
// not use "!sync" get no messages. After the last exit it is 0, and a further exit is reported.
// The depth counts entries beyond the first, so two enters give 1.
TEST_F(UsbAccessLockTest, EnteringNestsAndEachEnterNeedsItsExit) {
    auto& lock = link.accessLock();
    lock.check();
    EXPECT_EQ(lock.owner(), -1);
    EXPECT_EQ(link.ParamSet("!sync", "enter"), 1);
    link.ParamSet("!SYNC", "enter");
    EXPECT_EQ(lock.depth(), 1);
    lock.check();
    link.ParamSet("!sync", "exit");
    EXPECT_GT(lock.owner(), 0);
    link.ParamSet("!sync", "");
    EXPECT_EQ(lock.owner(), 0);
    EXPECT_EQ(texts(), Texts{});
    link.ParamSet("!sync", "exit");
    EXPECT_EQ(texts(), Texts{"!sync exit called without !sync enter"});
}

TEST_F(UsbAccessLockTest, WrongUseIsShownAndTheCallGoesOn) {
    auto& lock = link.accessLock();
    link.ParamSet("!sync", "enter");
    link.ParamSet("!sync", "exit");
    // The owner is now 0 and no longer -1: once the lock has been used, a call made outside it is
    // reported.
    lock.check();
    EXPECT_EQ(texts(), Texts{"OrvCom function called without access locking"});
    // The thread enters and ends without leaving, so the lock stays with a thread other than this
    // one. The join makes sure the entry has happened before the check.
    std::thread([&] { link.ParamSet("!sync", "enter"); }).join();
    lock.check();
    EXPECT_EQ(texts(), Texts{"OrvCom function called from different thread"});
    // The entry is reported but still goes through: this thread takes the lock over, which is why
    // the check after it raises nothing.
    link.ParamSet("!sync", "enter");
    EXPECT_EQ(texts(), Texts{"!sync enter called without !sync exit"});
    lock.check();
    EXPECT_EQ(texts(), Texts{});
}

// The child takes the mutex and leaves through _exit, which runs no destructors, so it ends
// without releasing. Waiting for the child first makes certain that the holder is dead when the
// link makes its calls.
TEST_F(UsbAccessLockTest, TheProcessWideMutexIsOwnerOnlyAndADeadHolderDoesNotBlock) {
    platform::ChildProcess holder;
    ASSERT_TRUE(holder.start({KIV_USB_LINK_CHILD, "hold-mutex"}));
    ASSERT_EQ(holder.wait(std::chrono::seconds(30)), 0);
    OrvComUSB several{usbTestHost(2, "")};
    EXPECT_EQ(several.ParamSet("!log", "after the holder died"), 1);
    EXPECT_EQ(several.ParamSet("!sync", "enter"), 1);
    struct stat objects {};
    ASSERT_EQ(::stat(platform::namedObjectFolder().c_str(), &objects), 0);
    // The mask drops the file type bits and keeps the permissions, which must give access to the
    // owner and to nobody else.
    EXPECT_EQ(objects.st_mode & 0777, 0700u);
    EXPECT_FALSE(platform::namedObjectPath("OrvComUSB", "mutex", "").empty());
}

} // namespace
