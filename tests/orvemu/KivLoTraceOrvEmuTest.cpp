// The module-family trace layer over an emulator whose trace answers are scripted: sources and the loaded
// file, searching, options, the status update and its log, and reads larger than one emulator call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KivLo/KivState.h"
#include "KivTrace/TraceFileIO.h"
#include "KivTrace/TraceMem.h"
#include "ProgramLogCapture.h"
#include "RecordingEmu.h"
#include "TempFolder.h"
#include "orvemu/KivLoTraceOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace {

// A trace of `held` one-byte samples numbered by their index, with scripted search answers.
class TraceEmu : public RecordingEmu {
public:
    // More than a 16-bit count can express (65,535), so a read of 100,000 samples needs several
    // TraceGetSamples calls.
    std::uint32_t held = 300000;
    std::uint8_t statusByte = 0;
    // The answer TraceSetQuery gives about a query. The tests expect 2 to mean taken exactly, 1 to
    // mean taken as an approximation, and another value such as 3 to keep the layer from searching
    // at all.
    std::uint8_t queryAnswer = 2;
    std::uint32_t queryResult = 0;
    // The index TraceFind reports. The value 0xFFFFFFFF stands for no hit and also turns the
    // call's result into 1.
    std::uint32_t foundAt = 7;
    std::uint8_t modeAnswer = 3;
    // A copy of the bytes, because the pointer handed to TraceSetQuery need not stay valid after
    // the call.
    std::vector<std::uint8_t> lastQuery;

    std::uint32_t TraceSize(std::uint16_t* size) override {
        *size = 1;
        return record("TraceSize", size);
    }
    std::uint32_t TraceMaxCount(std::uint32_t* count) override {
        *count = held;
        return record("TraceMaxCount", count);
    }
    std::uint32_t TraceStatus(std::uint32_t* status, std::uint32_t* count) override {
        *status = statusByte;
        *count = held;
        return record("TraceStatus", status, count);
    }
    std::uint32_t TraceStart() override {
        record("TraceStart");
        return 1; // refused
    }
    // The emulator's trace stops recording when asked.
    std::uint32_t TraceStop() override {
        // Clears the MACTIVE bit alone, so other scripted status bits survive a stop.
        statusByte &= static_cast<std::uint8_t>(~OrvTrace::MACTIVE);
        return record("TraceStop");
    }
    std::uint32_t TraceGetSamples(std::uint32_t from, std::uint16_t* count, std::uint8_t* samples) override {
        // A start at or past the end leaves 0 samples instead of wrapping below zero: with held =
        // 1 and from = 5 the count becomes 0. The minimum is taken in 32 bits and never exceeds
        // the 16-bit count passed in, so narrowing it again loses nothing.
        const std::uint32_t left = from < held ? held - from : 0;
        *count = static_cast<std::uint16_t>(std::min<std::uint32_t>(*count, left));
        // Each sample is the low byte of its index, so sample 1000 reads as 232 and a test can
        // tell which index a byte came from.
        for (std::uint32_t i = 0; i < *count; ++i)
            samples[i] = static_cast<std::uint8_t>(from + i);
        return record("TraceGetSamples", from);
    }
    std::uint32_t TraceSetQuery(std::uint16_t length, const std::uint8_t* query,
                                std::uint8_t* answer) override {
        // Recorded before the scripted result is returned, so a query the emulator then fails is
        // still kept here.
        lastQuery.assign(query, query + length);
        *answer = queryAnswer;
        record("TraceSetQuery", length);
        return queryResult;
    }
    std::uint32_t TraceFind(std::uint32_t from, std::uint16_t n, std::uint8_t direction,
                            std::uint32_t* index) override {
        *index = foundAt;
        record("TraceFind", from, n, direction);
        return foundAt == 0xFFFFFFFF ? 1 : 0;
    }
    std::uint32_t KivEscape(std::uint16_t size, const std::uint8_t* request, std::uint16_t* answerSize,
                            std::uint8_t* answer) override {
        // Only the two-byte request 4, 1 reads the trace mode. The request that sets it is 4, 2,
        // mode: it has three bytes and is answered with 0.
        const bool read = size == 2 && request[0] == 4 && request[1] == 1;
        record("KivEscape", size, request[0], request[1], size > 2 ? request[2] : 0);
        answer[0] = read ? modeAnswer : 0;
        *answerSize = 1;
        // The answer repeats the fact number asked for, then gives a 32-bit value with its low
        // byte first: 78 56 34 12 is 0x12345678. It overwrites the one-byte answer set above.
        if (size == 5 && request[0] == 0x09 && request[1] == 0x06) {
            const std::uint8_t fact[] = {request[2], 0x78, 0x56, 0x34, 0x12};
            std::memcpy(answer, fact, sizeof fact);
            *answerSize = sizeof fact;
        }
        return 0;
    }
    // Matches from the start of a recorded call, so a bare method name finds it whatever its
    // arguments, while a longer prefix also pins the arguments it spells out.
    bool called(const std::string& prefix) const {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    }
};

// Gives the layer the scripted emulator, which it does not own, and the names the layer asks for.
// There is no bank manager, and system log text is dropped.
class EmuPort final : public OrvEmuTargetPort {
public:
    explicit EmuPort(IOrvEmu* emulator) : emu_(emulator) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return "CortexM3"; }
    std::string familyName() override { return family; }
    // The layer looks for a trace module by this name at its first update, so a test that wants a
    // module sets it before its first query. No module exists for the default name.
    std::string family = "NoTraceFamily";
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
};

class KivLoTraceOrvEmuTest : public ::testing::Test {
protected:
    KivLoTraceOrvEmuTest() {
        emu.result = 0;
        layer.setTarget(&port);
        // The gate is connected before the trace state changes, so the change moves the age the
        // layer sees and its first query reads the emulator's status.
        layer.stateGate().connect(&state);
        state.change(KivLoTraceOrvEmu::maskTrace);
    }
    // The body runs before any member is destroyed, so the gate lets go of the state while both
    // still exist.
    ~KivLoTraceOrvEmuTest() override { layer.stateGate().disconnect(); }

    // The order of the members matters: port points to emu, and layer points to port and is
    // connected to state. As the last one declared, layer is destroyed first, before anything it
    // refers to.
    ProgramLogCapture log;
    TraceEmu emu;
    EmuPort port{&emu};
    KivState state{"T.state"};
    KivLoTraceOrvEmu layer{"T.KivLoTraceOrvEmu"};
};

// Nothing is bound until a query asks for it: the getCount call triggers the first update, which
// fails to find a module, logs that and falls back to the raw trace. The log checks therefore have
// to come after it.
TEST_F(KivLoTraceOrvEmuTest, WithoutATraceModuleTheRawTraceServesAndTheFailureIsLogged) {
    KivTraceIndex count = 0;
    EXPECT_EQ(layer.getCount(count), 300000u);
    EXPECT_EQ(layer.getSourceIndex(), KivLoTraceOrvEmu::SourceRaw);
    EXPECT_TRUE(log.contains("Cannot load [X]Trace... DLL"));
    EXPECT_TRUE(log.contains("UpdateStatus(count=300000, status=0x0)"));
    std::string name;
    EXPECT_TRUE(layer.getSourceName(0, name));
    EXPECT_EQ(name, "Raw");
    EXPECT_FALSE(layer.getSourceName(1, name)) << "no trace module was bound";
    // Indexes 0 and 1 name the raw and the module's trace. A loaded file shows as 2 over the raw
    // trace and as 3 over the module's, values getSourceIndex can report but getSourceName does
    // not accept.
    EXPECT_FALSE(layer.getSourceName(2, name)) << "2 is a current index, not a source";
    EXPECT_FALSE(layer.getSourceName(-1, name));
    EXPECT_EQ(layer.selectSource(1), 0);
    EXPECT_EQ(layer.getSourceIndex(), KivLoTraceOrvEmu::SourceRaw) << "an absent source is not selected";
}

TEST_F(KivLoTraceOrvEmuTest, TheStatusIsReadOnlyWhenTheTraceAgeMoved) {
    KivTraceIndex count = 0;
    layer.getCount(count);
    EXPECT_TRUE(emu.called("TraceStatus"));
    emu.calls.clear();
    layer.getSampleSize();
    layer.getCount(count);
    EXPECT_FALSE(emu.called("TraceStatus")) << "the age did not move";
    // Changing the scripted byte alone goes unnoticed. It takes the state change below to move the
    // age, after which isRecording reads the status again and logs the difference.
    emu.statusByte = 0x81;
    state.change(KivLoTraceOrvEmu::maskTrace);
    EXPECT_TRUE(layer.isRecording());
    EXPECT_TRUE(log.contains("OrvTrace::StatusChangeNotify(0x00000081)"));
    EXPECT_TRUE(log.contains("UpdateStatus(count=300000, status=0x81)"));
}

// A run the emulator refused leaves nothing to stop the recording begun for it: the layer stops it, and
// the trace no longer reads as collecting.
TEST_F(KivLoTraceOrvEmuTest, ARefusedRunStopsTheRecordingBegunForIt) {
    emu.statusByte = OrvTrace::MACTIVE;
    state.change(KivLoTraceOrvEmu::maskTrace);
    layer.cpuRunning();
    EXPECT_TRUE(layer.isRecording());
    // Drops the calls made so far, so a TraceStop found afterwards can only come from runRefused
    // or a later step.
    emu.calls.clear();
    layer.runRefused();
    EXPECT_TRUE(emu.called("TraceStop"));
    EXPECT_FALSE(layer.isRecording());
    EXPECT_TRUE(log.contains("OrvTrace::Stop()"));
    std::uint8_t sample = 9;
    EXPECT_TRUE(layer.getSamples(0, &sample, 1)) << "the samples can be read again";
}

// 100,000 samples do not fit one 16-bit count. Element 70,000 lies beyond the first 65,535, so its
// value, 71000 modulo 256 = 88, shows that a later call went on at the right index and the right
// place in the buffer.
TEST_F(KivLoTraceOrvEmuTest, ReadsBeyondOneEmulatorCallAreCompleteOnlyWhenEverySampleCame) {
    std::vector<std::uint8_t> buffer(100000, 0xEE);
    ASSERT_TRUE(layer.getSamples(1000, buffer.data(), 100000));
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(1000));
    EXPECT_EQ(buffer[70000], static_cast<std::uint8_t>(71000)) << "the second emulator call continues";
    EXPECT_TRUE(log.contains("OrvTrace::GetSamples(1000, 100000, ...)"));

    // 65,537 asked and one delivered: as 16-bit counts both are 1, but the read is not complete.
    emu.held = 1;
    state.change(KivLoTraceOrvEmu::maskTrace);
    std::vector<std::uint8_t> many(65537, 0xEE);
    EXPECT_FALSE(layer.getSamples(0, many.data(), 65537));
    // Element 0 proves nothing, since sample 0 has the value 0 itself. Element 1 is the first byte
    // the emulator did not write, and it held 0xEE before the call.
    EXPECT_EQ(many[1], 0) << "the buffer is cleared first";
}

TEST_F(KivLoTraceOrvEmuTest, SamplesAreNotReadWhileRecording) {
    // No state change is needed here: the one made by the fixture has not been seen by a query
    // yet, so getSamples still reads the status and finds this bit. The buffer is cleared even
    // though the read is refused.
    emu.statusByte = OrvTrace::MACTIVE;
    std::uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_FALSE(layer.getSamples(0, buffer, 4));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_FALSE(emu.called("TraceGetSamples"));
}

TEST_F(KivLoTraceOrvEmuTest, SearchResultsFollowTheEmulatorsAnswers) {
    // One condition: a byte at offset 0 equal to 7.
    const std::uint8_t query[] = {1, 0, 0, 0, 1, 0, 7, 0};
    // One search: the scripted answers, the result the layer should return, and whether TraceFind
    // should be reached. For a null query the answer plays no part: the first row has 0 there and
    // still expects Found.
    struct Case {
        const char* what;
        const std::uint8_t* query;
        std::uint32_t queryResult;
        std::uint8_t answer;
        std::uint32_t foundAt;
        std::int32_t expected;
        bool searched;
    };
    const Case cases[] = {
        {"no query: exact, hit", nullptr, 0, 0, 7, KivTraceSrc::Found, true},
        {"no query: no hit", nullptr, 0, 0, 0xFFFFFFFF, KivTraceSrc::NotFound, true},
        {"taken exactly", query, 0, 2, 7, KivTraceSrc::Found, true},
        {"taken as an approximation", query, 0, 1, 7, KivTraceSrc::NotSure, true},
        {"any other answer", query, 0, 3, 7, KivTraceSrc::NotSure, false},
        {"emulator failed", query, 1, 2, 7, KivTraceSrc::FindUnavailable, false},
    };
    for (const Case& c : cases) {
        // Each case must be judged by its own calls, or a TraceFind from an earlier row would
        // count for this one.
        emu.calls.clear();
        emu.queryResult = c.queryResult;
        emu.queryAnswer = c.answer;
        emu.foundAt = c.foundAt;
        KivTraceIndex found = 0;
        EXPECT_EQ(layer.find(3, true, c.query, found), c.expected) << c.what;
        // The direction flag true reaches the emulator as 1, and the search is for one sample from
        // index 3. When the query failed or drew an unknown answer, no search may follow, because
        // it would run on conditions the emulator did not take.
        EXPECT_EQ(emu.called("TraceFind(3,1,1,)"), c.searched) << c.what;
        if (c.expected == KivTraceSrc::Found) {
            EXPECT_EQ(found, 7u) << c.what;
        }
    }
    // The last row was refused by the emulator but still sent its query, so its bytes are the ones
    // held here.
    EXPECT_EQ(emu.lastQuery, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 1, 0, 7, 0}))
        << "one 0 byte goes in front of the conditions";
    emu.calls.clear();
    emu.queryAnswer = 2;
    KivTraceIndex found = 0;
    layer.find(9, false, nullptr, found);
    EXPECT_TRUE(emu.called("TraceFind(9,1,0,)")) << "backwards";

    // Compared with the good query above, the fifth byte is 0 instead of 1 and no value to compare
    // follows. The layer answers NotSure without passing the query on, although queryResult is
    // still 1 from the last row.
    const std::uint8_t malformed[] = {1, 0, 0, 0, 0, 0, 0};
    emu.calls.clear();
    EXPECT_EQ(layer.find(0, true, malformed, found), KivTraceSrc::NotSure);
    EXPECT_FALSE(emu.called("TraceSetQuery"));
}

TEST_F(KivLoTraceOrvEmuTest, QueriesLongerThanTheStackBufferStillReachTheEmulator) {
    // 60 conditions of 6 + 1 bytes: 421 bytes with the terminator.
    std::vector<std::uint8_t> query;
    for (int i = 0; i < 60; ++i)
        query.insert(query.end(), {1, static_cast<std::uint8_t>(i), 0, 0, 1, 0, 5});
    query.push_back(0);
    EXPECT_EQ(KivLoTraceOrvEmu::queryLength(query.data()), query.size());
    KivTraceIndex found = 0;
    EXPECT_EQ(layer.find(0, true, query.data(), found), KivTraceSrc::Found);
    // The query's 421 bytes plus the 0 byte put in front make 422, so nothing was cut on the way.
    EXPECT_EQ(emu.lastQuery.size(), query.size() + 1);
    // A mask and a range: 6 + 2 + 2 * 2 bytes.
    const std::uint8_t ranged[] = {2, 0, 0, 1, 0, 1, 0xFF, 0xFF, 1, 0, 9, 0, 0};
    EXPECT_EQ(KivLoTraceOrvEmu::queryLength(ranged), sizeof ranged);
}

// Option 1 is carried to the emulator by KivEscape and reads back as the emulator's answer, here
// 3. Other options read as 0 and cannot be set.
TEST_F(KivLoTraceOrvEmuTest, OnlyTheTraceModeIsAnOption) {
    EXPECT_EQ(layer.getOption(1), 3);
    EXPECT_EQ(layer.getOption(2), 0);
    EXPECT_EQ(layer.setOption(2, 1), 0);
    emu.calls.clear();
    EXPECT_EQ(layer.setOption(1, 3), 1);
    EXPECT_TRUE(emu.called("KivEscape(3,4,2,3,)"));
    emu.calls.clear();
    layer.setOption(1, 9);
    EXPECT_TRUE(emu.called("KivEscape(3,4,2,1,)")) << "an unknown mode is ON";
    // A mode the layer does not know is not passed through: the emulator's 7 reads as 0.
    emu.modeAnswer = 7;
    EXPECT_EQ(layer.getOption(1), 0);
}

TEST_F(KivLoTraceOrvEmuTest, ALoadedFileStandsInUntilRecordingStarts) {
    TempFolder folder;
    // Three samples against the 300,000 of the emulator, so the count alone tells whether the file
    // or the live trace is being served.
    TraceMem samples;
    samples.SetSize(1);
    samples.SetMaxCount(3);
    samples.Init();
    samples.SetCount(3);
    TraceFileIO writer;
    char error[64] = {};
    ASSERT_TRUE(writer.Write(samples, folder.file("three.trc").c_str(), error)) << error;

    KivTraceIndex count = 0;
    // Lets the first update happen before the age is noted. Otherwise that update, and not the
    // load, could account for the higher age.
    layer.getCount(count);
    const std::uint32_t age = layer.getAge();
    ASSERT_TRUE(layer.load(folder.file("three.trc").c_str(), error, sizeof error));
    EXPECT_EQ(layer.getSourceIndex(), 2);
    EXPECT_GT(layer.getAge(), age) << "the trace changed";
    EXPECT_EQ(layer.getCount(count), 3u);
    // The return value reports the emulator's refusal, yet the file has been dropped all the same:
    // the source goes from 2 back to 0 whether or not recording starts.
    EXPECT_EQ(layer.setRecording(true), false) << "the emulator refused";
    EXPECT_EQ(layer.getSourceIndex(), 0) << "recording goes back to the live source";

    // Eight bytes hold seven characters and the terminating zero, so the error text is cut but
    // still a valid string.
    char small[8] = {};
    EXPECT_FALSE(layer.load(folder.file("none.trc").c_str(), small, sizeof small));
    EXPECT_EQ(std::string(small).size(), 7u) << "the text is cut to the buffer";
    EXPECT_EQ(layer.getSourceIndex(), 0);
}

TEST_F(KivLoTraceOrvEmuTest, AFamilysTraceModuleIsBoundAtTheFirstUpdateAndBecomesTheSource) {
    port.family = "TestTraceFam";
    KivTraceIndex count = 0;
    EXPECT_EQ(layer.getCount(count), 4u) << "the module's own count";
    EXPECT_TRUE(log.contains("Loaded XTrace.... DLL"));
    EXPECT_EQ(layer.getSourceIndex(), KivLoTraceOrvEmu::SourceUser);
    ASSERT_NE(layer.traceModule(), nullptr);

    // The test reaches the module's journal through a second handle on the same library.
    platform::Library module;
    // Opening a library that is already loaded gives the same image with the same globals, so the
    // journal and access pointer read here are those of the module the layer is using.
    ASSERT_TRUE(module.open(platform::programFolder() + "/XTestTraceFam/TraceTestTraceFam.so"));
    auto journal = module.function<const char* (*)()>("traceJournal");
    auto access = module.function<OrvTraceAccess* (*)()>("traceAccess");
    ASSERT_NE(journal, nullptr);
    EXPECT_STREQ(journal(), "DefineAccess;Init;CpuRunningNotify(1);CpuRunningNotify(0);");

    std::uint8_t samples[4] = {};
    ASSERT_TRUE(layer.getSamples(2, samples, 2));
    // The module's samples are two bytes wide, with the index in the second byte: samples 2 and 3
    // fill the four bytes.
    EXPECT_EQ(samples[1], 2);
    EXPECT_EQ(samples[3], 3);
    std::string name;
    EXPECT_TRUE(layer.getSourceName(1, name));
    EXPECT_EQ(name, "User");

    // What the module may ask of the host.
    OrvTraceAccess* host = access();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetEmuTrace(), &layer.rawTrace());
    std::uint32_t value = 0;
    // The question travels through the layer to KivEscape as request 09 06 with fact 0x21. The
    // scripted answer repeats 0x21, which becomes the return value, and its last four bytes become
    // the value.
    EXPECT_EQ(host->QueryEmu(0x21, &value), 0x21u);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(host->GetPC(&value), 0u) << "no CPU layer";
    std::uint8_t code[4] = {};
    EXPECT_EQ(host->ReadMemory(0x100, 4, code), 0u) << "no address universe";
    EXPECT_EQ(host->GetAsmModule(), nullptr);

    // A file loaded over the module stands in as source 3; recording returns to the module.
    TempFolder folder;
    char error[64] = {};
    ASSERT_TRUE(layer.save(folder.file("module.trc").c_str(), error, sizeof error)) << error;
    ASSERT_TRUE(layer.load(folder.file("module.trc").c_str(), error, sizeof error)) << error;
    EXPECT_EQ(layer.getSourceIndex(), 3);
    // Succeeds where the raw trace was refused, because the request goes to the module and not to
    // the emulator's TraceStart.
    EXPECT_TRUE(layer.setRecording(true));
    EXPECT_EQ(layer.getSourceIndex(), KivLoTraceOrvEmu::SourceUser);
    EXPECT_NE(std::string(journal()).find("Start;"), std::string::npos);
}

// Each family yields two candidates of the form folder\file, the second with an X in front of the
// folder. An empty name, one with a slash or backslash, or one with two dots in a row gives two
// empty strings, so a family name cannot lead out of the program folder.
TEST(KivLoTraceOrvEmuNames, TraceModulesAreLookedForByPlainFamilyNamesOnly) {
    using Names = std::array<std::string, 2>;
    EXPECT_EQ(KivLoTraceOrvEmu::traceModuleNames("Tricore"),
              (Names{"Tricore\\TraceTricoreL2", "XTricore\\TraceTricoreL2"}));
    EXPECT_EQ(KivLoTraceOrvEmu::traceModuleNames("F"), (Names{"F\\TraceF", "XF\\TraceF"}));
    EXPECT_EQ(KivLoTraceOrvEmu::traceModuleNames("tricore"),
              (Names{"tricore\\Tracetricore", "Xtricore\\Tracetricore"}))
        << "only Tricore spelt so takes L2";
    for (const char* unsafe : {"", "..", "../lib", "a/b", "a\\b", "/abs", "x..y"})
        EXPECT_EQ(KivLoTraceOrvEmu::traceModuleNames(unsafe), Names{}) << unsafe;
}

} // namespace
