// Connecting module targets through the real broker to the emulator without hardware and its link.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivManager/KivLinkLog.h"
#include "KivManager/KivReconfigPages.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ModuleServer.h"
#include "ModuleTargetRig.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "SystemLogLines.h"
#include "TempFolder.h"
#include "core/DefManager.h"
#include "core/KivframeOrvLog.h"
#include "core/OrvAPILocator.h"
#include "core/OrvCom.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/OrvEmuLog.h"
#include "platform/Library.h"
#include "platform/MessageSink.h"

namespace {

class KivTargetConnectTest : public ::testing::Test {
protected:
    KivTargetConnectTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&manager);
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return static_cast<int>(platform::AnswerCancel);
        });
    }
    ~KivTargetConnectTest() override {
        platform::setMessageSink(previous);
        KivTargetOrvEmu::setDefinitions(nullptr);
    }
    void select(KivTargetOrvEmu& target, const char* family, const char* emulator = "Voidrel") {
        target.setSystemLog(&SystemLogLines::write, &systemLog);
        target.setProperty("SelectedTarget", family);
        target.setProperty("SelectedEmulator", emulator);
        target.setProperty("SelectedInterface", "None");
    }
    void selectRemote(KivTargetOrvEmu& target, const sim::ModuleServer& server) {
        select(target, "Cortex");
        target.setProperty("IpAddress", "127.0.0.1");
        target.setProperty("IpPort", std::to_string(server.port()));
    }
    void expectNothingLeft(KivTargetOrvEmu& target) {
        EXPECT_EQ(target.emulator(), nullptr);
        EXPECT_EQ(target.getOrvCom(), nullptr);
        EXPECT_EQ(target.configTree(), nullptr);
        EXPECT_EQ(target.emuDef(), nullptr);
        EXPECT_EQ(target.cpuDef(), nullptr);
    }

    ProgramLogCapture log;
    RecordingGuiRequests gui;
    DefManager manager{KIV_BIN_DIR};
    SystemLogLines systemLog;
    std::vector<platform::MessageRequest> boxes;
    platform::MessageSink previous;
};

TEST_F(KivTargetConnectTest, ShippedConfigurationConnectsToVoidrel) {
    KivTargetOrvEmu target("Demo", orvEmuKind);
    select(target, "Cortex");
    ASSERT_EQ(target.connect(false), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(
        systemLog.lines(),
        (std::vector<std::string>{"Demo: Opening communication channel", "Demo: Communication channel opened",
                                  "Demo: Initial connection attempt", "Demo: Initial connection OK"}));
    EXPECT_TRUE(log.contains("Voidrel.dll loaded"));
    ASSERT_NE(target.emulator(), nullptr);
    ASSERT_NE(target.getOrvCom(), nullptr);
    EXPECT_STREQ(target.getOrvCom()->Name(), "CVoidrel");
    EXPECT_EQ(target.getOrvCom()->IsOpened(), 1);
    EXPECT_EQ(target.getOrvEmu(), nullptr); // not before activation makes it Normal
    EXPECT_EQ(target.SelectedCpu, "CortexM3");
    EXPECT_EQ(target.isCommLayerConfigured(), 1);
    std::string value;
    ASSERT_TRUE(target.getProperty("MultiFlag", value));
    EXPECT_EQ(value, "6");
    ASSERT_TRUE(target.getProperty("SelectedCpu", value));
    EXPECT_EQ(value, "CortexM3");
    std::string text;
    ASSERT_NE(target.sysVars(), nullptr);
    ASSERT_TRUE(target.sysVars()->readText("__EMULATOR__", text));
    EXPECT_EQ(text, "Voidrel");
    EXPECT_EQ(target.getCpuModeName(1), "Thread");
    // The reconfiguration asked for the link parameters once: the next connection uses the stored ones.
    EXPECT_EQ(gui.ofCode(18).size(), 1u);

    target.setProperty("INFO", "bench 3");
    const char* info = target.getInfoText();
    EXPECT_STREQ(info, "OrvEmu(Cortex, Voidrel)");
    EXPECT_NE(std::string(info + 32), "");
    EXPECT_STREQ(info + 64, "");
    const std::string freeText = info + 104;
    EXPECT_EQ(freeText.rfind("OrvCom(CVoidrel) version ", 0), 0u) << freeText;
    EXPECT_NE(freeText.find("bench 3\n" + std::string(26, '-') + "\n"), std::string::npos) << freeText;

    std::string error = "old";
    EXPECT_EQ(target.init(error), 1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(target.countChannelUsers(false), -1);
    EXPECT_TRUE(target.isStandalone());

    // Mode 0 connects the processor only and leaves the state; mode 3 without a link error leaves the
    // link alone; another mode re-opens the channel and moves the state on.
    struct Reset {
        std::int32_t mode;
        KivTarget::State state;
        std::vector<std::string> lines;
    } resets[] = {
        {0, KivTarget::Start, {"Demo: Initial connection attempt", "Demo: Initial connection OK"}},
        {3, KivTarget::InitOK, {"Demo: Initial connection attempt", "Demo: Initial connection OK"}},
        {1,
         KivTarget::Normal,
         {"Demo: Re-opening communication channel", "Demo: Communication channel re-opened",
          "Demo: Initial connection attempt", "Demo: Initial connection OK"}},
    };
    for (const Reset& r : resets) {
        systemLog.clear();
        ASSERT_EQ(target.reset(r.mode), 1) << r.mode;
        EXPECT_EQ(target.getState(), r.state) << r.mode;
        EXPECT_EQ(systemLog.lines(), r.lines) << r.mode;
    }
}

// The flash module of program loads, a test module the broker finds among the test libraries.
TEST_F(KivTargetConnectTest, EveryProcessorConnectionBindsTheFlashAccessToOneModule) {
    const std::string folder = std::string(KIV_TESTLIB_DIR) + "/quorra";
    platform::Library standIn;
    ASSERT_TRUE(standIn.open(folder + "/Quorra.so")) << standIn.error();
    auto liveObjects = standIn.function<int (*)()>("quorraLiveObjects");
    ASSERT_NE(liveObjects, nullptr);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    // Looked for there first, the stand-in is found before the module of the program folder.
    broker->SetDllFolder(folder.c_str());
    {
        KivTargetOrvEmu target("Demo", orvEmuKind);
        select(target, "Cortex");
        ASSERT_EQ(target.connect(false), 1);
        EXPECT_NE(target.flashAccess().module(), nullptr);
        EXPECT_EQ(liveObjects(), 1);
        // Binding again gives the earlier module back.
        for (std::int32_t mode : {0, 1})
            ASSERT_EQ(target.reset(mode), 1);
        EXPECT_EQ(liveObjects(), 1);
    }
    EXPECT_EQ(liveObjects(), 0);
    broker->SetDllFolder(KIV_BIN_DIR);
}

TEST_F(KivTargetConnectTest, MultiFlagIsWrittenOnlyWhenAbsent) {
    KivTargetOrvEmu target("Multi", orvEmuKind);
    select(target, "Cortex");
    target.setProperty("MultiFlag", "2");
    ASSERT_EQ(target.connect(true), 1);
    std::string value;
    ASSERT_TRUE(target.getProperty("MultiFlag", value));
    EXPECT_EQ(value, "2");
}

TEST_F(KivTargetConnectTest, MissingFamilyShowsTheFatalBoxAndLeavesNothing) {
    KivTargetOrvEmu target("Lost", orvEmuKind);
    select(target, "Nowhere");
    EXPECT_EQ(target.connect(false), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Krestovan configuration error");
    EXPECT_NE(boxes[0].text.find("Cannot find selected target in Config.def file"), std::string::npos);
    expectNothingLeft(target);
    EXPECT_FALSE(target.isInConfig());
}

TEST_F(KivTargetConnectTest, WrongCpuNameAndMissingEmulatorModule) {
    {
        KivTargetOrvEmu target("Wrong", orvEmuKind);
        select(target, "Cortex");
        target.setProperty("SelectedCpu", "cortexm3");
        EXPECT_EQ(target.connect(false), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Wrong name of CPU\nPlease remove target and add it again!");
        expectNothingLeft(target);
        EXPECT_EQ(target.SelectedCpu, "cortexm3");
    }
    boxes.clear();
    // The fixtures' configuration lies in the current folder, where definitions are looked for first.
    {
        CurrentFolder fixtures(std::string(KIV_TEST_DATA_DIR) + "/config");
        KivTargetOrvEmu target("Broken", orvEmuKind);
        select(target, "Broken");
        EXPECT_EQ(target.connect(false), 0);
        expectNothingLeft(target);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Target connection error");
    EXPECT_EQ(boxes[0].text, "Cannot load Voidrelx.dll file");
    EXPECT_TRUE(log.contains("Voidrelx.dll NOT loaded"));
}

// The channel cannot be opened: Retry asks for the link parameters again, Cancel ends without another box.
TEST_F(KivTargetConnectTest, ChannelThatNeverOpensRetriesThroughReconfigurationThenCancels) {
    CurrentFolder closed(KIV_CLOSED_CONFIG);
    int retries = 1;
    platform::setMessageSink([&](const platform::MessageRequest& request) {
        boxes.push_back(request);
        return static_cast<int>(retries-- > 0 ? platform::AnswerRetry : platform::AnswerCancel);
    });
    KivTargetOrvEmu target("Closed", orvEmuKind);
    select(target, "Cortex");
    target.setProperty("SelectedInterface", "Closed");
    EXPECT_EQ(target.connect(false), 0);
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "Closed: Communication channel error");
        EXPECT_EQ(box.text, "Channel:\n\n\n\nError: port busy");
        EXPECT_EQ(box.buttons, platform::MessageButtons::RetryCancel);
    }
    EXPECT_EQ(gui.ofCode(18).size(), 2u); // the parameters were asked for before each attempt
    EXPECT_EQ(systemLog.count("Closed: Opening communication channel port busy"), 2u);
    expectNothingLeft(target);
    EXPECT_EQ(target.isCommLayerConfigured(), 0);
}

// Emulators that connect through KivConnect: one accepts with its information text, one refuses.
TEST_F(KivTargetConnectTest, EmulatorConnectionAcceptedOrRefused) {
    {
        CurrentFolder accept(std::string(KIV_EMULATOR_CONFIGS) + "/accept");
        KivTargetOrvEmu target("Near", orvEmuKind);
        select(target, "Cortex");
        EXPECT_EQ(target.connect(false), 1);
        EXPECT_EQ(systemLog.lines(),
                  (std::vector<std::string>{
                      "Near: Opening communication channel", "Near: Communication channel opened",
                      "Near: Connecting to emulator - START", "Near: Connecting to emulator - DONE (probe 7)",
                      "Near: Connecting to processor - START", "Near: Connecting to processor - DONE"}));
        EXPECT_TRUE(boxes.empty());
        // The emulator registered with the log sink whose address the log escape carried.
        std::ostringstream modules;
        target.orvLog()->command("", modules);
        EXPECT_NE(modules.str().find(": ConnectingEmu level = "), std::string::npos) << modules.str();
        // The program's terminal log stream was attached to it.
        KivKey<KivOStream> stream{*KivframeDebug::instance()};
        ASSERT_TRUE(stream);
        char attached[32] = {};
        char expected[32] = {};
        ASSERT_EQ(target.emulator()->ParamGetValue("TerminalLog", attached), 1);
        std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&*stream));
        EXPECT_STREQ(attached, expected);
    }
    systemLog.clear();
    CurrentFolder refuse(std::string(KIV_EMULATOR_CONFIGS) + "/refuse");
    KivTargetOrvEmu target("Near", orvEmuKind);
    select(target, "Cortex");
    EXPECT_EQ(target.connect(false), 0); // the box is answered with Cancel
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Near: Error connecting to the emulator");
    EXPECT_EQ(boxes[0].text, "no target power"); // this link has no channel description
    EXPECT_EQ(systemLog.lines().back(), "Near ERROR: Connection to emulator FAILED: no target power");
    expectNothingLeft(target);
}

// A link on another machine, reached through the remote module server on a loopback port.
class RemoteLink : public OrvCom {
public:
    RemoteLink() { setName("CVoidrel"); }
    int Open() override {
        opened = true;
        return 1;
    }
    int IsOpened() override { return opened ? 1 : 0; }
    int ParamSet(const char* name, const char* value) override {
        if (logValue != nullptr && std::string(name) == "_log")
            *logValue = value;
        return OrvCom::ParamSet(name, value);
    }
    bool opened = false;
    std::string* logValue = nullptr;
};

// A module server whose link records the value its "_log" parameter was last given.
bool startRecordingLinkServer(sim::ModuleServer& server, std::string& logValue) {
    server.addModule("CVoidrel", [&logValue] {
        auto link = std::make_unique<RemoteLink>();
        link->logValue = &logValue;
        return link;
    });
    return server.start();
}

TEST_F(KivTargetConnectTest, RemoteLinkThroughTheModuleServer) {
    sim::ModuleServer server;
    server.addModule("CVoidrel", [] { return std::make_unique<RemoteLink>(); });
    ASSERT_TRUE(server.start());
    {
        KivTargetOrvEmu target("Far", orvEmuKind);
        select(target, "Cortex");
        target.setProperty("IpAddress", "127.0.0.1");
        target.setProperty("IpPort", std::to_string(server.port()));
        ASSERT_EQ(target.connect(false), 1);
        EXPECT_TRUE(boxes.empty());
        ASSERT_NE(target.getOrvCom(), nullptr);
        EXPECT_EQ(target.getOrvCom()->IsOpened(), 1);
        std::string value;
        ASSERT_TRUE(target.getProperty("IpPort", value));
        EXPECT_EQ(value, std::to_string(server.port()));
    }
    // A server without the module, and a port nobody listens on.
    struct Case {
        bool listening;
        std::string expected;
    } cases[] = {
        {true, "Cannot load DLL CVoidrel.dll on machine 127.0.0.1"},
        {false, "Cannot connect to machine 127.0.0.1 port "},
    };
    for (const Case& c : cases) {
        boxes.clear();
        sim::ModuleServer other;
        other.addModule("Elsewhere", [] { return std::make_unique<RemoteLink>(); });
        ASSERT_TRUE(other.start());
        const std::string port = std::to_string(other.port());
        if (!c.listening)
            other.stop();
        KivTargetOrvEmu target("Far", orvEmuKind);
        select(target, "Cortex");
        target.setProperty("IpAddress", "127.0.0.1");
        target.setProperty("IpPort", port);
        EXPECT_EQ(target.connect(false), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Target connection error");
        EXPECT_EQ(boxes[0].text, c.listening ? c.expected : c.expected + port);
        expectNothingLeft(target);
    }
}

// Two targets on one remote link: whichever of them goes first, the one that stays keeps an open link
// that still carries its requests, and the last one to go lets it go.
TEST_F(KivTargetConnectTest, ASharedRemoteLinkOutlivesWhicheverTargetGoesFirst) {
    sim::ModuleServer server;
    server.addModule("CVoidrel", [] { return std::make_unique<RemoteLink>(); });
    ASSERT_TRUE(server.start());
    for (const bool baseFirst : {true, false}) {
        SCOPED_TRACE(baseFirst ? "base target first" : "sharing target first");
        auto base = std::make_unique<KivTargetOrvEmu>("Far", orvEmuKind);
        selectRemote(*base, server);
        ASSERT_EQ(base->connect(false), 1);
        ASSERT_EQ(base->activate(true), 1);
        auto sharing = std::make_unique<KivTargetOrvEmu>("Near", orvEmuKind);
        select(*sharing, "Cortex");
        sharing->setProperty("SelectedInterface", "*Far");
        ASSERT_EQ(sharing->connect(false), 1);
        ASSERT_EQ(sharing->activate(true), 1);
        IOrvCom* link = base->getOrvCom();
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(sharing->getOrvCom(), link);

        std::unique_ptr<KivTargetOrvEmu>& first = baseFirst ? base : sharing;
        std::unique_ptr<KivTargetOrvEmu>& last = baseFirst ? sharing : base;
        EXPECT_EQ(first->activate(false), 1);
        first.reset();
        ASSERT_EQ(last->getOrvCom(), link);
        EXPECT_EQ(link->IsOpened(), 1);
        EXPECT_EQ(last->reset(0), 1) << "the link still carries the emulator's requests";
        EXPECT_EQ(last->activate(false), 1);
        EXPECT_EQ(last->getOrvCom(), nullptr);
        last.reset();
    }
    EXPECT_TRUE(boxes.empty());
}

// The full communication log, or any command log, puts the logging proxy in front of the emulator, sets
// the link's "_log" to 7 and sends every emulator call, after the module versions, to the target's log.
TEST_F(KivTargetConnectTest, FullCommunicationLogPutsTheCallLogInFrontOfTheEmulator) {
    struct LevelGuard {
        ~LevelGuard() {
            KivLinkLog::instance().restart();
            KivTargetOrvEmu::setCommandLogMode(0);
        }
    } guard;
    struct Case {
        std::int32_t commLog;
        std::int32_t cmdLog;
        bool proxy;
    } cases[] = {{3, 0, true}, {0, 1, true}, {1, 0, false}, {2, 0, false}};
    for (const Case& c : cases) {
        KivLinkLog::instance().setLevel(c.commLog);
        KivTargetOrvEmu::setCommandLogMode(c.cmdLog);
        std::string logValue = "unset";
        sim::ModuleServer server;
        ASSERT_TRUE(startRecordingLinkServer(server, logValue));
        log.clear();
        // The target's log goes to the communication log file that is open when the target is made.
        const TempFolder commFolder;
        const std::string commFile =
            commFolder.file("comm-" + std::to_string(c.commLog) + std::to_string(c.cmdLog) + ".log");
        ASSERT_TRUE(KivframeDebug::instance()->openCommFile(commFile));
        struct CommFileGuard {
            ~CommFileGuard() { KivframeDebug::instance()->closeCommFile(); }
        } commGuard;
        KivTargetOrvEmu target("Logged", orvEmuKind);
        selectRemote(target, server);
        ASSERT_EQ(target.connect(false), 1) << c.commLog;
        EXPECT_EQ(logValue, c.proxy ? "7" : "0") << c.commLog;
        if (!c.proxy) {
            EXPECT_EQ(target.callLog(), nullptr);
            continue;
        }
        ASSERT_NE(target.callLog(), nullptr);
        EXPECT_EQ(target.emulator(), static_cast<IOrvEmu*>(target.callLog()));
        ASSERT_NE(target.callLog()->getTarget(), nullptr);
        EXPECT_STREQ(target.callLog()->getTarget()->Name(), "Voidrel");
        KivframeDebug::instance()->closeCommFile();
        std::ifstream file(commFile);
        const std::string comm{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::filesystem::remove(commFile);
        EXPECT_NE(comm.find("OrvEmu Voidrel version: "), std::string::npos) << comm;
        EXPECT_FALSE(log.contains("OrvEmu Voidrel version: ")) << "not in the program log";
        // Only the full communication log mirrors the calls into the target's log.
        EXPECT_EQ(comm.find("Logged: ") != std::string::npos, c.commLog >= 2) << comm;
        if (c.commLog >= 2) {
            EXPECT_NE(comm.find("KivInit"), std::string::npos) << comm;
        }
        // Reset goes through the proxy, and releasing the connection gives the module's own interface back.
        EXPECT_EQ(target.reset(0), 1);
    }
}

// The Logging menu's On puts the call log in front of the emulator and writes it to the window's stream,
// with the options the menu sets; Off gives the module's own interface back and detaches the link's log,
// and a second On puts the same proxy back.
TEST_F(KivTargetConnectTest, LoggingOnAndOffMovesTheCallLogInAndOutOfTheRoad) {
    struct LevelGuard {
        ~LevelGuard() { KivLinkLog::instance().restart(); }
    } guard;
    KivLinkLog::instance().setLevel(1);
    std::string logValue = "unset";
    sim::ModuleServer server;
    ASSERT_TRUE(startRecordingLinkServer(server, logValue));
    KivTargetOrvEmu target("Switched", orvEmuKind);
    selectRemote(target, server);
    ASSERT_EQ(target.connect(false), 1);
    ASSERT_EQ(target.callLog(), nullptr);
    IOrvEmu* module = target.emulator();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(target.setLogOption("TimerMode", "0"), 0); // no call log yet

    LockedTextBuf buffer;
    KivOStream window(&buffer, "Switched:log.1");
    target.startLogging(&window);
    OrvEmuLog* proxy = target.callLog();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(target.emulator(), static_cast<IOrvEmu*>(proxy));
    EXPECT_EQ(proxy->getTarget(), module);
    EXPECT_EQ(target.logGate().connectedServer(), &window);
    EXPECT_GE(KivLinkLog::instance().level(), 2);
    EXPECT_EQ(target.setLogOption("TimerMode", "0"), 1);
    EXPECT_EQ(target.setLogOption("Colour", "1"), 0);
    EXPECT_EQ(target.reset(0), 1);
    const std::string logged = buffer.text();
    EXPECT_NE(logged.find("Switched: "), std::string::npos) << logged;
    EXPECT_EQ(logged.find("; Time"), std::string::npos) << logged;

    target.stopLogging();
    EXPECT_EQ(target.emulator(), module);
    EXPECT_EQ(target.callLog(), proxy);
    EXPECT_EQ(target.logGate().connectedServer(), nullptr);
    EXPECT_EQ(logValue, "0");
    EXPECT_EQ(target.reset(0), 1);
    EXPECT_EQ(buffer.text(), logged);

    target.startLogging(&window);
    EXPECT_EQ(target.callLog(), proxy);
    EXPECT_EQ(target.emulator(), static_cast<IOrvEmu*>(proxy));
    target.stopLogging();
}

// The module-family CPU layer reaches the emulator through its target, and auto-refresh reaches the layer.
TEST_F(KivTargetConnectTest, CpuLayerWorksThroughTheConnectedTarget) {
    KivTargetOrvEmu target("Port", orvEmuKind);
    select(target, "Cortex");
    ASSERT_EQ(target.connect(false), 1);
    EXPECT_EQ(target.getLoCpu(), nullptr);
    KivLoCpuOrvEmu cpu(target, "Port.cpu");
    cpu.setRegisterIds(15, 13, false);
    target.parts().loCpu = &cpu;
    ASSERT_TRUE(cpu.setPc(CpuAddress{0x120, CPU_ADDR_LINEAR, CPU_SPACE_CODE}));
    std::uint32_t pc = 0;
    ASSERT_TRUE(cpu.getPcLinear(pc));
    EXPECT_EQ(pc, 0x120u);
    ASSERT_TRUE(cpu.setSp(0x20000400));
    std::uint32_t sp = 0;
    ASSERT_TRUE(target.emulator()->CpuRegListGet(1, std::array<std::uint32_t, 1>{13}.data(), &sp) == 0);
    EXPECT_EQ(sp, 0x20000400u);
    AutoRefreshCpu* refresh = target.getLoCpu();
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh, &cpu.autoRefresh());
    EXPECT_FALSE(refresh->isRunning());
    target.parts().loCpu = nullptr;
}

// Every whole element is reversed in place; a trailing partial element and empty lengths stay as they are.
TEST(SwapBytes, WholeElementsOnly) {
    struct Case {
        std::int32_t size;
        std::int32_t length;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {4, 6, {3, 2, 1, 0, 4, 5}}, {2, 6, {1, 0, 3, 2, 5, 4}}, {2, 5, {1, 0, 3, 2, 4, 5}},
        {8, 6, {0, 1, 2, 3, 4, 5}}, {4, 0, {0, 1, 2, 3, 4, 5}}, {4, -4, {0, 1, 2, 3, 4, 5}},
        {1, 6, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes{0, 1, 2, 3, 4, 5};
        swapBytes(bytes.data(), c.size, c.length);
        EXPECT_EQ(bytes, c.expected) << c.size << " " << c.length;
    }
}

} // namespace

namespace {

// Answers reconfiguration sheets for one test: records each and lets the script change it.
class SheetScript {
public:
    explicit SheetScript(std::function<bool(KivReconfigSheet&)> answer) : answer_(std::move(answer)) {
        setReconfigSheetRunner([this](KivReconfigSheet& sheet) {
            shown.push_back(sheet.pages);
            return answer_(sheet);
        });
    }
    ~SheetScript() { setReconfigSheetRunner({}); }
    std::vector<std::vector<KivReconfigSheet::PageKind>> shown;

private:
    std::function<bool(KivReconfigSheet&)> answer_;
};

TEST_F(KivTargetConnectTest, ReconfigurationMovesTheLinkToAnotherServer) {
    sim::ModuleServer first;
    first.addModule("CVoidrel", [] { return std::make_unique<RemoteLink>(); });
    sim::ModuleServer second;
    second.addModule("CVoidrel", [] { return std::make_unique<RemoteLink>(); });
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    KivTargetOrvEmu target("Far", orvEmuKind);
    select(target, "Cortex");
    target.setProperty("IpAddress", "127.0.0.1");
    target.setProperty("IpPort", std::to_string(first.port()));
    ASSERT_EQ(target.connect(false), 1);
    IOrvCom* before = target.getOrvCom();

    {
        SheetScript cancel([](KivReconfigSheet&) { return false; });
        EXPECT_EQ(target.reconfigure(1), 0);
        EXPECT_TRUE(log.contains("KivTargetOrvEmu::reconfigure() - FAILED (CANCEL selected)"));
        ASSERT_EQ(cancel.shown.size(), 1u);
        EXPECT_EQ(cancel.shown[0].front(), KivReconfigSheet::PageKind::Server);
    }
    {
        // The JTAG-only mode shows no server page; without a JTAG setup there is nothing to show.
        SheetScript any([](KivReconfigSheet&) { return true; });
        EXPECT_EQ(target.reconfigure(0x99), 1);
        EXPECT_TRUE(any.shown.empty());
    }
    SheetScript move([&](KivReconfigSheet& sheet) {
        EXPECT_EQ(sheet.serverPort, first.port());
        EXPECT_EQ(sheet.serverAddress, "127.0.0.1");
        sheet.serverPort = second.port();
        return true;
    });
    EXPECT_EQ(target.reconfigure(1), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(target.getOrvCom(), before);
    EXPECT_NE(second.module(), nullptr);
    std::string port;
    ASSERT_TRUE(target.getProperty("IpPort", port));
    EXPECT_EQ(port, std::to_string(second.port()));
    EXPECT_TRUE(log.contains("KivTargetOrvEmu::reconfigure() - END"));

    // A server that cannot be reached leaves the link where it was.
    boxes.clear();
    second.stop();
    SheetScript fail([&](KivReconfigSheet& sheet) {
        sheet.serverPort = 1; // nobody listens there
        return true;
    });
    IOrvCom* current = target.getOrvCom();
    EXPECT_EQ(target.reconfigure(1), 0);
    EXPECT_EQ(target.getOrvCom(), current);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Target connection error");
    EXPECT_EQ(boxes[0].text, "Cannot connect to machine 127.0.0.1 port 1");
    EXPECT_TRUE(log.contains("KivTargetOrvEmu::reconfigure() - FAILED (KivServer connection problem)"));
}

} // namespace
