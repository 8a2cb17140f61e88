/*
 * Tests the bus-trace analysis in two ways. The fixture assembles a Thumb program with the ARM
 * cross tools, reads its objdump listing, and has a simulated run of that listing produce both the
 * bus samples and the kind expected of each one. A scripted source feeds those samples to a
 * cursor, and the tests compare what the cursor's analyser and its disassembly column say with the
 * listing. The remaining tests need no tools: they check the analyser's parameters on their own,
 * and a long generated trace of two-byte instructions.
 */
#include "KivTrace/TraceDisas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FlatTraceSource.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "NullTraceCallback.h"
#include "OracleTool.h"
#include "ScriptedTraceSource.h"
#include "TempFolder.h"
#include "ThumbBusTrace.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Builds program, trace and cursor afresh for each test. A fatal failure in SetUp, or in use()
// called from it, keeps the test body from running, so the tests can take a loaded cursor on
// sample 0 for granted.
struct ThumbTraceOracle : ::testing::Test {
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/arm-none-eabi-gcc") ||
            !std::filesystem::exists("/usr/bin/arm-none-eabi-objdump"))
            KIV_TOOL_MISSING() << "the ARM cross compiler and binutils are not installed";
        // The temporary stream closes at the end of this statement, so the source is completely on
        // disk before the compiler opens it.
        std::ofstream(folder.file("prog.s")) << thumbProgram();
        bool ok = false;
        // Linking at 0x8000 gives the listing final addresses and branch targets, which the
        // simulated run then follows from _start to stop.
        captureOutput({"/usr/bin/arm-none-eabi-gcc", "-nostdlib", "-Wl,-Ttext=0x8000", "-o",
                       folder.file("prog.elf"), folder.file("prog.s")},
                      &ok);
        ASSERT_TRUE(ok) << "the cross compiler failed";
        const std::string listing =
            captureOutput({"/usr/bin/arm-none-eabi-objdump", "-d", folder.file("prog.elf")}, &ok);
        ASSERT_TRUE(ok && program.read(listing)) << listing;
        ASSERT_TRUE(trace.run(program, program.labels.at("_start"), program.labels.at("stop")));
        // The stop address is known only after the run, and has to be in the target before use()
        // moves the cursor to the first sample.
        target.pc = trace.stopPc;
        use(thumbBusDescription());
    }
    // Compiles a trace description and loads it over the rows of the run, 16 bytes a sample.
    // Compile returns nullptr on success. The callback and the source are attached before the
    // description is loaded. The compiled definition stays in a member, so a test can load it a
    // second time.
    void use(const std::string& description) {
        const std::string text = description;
        scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
        def = std::make_unique<DefComp>();
        ASSERT_EQ(def->Compile(&scan), nullptr);
        source.setSamples(16, trace.rows());
        cursor.setCallback(&target);
        cursor.sourceGate().connect(&source);
        ASSERT_EQ(cursor.loadDescription(def.get(), nullptr), 1);
        ASSERT_EQ(cursor.first(), 0u);
    }
    TraceDisasBase& analyser() { return *cursor.disassembler(); }
    // Finds the index that getFieldText takes. A name no field has gives 0, which is also the
    // index of the first field.
    std::uint32_t column(const char* name) {
        for (std::uint32_t i = 0; i < cursor.getFieldCount(); ++i)
            if (cursor.getField(i)->name == name)
                return i;
        return 0;
    }

    // The order of these members matters: module is built from program, and target from the
    // address of module. Destruction runs in reverse, so the cursor goes before the source,
    // definition and target it was given pointers to.
    TempFolder folder;
    ThumbListing program;
    ThumbRun trace;
    ListingAsm module{program};
    ThumbTarget target{&module};
    TxtScan scan;
    std::unique_ptr<DefComp> def;
    ScriptedTraceSource source{"ThumbTrace"};
    KivTraceCursorOrvEmu cursor{"Thumb.kivTraceCursor"};
};

TEST_F(ThumbTraceOracle, InstructionStartsPrefetchesAndTheStopAreFoundWhereTheListingPutsThem) {
    ASSERT_NE(cursor.disassembler(), nullptr);
    int starts = 0, prefetches = 0;
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        const ThumbRun::Sample& sample = trace.samples[i];
        const auto index = static_cast<KivTraceIndex>(i);
        EXPECT_EQ(analyser().getSampleKind(index), sample.expect)
            << "sample " << i << " at 0x" << std::hex << sample.address;
        if (sample.expect == ThumbRun::Start) {
            ++starts;
            std::uint32_t address = 0;
            EXPECT_EQ(analyser().getInstruction(index, &address),
                      program.instructions.at(sample.address).length)
                << "sample " << i;
            EXPECT_EQ(address, sample.address) << "sample " << i;
        }
        if (sample.expect == ThumbRun::Prefetch)
            ++prefetches;
    }
    // Lower bounds on the counts, so that a run that came out too short or without branches cannot
    // pass merely because there was little to compare.
    EXPECT_GT(starts, 15);
    EXPECT_GE(prefetches, 10);
}

TEST_F(ThumbTraceOracle, TheDisassemblyColumnShowsTheListingAndTheMarks) {
    const std::uint32_t disassembly = column("Disassembly");
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        const ThumbRun::Sample& sample = trace.samples[i];
        // The field text belongs to the sample the cursor stands on, so each sample is sought
        // first.
        ASSERT_EQ(cursor.seek(static_cast<KivTraceIndex>(i)), i);
        const std::string text = cursor.getFieldText(disassembly);
        switch (sample.expect) {
        case ThumbRun::Start:
            EXPECT_EQ(text, program.instructions.at(sample.address).text) << "sample " << i;
            break;
        case ThumbRun::Prefetch:
            EXPECT_EQ(text, "   <<== pre-fetch") << "sample " << i;
            break;
        case ThumbRun::Stopped:
            EXPECT_EQ(text, "     <<== CPU stopped here") << "sample " << i;
            break;
        // Every other kind, data cycles included, leaves the column empty.
        default:
            EXPECT_EQ(text, "") << "sample " << i;
        }
    }
}

TEST_F(ThumbTraceOracle, InstructionBytesAreTheFetchedHalfwords) {
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        if (trace.samples[i].expect != ThumbRun::Start)
            continue;
        const ThumbInstruction& instruction = program.instructions.at(trace.samples[i].address);
        std::uint8_t bytes[16] = {};
        ASSERT_EQ(analyser().getInstructionBytes(static_cast<KivTraceIndex>(i), bytes), instruction.length);
        // The bytes come in memory order, low byte first: 0x70, 0x47 make the halfword 0x4770.
        for (std::size_t h = 0; h < instruction.halfwords.size(); ++h)
            EXPECT_EQ(bytes[2 * h] | bytes[2 * h + 1] << 8, instruction.halfwords[h]) << "sample " << i;
    }
}

// With no module to decode them, all fetches (cycle 0) come out as Prefetch, even those that are
// instruction starts or the stop in the normal run; the other cycles stay NoCode. The description
// is loaded again after the callback is exchanged.
TEST_F(ThumbTraceOracle, WithoutAnAssemblerModuleEveryInstructionIsUndecoded) {
    ThumbTarget bare(nullptr);
    cursor.setCallback(&bare);
    ASSERT_EQ(cursor.loadDescription(def.get(), nullptr), 1);
    cursor.first();
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        const bool fetch = trace.samples[i].cycle == 0;
        EXPECT_EQ(analyser().getSampleKind(static_cast<KivTraceIndex>(i)),
                  fetch ? ThumbRun::Prefetch : ThumbRun::NoCode)
            << "sample " << i;
    }
}

// SetUp has only gone to sample 0, so the samples before the middle have not been asked for. With
// no fetches allowed backwards, the analyser has nothing to tell it where an instruction begins,
// and reports NoCode and length 0 rather than guess.
TEST_F(ThumbTraceOracle, WithoutBackFetchesAFetchAfterUnanalysedSamplesIsNoInstruction) {
    ASSERT_EQ(analyser().ParamSet("maxbackfetch", "0"), 1);
    const auto middle = static_cast<KivTraceIndex>(trace.samples.size() / 2);
    KivTraceIndex fetch = middle;
    while (trace.samples[fetch].cycle != 0)
        ++fetch;
    EXPECT_EQ(analyser().getSampleKind(fetch), ThumbRun::NoCode);
    std::uint32_t address = 0;
    EXPECT_EQ(analyser().getInstruction(fetch, &address), 0u);
}

TEST_F(ThumbTraceOracle, WithoutTheProgramCounterNoSampleIsMarkedStopped) {
    target.pcKnown = false;
    // SetUp already went to the first sample with the program counter known, so the cursor is sent
    // there again after the change.
    cursor.first();
    const auto last = static_cast<KivTraceIndex>(trace.samples.size() - 1);
    EXPECT_EQ(analyser().getSampleKind(last - 1), ThumbRun::Start);
    EXPECT_EQ(analyser().getSampleKind(last), ThumbRun::Start);
}

TEST(TraceDisas, ParametersAreReadIgnoringCaseAndHeldToTheirBounds) {
    TraceDisas analyser;
    EXPECT_EQ(analyser.ParamCount(), 3);
    struct Case {
        const char* name;
        const char* value;
        int set;
        const char* readBack;
    };
    // The cases run in order on one analyser. Values above a bound are cut to it and still count
    // as set: 15 becomes 10 for MaxFetch, 25 becomes 20 for MaxBackFetch. Zero is accepted for
    // MaxBackFetch, and an unknown name gives 0 for both setting and reading.
    const Case cases[] = {
        {"MaxFetch", "15", 1, "10"},          {"maxfetch", "7", 1, "7"},     {"MaxBackFetch", "25", 1, "20"},
        {"MAXBACKFETCH", "0", 1, "0"},        {"StopPCDetect", "4", 1, "4"}, {"StopPCDetect", "11", 1, "10"},
        {"NoSuchParameter", "1", 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analyser.ParamSet(c.name, c.value), c.set) << c.name;
        char buffer[ORV_TEXT_BUFFER_SIZE] = {};
        EXPECT_EQ(analyser.ParamGetValue(c.name, buffer), c.readBack != nullptr ? 1 : 0) << c.name;
        if (c.readBack != nullptr) {
            EXPECT_STREQ(buffer, c.readBack) << c.name;
        }
    }
    char name[ORV_TEXT_BUFFER_SIZE] = {};
    const char* names[] = {"MaxFetch", "MaxBackFetch", "StopPCDetect"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(analyser.ParamGetName(i, name), 1);
        EXPECT_STREQ(name, names[i]);
    }
    // Indexes run from 0 to ParamCount() - 1, so 3 is the first one refused.
    EXPECT_EQ(analyser.ParamGetName(3, name), 0);
}

// Straight-line 16-bit code: every fetch begins an instruction.
class TwoByteAsm final : public AsmStandIn {
public:
    int Disassemble(const unsigned char*, char* text, std::uint32_t, OrvAsmIF*) override {
        std::strcpy(text, "op");
        return 2;
    }
    // Kind 1 is an instruction that does not branch, so no prefetched words are expected after it.
    // The length must match what Disassemble returns.
    int GetInfo(const unsigned char*, std::uint32_t, std::uint32_t* info, OrvAsmIF*) override {
        info[0] = 1;
        info[1] = 2;
        return 1;
    }
};

TEST(TraceDisas, ATraceLongerThanTheAnalysersNominalCapacityIsAnalysedToItsEnd) {
    // 0x9000 samples, 0x1000 past the nominal capacity of 0x8000.
    constexpr std::uint32_t count = 0x8000 + 0x1000;
    std::vector<std::uint8_t> bytes(std::size_t{count} * 16, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = 0x8000 + 2 * i;
        // Only the address is filled in. The rest of the sample stays zero, and cycle 0 is a
        // fetch.
        std::memcpy(&bytes[std::size_t{i} * 16], &address, 4);
    }
    FlatTraceSource source("LongTrace", 16, std::move(bytes));
    TwoByteAsm module;
    struct Target final : NullTraceCallback {
        // The cast comes before the conversion to void*, which forgets the type: the receiver must
        // get the address of the IOrvAsm part of the object.
        void* GetAsmObject() override { return static_cast<IOrvAsm*>(module); }
        TwoByteAsm* module = nullptr;
    } services;
    services.module = &module;
    TxtScan scan;
    const std::string text = thumbBusDescription();
    scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
    DefComp def;
    ASSERT_EQ(def.Compile(&scan), nullptr);
    KivTraceCursorOrvEmu cursor("Long.kivTraceCursor");
    cursor.setCallback(&services);
    cursor.sourceGate().connect(&source);
    ASSERT_EQ(cursor.loadDescription(&def, nullptr), 1);
    cursor.first();
    TraceDisasBase& analyser = *cursor.disassembler();
    // The first and last samples and the two on either side of the capacity. Sample 0x7FFF lies at
    // 0x17FFE, sample 0x8000 at 0x18000 and the last, 0x8FFF, at 0x19FFE, so an index that wrapped
    // at the capacity would show a wrong address.
    for (KivTraceIndex i : {KivTraceIndex{0}, KivTraceIndex{0x7FFF}, KivTraceIndex{0x8000}, count - 1}) {
        std::uint32_t address = 0;
        EXPECT_EQ(analyser.getInstruction(i, &address), 2u) << i;
        EXPECT_EQ(address, 0x8000 + 2 * i);
    }
}

} // namespace
