/*
 * Tests the tools that find a chain's clock, pulse its pins, detect its devices and verify them
 * against a configuration, all on a simulated controller. Detection scans the chain, stores the
 * raw scans in a database record and derives device records from them; verification compares such
 * a record with the chain and, for ARM cores, also checks the watchpoint registers. The tools open
 * the chain themselves, so it must be closed when they are called, and tests check that it is free
 * afterwards. The pause and the stopwatch counter are static hooks: tests replace them to run
 * without waiting and put them back at the end.
 */
#include "OrvJtag/OrvJtagUtil.h"
#include "ChainBench.h"
#include "EmbeddedIce.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace jtagchain;

// A chain object on the simulated controller, with its database filled from the shipped files and
// the tools that work on it. Pins settle at once.
struct UtilBench : ChainBench {
    OrvJtag jtag;
    // Both pointers are borrowed from the chain object, which hands out the same database at each
    // request; they are not deleted here.
    OrvJtagCfg* cfg = nullptr;
    OrvJtagUtil* util = nullptr;

    UtilBench() {
        // The hook belongs to the class and not to this bench, so the destructor has to put the
        // normal pause back for whatever runs next.
        OrvJtagUtil::setPause([](int) {});
        EXPECT_EQ(jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface())), 0);
        // Two steps: first from the general interface to the one asked for by name, then down to
        // the implementing class, whose members that are not in the interface the tests use.
        cfg = static_cast<OrvJtagCfg*>(static_cast<IOrvJtagCfg*>(jtag.AcquireInterface("IOrvJtagCfg")));
        util = static_cast<OrvJtagUtil*>(static_cast<IOrvJtagUtil*>(jtag.AcquireInterface("IOrvJtagUtil")));
        // The folder must be known before the load, which looks for the shipped files there. A
        // null result means success; otherwise it would be the error text.
        cfg->ParamSet("RootDir", KIV_BIN_DIR);
        EXPECT_EQ(cfg->LoadDatabases(nullptr), nullptr);
    }
    ~UtilBench() { OrvJtagUtil::setPause(nullptr); }
    // A new configuration's JTAG record.
    JtagCfgRecord* configuration() {
        // The index 0 picks the first "JTAG" record of the configuration just made. Each call
        // makes a new configuration, so cases do not see each other's records.
        return cfg->GetRecord(cfg->NewConfiguration(0, nullptr, "Test"), "JTAG", 0);
    }
    // Whether the tools left the chain free.
    bool chainFree() {
        // JtagOpen refuses while the whole chain or a device is open, so a successful open proves
        // that nothing was left behind. It is closed again at once, so the check can be repeated.
        if (!jtag.JtagOpen())
            return false;
        jtag.JtagClose();
        return true;
    }
    std::string text(JtagCfgRecord* record, const char* key) {
        // The default can be told from stored text, so a missing key does not pass for one that
        // holds an empty string.
        return cfg->GetText(record, key, "<none>", 0);
    }
};

// The search ends on a working clock whatever dividers the controller has.
TEST(OrvJtagUtil, TheClockSearchEndsOnEveryControllerVersion) {
    // Each version gets a fresh bench, so a clock found for one controller cannot carry over to
    // the next.
    for (int version : {2, 5, 13, 15}) {
        UtilBench b;
        b.controller.setVersion(version);
        b.addDevices({4, 5});
        b.controller.setBitErrorsAbove(8000);
        // A negative value asks for a search, and the clock found replaces it. The result is the
        // number of devices, here 2, and the controller must be left running at the reported
        // clock.
        int clock = -20000;
        EXPECT_EQ(b.util->ClockTest(&b.jtag, &clock, 0), 2) << version;
        EXPECT_GT(clock, 0) << version;
        EXPECT_LE(clock, 8000) << version;
        EXPECT_EQ(b.controller.clockKHz(), clock) << version;
    }
}

// The stopwatch of the stress check reads this counter; each test sets how far it moves per reading.
std::int64_t counterStep = 0;
int counterReads = 0;
// The reading is taken before the count goes up, so the values are 0, step, 2 * step and so on. A
// step of 0 is a clock that stands still.
std::int64_t steppingCounter() {
    return counterStep * counterReads++;
}

TEST(OrvJtagUtil, ScanPathCheckCountsBypassedDevicesAndNamesAStuckTdo) {
    // A stuck value of -1 leaves TDO working and gives the device count. TDO held high gives -5
    // and held low gives -4, so the two faults can be told apart by the result.
    struct Case {
        int stuck;
        int expected;
    } cases[] = {{-1, 3}, {1, -5}, {0, -4}};
    for (const Case& c : cases) {
        UtilBench b;
        // Only the first device has an ID code; the other two must still be counted, which works
        // because a device in BYPASS adds one bit to the data path.
        b.addDevices({4, 5, 6}, {0x1234567F});
        b.controller.setTdoStuck(c.stuck);
        EXPECT_EQ(b.util->ClockTest(&b.jtag, nullptr, 0), c.expected) << c.stuck;
        EXPECT_TRUE(b.chainFree());
    }
}

TEST(OrvJtagUtil, ClockTestFailsAboveTheChainsLimitAndTheSearchEndsBelowIt) {
    UtilBench b;
    b.addDevices({4, 5, 6});
    b.controller.setBitErrorsAbove(8000);
    IOrvJtagAcc* access = b.jtag.JtagOpen();
    ASSERT_NE(access, nullptr);
    // Keeps what SetClock returned, since the failed test below has to leave the controller at
    // exactly this clock. The access object is not used after the close.
    const int before = access->SetClock(1000);
    b.jtag.JtagClose();

    // A positive value tests that one clock. 20000 lies above the limit of 8000, so the result is
    // negative and the caller's variable must stay as it was.
    int clock = 20000;
    EXPECT_LT(b.util->ClockTest(&b.jtag, &clock, 0), 0);
    EXPECT_EQ(clock, 20000);
    EXPECT_EQ(b.controller.clockKHz(), before) << "the earlier clock is back";

    clock = -1;
    EXPECT_EQ(b.util->ClockTest(&b.jtag, &clock, 0), 3);
    // The lower bound makes sure that the search does not settle for a needlessly slow clock; the
    // upper one is the limit set on the controller.
    EXPECT_GT(clock, 1000);
    EXPECT_LE(clock, 8000);
    EXPECT_EQ(b.controller.clockKHz(), clock);

    // The controller may not be able to run at exactly 5000, so the variable is compared with the
    // clock in use and not with the request.
    clock = 5000;
    EXPECT_EQ(b.util->ClockTest(&b.jtag, &clock, 0), 3);
    EXPECT_EQ(clock, b.controller.clockKHz());
    EXPECT_TRUE(b.chainFree());
}

TEST(OrvJtagUtil, TheStressCheckStopsAfterTwoHundredPassesOrHalfASecond) {
    UtilBench b;
    b.addDevices({4, 5});
    // With 1000000 counts per second, half a second is 500000 counts.
    OrvJtagUtil::setCounter(steppingCounter, 1000000);
    struct Case {
        std::int64_t step;
        int passes;
    } cases[] = {{0, OrvJtagUtil::STRESS_PASSES}, {300000, 2}};
    // With a step of 300000 the two starting reads give 0 and 300000, and time counts from the
    // second. After the first pass the counter shows 600000, that is 0.3 s, and the check goes on;
    // after the second it shows 900000, 0.6 s, and it stops. With a step of 0 no time passes, so
    // only the limit on passes ends it.
    for (const Case& c : cases) {
        counterStep = c.step;
        // Starting again from zero gives each case the same sequence, and the count of passes
        // below depends on it.
        counterReads = 0;
        int clock = 1000;
        EXPECT_EQ(b.util->ClockTest(&b.jtag, &clock, 0), 2);
        // The watch reads the counter twice to start, then once after each pass.
        EXPECT_EQ(counterReads - 2, c.passes) << c.step;
    }
    // Puts the normal counter back, or later tests would time themselves with this one.
    OrvJtagUtil::setCounter(nullptr, 0);
}

TEST(OrvJtagUtil, ScanTestPulsesOnlyTheMaskedPins) {
    UtilBench b;
    b.addDevices({4, 5, 6});
    // One stress pass per check is enough here: every reading of the watch is past the half second.
    OrvJtagUtil::setCounter(steppingCounter, 1000000);
    counterStep = 600000;
    // With no pin in the mask only the scan path is checked, and 0 means no fault was found.
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0), 0);
    // TMS or TCK pulsed alone leave the chain in Shift-DR; both together clock it out of there.
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0x02), 0);
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0x04), 0);
    // 0x06 is the two masks above put together. The two pins pulsed at once form a clock with TMS
    // high, which moves the TAP on, so this combination must be reported.
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0x06), 1);
    // RTCK is an input: pulsing it never brings it high.
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0x10), JTAG_UTIL_PIN_STUCK);
    // An extra pin reads as the target drives it: a RESET line held low stays low.
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0x0400), JTAG_UTIL_XPIN_STUCK);
    // The high byte of the mask selects extra pins: 0x0400 is bit 2 of that byte, the same pin as
    // 0x04 here. Once the target lets it read high, the same call passes.
    b.controller.setExtraPinInputs(0x04);
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0x0400), 0);
    // A fault in the scan path gives the same code as in ClockTest, even when no pin is pulsed.
    b.controller.setTdoStuck(1);
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0), -5);
    EXPECT_TRUE(b.chainFree());
    OrvJtagUtil::setCounter(nullptr, 0);
}

// STM32F10x: the Cortex-M3 debug port next to TDO, the boundary-scan TAP next to TDI.
void stm32(ChainBench& b) {
    // The first entry is the device next to TDI, and detection numbers the devices in the same
    // order.
    b.addDevices({5, 4}, {0x06410041, 0x3BA00477});
}

TEST(OrvJtagUtil, DetectionOfAnStm32StoresTheDeviceNextToTdiFirst) {
    UtilBench b;
    stm32(b);
    JtagCfgRecord* jtag = b.configuration();
    ASSERT_EQ(b.util->DetectChain(&b.jtag, jtag), 2) << b.util->LastErrorText();
    // The total is the sum of both instruction registers, 5 + 4 = 9.
    EXPECT_EQ(b.cfg->GetNumber(jtag, "TotalIR", 0, 0), 9);
    JtagCfgRecord* scan = b.cfg->GetRecord(jtag, "JTAGScan", 0);
    // A stored scan is a bit count of four hex digits, then the bytes, first bit shifted out
    // lowest. 0040 is 64 bits: 77 04 A0 3B is 0x3BA00477 from the device next to TDO, then 41 00
    // 41 06 is 0x06410041. In the IR scan, 9 bits hold 0x011: a captured 1 at bit 0 starts the
    // 4-bit register and one at bit 4 starts the 5-bit one. The BYPASS scan has one 0 bit per
    // device, hence 0002.
    EXPECT_EQ(b.text(scan, "DROnReset"), "0040 7704A03B41004106");
    EXPECT_EQ(b.text(scan, "IR1"), "0009 1100");
    EXPECT_EQ(b.text(scan, "DROnBypass"), "0002 00");
    // Listed in the order of the stored records, device next to TDI first, which is the reverse of
    // the order in which the bits leave the chain. The ID is stored without leading zeros, so
    // 0x06410041 reads "0x6410041".
    struct Expected {
        const char* name;
        const char* model;
        const char* family;
        int irLength;
        const char* id;
        const char* manufacturer;
    } expected[] = {{"BYPASS", "TMC", "", 5, "0x6410041", "STMicroelectronics"},
                    {"Cortex_1", "Cortex-M3", "Cortex", 4, "0x3BA00477", "ARM Ltd."}};
    ASSERT_EQ(b.cfg->CountKeys(jtag, "Device"), 2);
    for (int d = 0; d < 2; ++d) {
        JtagCfgRecord* device = b.cfg->GetRecord(jtag, "Device", d);
        const Expected& e = expected[d];
        EXPECT_EQ(b.text(device, "Name"), e.name) << d;
        EXPECT_EQ(b.text(device, "Model"), e.model) << d;
        EXPECT_EQ(b.text(device, "Family"), e.family) << d;
        EXPECT_EQ(b.text(device, "Part"), "STM32F10x") << d;
        EXPECT_EQ(b.cfg->GetNumber(device, "IRLength", 0, 0), e.irLength) << d;
        EXPECT_EQ(b.text(device, "ID"), e.id) << d;
        EXPECT_EQ(b.cfg->GetNumber(device, "IsID", 0, 0), 1) << d;
        EXPECT_EQ(b.cfg->GetNumber(device, "IsStdBypass", 0, 0), 1) << d;
        EXPECT_EQ(b.text(device, "Manufacturer"), e.manufacturer) << d;
    }
    EXPECT_TRUE(b.chainFree());
    // Detected, the chain verifies.
    EXPECT_EQ(b.util->VerifyChain(&b.jtag, jtag), 2) << b.util->LastErrorText();
    EXPECT_STREQ(b.util->LastErrorText(),
                 "Test results:\n\nNumber of devices--success (2 devices expected, 2 found)."
                 "\nJTAG IR length--success (expected total IR length: 9, found: 9).");
}

TEST(OrvJtagUtil, AnalysisOfStoredScans) {
    UtilBench b;
    // No chain is scanned here: the scans are written into the database as text and only their
    // analysis runs. The count of bits in the BYPASS scan is the number of devices, and the count
    // in the IR scan is their total length. In the first case 4 devices would have to share 3
    // bits, which cannot be, as each needs at least one.
    struct Case {
        const char* onReset;
        const char* ir1;
        const char* onBypass;
        int result;
        const char* error;
    } cases[] = {
        {"0004 00", "0003 07", "0004 00", 0,
         "The total IR length 3 of the JTAG chain\n is smaller than the number of devices 4."},
        {"zz", "0003 07", "0001 00", 0, "Incomplete or unavailable JTAG scan data (DR scan)."},
        {"0000 ", "0003 07", "0001 00", 0, "Incomplete or unavailable JTAG scan data (DR scan)."},
        {"0001 00", "0003", "0001 00", 0, "Incomplete or unavailable JTAG scan data (IR scan)."},
        {"0001 00", "0003 01", "", 0, "Incomplete or unavailable JTAG scan data (BYPASS scan)."},
        // One unknown device in BYPASS: the whole IR is its.
        {"0001 00", "0007 01", "0001 00", 1, ""},
    };
    for (const Case& c : cases) {
        // A new configuration for each case, so device records from one analysis cannot be found
        // by the next.
        JtagCfgRecord* jtag = b.configuration();
        JtagCfgRecord* scan = b.cfg->AddRecord(jtag, "JTAGScan", -1);
        b.cfg->SetText(scan, "DROnReset", c.onReset, 0);
        b.cfg->SetText(scan, "IR1", c.ir1, 0);
        b.cfg->SetText(scan, "DROnBypass", c.onBypass, 0);
        EXPECT_EQ(b.util->analyse(b.cfg, jtag, {}), c.result) << c.onReset;
        if (c.result == 0)
            EXPECT_STREQ(b.util->LastErrorText(), c.error) << c.onReset;
        else
            EXPECT_EQ(b.cfg->GetNumber(b.cfg->GetRecord(jtag, "Device", 0), "IRLength", 0, 0), 7);
    }
    // A configuration without a JTAGScan record and a missing configuration fail with different
    // texts, so the caller can tell which part is absent.
    EXPECT_EQ(b.util->analyse(b.cfg, b.configuration(), {}), 0);
    EXPECT_STREQ(b.util->LastErrorText(), "No JTAG scan left in the configuration database for analysis.");
    EXPECT_EQ(b.util->analyse(b.cfg, nullptr, {}), 0);
    EXPECT_STREQ(b.util->LastErrorText(), "JTAG configuration not available.");
}

TEST(OrvJtagUtil, DetectionFillsUnknownLengthsFromTheTotalAndTheGeometry) {
    UtilBench b;
    // Two unknown devices in BYPASS around an ARM920T: the geometry of a custom chain tells their lengths.
    b.addDevices({3, 4, 6}, {0, 0x0092003F, 0});
    IOrvJtagAcc* access = b.jtag.JtagOpen();
    const int lengths[] = {3, 4, 6};
    b.jtag.SetGeometry(3, lengths);
    b.jtag.JtagClose();
    JtagCfgRecord* jtag = b.configuration();
    ASSERT_EQ(b.util->DetectChain(&b.jtag, jtag), 3) << b.util->LastErrorText();
    // The geometry is already set at this point, but without the custom initialization it is not
    // used, so the length stays 0.
    EXPECT_EQ(b.cfg->GetNumber(b.cfg->GetRecord(jtag, "Device", 0), "IRLength", 0, 0), 0)
        << "not a custom chain";
    (void)access;
    // The same record is detected again. Only this setting has changed, so it alone makes the
    // geometry count and fills in 3, 4 and 6.
    b.jtag.ParamSet("JtagInit", "*j.i");
    ASSERT_EQ(b.util->DetectChain(&b.jtag, jtag), 3) << b.util->LastErrorText();
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(b.cfg->GetNumber(b.cfg->GetRecord(jtag, "Device", d), "IRLength", 0, 0), lengths[d]) << d;
    EXPECT_EQ(b.text(b.cfg->GetRecord(jtag, "Device", 1), "Name"), "ARM_0");
    EXPECT_EQ(b.text(b.cfg->GetRecord(jtag, "Device", 1), "Manufacturer"), "Atmel");
    // The default of -1 makes sure that the 0 is really stored and does not come from a missing
    // key.
    EXPECT_EQ(b.cfg->GetNumber(b.cfg->GetRecord(jtag, "Device", 2), "IsID", -1, 0), 0);
}

TEST(OrvJtagUtil, VerifyReportsADifferentDeviceCount) {
    UtilBench b;
    b.addDevices({4, 5, 6});
    JtagCfgRecord* jtag = b.configuration();
    // The record describes two devices with 4 + 5 = 9 bits, while the chain has three with 4 + 5 +
    // 6 = 15, so both lines of the report must fail.
    for (int length : {4, 5})
        b.cfg->SetLong(b.cfg->AddRecord(jtag, "Device", -1), "IRLength", length, 0);
    EXPECT_EQ(b.util->VerifyChain(&b.jtag, jtag), 0);
    EXPECT_STREQ(b.util->LastErrorText(),
                 "Test results:\n\nNumber of devices--failure (2 devices expected, 3 found)."
                 "\nJTAG IR length--failure (expected total IR length: 9, found: 15).");
    // A third record makes the count right, but a length of 0 cannot be added to a total. The
    // report then names the device, counted from 0, instead of comparing sums.
    b.cfg->SetLong(b.cfg->AddRecord(jtag, "Device", -1), "IRLength", 0, 0);
    EXPECT_EQ(b.util->VerifyChain(&b.jtag, jtag), 0);
    EXPECT_STREQ(b.util->LastErrorText(),
                 "Test results:\n\nNumber of devices--success (3 devices expected, 3 found)."
                 "\nJTAG IR length--failure (device 2 with IR length 0).");
    // A missing chain object gives -1, apart from the 0 of a test that ran and failed.
    EXPECT_EQ(b.util->VerifyChain(nullptr, jtag), -1);
    EXPECT_EQ(b.util->DetectChain(nullptr, jtag), -1);
    EXPECT_TRUE(b.chainFree());
}

// An ARM920T core with EmbeddedICE next to TDO, a bypassed device before it.
struct ArmBench : UtilBench {
    // Points into the chain, which owns the device; it lets a test look at registers and plant
    // faults.
    sim::EmbeddedIceDevice* core = nullptr;
    JtagCfgRecord* configured = nullptr;
    ArmBench() {
        // Added first, so the bypassed device is number 0, next to TDI, and the core is number 1.
        chain.addBypassDevice(5);
        core = static_cast<sim::EmbeddedIceDevice*>(
            &chain.add(std::make_unique<sim::EmbeddedIceDevice>(0x0092003F, true)));
        configured = configuration();
        // Verification takes family and model from the record, so detection has to fill it before
        // any test uses it. Here 5 + 4 bits give the total of 9 seen in the reports.
        EXPECT_EQ(util->DetectChain(&jtag, configured), 2) << util->LastErrorText();
    }
};

TEST(OrvJtagUtil, TheArmCheckWritesAndReadsTheWatchpointRegisters) {
    ArmBench b;
    EXPECT_EQ(b.util->VerifyChain(&b.jtag, b.configured), 2) << b.util->LastErrorText();
    // The check leaves its patterns in the core, so these values prove that the registers were
    // really written and not only read.
    EXPECT_EQ(b.core->iceRegister(19), 0xCC55AA33u);
    EXPECT_EQ(b.core->iceRegister(18), 0x44332211u);

    // Each fault hits a bit that the pattern sets, as it would go unnoticed otherwise. Register 19
    // gets 0xCC55AA33, whose lowest bit is 1, so holding 0x1 low changes it to 0xCC55AA32.
    // Register 18 gets 0x44332211, and holding 0x10 low makes it 0x44332201. The third case
    // changes the captured IR value from 1 to 5.
    struct Case {
        std::uint32_t stuck19, stuck18, captureIr;
        const char* text;
    } cases[] = {
        {0x1, 0, 1, "ARM watchpoint address mask register value differs from expected."},
        {0, 0x10, 1, "ARM watchpoint address value register value differs from expected."},
        {0, 0, 5, "ARM IR register value differs from expected."},
    };
    for (const Case& c : cases) {
        // All three settings are written for every case, so the fault of the case before is gone
        // and just one is active.
        b.core->setStuckLow(19, c.stuck19);
        b.core->setStuckLow(18, c.stuck18);
        b.core->setCaptureIR(c.captureIr);
        // The count and the lengths still match, so the report keeps both success lines; the ARM
        // line added after them is what turns the result to 0.
        EXPECT_EQ(b.util->VerifyChain(&b.jtag, b.configured), 0);
        EXPECT_STREQ(b.util->LastErrorText(),
                     (std::string("Test results:\n\nNumber of devices--success (2 devices expected, 2 found)."
                                  "\nJTAG IR length--success (expected total IR length: 9, found: 9)."
                                  "\nDevice 1 (family is ARM9, model is ARM920T) ") +
                      c.text)
                         .c_str());
        EXPECT_TRUE(b.chainFree());
    }
    // The last case left the IR fault in place, and the direct checks below need a sound core.
    b.core->setStuckLow(18, 0);
    b.core->setCaptureIR(1);

    // The check by itself on an open device.
    IOrvJtagAcc* access = b.jtag.DeviceOpen(1);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(b.util->CheckDevice(access, "ARM9", "ARM920T"), 1);
    // A family is enough: the model may be null. An unknown ARM family, a family that is not ARM
    // and a null family give 0.
    EXPECT_EQ(b.util->CheckDevice(access, "ARM11", nullptr), 1);
    EXPECT_EQ(b.util->CheckDevice(access, "ARMX", nullptr), 0);
    EXPECT_STREQ(b.util->LastErrorText(), "Unknown ARM family ARMX.");
    EXPECT_EQ(b.util->CheckDevice(access, "TMS320C55xx", nullptr), 0);
    EXPECT_EQ(b.util->CheckDevice(access, nullptr, nullptr), 0);
    // A device in use cannot be verified.
    EXPECT_EQ(b.util->VerifyChain(&b.jtag, b.configured), 0);
    EXPECT_STREQ(b.util->LastErrorText(), "JTAG denied.");
    b.jtag.DeviceClose(1);
}

TEST(OrvJtagUtil, EveryFailureLeavesTheChainFree) {
    // This bench stays without a fault and serves the checks after the loop; the cases build their
    // own.
    UtilBench b;
    b.addDevices({4, 5});
    struct Case {
        const char* what;
        // Called after the devices are in place, to break one thing on a controller that would
        // otherwise pass.
        std::function<void(UtilBench&)> fault;
        int clockResult, scanResult;
        const char* detectText;
    } cases[] = {
        // The pin test does not look at the target's supply.
        {"no power", [](UtilBench& u) { u.controller.setTargetPower(false); }, -8, 0,
         "No power. Test not performed."},
        {"RTCK lost", [](UtilBench& u) { u.controller.setRtckLost(true); }, -1, -1,
         "Scan error. Test abandoned."},
        {"TDO stuck", [](UtilBench& u) { u.controller.setTdoStuck(0); }, -4, -4,
         "Incomplete or unavailable JTAG scan data (DR scan)."},
    };
    for (const Case& c : cases) {
        // A fresh bench for each fault, since a fault is not undone. The three tools then run one
        // after the other on it, each having to close the chain before the next can open it.
        UtilBench bench;
        bench.addDevices({4, 5});
        c.fault(bench);
        int clock = 1000;
        EXPECT_EQ(bench.util->ClockTest(&bench.jtag, &clock, 0), c.clockResult) << c.what;
        EXPECT_TRUE(bench.chainFree()) << c.what;
        EXPECT_EQ(bench.util->ScanTest(&bench.jtag, 0x3), c.scanResult) << c.what;
        EXPECT_TRUE(bench.chainFree()) << c.what;
        EXPECT_EQ(bench.util->DetectChain(&bench.jtag, bench.configuration()), 0) << c.what;
        EXPECT_STREQ(bench.util->LastErrorText(), c.detectText) << c.what;
        EXPECT_TRUE(bench.chainFree()) << c.what;
    }
    // A null record fails before there is anywhere to store a scan, with a text of its own.
    EXPECT_EQ(b.util->DetectChain(&b.jtag, nullptr), 0);
    EXPECT_STREQ(b.util->LastErrorText(), "JTAG configuration record not available.");
    EXPECT_TRUE(b.chainFree());
    // A chain whose whole access is taken.
    ASSERT_NE(b.jtag.JtagOpen(), nullptr);
    // With the chain already open the clock and pin tests answer -7, and detection reports the
    // refusal as text. None of them may close the access that the test holds.
    EXPECT_EQ(b.util->ClockTest(&b.jtag, nullptr, 0), -7);
    EXPECT_EQ(b.util->ScanTest(&b.jtag, 0), -7);
    EXPECT_EQ(b.util->DetectChain(&b.jtag, b.configuration()), 0);
    EXPECT_STREQ(b.util->LastErrorText(), "JTAG denied.");
    b.jtag.JtagClose();
}

// The module from the program folder: its database finds the shipped files beside it, its tools
// detect and verify a chain on the simulated controller.
TEST(OrvJtagUtilE2E, TheBrokersChainObjectDetectsAnStm32WithTheShippedDatabases) {
    // The folder is where the broker looks for the module, so it is set before the first object is
    // asked for.
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvJtag", "OrvJtag", "");
    ASSERT_NE(object, nullptr);
    auto* jtag = static_cast<IOrvJtag*>(object);
    ChainBench b;
    stm32(b);
    ASSERT_EQ(jtag->LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface())), 0);
    // The interface pointers belong to the chain object and come from the loaded module, so the
    // tests reach them only through virtual calls and do not use them after ObjectRelease.
    auto* cfg = static_cast<IOrvJtagCfg*>(jtag->AcquireInterface("IOrvJtagCfg"));
    auto* util = static_cast<IOrvJtagUtil*>(jtag->AcquireInterface("IOrvJtagUtil"));
    ASSERT_NE(cfg, nullptr);
    ASSERT_NE(util, nullptr);
    ASSERT_EQ(cfg->LoadDatabases(nullptr), nullptr);
    JtagCfgRecord* predefined = cfg->FindConfiguration("STM32F10x");
    ASSERT_NE(predefined, nullptr);
    JtagCfgRecord* jtagRecord = cfg->GetRecord(predefined, "JTAG", 0);
    // The shipped configuration is checked against the simulated chain as it stands, without
    // detection first, so the file's count and lengths must agree with 5 + 4 bits.
    EXPECT_EQ(util->VerifyChain(jtag, jtagRecord), 2) << util->LastErrorText();
    JtagCfgRecord* detected = cfg->GetRecord(cfg->NewConfiguration(0, nullptr, "Found"), "JTAG", 0);
    ASSERT_EQ(util->DetectChain(jtag, detected), 2) << util->LastErrorText();
    EXPECT_STREQ(cfg->GetText(cfg->GetRecord(detected, "Device", 1), "Manufacturer", "", 0), "ARM Ltd.");
    // Devices are counted from 0, so 1 marks the second one, and "(selected)" follows the
    // Cortex-M3 in the description.
    cfg->SetLong(detected, "SelectedDevice", 1, 0);
    EXPECT_STREQ(cfg->DescribeConfiguration("Found"),
                 "JTAG Probe:\tARM20\r\nJTAG Clock:\t10MHz\r\nJTAG Mode:\tJTAG\r\n"
                 "JTAG Initialization:\tStandard (without TRST)\r\nJTAG Chain:\t2 devices:\r\n"
                 "\t\t    TMC\r\n\t\t    Cortex-M3 (selected)\r\n");
    // The object is released before the broker that created it. The bench with the attached link
    // is destroyed only at the end of the test, after both.
    broker->ObjectRelease(object);
    releaseOrvAPI();
}

} // namespace
