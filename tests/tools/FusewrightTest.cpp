// The programming module on the real chain object over the simulated controller: its settings, the
// checks of a run in their order with their texts, the parameter listing, the player's result, and no
// access of the chain left open on any path.

#include "tools/Fusewright/Fusewright.h"
#include "OrvJtag/OrvJtag.h"
#include "SvfBench.h"
#include "TempFolder.h"
#include "interfaces/IOrvAPIBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <fstream>

namespace {

using fusewright::Fusewright;
using svfbench::fixture;

// Value-initialising the record and copying at most size - 1 characters leaves a zero in the last
// byte, so a name that is too long is cut but still terminated.
ChainDevice device(const char* name, std::uint32_t irLength) {
    ChainDevice d{};
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.irLength = irLength;
    return d;
}

// From TDI: a bypass-only device with an 8-bit instruction register, then the target.
struct ModuleBench {
    // Members are destroyed in reverse order: the module goes before the chain object it was given
    // in SetMode, and that object before the bench whose link is attached to it.
    jtagchain::ChainBench b;
    OrvJtag jtag;
    Fusewright module;
    std::ostringstream log;
    // The description must match what the constructor builds: index 0 stands for
    // addBypassDevice(8), index 1 for the device that ready() selects.
    ChainDevice chain[2] = {device("CPLD-A", 8), device("ETM Flash", 4)};

    ModuleBench() {
        b.chain.addBypassDevice(8);
        svfbench::addDevice(b.chain);
        // LinkAttach reports success as 0, unlike the module's settings, which return 1. A
        // constructor cannot use ASSERT, which returns from the function it stands in.
        EXPECT_EQ(jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface())), 0);
        module.SetLogStream(&log);
    }
    // The order is fixed: an accepted mode drops the chain, and a device can be selected only once
    // a chain is set. In the parameter listing mode 1 appears as Strovik firmware and mode 2 as
    // JTAG boundary-scan. A failed ASSERT leaves this helper, not the test that called it.
    void ready(int mode = 2) {
        ASSERT_EQ(module.SetMode(&jtag, mode, nullptr), 1);
        ASSERT_EQ(module.SetChain(2, chain), 1);
        // The name is written in another case than in the chain, so this also proves that the
        // match ignores case.
        ASSERT_EQ(module.SelectDevice("etm FLASH"), 1);
        ASSERT_EQ(module.selected(), 1);
    }
    std::string error() {
        char text[300];
        module.GetErrorText(text, sizeof text);
        return text;
    }
    // Nothing of the chain is open: the whole chain opens again and no device is open.
    void expectAllClosed(bool chainReachable = true) {
        // Devices are checked first, because an open device alone makes the chain refuse to open,
        // and the probe below could not tell which access was left.
        for (int i = 0; i < jtag.GetDeviceCount(); ++i)
            EXPECT_EQ(jtag.IsDeviceOpen(i), 0) << i;
        // With a null link JtagOpen fails even when nothing is open, so the probe would prove
        // nothing.
        if (!chainReachable)
            return;
        // The probe is closed again so that a test can go on with another Program on the same
        // bench.
        EXPECT_NE(jtag.JtagOpen(), nullptr) << "a chain access was left open";
        jtag.JtagClose();
    }
};

TEST(Fusewright, SettingsKeepOrDropWhatTheRulesSay) {
    ModuleBench t;
    EXPECT_EQ(t.module.SetMode(&t.jtag, 3, nullptr), 0);
    EXPECT_EQ(t.error(), "Invalid programming mode=3 selected");
    EXPECT_EQ(t.module.GetErrorClass(), 1);
    t.ready();
    // Mode 0 is refused like mode 3, but this time on a module that is set up, which shows that a
    // refusal has no side effect.
    EXPECT_EQ(t.module.SetMode(&t.jtag, 0, nullptr), 0);
    EXPECT_EQ(t.module.selected(), 1) << "a refused mode keeps the settings";
    // Setting the same mode again still counts as a new one: it clears the error text and drops
    // chain and selection.
    EXPECT_EQ(t.module.SetMode(&t.jtag, 2, nullptr), 1);
    EXPECT_EQ(t.error(), "");
    EXPECT_EQ(t.module.selected(), -1) << "a new mode drops the chain";
    EXPECT_EQ(t.module.SelectDevice("ETM Flash"), 0);
    EXPECT_EQ(t.error(), "JTAG chain not defined");

    // An empty chain and a null pointer are both refused; the valid call after them shows that a
    // refusal does not block a later one.
    EXPECT_EQ(t.module.SetChain(0, t.chain), 0);
    EXPECT_EQ(t.error(), "Invalid parameters");
    EXPECT_EQ(t.module.SetChain(2, nullptr), 0);
    ASSERT_EQ(t.module.SetChain(2, t.chain), 1);
    // An unknown name is not an error here: the call returns 1 and leaves selected() at -1.
    // Program is the one that reports the absent target.
    EXPECT_EQ(t.module.SelectDevice("nothing"), 1);
    EXPECT_EQ(t.module.selected(), -1);
    EXPECT_EQ(t.module.Program(fixture("idcode.svf").c_str()), 0);
    EXPECT_EQ(t.error(), "Target device not selected");

    // The parameter calls get no buffer size, so the array must hold the longest name or value;
    // "log" takes four bytes with its terminator.
    char text[16];
    EXPECT_EQ(t.module.ParamCount(), 1);
    EXPECT_EQ(t.module.ParamGetName(0, text), 1);
    EXPECT_STREQ(text, "log");
    EXPECT_EQ(t.module.ParamGetName(1, text), 0);
    // Parameter names match in any case, though the listing spells this one "log".
    EXPECT_EQ(t.module.ParamSet("LOG", "3"), 1);
    EXPECT_EQ(t.module.ParamGetValue("Log", text), 1);
    EXPECT_STREQ(text, "3");
    EXPECT_EQ(t.module.ParamSet("level", "3"), 0);
    EXPECT_EQ(t.module.ParamGetValue("level", text), 0);
    // A 4-byte buffer gives 3, the characters that fit beside the terminating zero.
    EXPECT_EQ(t.module.GetErrorText(text, 4), 3);
}

TEST(Fusewright, ProgramChecksComeInOrderAndCloseEverything) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing; they reach their
        // state through the bench they are given.
        void (*arrange)(ModuleBench&);
        const char* path;
        const char* error;
        int errorClass;
    } cases[] = {
        {"no chain object", [](ModuleBench&) {}, "board.svf", "IOrvJtag interface not acquired yet", 1},
        {"no image", [](ModuleBench& t) { t.ready(); }, "", "Image file not declared", 1},
        {"other format", [](ModuleBench& t) { t.ready(); }, "/tmp/board.jed",
         "Unrecognized format of image file", 1},
        {"no extension", [](ModuleBench& t) { t.ready(); }, "/tmp/svf/board",
         "Unrecognized format of image file", 1},
        {"no power",
         [](ModuleBench& t) {
             // Power goes off after the settings succeeded, so the refusal can come only from the
             // run itself.
             t.ready();
             t.b.controller.setTargetPower(false);
         },
         "idcode.svf", "JTAG device has no power", 1},
        {"no controller on the link",
         [](ModuleBench& t) {
             // Attaching null replaces the working link but leaves mode, chain and selection as
             // ready() made them.
             t.ready();
             t.jtag.LinkAttach("ComLink", nullptr);
         },
         "idcode.svf", "Cannot open access to JTAG chain", 1},
        {"firmware mode", [](ModuleBench& t) { t.ready(1); }, "idcode.svf",
         "Programming via Strovik firmware is not implemented yet", 1},
        {"player refusal", [](ModuleBench& t) { t.ready(); }, "tdo_mismatch.svf",
         "Line   4: Error scanning DR, beginning position=5, nof errors=3", 3},
        {"missing file", [](ModuleBench& t) { t.ready(); }, "missing.svf", "Cannot open input file", 1},
    };
    for (const auto& c : cases) {
        // Each row gets its own bench, so no error text, power state or open access carries over
        // from the row before.
        ModuleBench t;
        c.arrange(t);
        // A bare name is looked up among the fixtures. A path with a slash goes in unchanged, and
        // so does the empty one, which would otherwise no longer be empty when Program tests it.
        const std::string path = std::strchr(c.path, '/') || !*c.path ? c.path : fixture(c.path);
        EXPECT_EQ(t.module.Program(path.c_str()), 0) << c.what;
        EXPECT_EQ(t.error(), c.error) << c.what;
        EXPECT_EQ(t.module.GetErrorClass(), c.errorClass) << c.what;
        // Without a controller no chain access can open, for the check either.
        t.expectAllClosed(std::strcmp(c.what, "no controller on the link") != 0);
    }
}

TEST(Fusewright, AChainThatDoesNotOpenStillHasTheSelectedDeviceClosed) {
    ModuleBench t;
    t.ready();
    // The first run proves that the set-up works, so the refusal below is due to the device opened
    // by hand.
    ASSERT_EQ(t.module.Program(fixture("idcode.svf").c_str()), 1) << t.error();
    // Left open as by a run that ended without closing it: the chain then refuses to open.
    ASSERT_NE(t.jtag.DeviceOpen(1), nullptr);
    EXPECT_EQ(t.module.Program(fixture("idcode.svf").c_str()), 0);
    EXPECT_EQ(t.error(), "Cannot open access to JTAG chain");
    t.expectAllClosed();
    // The test closes nothing itself between the two runs: the refused run must have closed device
    // 1 for this one to succeed.
    EXPECT_EQ(t.module.Program(fixture("idcode.svf").c_str()), 1)
        << "the next run is not stopped: " << t.error();
}

TEST(Fusewright, ProgramsTheSelectedDeviceThroughItsOwnAccess) {
    ModuleBench t;
    t.ready();
    t.module.SetClock(1, 2.0);
    sim::ScanRecorder recorder;
    t.b.chain.setRecorder(&recorder);
    ASSERT_EQ(t.module.Program(fixture("idcode.svf").c_str()), 1) << t.error() << t.log.str();
    // The recorder is declared after the bench and dies first, so the chain must let go of it;
    // this also keeps the scans of the closing check out of the record.
    t.b.chain.setRecorder(nullptr);
    EXPECT_EQ(t.module.GetErrorClass(), 0);
    // The IDCODE comes through with the other device's bypass bit padded on.
    bool idcode = false;
    // The target sits next to TDO, so its 32 bits come out first and the bypass bit lands above
    // them, at bit 32; the mask drops it. Instruction scans are skipped.
    for (const auto& scan : recorder.scans())
        idcode = idcode || (!scan.ir && (sim::valueOf(scan.tdo) & 0xFFFFFFFFu) == 0x1234567Fu);
    EXPECT_TRUE(idcode);
    EXPECT_EQ(t.jtag.GetDeviceCount(), 2);
    EXPECT_NE(t.log.str().find("\nETM Flash programming finished successfully"), std::string::npos)
        << t.log.str();
    t.expectAllClosed();
}

TEST(Fusewright, ParameterListingShortensLongPaths) {
    ModuleBench t;
    t.ready(1);
    const std::string path = "/a/rather/long/folder/name/for/the/trace/board/image/board.SVF";
    // The result is not checked because firmware mode refuses the run; the listing is written
    // before that refusal.
    t.module.Program(path.c_str());
    // The search starts at 100 to find the end of the Image line: the three lines before it take
    // 24 + 31 + 38 = 93 characters. The path has 62 characters, of which the last 47 remain behind
    // the three dots.
    EXPECT_EQ(t.log.str().substr(0, t.log.str().find("\n", 100) + 1),
              "Programming parameters:\n"
              "  Mode:   via Strovik firmware\n"
              "  Device: ETM Flash, IR length=4 bits\n"
              "  Image:  ..." +
                  path.substr(path.size() - 47) + "\n");
    EXPECT_EQ(t.error(), "Programming via Strovik firmware is not implemented yet") << "board.SVF is taken";

    ModuleBench speed;
    // The length must be changed before ready(), which hands the chain to the module. Zero for the
    // selected device turns the Device line into the speed testing text.
    speed.chain[1].irLength = 0;
    speed.ready();
    speed.module.Program("/x/y.svf");
    EXPECT_NE(speed.log.str().find("  Mode:   via JTAG boundary-scan\n  Device: * Speed testing mode *\n"
                                   "  Image:  /x/y.svf\n"),
              std::string::npos)
        << speed.log.str();
}

TEST(Fusewright, TheModuleRecordOffersTheClass) {
    // RTLD_NOW resolves the symbols at load, so one that is absent fails here, where dlerror can
    // name it, and not at some later call.
    void* library = dlopen((std::string(KIV_BIN_DIR) + "/Fusewright.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The entry is looked up by its plain name, so the library has to export it with C linkage.
    auto orvDll = reinterpret_cast<IOrvAPIBase* (*)()>(dlsym(library, "OrvDLL"));
    ASSERT_NE(orvDll, nullptr);
    IOrvAPIBase* record = orvDll();
    ASSERT_EQ(record->ClassGetCount(), 1);
    EXPECT_STREQ(record->ClassGetInterface(0), "IOrvFusewright");
    EXPECT_STREQ(record->ClassGetName(0), "Fusewright");
    IOrvInterface* object = record->ClassCreate(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->InterfaceVersion(), 100);
    EXPECT_EQ(object->Version(), 203);
    // The cast has no run-time check; it rests on the interface name compared above.
    auto* module = static_cast<IOrvFusewright*>(object);
    EXPECT_EQ(module->Program("x.svf"), 0);
    EXPECT_EQ(module->GetErrorClass(), 1);
    // The object goes back to the record under the index it was created with, and before dlclose,
    // since its code lives in the library.
    record->ClassDestroy(0, object);
    dlclose(library);
}

} // namespace
