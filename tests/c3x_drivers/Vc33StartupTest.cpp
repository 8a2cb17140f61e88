/*
 * Vc33Startup is run against simulated pods and a simulated box, after its settings reader and its
 * log are checked alone. A start takes either a link set with setHostLink or one obtained through
 * loadBroker, whose broker supplies a connection module that supplies the protocol. It reads its
 * settings and writes its log in startup.folder, so each test uses a temporary folder. A start
 * that succeeds leaves the chain in Pause-DR, and the last test goes on from there with real scans
 * through ScInterface.
 */
#include "JtagBench.h"
#include "ScTestSupport.h"
#include "StandInConnect.h"

#include "StrovikFront.h"
#include "Vc33Startup.h"

#include "QvtEmulator.h"

#include "core/ComProtocolQVT.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace {

using namespace jtagtest;

TEST(DriverSettings, LinesAsTheDriverReadsThem) {
    // The settings expected after reading the text; 0 and the empty string mean that the line had
    // no effect.
    struct Row {
        const char* text;
        int trace;
        const char* log;
        int speed;
    };
    // Keys match in any case and as whole words, and blanks, a carriage return and a comment after
    // ';' are cut off. A last line without a newline is not taken: "trace=6\ntrace=7" gives 6. A
    // later line replaces an earlier one, even with an empty value, as the two log lines show.
    const Row rows[] = {
        {"  TRACE = 2 ; comment\n", 2, "", 0},
        {"trace2=1\n", 0, "", 0},
        {"; trace=1\n", 0, "", 0},
        {"trace\n", 0, "", 0},
        {"trace ; =1\n", 0, "", 0},
        {"trace=3", 0, "", 0},
        {"trace=x\n", 0, "", 0},
        {"\tLog = on, all\r\nJtagSpeed=-1\n", 0, "on, all", -1},
        {"1trace=4\n", 0, "", 0},
        {"other=4\ntrace=5\n", 5, "", 0},
        {"trace=6\ntrace=7", 6, "", 0},
        {"log=a\nlog=\n", 0, "", 0},
    };
    for (const Row& row : rows) {
        // Fresh for each row, so no value carries over from the row before.
        DriverSettings settings;
        std::istringstream in(row.text);
        readDriverSettings(in, settings);
        EXPECT_EQ(settings.trace, row.trace) << row.text;
        EXPECT_EQ(settings.log, row.log) << row.text;
        EXPECT_EQ(settings.jtagSpeed, row.speed) << row.text;
    }
    DriverSettings settings;
    std::istringstream tooLong("trace=1\n" + std::string(1024, 'x') + "\ntrace=2\n");
    readDriverSettings(tooLong, settings);
    EXPECT_EQ(settings.trace, 1) << "a line over 1023 characters ends the reading";
    // Four characters of "log=" and 1019 of value make 1023, the longest line accepted. The
    // settings object is the one used above, so trace going from 1 to 2 proves that reading went
    // on past this line; the value itself is cut to LOG_SWITCH_LIMIT.
    std::istringstream justFits("log=" + std::string(1019, 'y') + "\ntrace=2\n");
    readDriverSettings(justFits, settings);
    EXPECT_EQ(settings.trace, 2);
    EXPECT_EQ(settings.log.size(), LOG_SWITCH_LIMIT);
}

// Declare it before the startup that uses it: locals are destroyed in reverse order, so the folder
// is removed only after the startup is gone.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp replaces the six X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "vc33-start-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file when the
    // method returns.
    void write(const char* name, const std::string& text) const { std::ofstream(path / name) << text; }
    // A missing file reads as an empty string; use has() to tell the two apart.
    std::string read(const char* name) const {
        std::ifstream in(path / name);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool has(const char* name) const { return std::filesystem::exists(path / name); }
};

TEST(DriverLog, TakesHostTextAndLinkTraceAsTheyAre) {
    TempFolder folder;
    DriverLog log;
    // Text given before open() is dropped and not kept for later, as the file's content below
    // shows.
    EXPECT_EQ(log.LogText("not open"), 0);
    ASSERT_TRUE(log.open((folder.path / DRIVER_LOG_FILE).string()));
    log.LogText("one");
    // The log travels as the callback's context pointer. Neither way of writing adds a newline, so
    // the two texts join on one line.
    DriverLog::logFun(&log, 3, " two\n");
    // Closed first, so that everything is in the file before it is read.
    log.close();
    EXPECT_EQ(folder.read(DRIVER_LOG_FILE), "one two\n");
}

// A Strovik pod with the tests' chain behind it.
struct Pod {
    // The order of the members matters: the controller is built on the chain and the front on the
    // controller.
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::StrovikFront front{controller};
    Pod() {
        chain.add(makeDevice());
        controller.setTargetPower(true);
    }
};

TEST(Vc33Startup, TheHostsLinkIsCheckedAndTheControllerStarted) {
    TempFolder folder;
    // Must be there before the start, which opens the log because of it; without a settings file
    // no log file appears, as the tests below check.
    folder.write(DRIVER_SETTINGS_FILE, "log=all\ntrace=1\n");
    Pod pod;
    Vc33Startup startup;
    startup.folder = folder.path.string();
    // With a host link set, no loadBroker is needed.
    startup.setHostLink(&pod.front);
    EXPECT_TRUE(startup.StartEmulatorConnection());
    EXPECT_EQ(startup.kind(), "Strovik");
    EXPECT_GE(pod.front.resets(), 1);
    EXPECT_EQ(pod.front.echoes(), 2);
    EXPECT_EQ(pod.front.logSettings(), std::vector<std::string>{"all"});
    // The link gets the startup's own log as its context, so its trace lands in the same file as
    // the host's text.
    EXPECT_EQ(pod.front.logContext(), &startup.log());
    // The emulated 8990, the simulated chain and the startup's tracker each hold a state of their
    // own; all three must agree.
    EXPECT_EQ(startup.emu8990().state(), EMU_PAUSE_DR);
    EXPECT_EQ(pod.chain.state(), sim::TapState::PauseDR);
    EXPECT_EQ(startup.tracker().state(), TAP_PAUSE_DR);
    startup.log().LogText("host\n");
    startup.log().close();
    const std::string log = folder.read(DRIVER_LOG_FILE);
    EXPECT_NE(log.find("QvtEmu8990_AssertTrst(1)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("QvtEmu8990_IsPower() = 1\n"), std::string::npos) << log;
    // The host's five characters come last, so closing the log added nothing after them.
    EXPECT_EQ(log.substr(log.size() - 5), "host\n");
}

TEST(Vc33Startup, EachEchoCheckFailsOnAShortOrWrongEcho) {
    for (int check : {0, 1}) {
        for (auto echo : {sim::StrovikFront::Echo::Short, sim::StrovikFront::Echo::Wrong}) {
            TempFolder folder;
            Pod pod;
            pod.front.setEcho(check, echo);
            // Only the chosen echo is spoiled. A bad echo 0 ends the start after one echo; a bad
            // echo 1 is reached only because echo 0 passed, which makes two.
            Vc33Startup startup;
            startup.folder = folder.path.string();
            startup.setHostLink(&pod.front);
            EXPECT_FALSE(startup.StartEmulatorConnection()) << check;
            EXPECT_EQ(pod.front.echoes(), check + 1);
            EXPECT_FALSE(folder.has(DRIVER_LOG_FILE)) << "no log asked for";
        }
    }
}

// Gives out one module that belongs to the test and records what is asked of it, so a test can see
// how the startup creates the module and whether it gives it back.
class StandInBroker final : public IOrvAPI {
public:
    explicit StandInBroker(IOrvConnect* module) : module_(module) {}
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "OrvAPI"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char* interface, const char* module, const char* parameters) override {
        // A null parameter string is recorded as "(null)", which keeps it apart from an empty one;
        // the startup is expected to pass an empty one.
        created = std::string(interface) + "/" + module + "/" + (parameters ? parameters : "(null)");
        // The interface name matches in any case; every other interface yields null.
        return !strcasecmp(interface, "IOrvConnect") ? module_ : nullptr;
    }
    // Only noted, never deleted: the module is a local of the test.
    void ObjectRelease(IOrvInterface* object) override { released.push_back(object); }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}

    std::string created;
    std::vector<IOrvInterface*> released;

private:
    IOrvConnect* module_;
};

TEST(Vc33Startup, ConnectsOnItsOwnToAStrovikPod) {
    TempFolder folder;
    Pod pod;
    ComProtocolDummy protocol;
    unsigned char buffer[256];
    protocol.SetBuffer(buffer, sizeof buffer, -1);
    protocol.Attach(&pod.front);
    StandInConnect module("Strovik", &protocol);
    StandInBroker broker(&module);
    Vc33Startup startup;
    startup.folder = folder.path.string();
    startup.loadBroker = [&] { return &broker; };
    EXPECT_TRUE(startup.StartEmulatorConnection());
    EXPECT_EQ(broker.created, "IOrvConnect/OrvConnect/");
    EXPECT_EQ(module.lastConnectLine, "@CCSStrovikComm.cfg");
    EXPECT_EQ(module.choices, "-nogui;Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP");
    EXPECT_EQ(module.parent, nullptr);
    EXPECT_EQ(module.logStream, nullptr) << "no log open";
    EXPECT_EQ(startup.link(), &pod.front);
    EXPECT_EQ(pod.front.echoes(), 2);
    EXPECT_FALSE(folder.has(DRIVER_LOG_FILE));

    // With the host's window the connection may choose by itself.
    Pod second;
    // The same protocol now leads to a fresh pod, so the second start begins with a chain in its
    // initial state.
    protocol.Attach(&second.front);
    // Only its address is used, to recognise the window when it comes back as the module's parent.
    int window = 0;
    Vc33Startup withWindow;
    withWindow.folder = folder.path.string();
    withWindow.loadBroker = [&] { return &broker; };
    withWindow.findHostWindow = [&] { return static_cast<void*>(&window); };
    EXPECT_TRUE(withWindow.StartEmulatorConnection());
    EXPECT_EQ(module.choices, "-auto;Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP");
    EXPECT_EQ(module.parent, &window);
}

TEST(Vc33Startup, AQvtNetBoxNeedsFirmware45AndGoesIntoStreamMode) {
    // 44 is the last version refused and 45 the first accepted, so the pair pins the limit from
    // both sides.
    for (int firmware : {44, 45}) {
        TempFolder folder;
        BoxBench bench;
        ComProtocolQVT protocol;
        unsigned char buffer[2048];
        protocol.SetBuffer(buffer, sizeof buffer, -1);
        protocol.Attach(&bench.box);
        StandInConnect module("QVTnet", &protocol);
        module.firmware = firmware;
        StandInBroker broker(&module);
        bench.controller.setTargetPower(true);
        Vc33Startup startup;
        startup.folder = folder.path.string();
        startup.loadBroker = [&] { return &broker; };
        EXPECT_EQ(startup.StartEmulatorConnection(), firmware == 45) << firmware;
        if (firmware == 45) {
            // No settings file was written, so this speed comes from the start itself and not from
            // the reader, whose default is 0.
            EXPECT_EQ(startup.settings().jtagSpeed, 10000);
            EXPECT_EQ(bench.box.mode(), sim::QvtJtagBox::Mode::Stream);
            EXPECT_EQ(bench.chain.state(), sim::TapState::PauseDR);
        } else {
            // A refused box must not leave an emulator object behind.
            EXPECT_EQ(startup.emulator(), nullptr);
        }
    }
}

TEST(Vc33Startup, NoBrokerOrNoConnectionFails) {
    TempFolder folder;
    Vc33Startup noBroker;
    noBroker.folder = folder.path.string();
    noBroker.loadBroker = [] { return static_cast<IOrvAPI*>(nullptr); };
    EXPECT_FALSE(noBroker.StartEmulatorConnection());

    // The module exists but has no protocol to give, so the start fails later than above, with a
    // module already in hand that has to be returned.
    StandInConnect module("Strovik", static_cast<IOrvInterface*>(nullptr));
    StandInBroker broker(&module);
    Vc33Startup none;
    none.folder = folder.path.string();
    none.loadBroker = [&] { return &broker; };
    EXPECT_FALSE(none.StartEmulatorConnection());
    EXPECT_EQ(broker.released, std::vector<IOrvInterface*>{&module}) << "the module goes back to the broker";
    EXPECT_EQ(none.link(), nullptr);
}

} // namespace

namespace {

// The whole road: the start-up's controller under the scan-controller interface reads the device
// on the pod's chain.
TEST(Vc33Startup, TheScanControllerInterfaceReachesTheChain) {
    useOwnNamedObjectFolder();
    TempFolder folder;
    Pod pod;
    Vc33Startup startup;
    startup.folder = folder.path.string();
    startup.setHostLink(&pod.front);
    ASSERT_TRUE(startup.StartEmulatorConnection());
    ScInterface sc(startup.emu8990());
    // No host link or scan has touched ScInterface yet; the image describes the one device on the
    // pod's chain to it.
    auto image = sctest::buildImage({{0, 0, 8, 0, 0, 0, 0}}, {});
    std::uint32_t handle = 0;
    ASSERT_EQ(sc.ScOpen(sctest::freshPort(), &handle, image.data(), image.size()), 0);
    // Held over all the calls below and given back before the handle is closed.
    ASSERT_EQ(sc.ScLock(handle), 0);
    // Scan memory is used word by word: word 0 holds the instruction, word 1 takes the instruction
    // capture and word 2 the data capture.
    std::uint16_t words[2] = {0x20, 0};
    ScRequest write;
    write.length = 1;
    write.host = words;
    ASSERT_EQ(sc.ScCall(19, write), 0);
    ScRequest ir;
    ir.node = 1;
    // Direction 0x700 sends and receives in one scan: 0x20 goes out of word 0 while the capture
    // comes into word 1.
    ir.flags = 0x700 | SC_IR | 2;
    ir.length = 8;
    ir.source = 0;
    ir.destination = 1;
    EXPECT_EQ(sc.ScCall(27, ir), 0);
    ScRequest dr;
    dr.node = 1;
    // Direction 0x500 only receives, so no source is given; the 16 bits land in word 2.
    dr.flags = 0x500 | 2;
    dr.length = 16;
    dr.destination = 2;
    EXPECT_EQ(sc.ScCall(27, dr), 0);
    ScRequest read;
    // Two words from address 1 fetch both captures at once, the instruction's into words[0] and
    // the data's into words[1].
    read.source = 1;
    read.length = 2;
    read.host = words;
    ASSERT_EQ(sc.ScCall(18, read), 0);
    // Only the lowest two bits are compared: the JTAG standard fixes them at 01 in every
    // instruction capture and leaves the rest to the device.
    EXPECT_EQ(words[0] & 3, 1) << "instruction capture";
    EXPECT_EQ(words[1], 0xBEEF);
    std::uint16_t status = 0;
    ScRequest query;
    query.host = &status;
    EXPECT_EQ(sc.ScCall(11, query), 0);
    EXPECT_EQ(status, 16) << "the target has power";
    sc.ScUnlock(handle);
    EXPECT_EQ(sc.ScClose(handle), 0);
}

} // namespace
