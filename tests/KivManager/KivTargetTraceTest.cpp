// The trace layer of a module target activated on the emulator without hardware, whose trace is a series
// of trace files in a temporary folder: samples read through the layer, a step that moves to the next
// file, and a save that the trace-file reader reads back sample for sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "CompiledDefinition.h"
#include "ConvertedProgram.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivSym/KivSymBase.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/KivTraceRecord.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "KivTrace/TraceFileIO.h"
#include "KivTrace/TraceMem.h"
#include "ModuleTargetRig.h"
#include "ObjdumpInstructions.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "XTraceModule.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvAsm.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoTraceOrvEmu.h"
#include "orvemu/OrvCodeBlock.h"
#include "platform/Library.h"
#include "platform/Profile.h"

#include <filesystem>
#include <map>
#include <sstream>

namespace {

// Shared by writeRun and read, and also the size the trace layer must report for these files.
constexpr std::uint16_t sampleBytes = 4;

// Writes "<base>_<run>.trc" with count samples whose bytes are run, index, index, index.
void writeRun(const TempFolder& folder, int run, std::uint32_t count) {
    // Size and capacity are set before Init, and the count before samples are filled. A failed
    // ASSERT leaves only this helper; the calling test runs on.
    TraceMem samples;
    samples.SetSize(sampleBytes);
    samples.SetMaxCount(count);
    ASSERT_TRUE(samples.Init());
    samples.SetCount(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* sample = samples.GetSamplePtr(i);
        sample[0] = static_cast<std::uint8_t>(run);
        // The index is cut to a byte, so it repeats every 256 samples: sample 300 holds 44.
        sample[1] = sample[2] = sample[3] = static_cast<std::uint8_t>(i);
    }
    TraceFileIO file;
    char error[64] = {};
    ASSERT_TRUE(file.Write(samples, folder.file("tdummy_" + std::to_string(run) + ".trc").c_str(), error))
        << error;
}

// Returns the first count samples as one run of bytes. The filler 0xEE makes bytes that the trace
// did not write stand out from the small values of the test files.
std::vector<std::uint8_t> read(KivTraceSrc& trace, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count * sampleBytes, 0xEE);
    EXPECT_TRUE(trace.getSamples(0, bytes.data(), count));
    return bytes;
}

// Starts at 9, so a read that succeeds without writing the value passes for neither 0 nor 1.
std::uint32_t traceInstalled(KivTargetOrvEmu& target) {
    std::uint32_t value = 9;
    EXPECT_TRUE(target.sysVars()->readNumber("__TRACE_INSTALLED__", value));
    return value;
}

class KivTargetTraceTest : public ModuleTargetTest {
protected:
    // Brings a target up in the order it needs: properties, connect, definitions, trace files,
    // activation. The emulator is used right after connect, and the definition and trace files
    // must be in place before activate(true), which decides from them which trace the target gets.
    void activateWithTrace(KivTargetOrvEmu& target, bool withTrace, const char* cpuFixture = nullptr) {
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.connect(false), 1);
        if (cpuFixture != nullptr)
            target.setCpuDef(compileFixture(cpuFixture));
        // A null definition leaves the target without a trace layer, whatever files are in the
        // folder.
        target.setTraceDef(withTrace ? compileFixture("trace.def") : nullptr);
        // The name has neither run number nor extension; the emulator finds "tdummy_0.trc",
        // "tdummy_1.trc" or a plain "tdummy.trc" from it.
        ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", folder.file("tdummy").c_str()), 1);
        ASSERT_EQ(target.activate(true), 1);
    }

    TempFolder folder;
};

TEST_F(KivTargetTraceTest, TheEmulatorsTraceFilesAreReadThroughTheTraceLayer) {
    // The runs differ in length, 5 and 3 samples, so the count alone tells which file is loaded.
    writeRun(folder, 0, 5);
    writeRun(folder, 1, 3);
    KivTargetOrvEmu target("TR1", orvEmuKind);
    activateWithTrace(target, true);
    // parts() holds the layer by its base type; the cast also proves that the emulator's own trace
    // layer was chosen.
    auto* trace = dynamic_cast<KivLoTraceOrvEmu*>(target.parts().loTrace);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->name(), "TR1.KivLoTraceOrvEmu-server");
    EXPECT_EQ(target.traceHooks(), trace);

    KivTraceIndex count = 0;
    EXPECT_EQ(trace->getCount(count), 5u);
    EXPECT_EQ(trace->getSampleSize(), sampleBytes);
    EXPECT_FALSE(trace->isRecording());
    const std::vector<std::uint8_t> run0 = read(*trace, 5);
    // Byte 16 is where the fifth sample starts, 4 samples of 4 bytes in: run 0, index 4.
    EXPECT_EQ(std::vector<std::uint8_t>(run0.begin() + 16, run0.end()),
              (std::vector<std::uint8_t>{0, 4, 4, 4}));
    EXPECT_TRUE(log.contains("Cannot load [X]Trace... DLL")) << "no trace module for Cortex here";

    // A step records the next run; the CPU layer tells the trace layer before and after.
    KivLoCpu* cpu = target.parts().loCpu;
    ASSERT_NE(cpu, nullptr);
    ASSERT_GE(cpu->step(), 0);
    EXPECT_TRUE(log.contains("OrvTrace::CpuRunningNotify(TRUE)"));
    EXPECT_TRUE(log.contains("OrvTrace::CpuRunningNotify(FALSE)"));
    // The new run may become visible only after step() has returned, so the count is polled. The
    // lambda leaves the last count in the outer variable.
    ASSERT_TRUE(eventually([&] { return trace->getCount(count) == 3; }));
    // Byte 0 of a sample is its run number, so 1 proves that the data changed along with the
    // count.
    EXPECT_EQ(read(*trace, 3)[0], 1) << "the samples of run 1";

    // Saved through the layer base's adapter, the file reads back sample for sample.
    char error[64] = {};
    // The qualified name calls the base's save itself, even where the derived layer has one of its
    // own.
    ASSERT_TRUE(trace->KivLoTrace::save(folder.file("saved.trc").c_str(), error, sizeof error)) << error;
    TraceFileIO saved;
    ASSERT_TRUE(saved.Read(folder.file("saved.trc").c_str(), error)) << error;
    std::uint32_t savedCount = 0;
    saved.Status(&savedCount);
    ASSERT_EQ(savedCount, 3u);
    std::vector<std::uint8_t> back(3 * sampleBytes);
    // GetSamples answers the number of samples copied, 3, which fill the 12 bytes of the buffer.
    ASSERT_EQ(saved.GetSamples(0, 3, back.data()), 3);
    EXPECT_EQ(back, read(*trace, 3));

    EXPECT_EQ(target.activate(false), 1);
    // Hooks left behind after deactivation would point to a trace layer that is gone.
    EXPECT_EQ(target.traceHooks(), nullptr);
}

TEST_F(KivTargetTraceTest, TheEmulatorsTraceIsReportedInWholeThousandsOfSamplesRoundedUp) {
    // An external module is on offer in both passes, but it must not be taken while the emulator
    // has samples of its own.
    XTraceModule external;
    // 1000 samples give 1K and 1025 give 2K; rounding down or to the nearest would report 1K for
    // the second as well.
    for (const auto& [samples, report] :
         {std::pair{1000u, "(1K samples)"}, std::pair{1025u, "(2K samples)"}}) {
        // writeRun always uses a numbered name, so the file is written in a folder of its own and
        // moved to the unnumbered name the emulator is to find. The second pass replaces the file
        // of the first.
        TempFolder files;
        writeRun(files, 0, samples);
        std::filesystem::rename(files.file("tdummy_0.trc"), folder.file("tdummy.trc"));
        // Forgets the previous pass, so a report found below was made by this activation.
        log.clear();
        KivTargetOrvEmu target("TR3", orvEmuKind);
        activateWithTrace(target, true);
        EXPECT_TRUE(log.contains(std::string("TR3: Trace module OK ") + report)) << samples;
        EXPECT_NE(target.parts().loTrace, nullptr);
        EXPECT_EQ(target.traceModule(), nullptr) << "the emulator's trace is enough";
        EXPECT_EQ(traceInstalled(target), 1u);
        EXPECT_EQ(target.activate(false), 1);
    }
}

TEST_F(KivTargetTraceTest, AnEmulatorWithoutSamplesLosesItsTraceToTheExternalModule) {
    XTraceModule external;
    // Armed, the module accepts its initialisation. The test with TR5 and an unarmed module shows
    // the refusal.
    external.arm(true);
    KivTargetOrvEmu target("TR4", orvEmuKind);
    activateWithTrace(target, true); // no trace file: the emulator holds 0 samples
    // The helper did set a definition; activation dropped it together with the emulator's empty
    // trace, which clears the way for the external module.
    EXPECT_EQ(target.traceDef(), nullptr);
    EXPECT_EQ(target.parts().loTrace, nullptr);
    ASSERT_NE(target.traceModule(), nullptr);
    EXPECT_EQ(external.client(), target.traceClient());
    // The journal fixes the order: the module gets the emulator and the client before Init, and is
    // asked for its description only after Init succeeded.
    EXPECT_EQ(external.journal(), "Link(IOrvEmu);Link(IOrvXTraceClient);Init(ETM,0);GetInfo(0);");
    EXPECT_TRUE(log.contains("TR4: Trace module OK (ETM stand-in)"));
    EXPECT_EQ(traceInstalled(target), 1u);
    EXPECT_STREQ(target.traceModule()->Execute("notify enable", nullptr), "done");

    EXPECT_EQ(target.activate(false), 1);
    // Stop and Term come before the links are cleared, so the module can still reach emulator and
    // client while it shuts down.
    EXPECT_NE(external.journal().find("Stop;Term;Link(null,null);"), std::string::npos) << external.journal();
    EXPECT_EQ(external.live(), 0) << "given back to the broker";
    EXPECT_EQ(target.traceModule(), nullptr);
    EXPECT_EQ(target.traceClient(), nullptr);
}

TEST_F(KivTargetTraceTest, AResetThatReconnectsTheEmulatorGivesTheModuleBack) {
    XTraceModule external;
    external.arm(true);
    // An emulator that connects through KivConnect, so that a reset reconnects it.
    CurrentFolder accept(std::string(KIV_EMULATOR_CONFIGS) + "/accept");
    KivTargetOrvEmu target("TR7", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    // Activated directly, with no trace files and no definition set by the test, so the trace
    // comes from the external module.
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_NE(target.traceModule(), nullptr);
    // The reset must release the module just as deactivation does. The activate(false) at the end
    // then finds no module left and still answers 1.
    ASSERT_EQ(target.reset(1), 1);
    EXPECT_NE(external.journal().find("Stop;Term;Link(null,null);"), std::string::npos) << external.journal();
    EXPECT_EQ(external.live(), 0);
    EXPECT_EQ(target.traceModule(), nullptr);
    EXPECT_EQ(target.activate(false), 1);
}

TEST_F(KivTargetTraceTest, AModuleThatRefusesItsInitialisationIsGivenBackAtOnce) {
    XTraceModule external;
    KivTargetOrvEmu target("TR5", orvEmuKind);
    activateWithTrace(target, false);
    // After the refused Init only Term follows: no GetInfo, since there is nothing to describe,
    // and no Stop, since nothing was started.
    EXPECT_EQ(external.journal(), "Link(IOrvEmu);Link(IOrvXTraceClient);Init(ETM,0);Term;");
    EXPECT_EQ(external.live(), 0);
    EXPECT_EQ(target.traceModule(), nullptr);
    EXPECT_EQ(target.traceClient(), nullptr);
    EXPECT_TRUE(log.contains("TR5: Trace module not installed"));
    EXPECT_EQ(traceInstalled(target), 0u);
    EXPECT_EQ(target.parts().loTrace, nullptr);
    EXPECT_EQ(target.activate(false), 1);
}

// A client built on no target has to answer each call with a fixed value instead of reaching
// through the null pointer.
TEST(KresXTraceClientAlone, WithoutEvaluatorOrShellTheClientAnswersItsFailureValues) {
    KresXTraceClient client(nullptr);
    std::uint32_t value = 0;
    struct Case {
        const char* text;
        int answer;
        std::uint32_t value;
    };
    // Without an evaluator the text is read as a plain number up to the first character that does
    // not fit, so "12abc" gives 12 and "zz" gives 0, both with answer 1. Only empty or null text
    // answers 0, and then the 99 set before each call stays.
    for (const Case& c : {Case{"  0x1F", 1, 31}, Case{"12abc", 1, 12}, Case{"0XfF", 1, 255}, Case{"zz", 1, 0},
                          Case{"", 0, 99}, Case{nullptr, 0, 99}}) {
        value = 99;
        EXPECT_EQ(client.Evaluate(c.text, &value), c.answer) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "null");
    }
    EXPECT_STREQ(client.Execute("go", 0), "Not configured");
    // A null command gives a null answer, where a real command gets an error text.
    EXPECT_EQ(client.Execute(nullptr, 0), nullptr);
    std::uint8_t code[4];
    // Reading nothing succeeds with 0 even without a source of code; from the first byte on the
    // answer is -1.
    EXPECT_EQ(client.ReadCode(0, 0, code), 0);
    EXPECT_EQ(client.ReadCode(0, 4, code), -1) << "neither image nor memory";
    char text[16];
    EXPECT_EQ(client.GetSourceLine(0, sizeof text, text), 0);
    EXPECT_EQ(client.Disassemble(0, 1, 0, 0, sizeof text, text), -1) << "no assembler";
    EXPECT_EQ(client.QueryValue(&value), 0);
    EXPECT_EQ(client.Query(0), 1);

    // A target that was never activated has no internal shell.
    KivTargetOrvEmu idle("TR6", orvEmuKind);
    // A target without a shell gives another text than no target at all, so a module can tell the
    // two apart.
    KresXTraceClient idleClient(&idle);
    EXPECT_STREQ(idleClient.Execute("go", 0), "Cannot execute");
}

TEST(KresXTraceClientAlone, SettingsAreKeptUnderTheTargetsName) {
    TempFolder folder;
    platform::Profile profile(folder.file("settings.ini"));
    KivConfig config("KivConfig", nullptr, profile);
    kivConfigGate.connect(&config);
    KivTargetOrvEmu first("TA", orvEmuKind);
    KivTargetOrvEmu second("TB", orvEmuKind);
    // The third client has no target, so its settings go under the plain section name and do not
    // mix with those of TA or TB.
    KresXTraceClient a(&first), b(&second), none(nullptr);
    EXPECT_EQ(a.SaveSetting("View", "Columns", "pc,data"), 1);
    EXPECT_EQ(none.SaveSetting("View", "Columns", "all"), 1);
    // Room for four characters and the terminating zero, so "pc,data" comes back as "pc,d" and
    // still counts as loaded.
    char text[5] = {};
    ASSERT_EQ(a.LoadSetting("View", "Columns", sizeof text, text), 1);
    EXPECT_STREQ(text, "pc,d") << "cut to the buffer";
    EXPECT_EQ(b.LoadSetting("View", "Columns", sizeof text, text), 0) << "another target's";
    char all[8] = {};
    ASSERT_EQ(none.LoadSetting("View", "Columns", sizeof all, all), 1);
    EXPECT_STREQ(all, "all");
    EXPECT_EQ(a.SaveSetting("View", nullptr, "x"), 0) << "a module cannot drop a whole section";
    std::string kept;
    // The section is the target's name, a colon and the module's section. The entry is still there
    // after the refused call with a null key.
    EXPECT_TRUE(config.readString(1, "TA:View", "Columns", kept));
    // The settings object is a local, so the gate must let go of it before it is destroyed.
    kivConfigGate.disconnect();
}

// The bus trace description the program folder holds for the Cortex family, checked against its
// definition as a connect loads it.
KivDefHolder shippedCortexTrace() {
    // The manager ends with this function, while the returned holder keeps the tree for the
    // caller. If loading fails, the error is reported here and null is returned.
    DefManager manager{KIV_BIN_DIR};
    std::string error;
    KivDefHolder tree =
        manager.load((std::string(KIV_BIN_DIR) + "/def/Cortex/CortexM3trace.def").c_str(), &error);
    EXPECT_NE(tree, nullptr) << error;
    return tree;
}

TEST_F(KivTargetTraceTest, TheTargetsSampleCacheAndTheShippedDescriptionGiveFieldValues) {
    // Three bus cycles of 16 bytes: a fetch at 0x8084, a read of 0x12345678 at 0x20000014 and a write
    // of 3 at 0x20000018, 2, 5 and 9 cycles into the run.
    const std::uint8_t bytes[3][16] = {
        {0x84, 0x80, 0, 0, 0x03, 0xB5, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0},
        {0x14, 0, 0, 0x20, 0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 5, 0, 0, 0},
        {0x18, 0, 0, 0x20, 3, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0},
    };
    {
        // Written by hand because writeRun makes samples of 4 bytes and this description needs 16.
        TraceMem samples;
        samples.SetSize(16);
        samples.SetMaxCount(3);
        ASSERT_TRUE(samples.Init());
        samples.SetCount(3);
        for (std::uint32_t i = 0; i < 3; ++i)
            std::memcpy(samples.GetSamplePtr(i), bytes[i], 16);
        TraceFileIO file;
        char error[64] = {};
        ASSERT_TRUE(file.Write(samples, folder.file("tdummy_0.trc").c_str(), error)) << error;
    }
    KivTargetOrvEmu target("TR5", orvEmuKind);
    // Repeats the steps of activateWithTrace, which would install the fixture trace.def instead of
    // the shipped description.
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    target.setTraceDef(shippedCortexTrace());
    ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", folder.file("tdummy").c_str()), 1);
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_EQ(traceInstalled(target), 1u);

    // The cache is not reached through parts(), so it is looked up by its server name, which is
    // built from the target's name.
    auto* cache = dynamic_cast<KivTraceSrcCache*>(
        KivGateManager::instance()->findServer("TR5.KivTraceSrcCache-server"));
    ASSERT_NE(cache, nullptr);
    // Samples pass from the emulator through the trace layer into the cache, and this connection
    // is the link between the last two.
    EXPECT_EQ(connectedTo("TR5.KivTraceSrcCache-traceSrc"), "TR5.KivLoTraceOrvEmu-server");
    // The chunk is far larger than the three samples, so the cache must also cope with a trace
    // that ends inside its first chunk.
    EXPECT_EQ(cache->chunk(), 512u);
    KivTraceIndex count = 0;
    ASSERT_EQ(cache->getCount(count), 3u);
    ASSERT_EQ(cache->getSampleSize(), 16u);

    KivTraceRecord record;
    ASSERT_TRUE(record.loadDescription(target.traceDef(), nullptr, nullptr));
    std::vector<std::string> names;
    for (const KivTraceRecordField& field : record.fields())
        names.push_back(field.name);
    // "#" and "Source" are not read from the sample here; the four fields between them are, at
    // positions 1 to 4.
    EXPECT_EQ(names, (std::vector<std::string>{"#", "Address", "Data", "Cycle", "Time", "Source"}));

    struct Expected {
        std::uint32_t address, data, cycle, time;
        const char* cycleName;
    };
    const Expected expected[] = {{0x8084, 0xB503, 0, 2, "FETCH"},
                                 {0x20000014, 0x12345678, 1, 5, "READ"},
                                 {0x20000018, 3, 2, 9, "WRITE"}};
    // Backwards, one sample at a time, as a window steps up from the end.
    for (std::uint32_t i = 3; i-- > 0;) {
        SCOPED_TRACE(i);
        std::uint8_t sample[16] = {};
        ASSERT_TRUE(cache->getSamples(i, sample, 1));
        std::uint32_t values[4] = {};
        for (std::uint32_t f = 0; f < 4; ++f) {
            std::uint8_t out[4] = {};
            // f + 1 steps over the "#" field, so f = 0 is Address and f = 3 is Time.
            ASSERT_TRUE(KivTraceRecord::extractField(record.fields()[f + 1], sample, 16, out, 4));
            // Puts the bytes together with the lowest first. The top byte is widened before its
            // shift, because as a plain int a value from 0x80 up would run into the sign bit.
            values[f] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
        }
        EXPECT_EQ(values[0], expected[i].address);
        EXPECT_EQ(values[1], expected[i].data);
        EXPECT_EQ(values[2], expected[i].cycle);
        EXPECT_EQ(values[3], expected[i].time);
        // Field 3 is Cycle, whose numbers 0, 1 and 2 the description names FETCH, READ and WRITE.
        EXPECT_EQ(record.fields()[3].getEnumName(values[2]), expected[i].cycleName);
    }

    EXPECT_EQ(target.activate(false), 1);
    // The cache belongs to the activation, so its name must be gone from the gate manager and the
    // cache pointer must not be used any more.
    EXPECT_EQ(KivGateManager::instance()->findServer("TR5.KivTraceSrcCache-server"), nullptr);
}

TEST_F(KivTargetTraceTest, WithoutATraceDescriptionThereIsNoTraceLayer) {
    KivTargetOrvEmu target("TR2", orvEmuKind);
    activateWithTrace(target, false);
    EXPECT_EQ(target.parts().loTrace, nullptr);
    EXPECT_EQ(target.traceHooks(), nullptr);
    EXPECT_EQ(target.activate(false), 1);
}

// An assembler module whose instruction set is a parameter; it reports every change of it and marks
// its mnemonic with formatting codes.
class IsaAssembler final : public OrvAsm {
public:
    // Tests assign this directly to choose the starting set; only changes made through ParamSet
    // are recorded.
    std::string isa = "ThumbT2";
    std::vector<std::string> changes;
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::string(name) != "ISA")
            return OrvAsm::ParamGetValue(name, buffer);
        std::strcpy(buffer, isa.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        if (std::string(name) != "ISA")
            return OrvAsm::ParamSet(name, value);
        // Recorded before it takes effect and even if the value is the same, so setting a set and
        // putting the old one back leaves two entries in order.
        changes.push_back(value);
        isa = value;
        return 1;
    }
    int Disassemble(const unsigned char* code, char* text, std::uint32_t, OrvAsmIF*) override {
        // The codes 0x7f 0x01 and 0x7f 0x02 enclose the mnemonic, which is the current instruction
        // set, followed by the first code byte in hex. The text thus shows which set was active
        // during the call.
        std::snprintf(text, 64, "\x7f\x01%s\x7f\x02 %02x", isa.c_str(), code[0]);
        return 2;
    }
    int DisasLength(std::uint32_t, std::uint32_t) override { return 2; }
    int Assemble(const char*, unsigned char*, std::uint32_t, OrvAsmIF*) override { return 0; }
    int GetInfo(const unsigned char*, std::uint32_t, std::uint32_t*, OrvAsmIF*) override { return 0; }
};

// The client over a program the cross compiler built and the converter turned into a database.
class KresXTraceClientTest : public KivTargetTraceTest {
protected:
    void SetUp() override {
        if (!ConvertedProgram::available())
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        program.convert(folder.path());
        // An unarmed module would be given back during activation, and then the target would have
        // no client to test.
        external.arm(true);
    }
    // The client of an activated target with the program's database open.
    KresXTraceClient& open(KivTargetOrvEmu& target, const char* cpuFixture = nullptr) {
        // No trace description is set, so the activation turns to the external module and makes
        // the client. The database is opened afterwards, through the symbols that the activation
        // created. The returned reference is good until activate(false).
        activateWithTrace(target, false, cpuFixture);
        EXPECT_EQ(target.activation()->symbols->open(folder.file("le_O0.kdb")), 0);
        return *target.traceClient();
    }

    // Declared before the reference to its symbols, which is bound while the fixture is being
    // built.
    ConvertedProgram program;
    std::map<std::string, std::uint32_t>& symbols = program.symbols;
    XTraceModule external;
};

TEST_F(KresXTraceClientTest, CodeComesFromTheImageAndElseFromTargetMemory) {
    KivTargetOrvEmu target("XC1", orvEmuKind);
    KresXTraceClient& client = open(target);
    const std::uint8_t* image = nullptr;
    std::uint32_t start = 0, length = 0;
    ASSERT_EQ(orvCodeBlock(*target.activation()->symbols, 0, image, start, length), 0);
    ASSERT_GE(length, 8u);

    std::uint8_t bytes[6] = {};
    // Starts 2 bytes into the block, so a client that ignored the offset would return the wrong
    // bytes.
    ASSERT_EQ(client.ReadCode(start + 2, 6, bytes), 6);
    EXPECT_TRUE(std::equal(bytes, bytes + 6, image + 2)) << "little-endian: as the image holds them";

    // Crossing the end of every block: target memory, which the test filled with its own pattern.
    std::uint32_t last = 0;
    // Walks the blocks until the first index that answers other than 0 and keeps the highest end
    // address, so that no block follows the one ending there.
    for (std::uint32_t i = 0; orvCodeBlock(*target.activation()->symbols, i, image, start, length) == 0; ++i)
        last = std::max(last, start + length);
    const std::uint8_t pattern[4] = {0x5A, 0x5B, 0x5C, 0x5D};
    // The 4 bytes lie across that end, 2 inside the image and 2 beyond it. Getting the pattern for
    // all four shows that a range not wholly in the image is read from memory as a whole, not
    // pieced together.
    ASSERT_EQ(target.emulator()->MemWrite(0, 1, last - 2, 4, pattern), ORV_EMU_OK);
    std::uint8_t read[4] = {};
    ASSERT_EQ(client.ReadCode(last - 2, 4, read), 4);
    EXPECT_TRUE(std::equal(read, read + 4, pattern));
    EXPECT_EQ(target.activate(false), 1);
}

TEST_F(KresXTraceClientTest, ABigEndianTargetSwapsWholeWordsOnly) {
    KivTargetOrvEmu target("XC2", orvEmuKind);
    KresXTraceClient& client = open(target, "bigendian.def");
    const std::uint8_t* image = nullptr;
    std::uint32_t start = 0, length = 0;
    ASSERT_EQ(orvCodeBlock(*target.activation()->symbols, 0, image, start, length), 0);
    std::uint8_t bytes[6] = {};
    ASSERT_EQ(client.ReadCode(start, 6, bytes), 6);
    // Six bytes are one whole word and a rest of two: the word comes back reversed, 3 2 1 0, and
    // the rest keeps its order, 4 5.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes, bytes + 6)),
              (std::vector<std::uint8_t>{image[3], image[2], image[1], image[0], image[4], image[5]}));
    EXPECT_EQ(target.activate(false), 1);
}

TEST_F(KresXTraceClientTest, SourceLinesRangesSymbolsAndCommands) {
    KivTargetOrvEmu target("XC3", orvEmuKind);
    KresXTraceClient& client = open(target);
    // Bit 0 of a Thumb function's symbol marks the instruction set and is no part of the address,
    // so it is cleared before the address is looked up or compared.
    const std::uint32_t twice = symbols.at("twice") & ~1u;
    char text[128] = {};
    ASSERT_EQ(client.GetSourceLine(twice, sizeof text, text), 1);
    EXPECT_NE(std::string(text).find("twice"), std::string::npos) << text;
    EXPECT_EQ(client.GetSourceLine(twice + 2, sizeof text, text), 0) << "the middle of a line";
    // Six bytes hold five characters and the terminating zero; a line that was cut still answers
    // 1.
    char small[6] = {};
    ASSERT_EQ(client.GetSourceLine(twice, sizeof small, small), 1);
    EXPECT_EQ(std::string(small).size(), 5u);

    std::uint32_t first = 0, last = 0;
    // Asked from inside the function, the range must still begin at its entry.
    ASSERT_EQ(client.GetFunctionRange(twice + 4, &first, &last), 1);
    EXPECT_EQ(first, twice);
    EXPECT_GT(last, twice + 4);
    std::uint32_t moduleFirst = 0, moduleLast = 0;
    ASSERT_EQ(client.GetModuleRange(twice + 4, &moduleFirst, &moduleLast), 1);
    // The module's range has to enclose the function's; equal ends are allowed.
    EXPECT_LE(moduleFirst, first);
    EXPECT_GE(moduleLast, last);
    EXPECT_EQ(client.GetFunctionRange(0xFFFFFF00u, &first, &last), 0);

    std::uint32_t found = 0, flags = 0;
    char name[256] = {};
    // The address lies 4 bytes past the entry, so the name comes with the entry's address in found
    // and the moved flag set.
    ASSERT_EQ(client.FindSymbolName(twice + 4, ORV_XTRACE_FUNCTION, &found, &flags, 0, name), 1);
    EXPECT_STREQ(name, "twice");
    EXPECT_EQ(found, twice);
    EXPECT_EQ(flags & ORV_XTRACE_MOVED, ORV_XTRACE_MOVED);
    ASSERT_EQ(client.FindSymbolName(symbols.at("table"), ORV_XTRACE_DATA, &found, &flags, 0, name), 1);
    // A data address inside an array is named with its element. At the very start that is element
    // 0, and the match is exact.
    EXPECT_STREQ(name, "table[0]");
    EXPECT_EQ(flags, ORV_XTRACE_EXACT);

    std::uint32_t value = 0;
    ASSERT_EQ(client.Evaluate(" 2+3", &value), 1);
    EXPECT_EQ(value, 5u) << "through the target's evaluator";
    // With a real evaluator an unknown name fails with 0, unlike the client without a target,
    // which reads "zz" as number 0.
    EXPECT_EQ(client.Evaluate("no_such_symbol", &value), 0);
    // Here the shell exists and the command itself fails, which gives a third text besides those
    // for no target and no shell.
    EXPECT_STREQ(client.Execute("no_such_command_here", 0), "Command failed");
    client.ShowAddress(twice);
    // ShowAddress answers nothing; its effect is a single GUI request that carries the target's
    // name and the address.
    const auto shown = gui.ofCode(16);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "XC3:*");
    EXPECT_EQ(shown[0].mask, 1u);
    EXPECT_EQ(shown[0].argument, static_cast<std::intptr_t>(twice));
    EXPECT_EQ(client.Help(), 0) << "no manual beside the test program";
    EXPECT_TRUE(log.contains("XC3: Cannot open "));
    EXPECT_EQ(target.activate(false), 1);
}

// The activation hands the module the target's own assembler module (the processor definition's
// "ACortex"), so the module's trace shows the instructions objdump reads at the same address.
TEST_F(KresXTraceClientTest, TheModuleDisassemblesWithTheTargetsAssemblerModule) {
    KivTargetOrvEmu target("XC5", orvEmuKind);
    KresXTraceClient& client = open(target);
    const std::vector<ObjdumpInstruction> listed = objdumpInstructions(ConvertedProgram::elf, {"twice"});
    ASSERT_FALSE(listed.empty()) << "objdump lists twice";
    char text[128] = {};
    // The client takes the code from the converted database while objdump reads the ELF file, so
    // agreement also covers the conversion.
    ASSERT_EQ(client.Disassemble(listed[0].address, 1, 0, 0, sizeof text, text), 1);
    const std::string shown = text;
    // rfind from position 0 tests whether the text begins with the mnemonic; the operands are not
    // compared.
    EXPECT_EQ(shown.rfind(listed[0].mnemonic, 0), 0u) << shown << " / objdump: " << listed[0].mnemonic;
    EXPECT_EQ(target.activate(false), 1);
}

TEST_F(KresXTraceClientTest, DisassemblySetsTheInstructionSetOnlyWhenItDiffers) {
    KivTargetOrvEmu target("XC4", orvEmuKind);
    KresXTraceClient& client = open(target);
    IsaAssembler assembler;
    // Takes the place of the target's own assembler. The stub is destroyed before the target, so
    // the client has to let go of it at the end.
    client.setAssembler(&assembler);
    const std::uint32_t twice = symbols.at("twice") & ~1u;
    char text[64] = {};
    ASSERT_EQ(client.Disassemble(twice, 1, 0, 0, sizeof text, text), 1);
    EXPECT_TRUE(assembler.changes.empty()) << "already Thumb";
    // The space after the name would not follow directly if the closing formatting code were still
    // in the text.
    EXPECT_EQ(std::string(text).rfind("ThumbT2 ", 0), 0u) << "formatting codes left out: " << text;

    assembler.isa = "ARM";
    ASSERT_EQ(client.Disassemble(twice, 1, 0, 0, sizeof text, text), 1);
    // The client asks for the current set, switches to ThumbT2 for the one instruction and
    // restores ARM, so other users of the assembler notice no change.
    EXPECT_EQ(assembler.changes, (std::vector<std::string>{"ThumbT2", "ARM"})) << "set, then put back";
    assembler.changes.clear();
    assembler.isa = "ThumbT2";
    // The second argument chooses the set: 1 asked for "ThumbT2" above, and 0 asks for "7".
    client.Disassemble(twice, 0, 0, 0, sizeof text, text);
    EXPECT_EQ(assembler.changes, (std::vector<std::string>{"7", "ThumbT2"}));
    char tiny[4] = {};
    // Three characters and the terminating zero fit. The first one, '7', shows that the text was
    // made while the temporary set was active.
    ASSERT_EQ(client.Disassemble(twice, 0, 0, 0, sizeof tiny, tiny), 1);
    EXPECT_EQ(std::string(tiny).size(), 3u) << "cut to the buffer";
    EXPECT_EQ(tiny[0], '7');
    client.setAssembler(nullptr);
    EXPECT_EQ(target.activate(false), 1);
}

// The target's trace cursor names the source line whose code starts at a fetch, from the line table of the
// program the converter turned into a database; objdump's decoded line table is the oracle.
TEST_F(KivTargetTraceTest, TheCursorsSourceLinesComeFromTheConvertedLineTable) {
    if (!ConvertedProgram::available())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    ConvertedProgram program;
    program.convert(folder.path());
    // Where each line's code starts: the first address objdump decodes for the line (a line the compiler
    // split keeps its first start only). The cursor counts lines from 0.
    std::map<int, std::uint32_t> lineStarts;
    std::istringstream table(
        captureOutput({"arm-none-eabi-objdump", "--dwarf=decodedline", ConvertedProgram::elf}));
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::string file, number, address;
        // Keeps the rows of services.c that have a line number and a hexadecimal address. Headings
        // fail the test, and rows with "-" for a number must be left out because stoi would throw
        // on them.
        if (words >> file >> number >> address && file == "services.c" && address.rfind("0x", 0) == 0 &&
            number != "-")
            lineStarts.emplace(std::stoi(number),
                               static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
    }
    // Turns the table round to look up by address, with lines counted from 0. Where two lines
    // start at the same address the lower number wins, because the map is walked in line order and
    // emplace keeps the first entry.
    std::map<std::uint32_t, int> rows;
    for (const auto& [number, address] : lineStarts)
        rows.emplace(address, number - 1);
    const std::uint32_t twice = program.symbols.at("twice") & ~1u;
    ASSERT_TRUE(rows.count(twice)) << "the line table starts a line at twice";

    // A fetch at every halfword of twice, one sample each, the address in the sample's four bytes.
    const std::uint32_t count = 16;
    {
        TraceMem samples;
        samples.SetSize(4);
        samples.SetMaxCount(count);
        ASSERT_TRUE(samples.Init());
        samples.SetCount(count);
        // Writes the address with its lowest byte first: byte b is the address shifted right by 8
        // * b. Sample 3, for example, holds twice + 6, and 16 samples cover 32 bytes of code.
        for (std::uint32_t i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b)
                samples.GetSamplePtr(i)[b] = static_cast<std::uint8_t>((twice + 2 * i) >> (8 * b));
        TraceFileIO file;
        char error[64] = {};
        ASSERT_TRUE(file.Write(samples, folder.file("tdummy_0.trc").c_str(), error)) << error;
    }
    KivTargetOrvEmu target("TR7", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    // The record's single 32-bit field matches the four bytes of each sample. The format uses it
    // as the code address and names Src as the field for the source text, which the sample itself
    // does not contain.
    target.setTraceDef(compiledDefinition(R"(Ident = "DefTrace";
UI { Display { Name = Fetches; Record = F; Format {
    Field = Address "hex"; Field = Src "string" 60; CodeAddr = Address; Source { Field = Src; } } } }
TraceRecord { Name = F; Field { Name = Address; Location { Start = 0; Size = 32; } } }
)"));
    ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", folder.file("tdummy").c_str()), 1);
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_EQ(target.activation()->symbols->open(folder.file("le_O0.kdb")), 0);
    auto* cursor = dynamic_cast<KivTraceCursorOrvEmu*>(
        KivGateManager::instance()->findServer("TR7.KivTraceCursorOrvEmu"));
    ASSERT_NE(cursor, nullptr);
    // The cursor was made by the activation, before the database was opened, so it is brought up
    // to date before the first seek.
    cursor->resync();

    int starts = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = twice + 2 * i;
        SCOPED_TRACE(address);
        // seek answers the position it reached, so a sample that could not be reached fails here
        // and not as a wrong line.
        ASSERT_EQ(cursor->seek(i), i);
        std::int32_t line = -1;
        cursor->getSourceLine(&line, nullptr);
        const auto row = rows.find(address);
        // An address where no line starts must give -1, even if it lies in the middle of a line's
        // code.
        EXPECT_EQ(line, row == rows.end() ? -1 : row->second);
        std::string text;
        if (row != rows.end()) {
            ++starts;
            EXPECT_NE(cursor->getSourceLine(nullptr, &text), 0) << "the source file is found";
        } else {
            EXPECT_EQ(cursor->getSourceLine(nullptr, &text), 0) << "no line starts mid-line";
        }
    }
    // Without this the loop would also pass if hardly any address started a line and nearly every
    // comparison were -1 against -1.
    EXPECT_GE(starts, 3);
    // The text of twice's first line is the line that declares it.
    cursor->seek(0);
    std::string first;
    ASSERT_NE(cursor->getSourceLine(nullptr, &first), 0);
    EXPECT_NE(first.find("int twice(int x)"), std::string::npos) << first;
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
