// Connecting module targets through the real broker to the emulator without hardware and its link.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "ModuleServer.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "core/DefManager.h"
#include "core/OrvAPILocator.h"
#include "core/OrvCom.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "platform/MessageSink.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// Changes the current folder for one scope, where definitions are looked for first.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path previous_;
};

void collectLine(void* context, std::string_view line) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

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
        target.setSystemLog(&collectLine, &lines);
        target.setProperty("SelectedTarget", family);
        target.setProperty("SelectedEmulator", emulator);
        target.setProperty("SelectedInterface", "None");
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
    std::vector<std::string> lines;
    std::vector<platform::MessageRequest> boxes;
    platform::MessageSink previous;
};

TEST_F(KivTargetConnectTest, ShippedConfigurationConnectsToVoidrel) {
    KivTargetOrvEmu target("Demo", orvEmuKind);
    select(target, "Cortex");
    ASSERT_EQ(target.connect(false), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Demo: Opening communication channel", "Demo: Communication channel opened",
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
        lines.clear();
        ASSERT_EQ(target.reset(r.mode), 1) << r.mode;
        EXPECT_EQ(target.getState(), r.state) << r.mode;
        EXPECT_EQ(lines, r.lines) << r.mode;
    }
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
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Closed: Opening communication channel port busy"), 2);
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
        EXPECT_EQ(lines,
                  (std::vector<std::string>{
                      "Near: Opening communication channel", "Near: Communication channel opened",
                      "Near: Connecting to emulator - START", "Near: Connecting to emulator - DONE (probe 7)",
                      "Near: Connecting to processor - START", "Near: Connecting to processor - DONE"}));
        EXPECT_TRUE(boxes.empty());
    }
    lines.clear();
    CurrentFolder refuse(std::string(KIV_EMULATOR_CONFIGS) + "/refuse");
    KivTargetOrvEmu target("Near", orvEmuKind);
    select(target, "Cortex");
    EXPECT_EQ(target.connect(false), 0); // the box is answered with Cancel
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Near: Error connecting to the emulator");
    EXPECT_EQ(boxes[0].text, "no target power"); // this link has no channel description
    EXPECT_EQ(lines.back(), "Near ERROR: Connection to emulator FAILED: no target power");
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
    bool opened = false;
};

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

} // namespace
