/*
 * Puts the logging proxy between a caller and a recording emulator and checks both sides: what
 * reaches the target and what is written to the sink. The fixture joins the three and turns the
 * timer off, so whole log texts can be compared. Some tests exchange the target for one that
 * observes the moment of the call or offers a further interface. The proxy keeps its options, the
 * link from KivInit and the last sample size between calls, so the order of the steps within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "LogSink.h"
#include "RecordingEmu.h"
#include "core/OrvCom.h"
#include "orvemu/OrvEmuLog.h"

namespace {

// What the proxy's sink receives, joined.
class OrvEmuLogTest : public ::testing::Test {
protected:
    OrvEmuLogTest() {
        proxy.setTarget(&emu);
        proxy.setOutput(reinterpret_cast<std::uintptr_t>(&log), &LogSink::write);
        proxy.setOption("TimerMode", "0");
    }
    RecordingEmu emu;
    LogSink log;
    OrvEmuLog proxy;
};

// Every emulator method reaches the module with the arguments it was given, once, and its result comes
// back unchanged.
TEST_F(OrvEmuLogTest, EveryMethodForwardsArgumentsAndResult) {
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint16_t words[4] = {1, 2, 3, 4};
    std::uint32_t dwords[4] = {1, 2, 3, 4};
    // The contents differ from those of dwords, so two arrays passed in the wrong order can be
    // told apart.
    std::uint32_t more[4] = {5, 6, 7, 8};
    std::uint8_t b8 = 0;
    std::uint16_t b16 = 4;
    std::uint32_t b32 = 0, c32 = 0, d32 = 0, e32 = 0, f32 = 0, g32 = 0;
    char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
    int anchor = 0;
    void* p = &anchor;
    using Call = std::function<std::uint32_t(IOrvEmu&)>;
    // Each entry takes the interface as its parameter, so the very same call can be made once
    // through the proxy and once on a bare recorder.
    const std::vector<Call> calls = {
        [&](IOrvEmu& e) { return e.KivConnect(nullptr, 1, p, text); },
        [&](IOrvEmu& e) { return e.KivInit(nullptr); },
        [&](IOrvEmu& e) { return e.KivTerm(); },
        [&](IOrvEmu& e) { return e.KivIsImplemented("CpuGo", &b8); },
        [&](IOrvEmu& e) { return e.KivVersion(&b16); },
        [&](IOrvEmu& e) { return e.KivLogo(text); },
        [&](IOrvEmu& e) { return e.KivInfo(3, text); },
        [&](IOrvEmu& e) { return e.KivStatus(&b32); },
        [&](IOrvEmu& e) { return e.KivGetError(text); },
        [&](IOrvEmu& e) { return e.KivGetConfig(&b32, &b16, bytes); },
        [&](IOrvEmu& e) { return e.KivSetConfig(1, 2, 3, 4, bytes); },
        [&](IOrvEmu& e) { return e.KivEscape(2, bytes, &b16, bytes + 4); },
        [&](IOrvEmu& e) { return e.KivSetCallback(7, p); },
        [&](IOrvEmu& e) { return e.CpuStatus(&b8); },
        [&](IOrvEmu& e) { return e.CpuReset(); },
        [&](IOrvEmu& e) { return e.CpuGo(); },
        [&](IOrvEmu& e) { return e.CpuStop(); },
        [&](IOrvEmu& e) { return e.CpuStep(); },
        [&](IOrvEmu& e) { return e.CpuRegListGet(2, dwords, more); },
        [&](IOrvEmu& e) { return e.CpuRegListSet(2, dwords, more); },
        [&](IOrvEmu& e) { return e.CpuGoTill(3, dwords); },
        [&](IOrvEmu& e) { return e.CpuPowerGet(&b8); },
        [&](IOrvEmu& e) { return e.CpuPowerSet(1); },
        [&](IOrvEmu& e) { return e.CpuClockGet(&b8); },
        [&](IOrvEmu& e) { return e.CpuClockSet(1); },
        [&](IOrvEmu& e) { return e.CpuPCTraceGet(4, &b8, more); },
        [&](IOrvEmu& e) { return e.MemRead(5, 1, 0x100, 8, bytes); },
        [&](IOrvEmu& e) { return e.MemWrite(6, 2, 0x200, 8, bytes); },
        [&](IOrvEmu& e) { return e.MemFill(7, 4, 0x300, 64, 2, bytes); },
        [&](IOrvEmu& e) { return e.BreakSet(1, 2, dwords); },
        [&](IOrvEmu& e) { return e.BreakSetAttr(1, 2, dwords, more); },
        [&](IOrvEmu& e) { return e.BreakClr(1, 2, dwords); },
        [&](IOrvEmu& e) { return e.BreakGetAttr(1, 2, dwords, more); },
        [&](IOrvEmu& e) { return e.BreakClear(3); },
        [&](IOrvEmu& e) { return e.RegListSet(2, 1, 4, dwords, more); },
        [&](IOrvEmu& e) { return e.RegListGet(2, 1, 4, dwords, more); },
        [&](IOrvEmu& e) { return e.TraceInit(); },
        [&](IOrvEmu& e) { return e.TraceSetFormat(9); },
        [&](IOrvEmu& e) { return e.TraceGetFormat(&b16); },
        [&](IOrvEmu& e) { return e.TraceMaxCount(&b32); },
        [&](IOrvEmu& e) { return e.TraceSize(&b16); },
        [&](IOrvEmu& e) { return e.TraceStartDefine(2, bytes); },
        [&](IOrvEmu& e) { return e.TraceStopDefine(3, bytes); },
        [&](IOrvEmu& e) { return e.TraceStart(); },
        [&](IOrvEmu& e) { return e.TraceStop(); },
        [&](IOrvEmu& e) { return e.TraceStatus(&b32, &c32); },
        [&](IOrvEmu& e) {
            // The count is both input and output, and the variable is shared with earlier entries
            // that write to it, so it is set again each time. Two samples at the reported size of
            // 3 use 6 of the 8 bytes.
            b16 = 2;
            return e.TraceGetSamples(10, &b16, bytes);
        },
        [&](IOrvEmu& e) { return e.TraceSetQuery(2, bytes, &b8); },
        [&](IOrvEmu& e) { return e.TraceFind(1, 2, 1, &b32); },
        [&](IOrvEmu& e) { return e.EventsClear(); },
        [&](IOrvEmu& e) { return e.EventsEnable(); },
        [&](IOrvEmu& e) { return e.EventsDisable(); },
        [&](IOrvEmu& e) { return e.EventsMatchSet(1, 2, 3, dwords); },
        [&](IOrvEmu& e) { return e.EventsMatchBitsSet(1, 0x100, 2, bytes); },
        [&](IOrvEmu& e) { return e.EventsMatchClear(4); },
        [&](IOrvEmu& e) { return e.EventsConnect(1, 2); },
        [&](IOrvEmu& e) { return e.EventsSetValue(3, 99); },
        [&](IOrvEmu& e) { return e.EventsDisconnect(2, 1); },
        [&](IOrvEmu& e) { return e.MapperCount(5, &b16); },
        [&](IOrvEmu& e) { return e.MapperSet(5, 2, dwords, more, words); },
        [&](IOrvEmu& e) { return e.MapperGet(5, 1, 2, dwords, more, words); },
        [&](IOrvEmu& e) { return e.PerfEnable(); },
        [&](IOrvEmu& e) { return e.PerfDisable(); },
        [&](IOrvEmu& e) { return e.PerfSetRanges(2, dwords, more); },
        [&](IOrvEmu& e) { return e.PerfGetResults(&b32, &c32, &d32, &e32, &f32, &g32); },
        [&](IOrvEmu& e) { return e.MultiGo(); },
        [&](IOrvEmu& e) { return e.MultiBreakSet(2, 1); },
        [&](IOrvEmu& e) { return e.ExecuteCmd("cmd", "arg", text, 2, bytes); },
        [&](IOrvEmu& e) { return e.GetVar("var", text); },
        [&](IOrvEmu& e) { return e.CpuExtStatus(4, more); },
    };
    // An entry added to or removed from the list above needs this number changed with it.
    ASSERT_EQ(calls.size(), 70u) << "every emulator method";
    // Both results are needed because the proxy takes different paths: output buffers are logged
    // after a 0 and left out after an error.
    for (std::uint32_t result : {0u, 0x42u}) {
        RecordingEmu direct;
        emu.calls.clear();
        emu.result = direct.result = result;
        for (const Call& call : calls) {
            // The size is taken before the call so that both a dropped call and an extra one made
            // by the proxy are noticed.
            const std::size_t before = emu.calls.size();
            EXPECT_EQ(call(proxy), result);
            ASSERT_EQ(emu.calls.size(), before + 1) << "one call each";
            // The bare recorder runs the call second, and its entry is the expected one. This
            // spares the test a written list of expected arguments.
            call(direct);
            EXPECT_EQ(emu.calls.back(), direct.calls.back());
        }
    }
    // Every call left its entry: a call line and a result line each.
    for (const char* name : {"KivConnect", "MemFill", "PerfGetResults", "CpuExtStatus", "EventsDisconnect"})
        EXPECT_NE(log.text.find(std::string("~") + name + " ERR_CODE="), std::string::npos) << name;
}

// The recording emulator fills buffers with 0xa5, which shows that the bytes are logged after the
// call. When the call fails, the buffer holds nothing worth reading, so the result line ends at
// the error code.
TEST_F(OrvEmuLogTest, ReadsLogTheirBufferOnlyAfterASuccess) {
    std::uint8_t buf[4] = {};
    emu.result = 0;
    proxy.MemRead(0, 1, 0x100, 4, buf);
    EXPECT_EQ(log.text, "\n MemRead space=0x0000 accessSize=0x01 addr=0x00000100 len=0x00000004 \n"
                        "~MemRead ERR_CODE=0x00 buf=0xa5 0xa5 0xa5 0xa5 \n");
    log.text.clear();
    emu.result = 4;
    proxy.MemRead(0, 1, 0x100, 4, buf);
    EXPECT_EQ(log.text, "\n MemRead space=0x0000 accessSize=0x01 addr=0x00000100 len=0x00000004 \n"
                        "~MemRead ERR_CODE=0x04 \n");
}

// The size appears twice because the call changes it: 4 is the room offered, 1 is what came back.
// The results are logged by the returned size, so one byte is shown and not four.
TEST_F(OrvEmuLogTest, InOutParametersAreWrittenBeforeAndAfter) {
    std::uint8_t cmd[2] = {0x06, 0x01};
    std::uint8_t results[4] = {};
    std::uint16_t outSize = 4;
    emu.result = 0;
    proxy.KivEscape(2, cmd, &outSize, results);
    EXPECT_EQ(log.text, "\n KivEscape inSize=0x0002 cmd=0x06 0x01 outSize=0x0004 \n"
                        "~KivEscape ERR_CODE=0x00 outSize=0x0001 results=0xa5 \n");
}

// The number of bytes logged is the returned sample count times the sample size the proxy
// remembers. The emulator returns 2 samples, so 2 x 1 = 2 bytes appear at first, and 2 x 3 = 6
// once TraceSize has reported 3.
TEST_F(OrvEmuLogTest, TraceSamplesFollowTheLastReportedSampleSize) {
    emu.result = 0;
    std::uint8_t samples[16] = {};
    std::uint16_t count = 4;
    proxy.TraceGetSamples(0, &count, samples);
    EXPECT_NE(log.text.find("samples=0xa5 0xa5 \n"), std::string::npos) << "size 1 before any TraceSize";
    std::uint16_t size = 0;
    proxy.TraceSize(&size);
    EXPECT_EQ(proxy.traceSampleSize(), 3);
    log.text.clear();
    proxy.TraceGetSamples(0, &count, samples);
    EXPECT_NE(log.text.find("samples=0xa5 0xa5 0xa5 0xa5 0xa5 0xa5 \n"), std::string::npos);
    emu.result = 1;
    // The emulator would now report 9 together with an error. Taking that over would make later
    // sample dumps run to the wrong length.
    emu.sampleSize = 9;
    proxy.TraceSize(&size);
    EXPECT_EQ(proxy.traceSampleSize(), 3) << "a failed TraceSize changes nothing";
}

// The rows run in order on one proxy, and each expects what the earlier ones left behind. An
// unknown or null name answers 0 and changes nothing. Names match in either case, and a limit that
// is not a number means no limit.
TEST_F(OrvEmuLogTest, Options) {
    struct Case {
        const char* name;
        const char* value;
        int taken;
        int timerMode, arrayLimit;
        bool quiet;
    } cases[] = {
        {"ArrayLimit", "0x10", 1, 0, 16, false}, {"arraylimit", "abc", 1, 0, -1, false},
        {"TimerMode", "1", 1, 1, -1, false},     {"Status", "0", 1, 1, -1, true},
        {"STATUS", "1", 1, 1, -1, false},        {"Log", "0x1D", 1, 3, 4, false},
        {"Log", "0x3A", 1, 2, -1, true},         {"Log", "0x2C", 1, 3, 16, true},
        {"Other", "1", 0, 3, 16, true},          {nullptr, "1", 0, 3, 16, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxy.setOption(c.name, c.value), c.taken) << (c.name ? c.name : "null") << " " << c.value;
        EXPECT_EQ(proxy.line().getTimerMode(), c.timerMode) << c.value;
        EXPECT_EQ(proxy.line().getArrayLimit(), c.arrayLimit) << c.value;
        EXPECT_EQ(proxy.statusQuiet(), c.quiet) << c.value;
    }
    EXPECT_EQ(proxy.setOption("Log", "0x501"), 1);
    // The higher bits are kept for logFlags, while the lowest bit does not show up there.
    EXPECT_EQ(proxy.logFlags(), 0x500u);
    // A null value is refused even for a known name.
    EXPECT_EQ(proxy.setOption("Status", nullptr), 0);
}

// A link whose own logging the quiet status calls mute.
class MutingLink : public OrvCom {
public:
    const char* InterfaceName() override { return "IOrvCom"; }
    // Answers 1 only for "_log"; for another name the buffer is left as it was.
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::string(name) != "_log")
            return 0;
        std::strcpy(buffer, value.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* text) override {
        // Writes of "_log" are kept in order, so muting and restoring can be seen as two separate
        // steps. Other names are accepted and forgotten.
        if (std::string(name) == "_log")
            history.push_back(value = text);
        return 1;
    }
    std::string value = "1";
    std::vector<std::string> history;
};

TEST_F(OrvEmuLogTest, QuietStatusCallsMuteTheLinkAndWriteNothing) {
    MutingLink link;
    emu.result = 0;
    // The proxy learns which link to mute from this call, so it has to come before the quiet
    // status calls.
    proxy.KivInit(&link);
    proxy.setOption("Status", "0");
    // KivInit was logged in the normal way; clearing the text lets the check below demand an empty
    // log.
    log.text.clear();
    std::string during;
    // Looks at the link's value while the call is running. Before and after the call the value is
    // "1", so the muting can be observed only from inside.
    struct Spy : RecordingEmu {
        MutingLink* link;
        std::string* seen;
        std::uint32_t CpuStatus(std::uint8_t* status) override {
            *seen = link->value;
            *status = 1;
            return 0;
        }
    } spy;
    spy.link = &link;
    spy.seen = &during;
    proxy.setTarget(&spy);
    std::uint8_t status = 0;
    EXPECT_EQ(proxy.CpuStatus(&status), 0u);
    EXPECT_EQ(during, "0");
    EXPECT_EQ(link.value, "1");
    // Exactly two writes: "0" before the call and the old value afterwards. A third would mean
    // that the link was muted or restored twice.
    EXPECT_EQ(link.history, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(log.text, "");

    // The first character decides, not the number as a whole. Such a link counts as muted already,
    // so there is nothing to set and nothing to put back.
    link.value = "0x";
    link.history.clear();
    proxy.CpuStatus(&status);
    EXPECT_TRUE(link.history.empty()) << "a value that begins with 0 is left alone";
    // Logging must come back with the option, whatever the quiet calls before it did.
    proxy.setOption("Status", "1");
    proxy.CpuStatus(&status);
    EXPECT_EQ(log.text, "\n CpuStatus \n~CpuStatus ERR_CODE=0x00 status=0x01 \n");
}

// The module's data-exchange interface, as the proxy hands it out.
class RealDx : public IOrvEmuDx {
public:
    const char* InterfaceName() override { return IORV_EMU_DX_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "RealDx"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    void DxResetRead() override { ++resets; }
    void DxResetWrite() override { ++resets; }
    // Delivers half of what is asked for, so that the requested and the returned length differ and
    // a test can see which of them is used.
    int DxRead(std::uint8_t* buf, std::uint32_t nbytes) override {
        std::memset(buf, 7, nbytes / 2);
        return static_cast<int>(nbytes / 2);
    }
    int DxWrite(const std::uint8_t*, std::uint32_t nbytes) override { return static_cast<int>(nbytes); }
    // Shared by both reset methods, so it counts resets without telling which side was reset.
    int resets = 0;
};

TEST_F(OrvEmuLogTest, DataExchangeGoesThroughItsOwnProxy) {
    RealDx real;
    int released = 0;
    struct DxEmu : RecordingEmu {
        RealDx* real;
        int* released;
        // The name is compared without regard to case, so the spelling used by the test finds the
        // interface as well. Other names go on to the recording emulator.
        IOrvInterface* AcquireInterface(const char* name) override {
            if (::strcasecmp(name, "IOrvEmuDx") == 0)
                return real;
            return RecordingEmu::AcquireInterface(name);
        }
        void ReleaseInterface(IOrvInterface* object) override {
            // Counts just the module's own object. If the proxy passed on its wrapper's address
            // instead, the count would stay at 0.
            if (object == real)
                ++*released;
        }
    } dxEmu;
    dxEmu.real = &real;
    dxEmu.released = &released;
    proxy.setTarget(&dxEmu);

    auto* dx = static_cast<IOrvEmuDx*>(proxy.AcquireInterface("iorvEMUdx"));
    ASSERT_NE(dx, nullptr);
    // Both sides are converted to the common base so that the addresses can be compared. A
    // difference shows that the caller was given a wrapper.
    EXPECT_NE(static_cast<IOrvInterface*>(dx), static_cast<IOrvInterface*>(&real));
    EXPECT_STREQ(dx->InterfaceName(), "IOrvEmuDx");
    EXPECT_EQ(dx->InterfaceVersion(), 100);
    // The wrapper answers name and version for itself: the module's object would say "RealDx" and
    // 1.
    EXPECT_STREQ(dx->Name(), "OrvEmuDxLog");
    EXPECT_EQ(dx->Version(), 100);
    EXPECT_EQ(dx->AcquireInterface("x"), nullptr);
    EXPECT_EQ(proxy.AcquireInterface("IOrvEmuDx"), dx) << "the same proxy the second time";

    log.text.clear();
    std::uint8_t buf[4] = {};
    EXPECT_EQ(dx->DxRead(buf, 4), 2);
    // Four bytes were requested and two came back, so two are logged; the other half of the buffer
    // was not filled.
    EXPECT_EQ(log.text, "\n DxRead nbytes=0x00000004 \n~DxRead RET=2 buf=0x07 0x07 \n");
    dx->DxResetRead();
    EXPECT_EQ(real.resets, 1);
    EXPECT_EQ(dx->DxWrite(buf, 3), 3);

    // The caller only knows the wrapper, so the proxy has to exchange it for the module's object
    // before passing the release on.
    proxy.ReleaseInterface(dx);
    EXPECT_EQ(released, 1) << "the real interface is released in its place";
    EXPECT_NE(log.text.find(" ReleaseInterface iPtr=0x"), std::string::npos);
}

// A proxy with no target answers by itself: an empty interface name, its own version 100, zero or
// null for lookups and settings. Attaching and releasing a link are the exception and answer 1.
// Releasing a null interface must do no harm.
TEST_F(OrvEmuLogTest, CommonOperationsWithoutATarget) {
    OrvEmuLog alone;
    EXPECT_STREQ(alone.InterfaceName(), "");
    EXPECT_EQ(alone.Version(), 100);
    EXPECT_EQ(alone.ParamCount(), 0);
    EXPECT_EQ(alone.AcquireInterface("IOrvEmu"), nullptr);
    EXPECT_EQ(alone.ParamSet("a", "b"), 0);
    EXPECT_EQ(alone.LinkAttach("a", nullptr), 1);
    EXPECT_EQ(alone.LinkRelease("a"), 1);
    alone.ReleaseInterface(nullptr);

    log.text.clear();
    // The expected value comes from the emulator itself, so the test holds whatever the emulator
    // answers, as long as the proxy hands it back unchanged.
    EXPECT_EQ(proxy.ParamSet("Speed", "fast"), emu.ParamSet("Speed", "fast"));
    int object = 0;
    proxy.LinkAttach("SharedCfg", &object);
    EXPECT_NE(log.text.find(" ParamSet name=\"Speed\" value=\"fast\" \n~ParamSet RET="), std::string::npos);
    // With 16 pointer digits the text is 52 characters long, which fits with its closing zero. On
    // 64-bit Linux an unsigned long is as wide as a pointer, so no digits are lost in the cast.
    char expected[64];
    std::snprintf(expected, sizeof expected, " LinkAttach id=\"SharedCfg\" iPtr=0x%lx \n",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&object)));
    EXPECT_NE(log.text.find(expected), std::string::npos) << "pointers at full width";
}

} // namespace
