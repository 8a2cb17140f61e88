/*
 * Exercises the interfaces a plug-in gets from one KivOrvAPI object: symbols, debugger commands
 * and settings, and the emulator proxy. Calls are passed on to the target last given to attach(),
 * here a fake one that records command lines, so the tests compare the answers with and without a
 * target. Target lists, system variables and settings come from the fixture's environment and
 * configuration. Results are checked together with the caller's buffers, since truncation and
 * termination are part of what a plug-in relies on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "PlugInTestSupport.h"
#include "core/KivOrvAPI.h"
#include "core/KivOrvEmu.h"

using ::testing::ElementsAre;

namespace {

class KivOrvAPITest : public ::testing::Test, public PlugInFixture {
protected:
    // The name given here prefixes the object's log lines, as in "tp:   CpuGo".
    KivOrvAPI api{"tp"};
    // Both references are taken from api, so api has to stay declared above them: members are
    // constructed in the order of their declaration.
    plugin::IOrvSym& sym = api.sym();
    IOrvDeb& deb = api.deb();
};

TEST_F(KivOrvAPITest, NamesInterfacesAndHostName) {
    EXPECT_STREQ(api.InterfaceName(), "IOrvAPIKres");
    EXPECT_EQ(api.InterfaceVersion(), 110);
    EXPECT_STREQ(sym.InterfaceName(), "IOrvSym");
    EXPECT_EQ(sym.InterfaceVersion(), 112);
    EXPECT_STREQ(deb.Name(), "OrvDeb");
    // An upper-case name finds the emulator interface and an unknown one gives null. The symbol
    // interface gives null even for "OrvSym".
    EXPECT_EQ(api.AcquireInterface("ORVEMU"), static_cast<IOrvInterface*>(&api.emu()));
    EXPECT_EQ(api.AcquireInterface("OrvFoo"), nullptr);
    EXPECT_EQ(sym.AcquireInterface("OrvSym"), nullptr);

    char nine[9] = "xxxxxxxx";
    // The name has nine characters and needs a tenth byte for its terminator. A nine-byte buffer
    // is left untouched, not filled with a cut name. The result is 9 either way, so a caller can
    // allocate the result plus one and ask again.
    EXPECT_EQ(api.GetHostName(sizeof nine, nine), 9);
    EXPECT_STREQ(nine, "xxxxxxxx");
    char ten[10] = {};
    EXPECT_EQ(api.GetHostName(sizeof ten, ten), 9);
    EXPECT_STREQ(ten, "Krestovan");
    EXPECT_EQ(api.contextName(), "Krestovan");
}

TEST_F(KivOrvAPITest, LoadRunsOneQuotedCommandAndRefusesNamesThatCouldAddOptions) {
    FakeTarget target("T1", "C3x");
    api.attach(&target);
    EXPECT_EQ(api.contextName(), "Krestovan:T1");
    // The last argument holds option flags: 3 adds /VERIFY and /NOCODE, while 1 adds /VERIFY
    // alone. The quotation marks keep a name with a space in one piece.
    EXPECT_EQ(sym.LoadProgram("a b.out", nullptr, 3), ERR_OK);
    EXPECT_EQ(sym.LoadProgram("c.out", &api.emu(), 1), ERR_OK);
    EXPECT_THAT(target.queuedLines,
                ElementsAre("load \"a b.out\" /VERIFY /NOCODE", "load \"c.out\" /VERIFY"));
    // A quotation mark would end the quoted name early and a line break would begin a second
    // command, so both names are refused before anything is queued. The queue still holds just the
    // two earlier lines.
    EXPECT_EQ(sym.LoadProgram("x.out\" /NOCODE", nullptr, 0), ERR_BAD_PARAM);
    EXPECT_EQ(sym.LoadProgram("x.out\nGO", nullptr, 0), ERR_BAD_PARAM);
    EXPECT_EQ(sym.LoadProgram(nullptr, nullptr, 0), ERR_BAD_PARAM);
    // The second argument may be null or the api's emulator interface, as above; the api object
    // itself is refused.
    EXPECT_EQ(sym.LoadProgram("x.out", &api, 0), ERR_BAD_PARAM);
    EXPECT_EQ(target.queuedLines.size(), 2u);
    api.attach(nullptr);
    EXPECT_EQ(sym.LoadProgram("c.out", nullptr, 0), ERR_NOT_IMPLEMENTED); // no target
}

TEST_F(KivOrvAPITest, CommandsGoToTheShellOrTheTerminal) {
    FakeTarget target("T1", "C3x");
    api.attach(&target);
    EXPECT_EQ(deb.Execute("!PLUGIN! HELP"), ERR_BAD_PARAM); // no documentation item
    // The target has no shell yet, so the line is only queued for the terminal. ERR_OK says that
    // it was accepted, not that it ran.
    EXPECT_EQ(deb.Execute("GO"), ERR_OK);
    EXPECT_THAT(target.queuedLines, ElementsAre("GO"));

    target.shell = true;
    // The text carries terminal colour sequences. ExecuteBuf strips them and yields "value 5\n",
    // while ExecuteStream hands the text on unchanged.
    target.shellOutput = "\033[32mvalue\033[0m 5\n";
    EXPECT_EQ(deb.Execute("fail"), ERR_FAILURE);
    char buffer[32];
    // Filling the buffer first makes a missing terminator visible in the string comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(deb.ExecuteBuf("show", sizeof buffer, buffer), ERR_OK);
    EXPECT_STREQ(buffer, "value 5\n");
    // The size counts the terminator: one byte has room for the zero alone, and four bytes hold
    // "val". Cutting the output is not an error.
    char one[1] = {'x'};
    EXPECT_EQ(deb.ExecuteBuf("show", 1, one), ERR_OK);
    EXPECT_EQ(one[0], '\0');
    char small[4];
    EXPECT_EQ(deb.ExecuteBuf("show", sizeof small, small), ERR_OK);
    EXPECT_STREQ(small, "val");
    std::ostringstream out;
    EXPECT_EQ(deb.ExecuteStream("show", &out), ERR_OK);
    EXPECT_EQ(out.str(), target.shellOutput);
    EXPECT_EQ(deb.ExecuteStream("fail", nullptr), ERR_FAILURE);
    // GO is absent because it was queued before the shell was switched on.
    EXPECT_THAT(target.commands, ElementsAre("fail", "show", "show", "show", "show", "fail"));
}

TEST_F(KivOrvAPITest, ExpressionsTargetsSystemVariablesAndSettings) {
    // The address space starts at 9 so that the zero expected below must have been written by
    // EvaluateAddr.
    std::uint32_t value = 0, address = 0, space = 9;
    EXPECT_EQ(deb.Evaluate("1", &value), ERR_NOT_IMPLEMENTED);
    FakeTarget target("T2", "C3x");
    api.attach(&target);
    EXPECT_EQ(deb.Evaluate("0x20", &value), ERR_OK);
    EXPECT_EQ(value, 0x20u);
    EXPECT_EQ(deb.Evaluate("bad", &value), ERR_FAILURE);
    EXPECT_EQ(deb.EvaluateAddr("0x30", &address, &space), ERR_OK);
    EXPECT_EQ(address, 0x30u);
    EXPECT_EQ(space, 0u);

    int index = -1, count = -1;
    EXPECT_EQ(deb.GetTargetIndex(&index), ERR_FAILURE); // no target manager
    environment->targetManager = true;
    // The index is the attached target's position in this list, counted from zero: T2 stands
    // second, so it is 1.
    environment->active = {"T1", "T2", "T3"};
    EXPECT_EQ(deb.GetTargetIndex(&index), ERR_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(deb.GetTargetCount(&count), 0);
    EXPECT_EQ(count, 3);

    // Index 2 selects the third active name, T3, and the lookup uses "T3.CPU". A three-byte buffer
    // cuts "C31" to "C3" and still succeeds, while an unknown variable or an index past the list
    // fails.
    environment->sysVars["T3.CPU"] = "C31";
    char text[3];
    EXPECT_EQ(deb.GetSysVar(2, "CPU", sizeof text, text), ERR_OK);
    EXPECT_STREQ(text, "C3");
    EXPECT_EQ(deb.GetSysVar(2, "NONE", sizeof text, text), ERR_FAILURE);
    EXPECT_EQ(deb.GetSysVar(3, "CPU", sizeof text, text), ERR_FAILURE);

    EXPECT_EQ(deb.WriteSetting("Color", "red"), ERR_OK);
    EXPECT_EQ(deb.WriteSetting("Empty", nullptr), ERR_OK);
    char setting[16];
    EXPECT_EQ(deb.ReadSetting("Color", sizeof setting, setting), ERR_OK);
    EXPECT_STREQ(setting, "red");
    EXPECT_EQ(deb.ReadSetting("Missing", sizeof setting, setting), ERR_FAILURE);
    // With the configuration disconnected, a setting that was readable a moment ago gives
    // ERR_NOT_IMPLEMENTED, which a plug-in can tell from the ERR_FAILURE of a missing entry.
    kivConfigGate.disconnect();
    EXPECT_EQ(deb.ReadSetting("Color", sizeof setting, setting), ERR_NOT_IMPLEMENTED);
}

TEST_F(KivOrvAPITest, ProxyAnswersDefaultsWithoutATargetAndLogsErrors) {
    KivOrvEmu& emu = api.emu();
    KivPlugInServ::setLogLevel(1);
    EXPECT_EQ(emu.CpuGo(), 4u);
    EXPECT_EQ(emu.InterfaceName(), nullptr);
    EXPECT_EQ(emu.ParamCount(), 0);
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    // The 4 is the failure code, as the log below shows, and not the number of bytes written. The
    // logged range includes its end: four bytes from 0x10 reach 0x13.
    EXPECT_EQ(emu.MemWrite(0, 1, 0x10, 4, bytes), 4u);
    FakeTarget target("T1", "C3x");
    api.attach(&target);
    EXPECT_EQ(emu.CpuStop(), ORV_EMU_NOT_IMPLEMENTED); // the emulator's own answer
    EXPECT_EQ(logText(), "tp:   CpuGo\ntp:      ERROR: ERR_FAILURE\n"
                         "tp:   InterfaceName\ntp:      OK\n"
                         "tp:   ParamCount\ntp:      OK\n"
                         "tp:   MemWrite(0x00000010 .. 0x00000013)\ntp:      ERROR: ERR_FAILURE\n"
                         "tp:   CpuStop\ntp:      ERROR: ERR_NOT_IMPLEMENTED\n");
}

} // namespace

namespace {

// A target with a single symbol entry of five bytes, the four letters of "main" and the
// terminator.
class SymbolTarget : public FakeTarget {
public:
    using FakeTarget::FakeTarget;
    // Virtual calls made during shutdown() still reach the overrides of this class here; from the
    // base destructor they would not.
    ~SymbolTarget() { shutdown(); }
    bool hasSymbolServer() const override { return true; }
    int symbolCount() override { return 1; }
    bool symbolEntry(int index, KivPlugInSymbolEntry& entry) override {
        if (index != 0)
            return false;
        entry = {0x1234, 5, text};
        return true;
    }
    const char* text = "main";
};

TEST_F(KivOrvAPITest, SymbolDataIsCopiedOrAddressedOnlyInsideTheEntry) {
    SymbolTarget target("T1", "C3x");
    api.attach(&target);

    char buffer[8] = {};
    int zero = -1, total = 0, one = 0;
    std::uint32_t first = 0;
    // Ten bytes are asked for from offset 1, but the entry has only 5 - 1 = 4 left, so "ain" and
    // its terminator are copied. The total still reports the whole entry.
    EXPECT_EQ(sym.ReadSymbolData(0, 1, 10, buffer, &zero, &first, &total, &one), 0);
    EXPECT_STREQ(buffer, "ain");
    EXPECT_EQ(first, 0x1234u);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(sym.ReadSymbolData(1, 0, 4, buffer, &zero, &first, &total, &one), 2);

    // The result points into the target's own text, with no copy made, so it is valid only as long
    // as that text. Offset 5, just past the last byte, is accepted; 6 and -1 are not.
    EXPECT_EQ(sym.GetSymbolData(0, 2, &zero, &first, &total, &one), target.text + 2);
    EXPECT_EQ(sym.GetSymbolData(0, 5, &zero, &first, &total, &one), target.text + 5);
    EXPECT_EQ(sym.GetSymbolData(0, 6, &zero, &first, &total, &one), nullptr);
    EXPECT_EQ(sym.GetSymbolData(0, -1, &zero, &first, &total, &one), nullptr);
    EXPECT_EQ(sym.GetSymbolData(1, 0, &zero, &first, &total, &one), nullptr);
    // The fixture's api outlives this local target, so the target is detached before it is
    // destroyed.
    api.attach(nullptr);
}

} // namespace
