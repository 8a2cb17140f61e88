/*
 * Drives KivTarget by itself, with stubs in place of an emulator, and checks its states,
 * configuration phases, activation, properties and hand-over to a link server or terminal. Tests
 * about polling put a run state and a CPU stub into the target, then count the starts and stops
 * that state changes and phases cause. GUI requests and log lines are recorded around every
 * fixture test, and taking the requests empties the record, so a test takes them before the step
 * it wants to observe. Tests of stored settings connect a profile to the program-wide gate before
 * they build a target.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivLo/KivState.h"
#include "KivManager/KivTarget.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "StubLoCpu.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

namespace {

using Request = RecordingGuiRequests::Request;

const KivTargetKind plainOrvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// The settings store over a profile in a temporary folder, on the program-wide gate.
class TemporaryProfile {
public:
    TemporaryProfile() { kivConfigGate.connect(&config); }
    ~TemporaryProfile() { kivConfigGate.disconnect(); }
    std::string entry(const std::string& key) const { return profile.getString("GLOBAL", key, "<none>"); }

    // The declaration order matters: the profile needs the folder's path and the settings need the
    // profile. Destruction runs the other way, after the destructor body has taken the settings
    // off the gate.
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

// A target whose activation made a run state and a CPU layer, as a family's would.
class ActiveTarget {
public:
    // The slave list owns both objects and deletes them on deactivation; the pointers kept here
    // and in parts() only borrow them, so they must not be used after activate(false).
    explicit ActiveTarget(const char* name) : target(name, plainOrvEmuKind) {
        state = new KivState(std::string(name) + ".state");
        cpu = new StubLoCpu(std::string(name) + ".cpu");
        target.slaves().add(new KivSlave<KivState>(state));
        target.slaves().add(new KivSlave<StubLoCpu>(cpu));
        target.parts().state = state;
        target.parts().loCpu = cpu;
    }
    KivTarget target;
    KivState* state;
    StubLoCpu* cpu;
};

class KivTargetTest : public ::testing::Test {
protected:
    ProgramLogCapture log;
    RecordingGuiRequests gui;
};

// Ties each text to the number of its state, and checks one number past either end, 8 and -1.
TEST_F(KivTargetTest, StateTexts) {
    const char* texts[] = {"Start", "ColdBoot", "WarmBoot", "Error", "Shutdown", "InitOK", "Normal", "Debug"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(KivTarget::stateText(i), texts[i]);
    EXPECT_STREQ(KivTarget::stateText(8), "???");
    EXPECT_STREQ(KivTarget::stateText(-1), "???");
}

// A target without parts answers 1 to connect, init and reset, and 0 or null to every lookup.
TEST_F(KivTargetTest, BaseDefaults) {
    KivTarget target("T", plainOrvEmuKind);
    EXPECT_EQ(target.getState(), KivTarget::Start);
    EXPECT_FALSE(target.isActive());
    EXPECT_FALSE(target.isInConfig());
    EXPECT_EQ(target.getOrvEmuTarget(), nullptr);
    EXPECT_EQ(target.isHealthy(), 1);
    EXPECT_EQ(target.connect(true), 1);
    // Starts with old text to prove that a successful init clears the error string.
    std::string error = "old";
    EXPECT_EQ(target.init(error), 1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(target.reset(0), 1);
    EXPECT_STREQ(target.getInfoText(), "");
    std::uint32_t value = 7;
    std::string text;
    EXPECT_EQ(target.getVariableValue("__PC__", &value), 0);
    EXPECT_EQ(target.getVariableText("__CPU_STATE__", text), 0);
    EXPECT_EQ(target.getOptionList(0, 0, text, &value), 0);
    EXPECT_EQ(target.getOrvCom(), nullptr);
    EXPECT_EQ(target.getAsmModule(), nullptr);
    EXPECT_STREQ(target.kind().targetClass, "OrvEmu");
    EXPECT_EQ(target.kind().featureMask, 0x172u);
    target.termPuts("GO"); // without a terminal nothing happens
}

TEST_F(KivTargetTest, ConfigurationPhasesNest) {
    ActiveTarget active("T");
    KivTarget& target = active.target;
    target.setState(KivTarget::Normal);
    // Normal outside a configuration phase starts polling at once, so the counts below begin at 1
    // start.
    ASSERT_EQ(active.cpu->starts, 1);
    gui.take();

    // Two opens raise the count to 2 but stop the CPU layer once; the first close brings it to 1,
    // which still counts as in configuration.
    target.setInConfig(true);
    target.setInConfig(true);
    target.setInConfig(false);
    EXPECT_TRUE(target.isInConfig());
    EXPECT_EQ(active.cpu->stops, std::vector<std::uint32_t>{0}) << "stopped once, not for shutdown";
    EXPECT_FALSE(active.cpu->polling);
    EXPECT_TRUE(gui.take().empty());

    // Read just before the last close, which must stamp the symbols with the next count, before +
    // 1, so that views see them as changed.
    const std::uint32_t before = KivState::counter();
    target.setInConfig(false);
    EXPECT_FALSE(target.isInConfig());
    EXPECT_EQ(active.cpu->starts, 2);
    EXPECT_EQ(active.state->getAge(KivState::SYMBOLS_STATE), before + 1);
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", 0x7FFFFFFF}, {10, "*", 0x7FFFFFFF}}));
    EXPECT_TRUE(log.contains("inConfig=2\n"));
    EXPECT_TRUE(log.contains("inConfig=0\n"));
}

// A close without an open must not take the count below 0. At -1 the next open would only reach 0
// and the target would not count as in configuration.
TEST_F(KivTargetTest, UnmatchedCloseIsLoggedAndChangesNothing) {
    ActiveTarget active("T");
    active.target.setState(KivTarget::Normal);
    gui.take();
    active.target.setInConfig(false);
    EXPECT_FALSE(active.target.isInConfig());
    EXPECT_TRUE(log.contains("setInConfig(FALSE) called without ...(TRUE) before!\n"));
    EXPECT_TRUE(log.contains("inConfig=0\n"));
    EXPECT_EQ(active.cpu->starts, 1);
    EXPECT_TRUE(gui.take().empty());
    // The next open still counts from 0.
    active.target.setInConfig(true);
    active.target.setInConfig(false);
    EXPECT_FALSE(active.target.isInConfig());
    EXPECT_EQ(active.cpu->starts, 2);
}

TEST_F(KivTargetTest, StateChangesStartAndStopPolling) {
    ActiveTarget active("T");
    KivTarget& target = active.target;

    target.setInConfig(true);
    // setState returns the state it replaces, here Start, although polling has to wait for the
    // close of the phase.
    EXPECT_EQ(target.setState(KivTarget::Normal), KivTarget::Start);
    EXPECT_EQ(active.cpu->starts, 0) << "inside a configuration phase the close starts polling";
    target.setInConfig(false);
    EXPECT_EQ(active.cpu->starts, 1);

    gui.take();
    // Setting the state it already has is no change: no start, no stop and no GUI request.
    EXPECT_EQ(target.setState(KivTarget::Normal), KivTarget::Normal);
    EXPECT_EQ(active.cpu->starts, 1);
    EXPECT_TRUE(active.cpu->stops.empty());
    EXPECT_TRUE(gui.take().empty());

    target.setState(KivTarget::Shutdown);
    // The recorded argument is 1 for a stop on shutdown and 0 for other stops, as Error shows
    // below.
    EXPECT_EQ(active.cpu->stops, std::vector<std::uint32_t>{1});
    target.setState(KivTarget::Normal);
    EXPECT_EQ(active.cpu->starts, 2);
    target.setState(KivTarget::Error);
    EXPECT_EQ(active.cpu->stops, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(target.getState(), KivTarget::Error);
    EXPECT_TRUE(log.contains("setState(Error) - BEGIN\n"));
    EXPECT_TRUE(log.contains("setState(Error) - END\n"));
}

TEST_F(KivTargetTest, ActivationOffReleasesSlavesLastFirstAndClearsParts) {
    std::vector<int> released;
    // Each marker writes its id as it is deleted, so the list shows the order of release. The list
    // is declared before the target and therefore outlives the markers.
    struct Marker {
        std::vector<int>& list;
        int id;
        ~Marker() { list.push_back(id); }
    };
    ActiveTarget active("T");
    active.target.slaves().add(new KivSlave<Marker>(new Marker{released, 3}));
    active.target.slaves().add(new KivSlave<Marker>(new Marker{released, 4}));
    // Switching on clears the parts but releases no slave; the slaves go with activate(false), the
    // last one added first.
    EXPECT_EQ(active.target.activate(true), 1);
    EXPECT_EQ(active.target.parts().state, nullptr);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(active.target.activate(false), 1);
    EXPECT_EQ(released, (std::vector<int>{4, 3}));
    EXPECT_EQ(active.target.slaves().size(), 0u);
}

TEST_F(KivTargetTest, PropertiesTrimLineEndsAndKeepCase) {
    KivTarget target("T", plainOrvEmuKind);
    std::string value;
    EXPECT_FALSE(target.getProperty("abc", value));
    // The value is cut at the first carriage return, so "a\rb\n" becomes "a". A line feed goes
    // only at the end, so "a\nb" stays whole.
    struct Case {
        const char* input;
        const char* stored;
    } cases[] = {
        {"abc\r\n", "abc"}, {"abc", "abc"}, {"a\rb\n", "a"}, {"a\nb", "a\nb"}, {"", ""}, {"\n", ""},
    };
    for (const Case& c : cases) {
        target.setProperty("P", c.input);
        ASSERT_TRUE(target.getProperty("P", value));
        EXPECT_EQ(value, c.stored) << c.input;
    }
    // Names are case-sensitive: "p" becomes a second property, and "P" keeps the empty value from
    // the last case.
    target.setProperty("p", "lower");
    EXPECT_EQ(target.propertyCount(), 2u);
    target.getProperty("P", value);
    EXPECT_EQ(value, "");

    std::uint32_t number = 0;
    target.setPropertyUInt("N", 4000000000u);
    EXPECT_TRUE(target.getPropertyUInt("N", &number));
    EXPECT_EQ(number, 4000000000u);
    target.setProperty("N", "twelve");
    // Preset to 5 to show that text which is no number leaves the output untouched.
    number = 5;
    EXPECT_FALSE(target.getPropertyUInt("N", &number));
    EXPECT_EQ(number, 5u);
    EXPECT_FALSE(target.getPropertyUInt("missing", &number));
}

// Reads and writes go through the overridable operations.
TEST_F(KivTargetTest, NumericPropertiesUseTheOverrides) {
    // The override appends a "0", so 7 is stored as "70" and read back as 70. A setPropertyUInt
    // that went past the virtual setProperty would give 7.
    struct Upper : KivTarget {
        using KivTarget::KivTarget;
        ~Upper() override = default;
        void setProperty(std::string_view name, std::string_view value) override {
            KivTarget::setProperty(name, std::string(value) + "0");
        }
    } target("T", plainOrvEmuKind);
    target.setPropertyUInt("N", 7);
    std::uint32_t number = 0;
    EXPECT_TRUE(target.getPropertyUInt("N", &number));
    EXPECT_EQ(number, 70u);
}

TEST_F(KivTargetTest, PropertiesRoundTripThroughTheProfile) {
    TemporaryProfile store;
    {
        // The inner scope ends this target before the next one of the same name is built, so what
        // the second one finds must come from the profile.
        KivTarget target("Arm1", plainOrvEmuKind);
        EXPECT_EQ(target.isCommLayerConfigured(), 0);
        target.setProperty("SelectedCpu", "ARM7");
        target.setProperty("Brevoc", "USB:1\r\n");
        EXPECT_EQ(target.configureLink(), 1);
    }
    EXPECT_EQ(store.entry("Arm1.CommLayerConfigured"), "1");
    EXPECT_EQ(store.entry("Arm1.PropertyCount"), "2");
    // Entries are numbered from 0 in the order they were set, which makes the second property #1.
    // Its line end was trimmed before it was stored.
    EXPECT_EQ(store.entry("Arm1.PropertyName#1"), "Brevoc");
    EXPECT_EQ(store.entry("Arm1.PropertyValue#1"), "USB:1");

    KivTarget again("Arm1", plainOrvEmuKind);
    EXPECT_EQ(again.isCommLayerConfigured(), 1);
    std::string value;
    ASSERT_TRUE(again.getProperty("SelectedCpu", value));
    EXPECT_EQ(value, "ARM7");
    ASSERT_TRUE(again.getProperty("Brevoc", value));
    EXPECT_EQ(value, "USB:1");
}

// Three stored entries give two properties: the second "Port" replaces the first, while "port"
// differs in case and stays apart. Line ends are trimmed on loading too.
TEST_F(KivTargetTest, DuplicateStoredNamesMergeToTheLastValue) {
    TemporaryProfile store;
    store.profile.writeString("GLOBAL", "Dup.PropertyCount", "3");
    store.profile.writeString("GLOBAL", "Dup.PropertyName#0", "Port");
    store.profile.writeString("GLOBAL", "Dup.PropertyValue#0", "first");
    store.profile.writeString("GLOBAL", "Dup.PropertyName#1", "Port");
    store.profile.writeString("GLOBAL", "Dup.PropertyValue#1", "second\n");
    store.profile.writeString("GLOBAL", "Dup.PropertyName#2", "port");
    store.profile.writeString("GLOBAL", "Dup.PropertyValue#2", "other");
    KivTarget target("Dup", plainOrvEmuKind);
    EXPECT_EQ(target.propertyCount(), 2u);
    std::string value;
    target.getProperty("Port", value);
    EXPECT_EQ(value, "second");
    target.getProperty("port", value);
    EXPECT_EQ(value, "other");
}

TEST_F(KivTargetTest, GuiRequestsOfLinkConfiguration) {
    KivTarget target("Arm1", plainOrvEmuKind);
    EXPECT_EQ(target.configureLink(), 1);
    EXPECT_EQ(target.reconfigure(5), 1);
    EXPECT_EQ(target.isCommLayerConfigured(), 1);
    EXPECT_EQ(gui.take(), (std::vector<Request>{{1, "Arm1:CONFIGCOMM", 0}, {18, "Arm1:*", 0}}));

    // With no GUI connected both calls still answer 1, but the link is not marked as configured,
    // unlike Arm1 above.
    kivGuiRequestsGate.disconnect();
    KivTarget alone("Arm2", plainOrvEmuKind);
    EXPECT_EQ(alone.configureLink(), 1);
    EXPECT_EQ(alone.reconfigure(0), 1);
    EXPECT_EQ(alone.isCommLayerConfigured(), 0);
    EXPECT_TRUE(gui.take().empty());
}

TEST_F(KivTargetTest, ResetGoesToTheRecordProtocolServer) {
    struct Link : KivTargetLinkServer {
        int answer = 0;
        int reset() override { return answer; }
    } link;
    KivTarget target("W", plainOrvEmuKind);
    target.parts().linkServer = &link;
    // The server's 0 means success and becomes 1; its -1 becomes 0.
    EXPECT_EQ(target.reset(0), 1);
    link.answer = -1;
    EXPECT_EQ(target.reset(0), 0);
    // The target only borrows the server, a local of this test, so the pointer is taken back
    // before the end.
    target.parts().linkServer = nullptr;
}

TEST_F(KivTargetTest, TermPutsTypesIntoTheTerminal) {
    struct Terminal : KivTargetTerminal {
        std::vector<std::string> lines;
        bool typeLine(const char* line) override {
            lines.emplace_back(line);
            return true;
        }
    } terminal;
    KivTarget target("T", plainOrvEmuKind);
    target.parts().terminal = &terminal;
    target.termPuts("GO");
    EXPECT_EQ(terminal.lines, std::vector<std::string>{"GO"});
    target.parts().terminal = nullptr;
}

} // namespace
