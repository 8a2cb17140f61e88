// The emulator maintenance commands of the maintenance set over the emulator without hardware created
// through the broker, a recording link, a data source with 2-byte units and the configuration library
// stand-ins beside the test program.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../orvemu/VoidrelModule.h"
#include "CommandFakes.h"
#include "FramedPeer.h"
#include "KivCommand/KivComParserDebug.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ProgramLogCapture.h"
#include "RecordingDataSrc.h"
#include "TempFolder.h"
#include "core/DefManager.h"
#include "modules/emu_c3x/ConfImage.h"
#include "orvemu/OrvEmuLog.h"
#include "platform/MessageSink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The link of version 1.5.
class Link : public sim::FramedPeer {
public:
    // COM shows 105 as 1.5: 105 / 100 gives the 1 and the remainder 5 follows the dot.
    Link() { setVersion(105); }
};

// The emulator without hardware, answering the configuration exchange from a stored image.
class ConfiguredEmulator : public OrvEmuLog {
public:
    // Commands such as EMU still reach the given emulator through the base class, while KivEscape
    // is answered here instead of by it. The pointer is borrowed.
    explicit ConfiguredEmulator(IOrvEmu* emulator) { setTarget(emulator); }
    // The second command byte selects the step: 0x00 describes the image, 0x01 reads it, and any
    // other value is taken as a write. A command shorter than two bytes, another first byte or a
    // cleared supported switch gives ORV_EMU_NOT_IMPLEMENTED and leaves the output size untouched.
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (inSize < 2 || cmd[0] != 0x20 || !supported)
            return ORV_EMU_NOT_IMPLEMENTED;
        if (cmd[1] == 0x00) {
            // The reply is three 16-bit words, 6 bytes in the byte order of the host: type, size
            // of the stored image, read length. For the 20-byte image of ConfigTest these are 0,
            // 20 and 20.
            const std::uint16_t words[3] = {type, static_cast<std::uint16_t>(stored.size()), readLength};
            std::memcpy(results, words, sizeof words);
            *outSize = sizeof words;
            return ORV_EMU_OK;
        }
        if (cmd[1] == 0x01) {
            // On entry the output size is the room the caller has, on return the bytes delivered.
            // Taking the smaller of room and image keeps the copy inside both buffers.
            const std::size_t length = std::min<std::size_t>(*outSize, stored.size());
            std::memcpy(results, stored.data(), length);
            *outSize = static_cast<std::uint16_t>(length);
            return ORV_EMU_OK;
        }
        // The payload starts after the two command bytes. It is recorded beside the stored image
        // and does not replace it, so a later read still returns the old image.
        written.assign(cmd + 2, cmd + inSize);
        *outSize = 0;
        return ORV_EMU_OK;
    }
    // Cleared, it makes each exchange step answer as not implemented, which CONFIG reports as an
    // emulator without configuration support.
    bool supported = true;
    // CONFIG goes on with 0; the failing steps use 1 to get the type refused.
    std::uint16_t type = 0;
    // Announced to the reader independently of the real image size, so a test can claim more bytes
    // than there are.
    std::uint16_t readLength = 0;
    Bytes stored;
    // Stays empty until a write arrives, which is how the tests prove that a refused or failed
    // CONFIG changed nothing.
    Bytes written;
};

// A target whose emulator, link and configuration names are plain public fields, so a test can
// take one away or swap it between two commands.
class EmuTarget : public KivTargetOrvEmu {
public:
    EmuTarget(IOrvEmu* emulator, IOrvCom* link)
        : KivTargetOrvEmu("E", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          emu(emulator), com(link) {}
    // The shutdown has to run in this destructor: once the base destructor is reached, virtual
    // calls no longer arrive at the overrides below.
    ~EmuTarget() override { shutdown(); }
    IOrvEmu* emulator() override { return emu; }
    IOrvCom* getOrvCom() override { return com; }
    std::string emuConfDll() const override { return confDll; }
    std::string emuConfDef() const override { return confDef; }

    // Both objects belong to the fixture and must outlive the target; null stands for a target
    // without that object.
    IOrvEmu* emu;
    IOrvCom* com;
    std::string confDll;
    std::string confDef = std::string(KIV_CMD_SOURCES) + "/emuconf.def";
};

// A configuration image: the checksum over the length word and the entries, the length, the entries.
Bytes configurationImage(const std::string& entries, std::size_t room) {
    // Four checksum bytes and two length bytes precede the entries. The nine bytes of
    // "Speed:B\x01\x07" therefore make an image of 15 bytes.
    Bytes image(6 + entries.size());
    // The length goes in low byte first and counts the entries alone, without the six header
    // bytes: 9 is stored as 09 00.
    image[4] = static_cast<std::uint8_t>(entries.size());
    image[5] = static_cast<std::uint8_t>(entries.size() >> 8);
    std::memcpy(image.data() + 6, entries.data(), entries.size());
    // The sum starts at offset 4, so it takes in the length word but not itself. It is computed
    // before the padding is added, for nine entry bytes over 11 bytes.
    const std::uint32_t crc = crc32Of(image.data() + 4, entries.size() + 2);
    for (int i = 0; i < 4; ++i)
        image[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    // Taking the larger size keeps a small room from cutting the image. With room 20, the 15-byte
    // image gets five zero bytes that neither length nor checksum covers.
    image.resize(std::max(room, image.size()), 0);
    return image;
}

// Time that moves one millisecond each time it is read, or stands still; and what the status thread's
// switch was while it was read.
std::atomic<std::int64_t> now{0};
// Nanoseconds per clock read: 1000000 is one millisecond, and 0 makes the clock stand still to
// provoke the time errors.
std::atomic<std::int64_t> step{1000000};
std::atomic<bool> pollingSeenOn{false};
std::int64_t testClock() {
    // Once set, the flag stays set until a test clears it, so a single clock read with polling on
    // is enough to be noticed.
    if (KivLoCpu::statusPollingSwitch())
        pollingSeenOn = true;
    // The clock moves before it returns, so two successive reads differ by exactly one step,
    // whatever the real time between them.
    return now += step;
}

// Lets the last set in the chain answer REFRESH; its "E.Windows refresh" in the expected outputs
// shows that a command asked for the windows to be redrawn.
const char* const refreshTable[] = {"refresh: REFRESH", nullptr};

class EmuMaintenanceTest : public ::testing::Test {
protected:
    // When the assertion fails, the rest is skipped, but gtest still runs TearDown, which then
    // meets objects that were not connected.
    void SetUp() override {
        ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
        target.parts().state = &state;
        data.setIndex(KivTargetOrvEmu::defaultDataSpace);
        data.dataSrc().connect(&source);
        universe.addSpace(&data);
        set.connectLinks({&head, &eval, &universe, &target});
        head.nextHandler.connect(&set);
        set.nextHandler.connect(&windows);
        KivComParserDebug::setTestCounter(&testClock);
        step = 1000000;
        pollingSeenOn = false;
    }
    void TearDown() override {
        // These three settings are static and would leak into the next test: a test that sets the
        // time to 10 s would change the "3s" another one expects.
        KivComParserDebug::setTestCounter(nullptr);
        KivComParserDebug::emuTestTime = 3;
        KivLoCpu::setStatusPollingSwitch(true);
        // The chain is taken apart before the set shuts down, so the head no longer leads to a set
        // that is closed.
        set.nextHandler.disconnect();
        head.nextHandler.disconnect();
        set.shutdown();
        data.dataSrc().disconnect();
        // The state is declared after the target and is therefore destroyed before it. Clearing
        // the parts keeps the target's shutdown from using a dead pointer.
        target.parts() = {};
    }
    // Sends the line in at the head of the chain, as a user's command would go, and returns the
    // result together with the text written.
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    struct Case {
        const char* line;
        std::int32_t result;
        std::string output;
    };
    // The lines run in order on one fixture, so a later one sees what an earlier one set, and a
    // mismatch does not stop the rest.
    void expectAll(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const auto [result, text] = run(c.line);
            EXPECT_EQ(result, c.result) << c.line;
            EXPECT_EQ(text, c.output) << c.line;
        }
    }

    // The declaration order matters: the emulator takes the module's pointer, and the target takes
    // the addresses of emulator and link, so each must exist before its user.
    VoidrelModule voidrel;
    Link link;
    ConfiguredEmulator emulator{voidrel.emu};
    EmuTarget target{&emulator, &link};
    KivState state{"E.state"};
    RecordingDataSrc source{"E.data", 2};
    CpuAddressUniverse universe{"E.univ"};
    CpuAddressSpace data{"E.univ.data", "Data"};
    FakeEval eval;
    KivCommand head{"E.MainCommandHandler"};
    KivComParserDebug set{"E.KivComParserDebug"};
    StandInSet windows{"E.Windows", refreshTable};
};

TEST_F(EmuMaintenanceTest, ParametersOfLinkAndEmulatorAreListedAndSet) {
    const auto [comResult, com] = run("COM");
    EXPECT_EQ(comResult, 1);
    // The remainder of the version is not padded.
    EXPECT_EQ(com.rfind("Name: QVTnet, Version: 1.5\n", 0), 0u) << com;

    voidrel.module->ParamSet("PcIndex", "0x0000000f");
    // The age is taken before the settings, so that the later comparison proves they marked the
    // indicator state as changed.
    const std::uint32_t indicator = state.getAge(KivState::INDICATOR_STATE);
    expectAll({
        {"EMU MemSpec = abc", 1, ""},
        {"EMU", 1,
         "Name: Voidrel, Version: 3.30\nParameters:\n  MemSpec=abc\n  TraceSpec=" + std::string("tdummy") +
             "\n  PcIndex=0x0000000f\n  Processor=\nEnd of parameters\n"},
        // No value after "=" sets the empty text.
        {"EMU MemSpec =", 1, ""},
        {"EMU Unknown = 1", -1, "ERROR: Cannot set value\n"},
        {"COM baud = 9600", 1, ""},
        {"COM baud =", 1, ""},
        {"COM DUMP", 1, ""},
        {"COM DUMP all = 2", 1, ""},
    });
    // MemSpec was first set to abc and then cleared, so an empty value here proves that the second
    // setting reached the module.
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    voidrel.module->ParamGetValue("MemSpec", value);
    EXPECT_STREQ(value, "");
    EXPECT_GT(state.getAge(KivState::INDICATOR_STATE), indicator);
    // COM passes names and values to the link without the blanks around "=". DUMP becomes the
    // parameter dump with the rest as its value: "COM DUMP all = 2" arrives as "dump=all=2".
    const std::vector<std::string> calls = link.calls();
    for (const char* call : {"ParamSet baud=9600", "ParamSet baud=", "ParamSet dump=", "ParamSet dump=all=2"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
}

TEST_F(EmuMaintenanceTest, ObjectsMissingOnTheTargetRefuseTheCommand) {
    // The pointers are removed after SetUp has linked the set, so the refusals show that the
    // target is asked when a command runs.
    target.com = nullptr;
    target.emu = nullptr;
    ProgramLogCapture log;
    expectAll({
        {"COM", -1, "Command now allowed for this target\n"},
        {"COM DUMP", -1, "Command now allowed for this target\n"},
        {"EMU", -1, "Command now allowed for this target\n"},
        {"EMU EXEC stack", -1, "No access to emulator\n"},
        {"EMU VAR PcIndex", -1, "No access to emulator\n"},
        {"EMU TEST ss 3", -1, "Sub-command not allowed for this target\n"},
    });
}

TEST_F(EmuMaintenanceTest, EmulatorCommandsAndVariables) {
    // The value is set on the module directly, so that EMU VAR below has a known text to read back
    // through the whole chain.
    voidrel.module->ParamSet("PcIndex", "0x0000000f");
    expectAll({
        {"EMU EXEC stack main 12", 1, "stack main 12\nE.Windows refresh\n"},
        {"EMU EXEC nope", -1, "EXECUTION ERROR(1) Unknown command nope\n"},
        {"EMU VAR PcIndex", 1, "0x0000000f\n"},
        {"EMU VAR Nothing", -1, "EXECUTION ERROR(2) \n"},
    });
    // Only the command that succeeded refreshed the windows.
    EXPECT_EQ(windows.tags(), std::vector<std::string>{"refresh"});
    // While notifications are suspended the command itself still runs and succeeds; the count of
    // one below is the refresh from the earlier "stack" command.
    state.suspend(1);
    EXPECT_EQ(run("EMU EXEC xadr").first, 1);
    state.suspend(0);
    EXPECT_EQ(windows.tags().size(), 1u) << "no refresh while notifications are suspended";
}

TEST_F(EmuMaintenanceTest, TestTimeAndSubcommandWords) {
    const std::string lines = "  time [<sec>] - set test time. Default is 3s.\n"
                              "  mr <addr> [<len>] [<cnt>] - memory read  speed test\n"
                              "  mw <addr> [<len>] [<cnt>] - memory write speed test\n"
                              "  ss [<cnt>]                - single step  speed test\n";
    // Subcommand words are matched by case, so Help and TIME are wrong. The time is kept between 1
    // and 10 s: 5 is taken, while 0, 11 and a missing number all give 10.
    expectAll({
        {"EMU TEST help", 1, "Allowed subcommands:\n" + lines},
        {"EMU TEST Help", -1, "Wrong subcommand Help - allowed subcommands:\n" + lines},
        {"EMU TEST TIME 5", -1, "Wrong subcommand TIME - allowed subcommands:\n" + lines},
        {"EMU TEST time 0", 1, "Test time set to 10s\n"},
        {"EMU TEST time 11", 1, "Test time set to 10s\n"},
        {"EMU TEST time 5", 1, "Test time set to 5s\n"},
        {"EMU TEST time", 1, "Test time set to 10s\n"},
        {"EMU TEST ss x", -1, "Wrong parameters of ss subcommand\n"},
        {"EMU TEST mr", -1, "Wrong parameters of mr subcommand\n"},
    });
    // The last "time" line had no number and left 10; the two failing lines after it did not
    // change it.
    EXPECT_EQ(KivComParserDebug::emuTestTime.load(), 10);
}

TEST_F(EmuMaintenanceTest, SingleStepSpeedAndTheTimeError) {
    const std::string blanks(40, ' ');
    // The watch reads the clock once at the start and once at the end, which makes 1 ms: 10 steps
    // in 1 ms are 10000 steps/s.
    expectAll({
        {"EMU TEST ss 10", 1,
         "SStep   x   10," + blanks + "  Time=     1ms, Speed=  10000 steps/s\nE.Windows refresh\n"},
    });
    // With the clock standing still the measured time is 0 and no speed can be computed. The steps
    // were made all the same, so the windows are still refreshed.
    step = 0;
    expectAll({
        {"EMU TEST ss 1000", -1,
         "SStep   x 1000 - ERROR: Time < 1 msec - please use bigger counter\nE.Windows refresh\n"},
    });
    // Both runs refreshed the windows, and the status thread kept away while they were timed.
    EXPECT_EQ(windows.tags().size(), 2u);
    // Polling was off at each clock read and is on again afterwards, also after the run that ended
    // in an error.
    EXPECT_FALSE(pollingSeenOn.load());
    EXPECT_TRUE(KivLoCpu::statusPollingSwitch());

    // Without a count it steps for the test time: three seconds of a clock that moves 1 ms per read (the
    // last read stops the watch one millisecond later).
    step = 1000000;
    // The 3 s come from the time that TearDown restores. Dividing by 3001 instead of 3000 ms
    // brings the speed just below 1000 steps/s.
    const auto [result, text] = run("EMU TEST ss");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text,
              "SStep       3s," + blanks + "  Time=  3001ms, Speed=    999 steps/s\nE.Windows refresh\n");
}

TEST_F(EmuMaintenanceTest, MemorySpeedMovesWholeElements) {
    // Lengths are in bytes and are rounded up to whole 2-byte units: 3 becomes 4. Five reads of 4
    // bytes in 1 ms give 20000 B/s, two writes of 4 bytes give 8000 B/s.
    expectAll({
        {"EMU TEST mr 0x100 3 5", 1,
         "Data memory\nReading x    5, Addr= 0x00000100, Len=     4(0x00004) B, Time=     1ms, Speed=  20000 "
         "B/s\n"},
        {"EMU TEST mw 0x200 4 2", 1,
         "Data memory\nWriting x    2, Addr= 0x00000200, Len=     4(0x00004) B, Time=     1ms, Speed=   8000 "
         "B/s\n"},
    });
    // Five reads come from the mr line and one from the mw line, which fetches the data it then
    // writes.
    ASSERT_EQ(source.reads.size(), 6u);
    EXPECT_EQ(source.reads[0], (RecordingDataSrc::Read{0x100, 2, 0}));
    EXPECT_EQ(source.reads[5], (RecordingDataSrc::Read{0x200, 2, 0})) << "the write test reads first";
    ASSERT_EQ(source.writes.size(), 2u);
    // The count is in units: 4 bytes are two units of 2 bytes.
    EXPECT_EQ(source.writes[0].count, 2u);

    // A measurement too short to time is a failure, not a success.
    step = 0;
    const auto [result, text] = run("EMU TEST mr 0x100 2 1");
    EXPECT_EQ(result, -1);
    EXPECT_NE(text.find(" - ERROR: Time < 1 msec - please use bigger repeat counter\n"), std::string::npos)
        << text;
    EXPECT_TRUE(KivLoCpu::statusPollingSwitch());

    source.unreadable.insert(0x300);
    // The clock has to move again, otherwise the time error could hide the memory error that is
    // tested here.
    step = 1000000;
    const auto [failed, failure] = run("EMU TEST mr 0x300 2 1");
    EXPECT_EQ(failed, -1);
    EXPECT_NE(failure.find("\nERROR: Cannot read memory\n"), std::string::npos) << failure;
    EXPECT_EQ(run("EMU TEST mw 0x300 2 1").second, "Data memory\nERROR: Cannot read memory for write test\n");

    // Without a data source the command ends before the memory heading is written, and the cause
    // goes to the program log.
    data.dataSrc().disconnect();
    ProgramLogCapture log;
    EXPECT_EQ(run("EMU TEST mr 0x100"),
              std::make_pair(-1, std::string("ERROR: Cannot access memory to display\n")));
    EXPECT_TRUE(log.contains("No dataSrc server available")) << log.text();
}

// Adds what CONFIG needs: a stored image, a library name, definitions in a temporary folder, and a
// message sink that answers the question in place of a user.
class ConfigTest : public EmuMaintenanceTest {
protected:
    void SetUp() override {
        EmuMaintenanceTest::SetUp();
        KivTargetOrvEmu::setDefinitions(&definitions);
        target.confDll = "EmuConfStandIn";
        emulator.stored = configurationImage("Speed:B\x01\x07", 20);
        // The read length covers the whole stored image with its padding, 20 bytes, and is the
        // largest value that the data can satisfy.
        emulator.readLength = static_cast<std::uint16_t>(emulator.stored.size());
        // The sink captures this fixture, so the previous one has to be put back before the
        // fixture is gone.
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            questions.push_back(request.text);
            return answer;
        });
    }
    void TearDown() override {
        platform::setMessageSink(previous);
        // The definitions pointer is static while the manager is a member; it is cleared here so
        // that it does not outlive the manager.
        KivTargetOrvEmu::setDefinitions(nullptr);
        EmuMaintenanceTest::TearDown();
    }

    // The emulator's definitions are checked against a checker of their own, beside the program.
    static std::string programFolder(const TempFolder& folder) {
        std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/DefSelf.def", folder.file("DefSelf.def"));
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the manager is given the folder. Speed is declared because the test image has an entry
        // of that name.
        std::ofstream(folder.file("DefEmuConf.def")) << "Ident = \"DefSelf\";\nField { Name = \"Ident\"; "
                                                        "Type = text; }\nField { Name = \"Speed\"; }\n";
        return folder.path().string();
    }
    // Declared before the manager, whose initializer fills this folder and takes its path; the
    // folder is also removed after the manager.
    TempFolder folder;
    DefManager definitions{programFolder(folder)};
    platform::MessageSink previous;
    std::vector<std::string> questions;
    int answer = platform::AnswerOk;
};

TEST_F(ConfigTest, ChangedImageIsWrittenBackAfterTheUserAgrees) {
    const Bytes before = emulator.stored;
    EXPECT_EQ(run("CONFIG FULL"), std::make_pair(1, std::string("Emulator configuration updated\n")));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "You are about to update emulator configuration.\nEmulator will be reset and "
                            "connection to emulator will be terminated.\nAre you sure?");
    // The image (header and entries, without the unused room), its last byte changed by the library.
    Bytes expected(before.begin(), before.begin() + 6 + 9);
    expected.back() ^= 0xFF;
    EXPECT_EQ(emulator.written, expected);
    EXPECT_STREQ(std::getenv("KIV_EMU_CONF_CALL"), "window=none ident=DefEmuConf size=15 mode=2");
    // Taking the mark also clears it, so the second call must return false.
    EXPECT_TRUE(target.takeConfigUpdated());
    EXPECT_FALSE(target.takeConfigUpdated());

    emulator.written.clear();
    // The stored image is still the old one, so the library changes it again and the question
    // comes up again. A refusal by the user is a normal end with result 1.
    answer = platform::AnswerCancel;
    EXPECT_EQ(run("CONFIG"), std::make_pair(1, std::string("Emulator configuration not updated\n")));
    EXPECT_TRUE(emulator.written.empty());
    EXPECT_FALSE(target.takeConfigUpdated());
}

TEST_F(ConfigTest, EveryFailingStepIsReported) {
    struct Step {
        const char* what;
        std::function<void()> arrange;
        std::int32_t result;
        std::string output;
    } steps[] = {
        {"no library name", [&] { target.confDll.clear(); }, -1,
         "This emulator does not support configuration command\n"},
        {"no exchange", [&] { emulator.supported = false; }, -1,
         "This emulator does not support configuration command\n"},
        {"another type", [&] { emulator.type = 1; }, -1, "Unsupported configuration command type\n"},
        {"missing library", [&] { target.confDll = "NoSuchConf"; }, -1,
         "ERROR: Cannot load NoSuchConf.dll file\n"},
        // Code is loaded from the program folder only.
        {"library by path", [&] { target.confDll = "../tests/EmuConfStandIn"; }, -1,
         "ERROR: Cannot load ../tests/EmuConfStandIn.dll file\n"},
        {"no export", [&] { target.confDll = "EmuConfWithoutExport"; }, -1,
         "ERROR: Wrong EmuConfWithoutExport.dll file\n"},
        // A read length beyond the data would overrun the buffer.
        {"long read", [&] { emulator.readLength = static_cast<std::uint16_t>(emulator.stored.size() + 1); },
         -1, "Cannot read configuration data\n"},
        {"bad checksum", [&] { emulator.stored[0] ^= 1; }, -1, "Configuration data format error\n"},
        {"bad definition", [&] { target.confDef = "no-such-definition"; }, -1,
         "no-such-definition.def file cannot be opened\n"},
    };
    // Each step breaks one thing in an otherwise working setup, so its message can come from that
    // cause alone. The long read, for example, announces 21 bytes for an image of 20.
    for (Step& s : steps) {
        const auto saved =
            std::make_tuple(target.confDll, target.confDef, emulator.stored, emulator.readLength);
        // These two are not among the saved values and are therefore set back before each step
        // instead of after it.
        emulator.supported = true;
        emulator.type = 0;
        s.arrange();
        EXPECT_EQ(run("CONFIG ALL"), std::make_pair(s.result, s.output)) << s.what;
        std::tie(target.confDll, target.confDef, emulator.stored, emulator.readLength) = saved;
    }
    // Each failure ended before the question and the write, so the emulator kept its
    // configuration.
    EXPECT_TRUE(emulator.written.empty());
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(target.takeConfigUpdated());
}

TEST_F(EmuMaintenanceTest, FlashLoadSettings) {
    // The lines build on each other: the second listing shows what the lines before it set. Policy
    // names are taken in either case, options are kept with their blanks, and a wrong policy or
    // word gives 0, not -1.
    expectAll({
        {"FLASH LOAD", 1, "Flash loading disabled.\nOptions:     ''\nErase policy: CHIP (Erase Chip)\n"},
        {"FLASH LOAD ENABLE", 1, ""},
        {"FLASH LOAD OPTIONS -flash cfi@0xC0000 -ram 4k@0", 1, ""},
        {"FLASH LOAD ERASEPOLICY rmw", 1, "No erase policy is supported by the flash programmer.\n"},
        {"FLASH LOAD", 1,
         "Flash loading enabled.\nOptions:     '-flash cfi@0xC0000 -ram 4k@0'\nErase policy: RMW "
         "(Read-Modify-Write)\n"},
        {"FLASH LOAD erasepolicy", 1, "Current erase policy: RMW (Read-Modify-Write)\n"},
        {"FLASH LOAD ERASEPOLICY fast", 0, "Invalid policy: fast. Use: CHIP, SECTORS, RMW.\n"},
        {"FLASH LOAD JUMP", 0, "unknown command\n"},
        {"FLASH LOAD DISABLE", 1, ""},
    });
    std::string policy;
    EXPECT_TRUE(target.getProperty("FlashErasePolicy", policy));
    // The policy is kept as a number in text form; RMW is 2.
    EXPECT_EQ(policy, "2");
    // A value that stands for no policy can get in through the property; the command then reports
    // it as not set and still answers.
    target.setProperty("FlashErasePolicy", "7");
    EXPECT_EQ(run("FLASH LOAD ERASEPOLICY").second,
              "Current erase policy: not set - default policy unknown used\n");
    const auto [result, help] = run("FLASH LOAD HELP");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(help.rfind("    \033[7mFLASH LOAD HELP\033[27m\n        - this help\n", 0), 0u) << help;
    EXPECT_NE(help.find("    \033[7mFLASH LOAD ERASEPOLICY\033[27m <policy>\n        - erase policy:\n"),
              std::string::npos)
        << help;
}

} // namespace
