// The module commands of the maintenance set over recording stand-ins that the broker of the program
// folder creates by class name, and an emulator that offers the watchpoint extension.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "CommandFakes.h"
#include "KivCommand/KivComParserDebug.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "TempFolder.h"
#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmuExtension.h"
#include "interfaces/IOrvProbe.h"
#include "interfaces/IOrvTerminal.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

// Stands in for the emulator's watchpoint extension: it echoes each command to the terminal it is
// given and fails just for the text "bad".
class Watchpoints : public IOrvEmuWpt {
public:
    const char* InterfaceName() override { return "IOrvEmuWpt"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "Watchpoints"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    bool Command(const char* text, IOrvInterface* output) override {
        const std::string line = std::string("wpt: ") + text + "\n";
        // The cast is unchecked, so the caller must pass an IOrvTerminal as output. The text is
        // written before the result is known, which is why "WPT bad" shows it too.
        static_cast<IOrvTerminal*>(output)->Write(line.data(), static_cast<int>(line.size()));
        return std::string(text) != "bad";
    }
};

// Offers the watchpoints by interface name and counts acquiring and releasing, so a test can see
// whether the set pairs the two.
class ExtendedEmulator : public OrvEmuBase {
public:
    IOrvInterface* AcquireInterface(const char* name) override {
        if (std::string(name) != "IOrvEmuWpt")
            return OrvEmuBase::AcquireInterface(name);
        ++acquired;
        // The object is a member and not allocated, so the pointer is valid as long as the
        // emulator, and releasing it frees nothing.
        return &watchpoints;
    }
    void ReleaseInterface(IOrvInterface* object) override {
        if (object == &watchpoints)
            ++released;
    }
    Watchpoints watchpoints;
    int acquired = 0;
    int released = 0;
};

class ModuleTarget : public KivTargetOrvEmu {
public:
    explicit ModuleTarget(IOrvEmu* emulator)
        : KivTargetOrvEmu("M", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          emu(emulator) {}
    // Shut down here, while the virtual getters below still lead to this class.
    ~ModuleTarget() override { shutdown(); }
    IOrvEmu* emulator() override { return emu; }
    IOrvProtocol* getProtocol() override { return protocol; }
    IOrvProbe* getProbe() override { return probe; }
    IOrvEmu* emu;
    // Null by default, so modules report "Emulator=none" until a test supplies a layer.
    IOrvProtocol* protocol = nullptr;
    IOrvProbe* probe = nullptr;
};

const char* const modulesRefreshTable[] = {"refresh: REFRESH", nullptr};

// Takes the place of getOrvAPI as the broker source to show how each command behaves when no
// module can be created.
IOrvAPI* noBroker() {
    return nullptr;
}

class ModuleCommandsTest : public ::testing::Test {
protected:
    ModuleCommandsTest() {
        // The folder is set before a command can ask for the broker, which looks there for the
        // modules.
        setOrvAPIFolder(KIV_BIN_DIR);
        set = std::make_unique<KivComParserDebug>("M.KivComParserDebug");
        // No address universe is given, as the commands tested here do without one.
        set->connectLinks({&head, &eval, nullptr, &target});
        head.nextHandler.connect(set.get());
        set->nextHandler.connect(&windows);
    }
    ~ModuleCommandsTest() override {
        // The set may already be gone. Otherwise it is shut down first and destroyed last, so the
        // head still has a valid successor while it shuts down itself.
        if (set)
            set->shutdown();
        head.shutdown();
        set.reset();
    }
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    void expect(const std::string& line, std::int32_t result, const std::string& output) {
        const auto [got, text] = run(line);
        EXPECT_EQ(got, result) << line;
        EXPECT_EQ(text, output) << line;
    }
    bool chanPublished() {
        // Starting with false also covers the case that the callback is not called at all.
        bool published = false;
        KivComParserDebug::usePublishedChan([&](IOrvPlugIn* chan) { published = chan != nullptr; });
        return published;
    }

    GateLocking locking;
    TempFolder folder;
    // Emulator before target: the target keeps its address from construction on.
    ExtendedEmulator emulator;
    ModuleTarget target{&emulator};
    FakeEval eval{"M.eval"};
    KivCommand head{"M.MainCommandHandler"};
    StandInSet windows{"M.windows", modulesRefreshTable};
    std::unique_ptr<KivComParserDebug> set;
};

TEST_F(ModuleCommandsTest, ProbeLoadsOnFirstUseAndUnloadsOnRequest) {
    expect("PROBE /load", 1, "");
    expect("PROBE /load", 1, "PROBE module already loaded.\n");
    expect("PROBE hello world", 1, "OrvProbe: hello world (init 0)\n");
    expect("PROBE fail no such pin", -1, "PROBE ERROR: no such pin\n");
    expect("PROBE /UNLOAD", 1, "");
    // Unloading with nothing loaded succeeds without a text, and the next command loads the module
    // anew.
    expect("PROBE /unload", 1, "");
    expect("PROBE again", 1, "OrvProbe: again (init 0)\n");
}

// A program started with the probe switch: PROBE drives the target's own probe module until a module of
// the set's own is loaded over it, and comes back to it after that one is unloaded.
TEST_F(ModuleCommandsTest, ProbeDrivesTheTargetsOwnModuleAndNeverUnloadsIt) {
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    target.probe = static_cast<IOrvProbe*>(broker->ObjectCreate("IOrvProbe", "OrvProbe", ""));
    ASSERT_NE(target.probe, nullptr);
    target.probe->Init(0, 0); // tells the target's module from one the set creates
    expect("PROBE hello", 1, "OrvProbe: hello (init 1)\n");
    // The set has no module of its own at this point, so the request would hit the target's module
    // and is turned down, though with result 1.
    expect("PROBE /UNLOAD", 1, "Cannot unload target probe module.\n");
    expect("PROBE again", 1, "OrvProbe: again (init 1)\n");
    expect("PROBE /load", 1, "");
    expect("PROBE own", 1, "OrvProbe: own (init 0)\n");
    expect("PROBE /load", 1, "PROBE module already loaded.\n");
    expect("PROBE /unload", 1, "");
    expect("PROBE back", 1, "OrvProbe: back (init 1)\n");

    // Going with its chain, the set leaves the target's module to the target.
    set->shutdown();
    set.reset();
    // A null return means no error: the module still works after the set is destroyed.
    EXPECT_EQ(target.probe->Execute("still there", nullptr), nullptr);
    // The test created this object through the broker, so the test also has to release it.
    broker->ObjectRelease(target.probe);
}

// The modules that talk to the emulator are linked to the layer it is reached through, as "Emulator".
TEST_F(ModuleCommandsTest, ModulesLinkTheTargetsProtocolLayerAsEmulator) {
    ComProtocolDummy layer;
    target.protocol = &layer;
    expect("A2D links", 1, "Emulator=set OrvCom=none OrvEmu=set \n");
    // A2D is set because the line before loaded that module; SWO was not used and stays none.
    expect("CHAN links", 1, "A2D=set Emulator=set OrvCom=none OrvEmu=set SWO=none \n");
}

TEST_F(ModuleCommandsTest, WithoutBrokerEachModuleSaysSoAndA2dTriesAgain) {
    // With no broker PROBE and INIT have their own texts, while the other modules report that the
    // target does not allow them.
    set->setBrokerSource(&noBroker);
    expect("PROBE x", -1, "OrvProbe.dll cannot be loaded.\n");
    expect("A2D x", -1, "A2D is not allowed for this target.\n");
    expect("CHAN x", -1, "CHAN is not allowed for this target.\n");
    expect("SWO x", -1, "SWO is not allowed for this target.\n");
    expect("INIT x", -1, "INIT is not available.\n");
    EXPECT_FALSE(chanPublished());

    set->setBrokerSource(&getOrvAPI);
    expect("A2D x", 1, "OrvA2D: x (init 0)\n");
    // SWO is tried only on the first command after start or after an unload.
    expect("SWO x", -1, "SWO is not allowed for this target.\n");
    expect("SWO /unload", 1, "");
    expect("SWO x", 1, "OrvSWO: x (init 1)\n");
    // With the SWO module already loaded, KRES is passed to it like any other text.
    expect("SWO KRES", 1, "OrvSWO: KRES (init 1)\n");
}

TEST_F(ModuleCommandsTest, SwoKresAsFirstCommandServesSwoInsideUntilUnload) {
    // The controller inside the program talks over the target's link protocol, which this target lacks.
    expect("SWO KRES", 1, "");
    // The first KRES chose the inside controller, so this line goes there and does not load the
    // module; unloading drops that choice.
    expect("SWO x", -1, "SWO ERROR: No communication link\n");
    expect("SWO /unload", 1, "");
    expect("SWO x", 1, "OrvSWO: x (init 1)\n");
}

TEST_F(ModuleCommandsTest, ChannelsLearnTheSwoAndA2dModulesAndArePublished) {
    expect("SWO start", 1, "OrvSWO: start (init 1)\n");
    expect("CHAN links", 1, "A2D=none Emulator=none OrvCom=none OrvEmu=set SWO=set \n");
    EXPECT_TRUE(chanPublished());
    // CHAN is already loaded when A2D arrives, so the next "CHAN links" proves that a running CHAN
    // is told of modules loaded after it.
    expect("A2D links", 1, "Emulator=none OrvCom=none OrvEmu=set \n");
    expect("CHAN links", 1, "A2D=set Emulator=none OrvCom=none OrvEmu=set SWO=set \n");
    expect("SWO /unload", 1, "");
    expect("A2D /unload", 1, "");
    // Unloading a module also takes its link away from CHAN, which would otherwise keep a pointer
    // to a released object.
    expect("CHAN links", 1, "A2D=none Emulator=none OrvCom=none OrvEmu=set SWO=none \n");
    expect("CHAN fail busy", -1, "CHAN ERROR: busy\n");
    expect("CHAN /unload", 1, "");
    EXPECT_FALSE(chanPublished());
}

TEST_F(ModuleCommandsTest, WatchpointsComeFromTheEmulatorVectorCatchIsRefused) {
    expect("WPT set 0x100", 1, "wpt: set 0x100\n");
    expect("WPT bad", -1, "wpt: bad\n");
    // Two commands share one acquired interface, and it is given back on unload.
    EXPECT_EQ(emulator.acquired, 1);
    expect("WPT /unload", 1, "");
    EXPECT_EQ(emulator.released, 1);
    expect("VECT reset", -1, "Vector catch is not allowed for this target.\n");
}

TEST_F(ModuleCommandsTest, DlogHandsItsSubCommandToTheTargetsModuleLog) {
    // The error text comes with result 1, so the result alone does not tell that the name was
    // wrong.
    expect("DLOG level x = 1", 1, "ERROR: Wrong name of log module x\n");
}

TEST_F(ModuleCommandsTest, InitRunsTextsAndRefreshesOnlyAfterRunning) {
    expect("INIT", 1, "");
    expect("INIT /parse hello", 1, "check text hello [IOrvEmu=set IOrvTerminal=set ]\n");
    expect("INIT /parse bad text", -1, "ERROR: syntax error in bad text\n");
    // Checking a text with /parse leaves the windows alone, and so does INIT without a text.
    EXPECT_TRUE(windows.tags().empty());
    expect("INIT hello", 1,
           "run text hello [IOrvEmu=set IOrvTerminal=set ]\nM.windows refresh\nM.windows refresh\n");
    expect("INIT /check x", 0, "ERROR: Unknown option/check x\n");
    // Without the closing quote the rest of the line is taken as the file name. The windows are
    // refreshed even though the file cannot be opened.
    expect("INIT @\"unclosed", -1,
           "WARNING: Expected closing \" in quoted file name.\nM.windows refresh\nM.windows refresh\n"
           "ERROR: cannot open unclosed\n");
}

TEST_F(ModuleCommandsTest, InitListsLabelsOfAQuotedFileByQualifier) {
    // The blank in the name makes the quotes in the commands necessary.
    const std::string file = folder.file("init script.txt");
    // Labels before the first "name=" are unqualified. A colon inside brackets belongs to the
    // label, so "[x:y]:5" is label [x:y] with value 5, while z is no number and makes tail
    // unknown.
    std::ofstream(file) << "main:1,[a:b]:2,\nabc=[x:y]:5,tail:z,\nreset=r:3,\nopen=[lost:1,\n";
    expect("INIT /list=abc @\"" + file + "\"", 1,
           "Not qualified label list: main:1,[a:b]:2,\n"
           "A list of labels qualified by \"abc\": [x:y]:5,tail:z,\n  5: [x:y]\n  unknown: tail\n");
    // Without a name /list uses the qualifier reset, although abc comes first in the file.
    expect(
        "INIT /list @\"" + file + "\"", 1,
        "Not qualified label list: main:1,[a:b]:2,\nA list of labels qualified by \"reset\": r:3,\n  3: r\n");
    // A bracket that never closes ends the listing instead of reading past the list.
    expect("INIT /list=open @\"" + file + "\"", 1,
           "Not qualified label list: main:1,[a:b]:2,\nA list of labels qualified by \"open\": [lost:1,\n");
}

} // namespace
