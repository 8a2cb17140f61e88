/*
 * Drives KivTargetOrvEmu and the helpers around it without hardware. Doubles for the emulator,
 * link, dialogs, message boxes and CPU layer record what the target asks of them and give scripted
 * answers. Most tests repeat part of one chain, where each step needs the one before: selections
 * are set, findConfigRecords() finds the records, selectProcessor() picks a processor,
 * chooseConfiguration() picks a configuration, and the emulator's configuration is then read and
 * written. The definitions, message sink, clock, working folder and start folder are process-wide,
 * so whoever changes one has to put it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivEval.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetSetup.h"
#include "KivManager/KivTargetUtil.h"
#include "ProgramLogCapture.h"
#include "RecordingParams.h"
#include "StubLoCpu.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "interfaces/ConfEdSource.h"
#include "interfaces/IOrvEmu.h"
#include "modules/frame/OrvEmuBase.h"
#include "platform/MessageSink.h"
#include "platform/Profile.h"

namespace {

const KivTargetKind targetOrvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
// Holds the fixtures Config.def, board.cfg and Pairemu.def. Tests that need one of them elsewhere
// copy it and leave this folder unchanged.
const std::string configFolder = std::string(KIV_TEST_DATA_DIR) + "/config";

// Gives targets a settings store of their own for the lifetime of the object. The members build on
// each other in declaration order, folder, profile, config. The gate is connected after all three
// exist and disconnected before the first of them is destroyed.
class TemporaryProfile {
public:
    TemporaryProfile() { kivConfigGate.connect(&config); }
    ~TemporaryProfile() { kivConfigGate.disconnect(); }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

// Every box the code asks for, answered with `answer`.
class MessageRecorder {
public:
    // Keeps the sink it replaces, so recorders can be nested: the inner one receives the boxes
    // until it is destroyed and then hands back to the outer one. The lambda captures this object,
    // so the recorder must stay where it was built.
    explicit MessageRecorder(int answer = platform::AnswerOk) {
        previous_ = platform::setMessageSink([this, answer](const platform::MessageRequest& request) {
            requests.push_back(request);
            return answer;
        });
    }
    ~MessageRecorder() { platform::setMessageSink(previous_); }
    std::vector<platform::MessageRequest> requests;

private:
    platform::MessageSink previous_;
};

// An emulator whose configuration block has a chosen length and whose configuration write may fail.
class ConfigEmu : public OrvEmuBase {
public:
    // Reports the configuration read as implemented and every other function as not, so the target
    // cannot count on further services of this emulator.
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        *flag = std::strcmp(fun, "KivGetConfig") == 0 ? 1 : 0;
        return ORV_EMU_OK;
    }
    // With error left empty the target has no text from the emulator and falls back to its own
    // message.
    std::uint32_t KivGetError(char* text) override {
        std::strcpy(text, error.c_str());
        return ORV_EMU_OK;
    }
    // The length is in and out: the caller passes its buffer size and gets the block's length
    // back. A buffer that is too small is left unfilled. With a block of 1200 and a buffer of 1000
    // nothing is copied, but 1200 is returned, so the caller knows what to bring next time.
    std::uint32_t KivGetConfig(std::uint32_t* options, std::uint16_t* length, std::uint8_t* buffer) override {
        bufferSizes.push_back(*length);
        *options = 0x55;
        if (*length >= blockLength)
            std::memset(buffer, 0xA5, blockLength);
        *length = blockLength;
        return getFails ? 1 : ORV_EMU_OK;
    }
    // Every attempt is recorded, also one that fails. setFailures counts down, so a value of 1
    // makes the first write fail and the second succeed.
    std::uint32_t KivSetConfig(std::uint8_t index, std::uint32_t options, std::uint32_t, std::uint16_t,
                               const std::uint8_t*) override {
        writes.push_back({index, options});
        return setFailures-- > 0 ? 1 : ORV_EMU_OK;
    }
    std::uint16_t blockLength = 16;
    bool getFails = false;
    int setFailures = 0;
    std::string error;
    std::vector<std::uint16_t> bufferSizes;
    std::vector<std::pair<int, std::uint32_t>> writes;
};

// Stands in for the user at the dialogs. A choice is a position among the records offered, 0 for
// the first, and a negative one means that the dialog was cancelled. The counters show whether a
// dialog was opened at all.
class ScriptedSetup : public KivTargetSetup {
public:
    DefHandle selectProcessor(const DefTree& tree, DefHandle first) override {
        ++processorDialogs;
        return pick(tree, first, processorChoice);
    }
    DefHandle selectConfiguration(const DefTree& tree, DefHandle first) override {
        ++configurationDialogs;
        return pick(tree, first, configurationChoice);
    }
    // An empty macroChoice plays the user who cancels: the file is emptied and the result is
    // false.
    bool selectStartupMacro(std::string_view title, std::string_view defaultFile,
                            std::string& file) override {
        macroTitle = title;
        macroDefault = defaultFile;
        file = macroChoice;
        return !macroChoice.empty();
    }
    // Steps forward index times through records of the same kind. Index 1 gives the second record;
    // an index past the last one gives 0, the same as a cancelled dialog.
    static DefHandle pick(const DefTree& tree, DefHandle first, int index) {
        if (index < 0)
            return 0;
        while (index-- > 0 && first != 0)
            first = tree.getNextSame(first);
        return first;
    }
    int processorChoice = 0;
    int configurationChoice = 0;
    int processorDialogs = 0;
    int configurationDialogs = 0;
    std::string macroChoice;
    std::string macroTitle;
    std::string macroDefault;
};

// A target whose CPU layer state words the test sets.
class TestTarget : public KivTargetOrvEmu {
public:
    using KivTargetOrvEmu::KivTargetOrvEmu;
    // Only raises the active flag and builds nothing, which lets a test look at deactivation
    // without a full connection.
    void markActive() { setActive(true); }
    // Returned by the overrides below in place of the CPU layer's words. The stop variables are
    // worked out from them: stateWord feeds the stop cause and stateWord2 feeds __CPU_STOP_ON__.
    std::int32_t stateWord = 0;
    std::int32_t stateWord2 = 0;

protected:
    std::int32_t cpuStateWord() override { return stateWord; }
    std::int32_t cpuStateWord2() override { return stateWord2; }
};

// The selections a user made when adding the target.
void chooseSelections(KivTargetOrvEmu& target, const std::string& family, const std::string& cpu,
                      const std::string& link) {
    // The emulator is always "Voidrel"; family, processor and link vary. An empty cpu leaves the
    // processor open, so that selectProcessor() has to find one or ask.
    target.SelectedTarget = family;
    target.SelectedEmulator = "Voidrel";
    target.SelectedInterface = link;
    target.SelectedCpu = cpu;
}

// The definitions come from the fixtures; the checker's descriptions from the program folder.
class ConfigFixture : public ::testing::Test {
protected:
    // A failed load leaves config null and the reason in error. Tests that use the records
    // therefore assert config first and print error.
    ConfigFixture() {
        KivTargetOrvEmu::setDefinitions(&manager);
        config = manager.load((configFolder + "/Config.def").c_str(), &error);
    }
    // Runs before the members are destroyed, so the static pointer never refers to a manager that
    // is gone.
    ~ConfigFixture() override { KivTargetOrvEmu::setDefinitions(nullptr); }

    ProgramLogCapture log;
    DefManager manager{KIV_BIN_DIR};
    std::string error;
    std::unique_ptr<DefComp> config;
    ScriptedSetup setup;
};

// Module lines go to the communication log file open when the target is made, never to the program log.
TEST(KivTargetOrvEmuTest, LogGateFollowsTheCommunicationLog) {
    {
        KivTargetOrvEmu alone("L1", targetOrvEmuKind);
        // Neither a program log nor a communication file is open yet, so the gate has nothing
        // behind it.
        EXPECT_EQ(alone.logGate().connectedServer(), nullptr);
    }
    ProgramLogCapture log;
    {
        KivTargetOrvEmu withoutFile("L2", targetOrvEmuKind);
        // A program log now exists, but the gate stays unconnected: the program log is no
        // substitute for the communication file.
        EXPECT_EQ(withoutFile.logGate().connectedServer(), nullptr);
    }
    kiv_test_support::TempFolder folder;
    const std::string commFile = folder.file("comm.log");
    // The file has to be open before the target is built, because the target's gate is already
    // connected right after construction.
    ASSERT_TRUE(KivframeDebug::instance()->openCommFile(commFile));
    {
        KivTargetOrvEmu target("L3", targetOrvEmuKind);
        ASSERT_NE(target.logGate().connectedServer(), nullptr);
        // The key is tested before use, since the stream can be reached only while the gate has a
        // server. The flush brings the line to the file before the block ends.
        if (KivKey<KivOStream> stream{target.logGate()})
            *stream << "module line" << std::flush;
    }
    // Closed only after the target has been destroyed in the block above, so that nothing still
    // writes to the file when it is read back.
    KivframeDebug::instance()->closeCommFile();
    std::ifstream in(commFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("module line"), std::string::npos) << text;
    EXPECT_FALSE(log.contains("module line"));
}

// Selections are stored under the target's name. The second target is also called T1 and therefore
// starts with the stored values, while SelectedEmulator, never set, is still empty.
TEST(KivTargetOrvEmuTest, NewTargetHasDefaultSelectionsAndStoredOnesReplaceThem) {
    TemporaryProfile settings;
    {
        KivTargetOrvEmu target("T1", targetOrvEmuKind);
        EXPECT_EQ(target.IpPort, "2000");
        for (const std::string* text :
             {&target.SelectedTarget, &target.SelectedEmulator, &target.SelectedInterface,
              &target.SelectedCpu, &target.SelectedConfiguration, &target.IpAddressUI, &target.IpAddress})
            EXPECT_EQ(*text, "");
        EXPECT_EQ(target.getState(), KivTarget::Start);
        EXPECT_FALSE(target.isActive());
        EXPECT_EQ(target.getOrvEmuTarget(), &target);
        target.SelectedTarget = "Cortex";
        target.SelectedCpu = "CortexM3";
        target.IpPort = "3000";
        // Storing is an explicit step; the values are written here, while the temporary profile is
        // connected.
        target.storeSelections();
    }
    KivTargetOrvEmu again("T1", targetOrvEmuKind);
    EXPECT_EQ(again.IpPort, "3000");
    EXPECT_EQ(again.SelectedTarget, "Cortex");
    EXPECT_EQ(again.SelectedCpu, "CortexM3");
    EXPECT_EQ(again.SelectedEmulator, "");
}

// Records whether the target still had its log table when the slave went: deactivation comes first.
class WitnessSlave : public KivSlaveBase {
public:
    WitnessSlave(KivTargetOrvEmu* target, std::vector<std::string>* events)
        : target_(target), events_(events) {}
    // Looks at the target from inside its own teardown. This works only if slaves are released
    // while the target object and its log table still exist, which is exactly what the recorded
    // text tells.
    ~WitnessSlave() override {
        events_->push_back(std::string("slave released, log table ") +
                           (target_->orvLog() ? "present" : "gone"));
    }

private:
    KivTargetOrvEmu* target_;
    std::vector<std::string>* events_;
};

TEST(KivTargetOrvEmuTest, DestroyingAnActiveTargetDeactivatesItFirst) {
    std::vector<std::string> events;
    auto target = std::make_unique<TestTarget>("T2", targetOrvEmuKind);
    // The slave is made with new and never deleted here: the target's slave list takes ownership,
    // and the single event at the end shows that it is released once.
    target->slaves().add(new WitnessSlave(target.get(), &events));
    target->markActive();
    EXPECT_EQ(target->cpuModeCount(), -1); // never built, and nothing to free entry by entry
    // Destroys a target still flagged as active, without a deactivation by the caller.
    target.reset();
    EXPECT_EQ(events, std::vector<std::string>{"slave released, log table present"});
}

// The configuration the program ships: the demo's target finds everything it needs without a dialog.
TEST_F(ConfigFixture, ShippedConfigurationReachesVoidrelAndItsDefinitions) {
    std::string report;
    // Loaded by bare name, so the manager finds it in the program folder, unlike the fixture's
    // config, which is loaded by path.
    auto shipped = manager.load("Config", &report);
    ASSERT_TRUE(shipped) << report;
    KivTargetOrvEmu target("Demo", targetOrvEmuKind);
    chooseSelections(target, "Cortex", "", "None");
    ASSERT_EQ(target.findConfigRecords(*shipped), 1);
    EXPECT_EQ(shipped->findField(target.interfaceRecord(), "Dll"), 0u); // no link module
    EXPECT_STREQ(defGetText(*shipped, target.emulatorRecord(), "Dll", ""), "Voidrel");
    // No processor was selected and no setup object is installed, yet CortexM3 is found, so this
    // family must not need a dialog.
    ASSERT_EQ(target.selectProcessor(*shipped), 1);
    EXPECT_EQ(target.processorName(), "CortexM3");
    // All three definitions must load. The "emu" and "cpu" ones are handed to the target, which
    // the checks below read; "ui" is only loaded and then dropped with its holder.
    for (const char* kind : {"emu", "cpu", "ui"}) {
        KivDefHolder def;
        EXPECT_EQ(target.loadProcessorDef(def, kind, *shipped, target.familyRecord(), "CortexM3", &report), 1)
            << kind << ": " << report;
        if (std::string(kind) == "emu")
            target.setEmuDef(std::move(def));
        else if (std::string(kind) == "cpu")
            target.setCpuDef(std::move(def));
    }
    EXPECT_EQ(target.getCpuModeName(2), "Handler");
    EXPECT_EQ(target.getCpuModeName(3), "???");
    std::int32_t memories = 0;
    const DefTree& cpu = *target.cpuDef();
    for (DefHandle memory = cpu.findField(cpu.getRoot(), "Memory"); memory; memory = cpu.getNextSame(memory))
        ++memories;
    EXPECT_EQ(memories, 1); // a Cortex-M has one address space
}

TEST_F(ConfigFixture, ProcessorSelection) {
    ASSERT_TRUE(config) << error;
    // Covers a single record, a choice by dialog, and a stored name that matches or does not.
    // PairA names PairB as its reference, so that row expects both; the other rows expect none.
    struct Case {
        const char* family;
        const char* cpu;
        int expected;
        const char* processor;
        const char* referenced;
        int dialogs;
    } cases[] = {
        {"Solo", "", 1, "SoloM0", "", 0},     // one record, no dialog
        {"Pair", "", 1, "PairA", "PairB", 1}, // two records: the dialog chooses the first
        {"Pair", "PairB", 1, "PairB", "", 0},
        {"Pair", "pairb", 0, "", "", 0}, // names compare with case, references without
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + "/" + c.cpu);
        // Made anew for every row, as are the setup and the target, so boxes and dialog counts
        // cannot carry over.
        MessageRecorder boxes;
        ScriptedSetup scripted;
        KivTargetOrvEmu target("T3", targetOrvEmuKind);
        target.setSetup(&scripted);
        chooseSelections(target, c.family, c.cpu, "None");
        ASSERT_EQ(target.findConfigRecords(*config), 1);
        EXPECT_EQ(target.selectProcessor(*config), c.expected);
        EXPECT_EQ(scripted.processorDialogs, c.dialogs);
        // A stored name that matches no record is not handed to the dialog: one error box is shown
        // and the selection fails. No processor is set then, so the checks after the loop's
        // continue do not apply.
        if (c.expected == 0) {
            ASSERT_EQ(boxes.requests.size(), 1u);
            EXPECT_EQ(boxes.requests[0].text, "Wrong name of CPU\nPlease remove target and add it again!");
            EXPECT_EQ(boxes.requests[0].caption, "Target initialization error");
            EXPECT_EQ(boxes.requests[0].icon, platform::MessageIcon::Error);
            continue;
        }
        EXPECT_EQ(target.processorName(), c.processor);
        // A handle of 0 means no reference, and it must not be passed on to defGetText().
        const DefHandle referenced = target.referencedProcessor();
        EXPECT_STREQ(referenced ? defGetText(*config, referenced, "Name", "") : "", c.referenced);
    }
}

TEST_F(ConfigFixture, RecordsMatchFamilyEmulatorAndInterfaceOrFail) {
    ASSERT_TRUE(config) << error;
    KivTargetOrvEmu target("T4", targetOrvEmuKind);
    chooseSelections(target, "Pair", "", "None");
    // Family, emulator and interface have to fit together. A match by emulator name alone is not
    // enough, so the search goes on to the next record of that name.
    ASSERT_EQ(target.findConfigRecords(*config), 1);
    // The first emulator record offers only "Usb": the second one is taken.
    EXPECT_STREQ(defGetText(*config, target.interfaceRecord(), "Name", ""), "None");
    // No emulator record of this family offers "Serial", so the search ends without a match.
    target.SelectedInterface = "Serial";
    EXPECT_EQ(target.findConfigRecords(*config), 0);
    target.SelectedInterface = "";
    // An empty interface name is accepted, as other tests here rely on, so this failure comes from
    // the letter case of the emulator's name alone.
    target.SelectedEmulator = "voidrel";
    EXPECT_EQ(target.findConfigRecords(*config), 0);
}

TEST_F(ConfigFixture, EmulatorDefinitionFallsBackToTheFamilyWordAlone) {
    ASSERT_TRUE(config) << error;
    KivTargetOrvEmu target("T5", targetOrvEmuKind);
    chooseSelections(target, "Pair", "", "");
    ASSERT_EQ(target.findConfigRecords(*config), 1);
    // The working folder belongs to the whole process and decides which definition file is found,
    // so it is remembered here and put back at the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    // "Pair\Pairemu" is found first from the fixture folder ...
    std::filesystem::current_path(configFolder);
    KivDefHolder emu;
    std::string report;
    ASSERT_EQ(target.loadProcessorDef(emu, "emu", *config, target.familyRecord(), "PairB", &report), 1)
        << report;
    target.setEmuDef(std::move(emu));
    // The name of mode 1 shows which file was read: the one in the family folder says "User", the
    // one beside it says "Fallback".
    EXPECT_EQ(target.getCpuModeName(1), "User");
    // ... and "Pairemu" alone where the family folder is missing.
    TempFolder elsewhere;
    std::filesystem::copy_file(configFolder + "/Pairemu.def", elsewhere.file("Pairemu.def"));
    std::filesystem::current_path(elsewhere.path());
    KivTargetOrvEmu second("T6", targetOrvEmuKind);
    chooseSelections(second, "Pair", "", "");
    ASSERT_EQ(second.findConfigRecords(*config), 1);
    // emu was moved from above; the load fills the same holder again.
    ASSERT_EQ(second.loadProcessorDef(emu, "emu", *config, second.familyRecord(), "PairB", &report), 1)
        << report;
    second.setEmuDef(std::move(emu));
    EXPECT_EQ(second.getCpuModeName(1), "Fallback");
    // This folder holds no "cpu" definition under either name, so the load fails with 0.
    EXPECT_EQ(second.loadProcessorDef(emu, "cpu", *config, second.familyRecord(), "PairB", &report), 0);
    // Back to the former folder before the temporary one is removed, so the process is not left in
    // a deleted folder.
    std::filesystem::current_path(previous);
}

TEST_F(ConfigFixture, ConfigurationChoice) {
    ASSERT_TRUE(config) << error;
    // The three results are 1 for a choice that stands, 0 for a stored name that is not allowed,
    // and -1 for a cancelled dialog. With useStored the dialog is skipped, and an empty stored
    // name is accepted as it is.
    struct Case {
        bool useStored;
        const char* stored;
        int dialogChoice;
        int expected;
        const char* selected;
    } cases[] = {
        {false, "", 1, 1, "Large"}, {false, "", -1, -1, ""},      {true, "Small", 0, 1, "Small"},
        {true, "", 0, 1, ""},       {true, "Huge", 0, 0, "Huge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + std::to_string(c.useStored));
        ScriptedSetup scripted;
        scripted.configurationChoice = c.dialogChoice;
        KivTargetOrvEmu target("T7", targetOrvEmuKind);
        target.setSetup(&scripted);
        chooseSelections(target, "Pair", "PairB", "");
        target.SelectedConfiguration = c.stored;
        ASSERT_EQ(target.findConfigRecords(*config), 1);
        ASSERT_EQ(target.selectProcessor(*config), 1);
        std::string failure;
        EXPECT_EQ(target.chooseConfiguration(c.useStored, failure), c.expected);
        EXPECT_EQ(target.SelectedConfiguration, c.selected);
        // Only the refused name explains itself. A cancelled dialog leaves the failure text empty,
        // because the user already knows.
        EXPECT_EQ(failure, c.expected == 0 ? "Selected configuration is not allowed for this emulator" : "");
    }
}

TEST_F(ConfigFixture, ConfigurationReadIsRepeatedWithALargerBuffer) {
    KivTargetOrvEmu target("T8", targetOrvEmuKind);
    ConfigEmu emu;
    // Larger than the first buffer the target offers, so that one read cannot be enough.
    emu.blockLength = 1200;
    std::string failure;
    ASSERT_EQ(target.readEmulatorConfig(&emu, failure), 1);
    // The first try uses 1000 bytes. The emulator answers with a length of 1200, and the second
    // try uses exactly that.
    EXPECT_EQ(emu.bufferSizes, (std::vector<std::uint16_t>{1000, 1200}));
    EXPECT_EQ(target.configImage().size(), 1200u);
    // The last byte of the block proves that the whole block arrived and not just its first 1000
    // bytes.
    EXPECT_EQ(target.configImage()[1199], 0xA5);

    emu.getFails = true;
    emu.blockLength = 10;
    // The emulator has no error text at this point, so the target's own message is expected; two
    // lines further the emulator's text takes its place.
    EXPECT_EQ(target.readEmulatorConfig(&emu, failure), 0);
    EXPECT_EQ(failure, "Cannot read emulator configuration");
    emu.error = "probe busy";
    EXPECT_EQ(target.readEmulatorConfig(&emu, failure), 0);
    EXPECT_EQ(failure, "probe busy");
}

// Matches the target's log callback: the context pointer is the vector given to setSystemLog(),
// which must outlive the target.
void collectLine(void* context, std::string_view line) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

TEST_F(ConfigFixture, ConfigurationPhaseWritesTheChosenIndexAndOffersRetry) {
    ASSERT_TRUE(config) << error;
    std::vector<std::string> lines;
    KivTargetOrvEmu target("T9", targetOrvEmuKind);
    target.setSystemLog(&collectLine, &lines);
    chooseSelections(target, "Pair", "PairB", "");
    target.SelectedConfiguration = "Large";
    ASSERT_EQ(target.findConfigRecords(*config), 1);
    ASSERT_EQ(target.selectProcessor(*config), 1);
    std::string failure;
    // With useStored true the name "Large" is checked against the records and no dialog is opened.
    ASSERT_EQ(target.chooseConfiguration(true, failure), 1);
    ConfigEmu emu;
    ASSERT_EQ(target.readEmulatorConfig(&emu, failure), 1);
    emu.setFailures = 1;
    // Answers the error box with Retry, so the failed write leads to a second pass. With Cancel
    // there would be no reason for one.
    MessageRecorder retry(platform::AnswerRetry);
    ASSERT_EQ(target.runConfigurationPhase(&emu, true), 1);
    ASSERT_EQ(emu.writes.size(), 2u);
    // Index 2 is that of the chosen configuration, and 0x55 is the options word the emulator
    // reported when its configuration was read. The write returns it unchanged.
    EXPECT_EQ(emu.writes[1], (std::pair<int, std::uint32_t>{2, 0x55}));
    ASSERT_EQ(retry.requests.size(), 1u);
    EXPECT_EQ(retry.requests[0].caption, "T9: Error in emulator configuration");
    EXPECT_EQ(retry.requests[0].text, "Cannot update emulator configuration");
    // The whole phase is repeated on a retry and not just the write: START appears twice, DONE
    // only after the pass that succeeds.
    EXPECT_EQ(lines, (std::vector<std::string>{"T9: Emulator configuration phase - START",
                                               "T9: Emulator configuration phase - START",
                                               "T9: Emulator configuration phase - DONE"}));
    target.definePredefinedVariables(nullptr);
    target.defineConfigVariables(true);
    std::string text;
    // The configuration variables land in the same set as the predefined ones, and this one reads
    // as the name of the selected configuration.
    ASSERT_TRUE(target.sysVars()->readText("__CONFIGURATION_Board__", text));
    EXPECT_EQ(text, "Large");
}

// An emulator whose parameters the configuration editor reads and writes by name.
class ParamConfigEmu : public ConfigEmu {
public:
    // An unknown name returns 0 and leaves the caller's buffer as it was.
    int ParamGetValue(const char* name, char* buffer) override {
        auto found = params.find(name);
        if (found == params.end())
            return 0;
        std::strcpy(buffer, found->second.c_str());
        return 1;
    }
    // Adds " late" to a set that arrives after the first configuration write. A wrong order thus
    // shows up in the recorded text, for example as "Trig=main+4 late".
    int ParamSet(const char* name, const char* value) override {
        params[name] = value;
        setsBeforeConfig.push_back(std::string(name) + "=" + value + (writes.empty() ? "" : " late"));
        return 1;
    }
    std::map<std::string, std::string> params;
    std::vector<std::string> setsBeforeConfig;
};

// The editor a connection asks: records what it was given, writes one value and answers as told.
class EditorSetup : public ScriptedSetup {
public:
    // Uses the source as the real editor would: reads "Trig" first and writes a new value only
    // when the answer is OK. The title, the first variable and the value read are kept for the
    // test to check.
    int editEmulatorConfiguration(std::string_view title, const DefTree& definition, DefHandle record,
                                  ConfEdSource& source, std::string& error) override {
        ++asked;
        shownTitle = title;
        firstVariable = defGetText(definition, definition.findField(record, "Variable"), "Name", "");
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        source.GetValue("Trig", value, 0, 0);
        readValue = value;
        if (answer > 0)
            source.SetValue(0, 0, "Trig", "main+4", 0, 0);
        error = failure;
        return answer;
    }
    // Above 0 the edit is accepted, 0 means cancelled, and below 0 the editor could not start and
    // its error text counts.
    int answer = 1;
    int asked = 0;
    std::string failure;
    std::string shownTitle;
    std::string firstVariable;
    std::string readValue;
};

TEST_F(ConfigFixture, ConfigurationEditorRunsBeforeTheConfigurationIsWritten) {
    ASSERT_TRUE(config) << error;
    struct Case {
        int answer;
        bool useStored;
        const char* failure;
        std::int32_t result;
        const char* error;
        std::size_t configWrites;
    };
    // Cancelling and failing to start both end the phase with 0, and only the second leaves a
    // message. The last row gives the editor an answer that would fail, which proves that it is
    // not asked for stored settings.
    const Case cases[] = {
        {1, false, "", 1, "", 1}, // OK: the edited value, then the write
        {0, false, "", 0, "", 0}, // cancelled: no message, nothing written
        {-1, false, "Error initializing editor.", 0, "Error initializing editor.", 0}, // cannot start
        {-1, true, "never asked", 1, "", 1}, // stored settings: no editor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " stored " << c.useStored);
        EditorSetup editor;
        editor.answer = c.answer;
        editor.failure = c.failure;
        // Picks the second configuration, "Large", in the rows that go through the dialog. That is
        // the one with parameters to edit.
        editor.configurationChoice = 1;
        KivTargetOrvEmu target("T11", targetOrvEmuKind);
        target.setSetup(&editor);
        chooseSelections(target, "Pair", "PairB", "");
        target.SelectedConfiguration = "Large";
        ASSERT_EQ(target.findConfigRecords(*config), 1);
        ASSERT_EQ(target.selectProcessor(*config), 1);
        std::string failure;
        ASSERT_EQ(target.chooseConfiguration(c.useStored, failure), 1);
        ParamConfigEmu emu;
        // The parameter has to exist beforehand, as the editor reads its present value before
        // changing it.
        emu.params["Trig"] = "main";
        ASSERT_EQ(target.readEmulatorConfig(&emu, failure), 1);
        std::string phaseError;
        EXPECT_EQ(target.runConfigurationPhase(&emu, c.useStored, &phaseError), c.result);
        EXPECT_EQ(phaseError, c.error);
        EXPECT_EQ(emu.writes.size(), c.configWrites);
        // Without the editor its recorded values stay empty, so the remaining checks would have
        // nothing to compare.
        if (c.useStored) {
            EXPECT_EQ(editor.asked, 0);
            continue;
        }
        EXPECT_EQ(editor.asked, 1);
        EXPECT_EQ(editor.shownTitle, "T11 emulator configuration");
        EXPECT_EQ(editor.firstVariable, "Trig");
        EXPECT_EQ(editor.readValue, "main");
        if (c.answer > 0) {
            // The text has no " late" mark, so the edited value reached the emulator before the
            // configuration was written.
            EXPECT_EQ(emu.setsBeforeConfig, (std::vector<std::string>{"Trig=main+4"}));
            EXPECT_EQ(emu.writes[0], (std::pair<int, std::uint32_t>{2, 0x55}));
        }
    }
}

// A configuration without a "ConfigParam" record has nothing to edit.
TEST_F(ConfigFixture, ConfigurationWithoutParametersIsNotEdited) {
    ASSERT_TRUE(config) << error;
    EditorSetup editor;
    KivTargetOrvEmu target("T12", targetOrvEmuKind);
    target.setSetup(&editor);
    chooseSelections(target, "Pair", "PairB", "");
    ASSERT_EQ(target.findConfigRecords(*config), 1);
    ASSERT_EQ(target.selectProcessor(*config), 1);
    std::string failure;
    ASSERT_EQ(target.chooseConfiguration(false, failure), 1);
    // The scripted dialog takes the first record unless told otherwise, and that record is
    // "Small".
    ASSERT_EQ(target.SelectedConfiguration, "Small");
    ParamConfigEmu emu;
    ASSERT_EQ(target.readEmulatorConfig(&emu, failure), 1);
    EXPECT_EQ(target.runConfigurationPhase(&emu, false), 1);
    EXPECT_EQ(editor.asked, 0);
    // Skipping the editor does not skip the write.
    EXPECT_EQ(emu.writes.size(), 1u);
}

TEST_F(ConfigFixture, ConfigVariablesMirrorAddressAndValue) {
    ASSERT_TRUE(config) << error;
    KivTargetOrvEmu target("T13", targetOrvEmuKind);
    chooseSelections(target, "Pair", "PairB", "");
    target.SelectedConfiguration = "Large";
    ASSERT_EQ(target.findConfigRecords(*config), 1);
    ASSERT_EQ(target.selectProcessor(*config), 1);
    std::string failure;
    ASSERT_EQ(target.chooseConfiguration(true, failure), 1);
    // The tree and the record belong together: a handle has a meaning only in the tree it came
    // from.
    const DefTree* tree = target.configurationTree();
    const DefHandle record = target.configurationRecord();
    ASSERT_NE(tree, nullptr);

    KivEval eval("T13.eval");
    CpuAddressUniverse universe("T13.univ");
    CpuAddressSpace named("T13.space", "Code");
    // Plain numbers evaluate into the default space, so giving that space the name "Code" makes
    // the name appear in the mirrored address.
    named.setIndex(CPU_SPACE_DEFAULT);
    // Each row: parameter texts before, and after mirroring.
    struct Case {
        std::map<std::string, std::string> before;
        bool namedSpace;
        std::map<std::string, std::string> after;
        std::vector<std::string> sets;
    };
    // The expression in "Trig" is evaluated and copied to "TrigAddr" and "TrigValue", as far as
    // the emulator has them. In the second row 16+4 is 20, so the address becomes "(Code)0x14",
    // and no value is set because "TrigValue" is missing.
    const Case cases[] = {
        // Numbers land in the default space: no name unless the universe gives that space one.
        {{{"Trig", "0x100"}, {"TrigAddr", ""}, {"TrigValue", ""}},
         false,
         {{"Trig", "0x100"}, {"TrigAddr", "0x100"}, {"TrigValue", "0x100"}},
         {"TrigAddr=0x100", "TrigValue=0x100"}},
        {{{"Trig", "16+4"}, {"TrigAddr", "0"}},
         true,
         {{"Trig", "16+4"}, {"TrigAddr", "(Code)0x14"}},
         {"TrigAddr=(Code)0x14"}},
        // Equal but for letter case: left alone.
        {{{"Limit", "255"}, {"LimitValue", "0XFF"}}, false, {{"Limit", "255"}, {"LimitValue", "0XFF"}}, {}},
        // An expression that does not evaluate empties both.
        {{{"Bad", "1 +"}, {"BadAddr", "0x1"}, {"BadValue", "0x1"}},
         false,
         {{"Bad", "1 +"}, {"BadAddr", ""}, {"BadValue", ""}},
         {"BadAddr=", "BadValue="}},
        // Neither mirror parameter exists: nothing is set.
        {{{"Plain", "5"}}, false, {{"Plain", "5"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.begin()->first);
        if (c.namedSpace) {
            ASSERT_TRUE(universe.addSpace(&named));
        }
        // The evaluator reaches the address spaces through this gate. It is connected for one row
        // and released at its end, so a named space cannot leak into the next row.
        eval.addrUniv().connect(c.namedSpace ? &universe : nullptr);
        RecordingParams emu;
        emu.values = c.before;
        target.syncConfigVariables(&emu, &eval, tree, record);
        EXPECT_EQ(emu.values, c.after);
        // The list of sets is checked besides the values, because writing an equal value again
        // would leave the map the same.
        EXPECT_EQ(emu.sets, c.sets);
        eval.addrUniv().disconnect();
    }
    // Without any of the four, or a record without "ConfigParam", nothing happens.
    RecordingParams emu;
    // "TrigValue" is empty while "Trig" is 1, so a mirroring that did run would leave a set
    // behind. The empty list at the end covers all five calls.
    emu.values = {{"Trig", "1"}, {"TrigValue", ""}};
    target.syncConfigVariables(nullptr, &eval, tree, record);
    target.syncConfigVariables(&emu, nullptr, tree, record);
    target.syncConfigVariables(&emu, &eval, nullptr, record);
    target.syncConfigVariables(&emu, &eval, tree, 0);
    KivTargetOrvEmu small("T14", targetOrvEmuKind);
    small.setSetup(&setup);
    chooseSelections(small, "Pair", "PairB", "");
    ASSERT_EQ(small.findConfigRecords(*config), 1);
    ASSERT_EQ(small.selectProcessor(*config), 1);
    // The default dialog choice picks the first configuration, the one without parameters.
    ASSERT_EQ(small.chooseConfiguration(false, failure), 1);
    target.syncConfigVariables(&emu, &eval, tree, small.configurationRecord());
    EXPECT_TRUE(emu.sets.empty());
}

TEST_F(ConfigFixture, ConfigFileNamesProcessorAndConfigVariables) {
    TempFolder other;
    // The copy has mixed case in its name, which separates the two variables checked below: one is
    // made upper case, the other keeps the path as given.
    const std::string file = other.file("Board.Cfg");
    std::filesystem::copy_file(configFolder + "/board.cfg", file);
    KivTargetOrvEmu target("T10", targetOrvEmuKind);
    target.setProperty("ConfigFile", file);
    ASSERT_EQ(target.loadConfigFile(), 1);
    // No processor was selected beforehand; the name comes from the configuration file.
    EXPECT_EQ(target.SelectedCpu, "PairB");
    EXPECT_EQ(target.isCommLayerConfigured(), 1);
    target.definePredefinedVariables(nullptr);
    target.defineConfigVariables(false);
    std::string text;
    ASSERT_TRUE(target.sysVars()->readText("__CONFIG_FILE__", text));
    // The folder and the extension are dropped and the rest is made upper case, so Board.Cfg gives
    // BOARD.
    EXPECT_EQ(text, "BOARD");
    ASSERT_TRUE(target.sysVars()->readText("__CONFIG_PATH__", text));
    EXPECT_EQ(text, file);
    ASSERT_TRUE(target.sysVars()->readText("__CONFIGURATION__", text));
    // The variable exists even though no configuration was chosen, with an empty value.
    EXPECT_EQ(text, "");
}

TEST_F(ConfigFixture, StartupMacroIsAskedOnceAndStored) {
    KivTargetOrvEmu target("T11", targetOrvEmuKind);
    target.SelectedTarget = "Cortex";
    target.setSetup(&setup);
    setup.macroChoice = "/tmp/start.mac";
    std::uint32_t flags = 0x10;
    target.askStartupMacro(flags);
    EXPECT_EQ(setup.macroTitle, "Select Startup Macro");
    // The default offered is a macro named after the target, in the family's folder below the
    // program folder.
    EXPECT_EQ(setup.macroDefault, getExeFolder() + "/Cortex/T11.mac");
    // Choosing a file adds 0x2 and keeps the other bits: 0x10 becomes 0x12, stored below in
    // decimal as 18.
    EXPECT_EQ(flags, 0x12u);
    std::string value;
    ASSERT_TRUE(target.getProperty("ConfigMacro", value));
    EXPECT_EQ(value, "/tmp/start.mac");
    ASSERT_TRUE(target.getProperty("ConfigSelect", value));
    EXPECT_EQ(value, "18");
    setup.macroChoice.clear();
    setup.macroTitle.clear();
    // The flags still hold 0x2 from the first answer. The choice was also cleared, so a dialog
    // opened here would show both in the title and in the flags.
    target.askStartupMacro(flags); // already answered: no dialog
    EXPECT_EQ(setup.macroTitle, "");
    flags = 0;
    target.askStartupMacro(flags);
    // With the flags reset the question is asked again. The empty choice counts as cancelled, and
    // that answer is noted as 0x4.
    EXPECT_EQ(flags, 0x4u);
}

// The tm structure counts years from 1900 and months from 0, so this is 2 March 2009,
// 13:05:07.891. __DATE__ then reads 20090302. __TIME__ reads 13050789, as the 891 milliseconds are
// cut to 89 hundredths.
KivTargetOrvEmu::LocalTime fixedClock() {
    KivTargetOrvEmu::LocalTime time;
    time.tm.tm_year = 109;
    time.tm.tm_mon = 2;
    time.tm.tm_mday = 2;
    time.tm.tm_hour = 13;
    time.tm.tm_min = 5;
    time.tm.tm_sec = 7;
    time.millisecond = 891;
    return time;
}

// A CPU layer whose run time the test sets in microseconds; the layer rounds to the unit asked for.
class TimedCpu : public StubLoCpu {
public:
    using StubLoCpu::StubLoCpu;
    // The unit is the number of ticks in a second, and adding 500000 rounds to the nearest tick.
    // For 1500 microseconds a unit of 1000 gives 2000000 / 1000000 = 2, and a unit of 1000000
    // gives 1500.
    std::int32_t control(std::int32_t code, std::uint32_t unit, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        if (code == RUN_TIME)
            return static_cast<std::int32_t>((runMicroseconds * unit + 500000) / 1000000);
        if (code == STATUS_AVAILABLE)
            return 1;
        return 0;
    }
    std::uint64_t runMicroseconds = 1500;
};

TEST(KivTargetOrvEmuVariables, ValuesAgainstAFixedClockAndAStoppedCpu) {
    // The clock is static and serves every target, so it is put back with a null pointer at the
    // end of the test.
    KivTargetOrvEmu::setClock(&fixedClock);
    TestTarget target("T12", targetOrvEmuKind);
    TimedCpu cpu("T12.cpu");
    // A plain pointer without ownership. cpu is declared after target and so is destroyed before
    // it, which is why the pointer is cleared again at the end.
    target.parts().loCpu = &cpu;
    // A property of the target can be read as a variable of the same name, with its text turned
    // into a number.
    target.setProperty("__VALUE__", "42");
    std::uint32_t value = 0;
    struct Number {
        const char* name;
        std::int32_t known;
        std::uint32_t value;
    } numbers[] = {{"__TIME__", 1, 13050789}, {"__DATE__", 1, 20090302},
                   {"__RUN_TIME__", 1, 2},    {"__RUN_TIME_MICROSECS__", 1, 1500},
                   {"__CPU_RUNNING__", 1, 0}, {"__VALUE__", 1, 42},
                   {"__NUMVALUE__", 0, 77}};
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.name);
        // The start value of 77 shows whether an output was written: an unknown name must return 0
        // and leave it alone.
        value = 77;
        EXPECT_EQ(target.getVariableValue(n.name, &value), n.known);
        EXPECT_EQ(value, n.value);
    }
    std::string text;
    EXPECT_EQ(target.getVariableText("__CPU_STATE__", text), 1);
    EXPECT_EQ(text, "Stopped");
    EXPECT_EQ(target.getVariableText("__CPU_STOP_CAUSE__", text), 1);
    EXPECT_EQ(text, "Unknown");
    // Word 4 stands for the stop cause "VIO". Word 7 has no name of its own and falls back to
    // "Unknown", as word 0 did above.
    target.stateWord = 4;
    target.getVariableText("__CPU_STOP_CAUSE__", text);
    EXPECT_EQ(text, "VIO");
    target.stateWord = 7;
    target.getVariableText("__CPU_STOP_CAUSE__", text);
    EXPECT_EQ(text, "Unknown");
    // A negative second word is not passed through: -5 reads as "-1".
    target.stateWord2 = -5;
    target.getVariableText("__CPU_STOP_ON__", text);
    EXPECT_EQ(text, "-1");
    EXPECT_EQ(target.getCpuModeName(0), "???");
    target.getVariableText("__CPU_MODE__", text);
    EXPECT_EQ(text, "???");
    text = "kept";
    EXPECT_EQ(target.getVariableText("__NOTHING__", text), 0);
    EXPECT_EQ(text, "kept");
    // Without a CPU layer the state is "Unknown", where the attached layer gave "Stopped".
    target.parts().loCpu = nullptr;
    target.getVariableText("__CPU_STATE__", text);
    EXPECT_EQ(text, "Unknown");
    KivTargetOrvEmu::setClock(nullptr);
}

// Strips the line ends a command prints last, so that its output can be compared as plain text.
std::string toolLine(const std::vector<std::string>& argv) {
    std::string out = captureOutput(argv);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(KivTargetOrvEmuOracle, DateAndTimeAgreeWithTheDateTool) {
    KivTargetOrvEmu target("T13", targetOrvEmuKind);
    // Here no clock is set, so the target's values come from the system time and are compared with
    // those of an independent program.
    std::uint32_t date = 0;
    std::uint32_t time = 0;
    ASSERT_EQ(target.getVariableValue("__DATE__", &date), 1);
    ASSERT_EQ(target.getVariableValue("__TIME__", &time), 1);
    const std::string toolDate = toolLine({"date", "+%Y%m%d"});
    // The last two digits asked for are hundredths of a second, which gives the same HHMMSScc form
    // as __TIME__.
    const std::string toolTime = toolLine({"date", "+%H%M%S%2N"});
    if (std::to_string(date) != toolDate)
        GTEST_SKIP() << "midnight passed between the readings";
    // HHMMSScc read as a number jumps at each minute and hour: compared as hundredths since midnight.
    const auto hundredths = [](long hhmmsscc) {
        // For 13050789 this is 13 * 3600 + 5 * 60 + 7 = 47107 seconds, so 4710789 hundredths.
        return ((hhmmsscc / 1000000) * 3600 + (hhmmsscc / 10000 % 100) * 60 + hhmmsscc / 100 % 100) * 100 +
               hhmmsscc % 100;
    };
    // std::stol reads base 10 by default, so a leading zero from an early hour does not turn the
    // text into an octal number.
    const long difference = std::labs(hundredths(std::stol(toolTime)) - hundredths(static_cast<long>(time)));
    EXPECT_LT(difference, 300) << toolTime << " vs " << time; // three seconds, in hundredths
}

TEST(KivTargetOrvEmuVariables, PredefinedVariablesOfAVoidrelTarget) {
    KivTargetOrvEmu::setClock(&fixedClock);
    KivTargetOrvEmu target("Demo", targetOrvEmuKind);
    chooseSelections(target, "Cortex", "CortexM3", "None");
    RecordingParams link;
    // The link names the emulator as model and serial number around a colon. The part before it
    // becomes __EMULATOR_MODEL__, and the part after it loses its leading zeros, so 00417 reads as
    // 417.
    link.values["*product"] = "VR-1:00417";
    target.definePredefinedVariables(&link);
    KivSysVars& vars = *target.sysVars();
    EXPECT_EQ(vars.name(), "Demo.KivSymAccSystem");
    const std::pair<const char*, const char*> texts[] = {{"__VERSION__", "100"},
                                                         {"__TARGET_NAME__", "Demo"},
                                                         {"__CPU_FAMILY__", "Cortex"},
                                                         {"__CPU_MODEL__", "CortexM3"},
                                                         {"__CPU_NAME__", "CortexM3"},
                                                         {"__EMULATOR__", "Voidrel"},
                                                         {"__EMULATOR_MODEL__", "VR-1"},
                                                         {"__EMULATOR_SN__", "417"},
                                                         {"__INTERFACE__", "None"},
                                                         {"__CPU_RUNNING__", "0"},
                                                         {"__CPU_STATE__", "Unknown"},
                                                         {"__CPU_MODE__", "???"},
                                                         {"__CPU_STOP_CAUSE__", "Unknown"},
                                                         {"__CPU_STOP_ON__", "0"},
                                                         {"__DATE__", "20090302"},
                                                         {"__TIME__", "13050789"},
                                                         {"__TEST_ERRORS__", "0"}};
    for (const auto& [name, expected] : texts) {
        std::string text;
        EXPECT_TRUE(vars.readText(name, text)) << name;
        EXPECT_EQ(text, expected) << name;
    }
    std::string text;
    // Unlike the CPU state, the run time has no resting value, so reading it fails.
    EXPECT_FALSE(vars.readText("__RUN_TIME__", text)); // no CPU layer yet
    KivTargetOrvEmu::setClock(nullptr);
}

TEST(KivTargetOrvEmuParams, ConfigureObjectFollowsValueSysvarProcParamAndKeepsProperties) {
    DefManager manager{KIV_BIN_DIR};
    std::string error;
    TempFolder folder;
    {
        // The inner block closes the stream, so the whole text is in the file before the manager
        // loads it.
        std::ofstream out(folder.file("Params.def"));
        out << "Ident = \"DefConfig\";\n"
               "CpuFamily { Target = \"F\";\n"
               " Emulator { Name = \"E\";\n"
               "  Param { Name = \"A\"; Value = \"1\"; Sysvar = \"__TARGET_NAME__\"; }\n"
               "  Param { Name = \"B\"; Sysvar = \"__TARGET_NAME__\"; }\n"
               "  Param { Name = \"C\"; Sysvar = \"__NO_SUCH__\"; ProcParam = \"clock\"; }\n"
               "  Param { Name = \"D\"; ProcParam = \"none\"; }\n"
               "  Property { Name = \"Speed\"; Value = \"fast\"; }\n"
               "  Property { Name = \"Kept\"; Value = \"new\"; }\n"
               " }\n"
               " Processor { Name = \"P\"; Processor = \"Q\"; Param { Name = \"Clock\"; Value = \"8\"; } }\n"
               " Processor { Name = \"Q\"; Param { Name = \"Clock\"; Value = \"4\"; } }\n"
               "}\n";
    }
    auto config = manager.load(folder.file("Params.def").c_str(), &error);
    ASSERT_TRUE(config) << error;
    KivTargetOrvEmu target("P1", targetOrvEmuKind);
    target.SelectedTarget = "F";
    target.SelectedEmulator = "E";
    target.SelectedCpu = "P";
    ASSERT_EQ(target.findConfigRecords(*config), 1);
    ASSERT_EQ(target.selectProcessor(*config), 1);
    // The parameter records below refer to __TARGET_NAME__, so the variables have to be defined
    // before configureObject() runs.
    target.definePredefinedVariables(nullptr);
    // Set before the records are applied, because a property record fills in only what is not
    // there yet: "Kept" holds on to "user", while "Speed" is created.
    target.setProperty("Kept", "user");
    RecordingParams emu;
    target.configureObject(&emu, *config, target.emulatorRecord());
    // Value comes first, so A ignores its variable. C's variable is unknown, so the processor
    // parameter is used, found as "Clock" although asked for as "clock". The referenced processor
    // Q is applied before P itself, so P's own 8 is the last word. D finds nothing and is not set.
    EXPECT_EQ(emu.sets, (std::vector<std::string>{"A=1", "B=P1", "C=4", "C=8"}));
    std::string value;
    ASSERT_TRUE(target.getProperty("Speed", value));
    EXPECT_EQ(value, "fast");
    ASSERT_TRUE(target.getProperty("Kept", value));
    EXPECT_EQ(value, "user");
}

// The records a connection applies: the interface's to the link, the emulator's, then the chosen
// configuration's where it lies in the targets definition or the configuration file, and the file's "Emu"
// record, to the emulator; a configuration of the emulator definition is the configuration editor's.
TEST(KivTargetOrvEmuParams, TheChosenConfigurationAndTheConfigurationFileReachTheEmulator) {
    TempFolder folder;
    // The unnamed stream is destroyed at the end of the statement, which closes the file before it
    // is loaded.
    std::ofstream(folder.file("Boards.def"))
        << "Ident = \"DefConfig\";\n"
           "CpuFamily { Target = \"F\";\n"
           " Emulator { Name = \"E\"; Param { Name = \"Speed\"; Value = \"emu\"; }\n"
           "  Interface { Name = \"Usb\"; Param { Name = \"Port\"; Value = \"2\"; } } }\n"
           " Processor { Name = \"P\";\n"
           "  Configurations { Configuration { ConfigName = \"Board\";\n"
           "   Param { Name = \"Mem\"; Value = \"board\"; } Property { Name = \"Rev\"; Value = \"B\"; } } } "
           "}\n"
           " Processor { Name = \"Q\";\n"
           "  Configurations { Configuration { ConfigName = \"Unused\"; Param { Name = \"Mem\"; Value = "
           "\"q\"; } } } }\n"
           "}\n";
    std::ofstream(folder.file("board.cfg"))
        << "//DefStart\n"
           "Emu { Processor = \"Q\"; Param { Name = \"Speed\"; Value = \"file\"; }\n"
           "  Property { Name = \"Rev\"; Value = \"file\"; } }\n"
           "Configurations { Configuration { ConfigName = \"FileBoard\";\n"
           "  Param { Name = \"Mem\"; Value = \"file\"; } Property { Name = \"Slot\"; Value = \"3\"; } } }\n"
           "//DefEnd\n";
    std::ofstream(folder.file("Femu.def"))
        << "Ident = \"DefEmu\";\n"
           "Configurations { Configuration { ConfigName = \"Image\"; Index = 4; } }\n";
    DefManager manager{KIV_BIN_DIR};
    KivTargetOrvEmu::setDefinitions(&manager);
    std::string error;
    auto config = manager.load(folder.file("Boards.def").c_str(), &error);
    ASSERT_TRUE(config) << error;
    struct Case {
        const char* name;
        bool configFile, emuDefinition;
        std::vector<std::string> emuSets;
        std::map<std::string, std::string> properties;
    };
    // Order counts, since a later set of the same name wins: with a configuration file Speed=file
    // follows Speed=emu, and Mem=file comes after both. In the last row the definition's own
    // configuration takes the place of "Board", so Mem=board must not appear.
    const Case cases[] = {
        {"targets definition", false, false, {"Speed=emu", "Mem=board"}, {{"Rev", "B"}}},
        {"configuration file",
         true,
         false,
         {"Speed=emu", "Speed=file", "Mem=file"},
         {{"Rev", "file"}, {"Slot", "3"}}},
        {"emulator definition", false, true, {"Speed=emu"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a target name of its own, At, Ac and Ae.
        KivTargetOrvEmu target(std::string("A") + c.name[0], targetOrvEmuKind);
        target.SelectedTarget = "F";
        target.SelectedEmulator = "E";
        target.SelectedInterface = "Usb";
        target.SelectedCpu = "P";
        ASSERT_EQ(target.findConfigRecords(*config), 1);
        if (c.configFile) {
            target.setProperty("ConfigFile", folder.file("board.cfg"));
            // Loaded before selectProcessor(), because the file can name the processor; here it
            // names Q in place of the P selected above.
            ASSERT_EQ(target.loadConfigFile(), 1);
        }
        if (c.emuDefinition) {
            KivDefHolder emu = manager.load(folder.file("Femu.def").c_str(), &error);
            ASSERT_TRUE(emu) << error;
            target.setEmuDef(std::move(emu));
        }
        ASSERT_EQ(target.selectProcessor(*config), 1);
        std::string failure;
        // No setup object is installed, and each row leaves one configuration to take, so no
        // dialog is needed.
        ASSERT_EQ(target.chooseConfiguration(false, failure), 1) << failure;
        RecordingParams link;
        RecordingParams emu;
        target.applyParameterRecords(&link, &emu, *config);
        EXPECT_EQ(link.sets, (std::vector<std::string>{"Port=2"}));
        EXPECT_EQ(emu.sets, c.emuSets);
        for (const char* name : {"Rev", "Slot"}) {
            std::string value;
            const auto expected = c.properties.find(name);
            // A property that no record of the row carries must be unknown to the target, not
            // merely empty.
            EXPECT_EQ(target.getProperty(name, value), expected != c.properties.end()) << name;
            if (expected != c.properties.end()) {
                EXPECT_EQ(value, expected->second);
            }
        }
    }
    // An emulator definition whose configuration carries parameters is refused, not read without effect.
    std::ofstream(folder.file("Gemu.def")) << "Ident = \"DefEmu\";\n"
                                              "Configurations { Configuration { ConfigName = \"Image\"; "
                                              "Param { Name = \"Mem\"; Value = \"x\"; } } }\n";
    // Emptied first, so that the text checked below can only come from this load.
    error.clear();
    EXPECT_FALSE(manager.load(folder.file("Gemu.def").c_str(), &error));
    EXPECT_NE(error.find("Param"), std::string::npos) << error;
    KivTargetOrvEmu::setDefinitions(nullptr);
}

// Stored properties are named by a prefix and the parameter's name. "_log" begins with an
// underscore itself, which gives the double one in "OrvComParam__log".
TEST(KivTargetOrvEmuParams, StoredParametersAreRestored) {
    KivTargetOrvEmu target("P2", targetOrvEmuKind);
    target.SelectedInterface = "None";
    target.setProperty("OrvComParam_Baud", "9600");
    target.setProperty("OrvComParam__log", "1");
    target.setProperty("OrvEmuParam_Speed", "3");
    RecordingParams link;
    link.names = {"Baud", "_log"};
    RecordingParams emu;
    // "Other" is a parameter of the emulator with no stored property, so it must not be set, not
    // even to an empty text.
    emu.names = {"Speed", "Other"};
    target.restoreParameters(&link, &emu);
    EXPECT_EQ(link.sets, (std::vector<std::string>{"Baud=9600", "_log=1"}));
    EXPECT_EQ(emu.sets, (std::vector<std::string>{"Speed=3"}));
}

TEST(KivTargetUtilTest, RegisterAccessBoardConfigAndEmulatorIndexes) {
    DefManager manager{KIV_BIN_DIR};
    std::string error;
    auto cpu = manager.load((std::string(KIV_BIN_DIR) + "/def/Cortex/CortexM3cpu.def").c_str(), &error);
    ASSERT_TRUE(cpu) << error;
    std::vector<std::uint16_t> bits;
    // The core registers, up to the memory-mapped registers and their groups.
    for (DefHandle reg = cpu->findField(cpu->getRoot(), "Register");
         reg && *defGetText(*cpu, reg, "Name", "") != 0 && !cpu->findField(reg, "Memory");
         reg = cpu->getNextSame(reg))
        bits.push_back(registerAccessBits(*cpu, reg));
    ASSERT_EQ(bits.size(), 17u);
    // 6 is 2 | 4, so the first register lacks the 32 that the last one carries.
    EXPECT_EQ(bits[0], 6);
    EXPECT_EQ(bits[16], 2 | 4 | 32); // "read write volatile": a debugger sets xPSR

    auto emu = manager.load((std::string(KIV_BIN_DIR) + "/def/Cortex/Cortexemu.def").c_str(), &error);
    ASSERT_TRUE(emu) << error;
    std::int32_t index = -1;
    EXPECT_EQ(getEmuIndex("Cpu", "PC", &index, *emu), 1);
    EXPECT_EQ(index, 15);
    // The frame pointers of ARM (R11) and Thumb (R7) code are read by the emulator's own numbers.
    EXPECT_EQ(getEmuIndex("Cpu", "R11", &index, *emu), 1);
    EXPECT_EQ(index, 11);
    // Names compare with case: "pc" is not found although "PC" was.
    EXPECT_EQ(getEmuIndex("Cpu", "pc", &index, *emu), 0);
    ProgramLogCapture log;
    // An object kind that is not known fails the same way as an unknown name, but also leaves a
    // line in the program log.
    EXPECT_EQ(getEmuIndex("Fpu", "S0", &index, *emu), 0);
    EXPECT_TRUE(log.contains("getEmuIndex: Unknown objKind"));

    // The two texts must be both filled or both empty; one without the other is refused. An object
    // that has neither parameter passes too.
    struct Board {
        const char* cfg;
        const char* did;
        bool expected;
    } boards[] = {
        {nullptr, nullptr, true}, {"", "", true}, {"a", "b", true}, {"a", "", false}, {"", "b", false}};
    for (const Board& b : boards) {
        RecordingParams object;
        // A null entry leaves both parameters out altogether, which is another case than having
        // them with empty texts.
        if (b.cfg) {
            object.values["BoardCfg"] = b.cfg;
            object.values["BoardDID"] = b.did;
        }
        EXPECT_EQ(checkBoardCfg(&object), b.expected);
    }
}

TEST(KivTargetUtilTest, ConfigurationErrorBoxes) {
    MessageRecorder boxes(platform::AnswerRetry);
    showConfigError("no emulator");
    EXPECT_EQ(askRetry("T", "Error in emulator configuration", "lost"), 1);
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[0].caption, "Krestovan configuration error");
    EXPECT_EQ(boxes.requests[0].text,
              "Fatal Krestovan configuration error:\n\nno emulator\nPlease contact Orvane "
              "Systems customer support!\n");
    EXPECT_EQ(boxes.requests[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(boxes.requests[1].caption, "T: Error in emulator configuration");
    EXPECT_EQ(boxes.requests[1].buttons, platform::MessageButtons::RetryCancel);
    // Takes over from the outer recorder until the end of the test. Being destroyed first, it
    // hands the sink back to the outer one, which then restores the original.
    MessageRecorder cancel(platform::AnswerCancel);
    EXPECT_EQ(askRetry("T", "x", "y"), 0);
}

TEST(KivTargetUtilTest, ProgramFolderDropsTheBuildFolder) {
    // A last folder called Release or Debug is dropped whatever its letter case, while others such
    // as bin stay. Both kinds of slash separate folders. A bare program name gives "./", and a
    // program in the root keeps the "/".
    const std::pair<const char*, const char*> cases[] = {{"C:\\Tools\\Release\\prog", "C:\\Tools"},
                                                         {"C:\\Tools\\debug\\prog", "C:\\Tools"},
                                                         {"/opt/kiv/bin/prog", "/opt/kiv/bin"},
                                                         {"/opt/kiv/Debug/prog", "/opt/kiv"},
                                                         {"prog", "./"},
                                                         {"/prog", "/"}};
    for (const auto& [program, folder] : cases)
        EXPECT_EQ(exeFolderOf(program), folder) << program;
    EXPECT_FALSE(getExeFolder().empty());
}

// Where a target looks for a macro or configuration file, and that what it finds can be opened as given.
TEST(KivTargetUtilTest, FindFileLooksInTheFoldersInOrderAndGivesAPathThatOpens) {
    TempFolder root;
    const std::filesystem::path previous = std::filesystem::current_path();
    // a.mac is created both in work/cfg and in the root folder, so each expected path shows which
    // of the two was found.
    std::filesystem::create_directories(root.path() / "work" / "cfg");
    std::filesystem::create_directories(root.path() / "start");
    std::filesystem::current_path(root.path() / "work");
    std::ofstream(root.file("work/cfg/a.mac")) << "x";
    std::ofstream(root.file("work/here.mac")) << "x";
    std::ofstream(root.file("a.mac")) << "x";
    std::ofstream(root.file("start/only.mac")) << "x";
    setStartFolder(root.file("start"));
    // The program's folder and the target family's folders in it, under names of this run's own.
    const std::string unique = "kivfind" + std::to_string(::getpid());
    const std::filesystem::path program = getExeFolder();
    const std::filesystem::path family = program / unique;
    // The last letter of each file name tells its place: p for the program folder, f for the
    // family's and c for the processor's.
    std::filesystem::create_directories(family / "CpuX");
    std::ofstream((program / (unique + "p.mac")).string()) << "x";
    std::ofstream((family / (unique + "f.mac")).string()) << "x";
    std::ofstream((family / "CpuX" / (unique + "c.mac")).string()) << "x";
    KivTargetOrvEmu target("F1", targetOrvEmuKind);
    target.SelectedTarget = unique;
    target.SelectedCpu = "CpuX";

    const std::string work = (root.path() / "work").string();
    // Found paths are joined and not simplified, so "..\a" keeps its ".." part. Each file name
    // exists in just one of the program, family and processor folders, so a row can only be
    // satisfied by the folder it is meant for.
    const std::pair<std::string, std::string> cases[] = {
        {"here.mac", work + "/here.mac"},    // the working folder, the name as given
        {"here", work + "/here.mac"},        // the extension added
        {"cfg\\a.mac", work + "/cfg/a.mac"}, // a relative name written with backslashes
        {"..\\a", work + "/../a.mac"},
        {"only", root.file("start") + "/only.mac"}, // the folder the program started in
        {root.file("a.mac"), root.file("a.mac")},   // an absolute name
        {unique + "p", (program / (unique + "p.mac")).string()},
        {unique + "c", (family / "CpuX" / (unique + "c.mac")).string()},
        {unique + "f", (family / (unique + "f.mac")).string()},
        {"missing", ""},
        {"", ""},
        {"cfg", ""}, // a folder is not a file
    };
    for (const auto& [name, expected] : cases) {
        std::string path;
        // "cfg" is looked up without an extension; with ".mac" the search could turn to "cfg.mac"
        // and never meet the folder itself.
        EXPECT_EQ(target.findFile(name.c_str(), path, name == "cfg" ? nullptr : ".mac"),
                  expected.empty() ? 0 : 1)
            << name;
        if (expected.empty())
            continue;
        EXPECT_EQ(path, expected) << name;
        // Opening the file shows that the backslashes of the request have really been turned into
        // separators the system accepts.
        EXPECT_TRUE(std::ifstream(path).is_open()) << name << " found as " << path;
    }
    setStartFolder({});
    // The process leaves the temporary folder before that folder is removed at the end of the
    // test.
    std::filesystem::current_path(previous);
    // These files lie in the program folder, outside the temporary one, so they have to be deleted
    // by hand.
    std::filesystem::remove_all(family);
    std::filesystem::remove(program / (unique + "p.mac"));
}

} // namespace
