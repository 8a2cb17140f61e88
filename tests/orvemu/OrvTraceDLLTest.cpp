/*
 * Loads small trace modules through the client and checks that each operation arrives at its
 * export with the right arguments, and what is answered when an export or the whole library is
 * absent. The module writes down its calls, and a second handle on the same library reads them
 * back, so the comparison covers their order too. Taking the journal between steps separates what
 * each step caused.
 */
#include "orvemu/OrvTraceDLL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Library.h"

namespace {

const std::string recorderFolder = std::string(KIV_TESTLIB_DIR) + "/tracerecorder";

// The module's journal, read through a second handle that keeps the library mapped after the client
// has unloaded it.
class Journal {
public:
    // A constructor cannot use the ASSERT macros, so a failed open is reported and the test goes
    // on.
    explicit Journal(const char* file) {
        EXPECT_TRUE(library_.open(recorderFolder + "/" + file)) << file;
        read_ = library_.function<const char* (*)()>("traceJournal");
    }
    // Returns only what was added since the last take, by remembering the length already seen.
    // This relies on the module's text growing and never starting over; a shorter text would make
    // substr throw.
    std::string take() {
        const std::string text = read_ != nullptr ? read_() : "";
        std::string result = text.substr(seen_);
        seen_ = text.size();
        return result;
    }

private:
    platform::Library library_;
    const char* (*read_)() = nullptr;
    std::size_t seen_ = 0;
};

// Needs no behaviour of its own, as the test only follows its address.
struct Host : OrvTraceAccess {};

} // namespace

TEST(OrvTraceDLLTest, EveryOperationReachesItsExportWithTheModulesHandle) {
    Journal journal("TraceRecorder.so");
    OrvTraceDLL trace("TraceRecorder", recorderFolder.c_str());
    ASSERT_TRUE(trace.IsLoaded());
    Host host;
    EXPECT_EQ(trace.DefineAccess(&host), &host);
    EXPECT_EQ(trace.Init(), 1u);
    EXPECT_EQ(trace.MaxCount(), 1000u);
    EXPECT_EQ(trace.Size(), 8u);
    EXPECT_EQ(trace.GetFormat(), 3u);
    EXPECT_EQ(trace.SetFormat(9), 1u);
    std::uint32_t count = 0;
    EXPECT_EQ(trace.Status(&count), OrvTrace::MFULL);
    EXPECT_EQ(count, 5u);
    std::uint8_t samples[16] = {};
    EXPECT_EQ(trace.GetSamples(3, 2, samples), 2u);
    // Two samples of 8 bytes fill the array exactly, so its last byte shows that the second one
    // was written to the end.
    EXPECT_EQ(samples[15], 0xAB);
    EXPECT_EQ(trace.StartDefine(1, 2), 11u);
    EXPECT_EQ(trace.StopDefine(3, 4), 12u);
    EXPECT_EQ(trace.Start(), 1u);
    EXPECT_EQ(trace.Stop(), 0u);
    // The journal shows this as (3,7), the length and the middle byte, so the contents arrive
    // along with the size.
    const std::uint8_t query[] = {0, 7, 0};
    EXPECT_EQ(trace.SetQuery(sizeof query, query), 4u);
    EXPECT_EQ(trace.FindPrev(10, 1), 9u);
    EXPECT_EQ(trace.FindNext(10, 1), 11u);
    trace.StatusChangeNotify(2);
    trace.CpuRunningNotify(1);
    EXPECT_EQ(trace.GetCodeAddr(2, 3), 5u);
    EXPECT_EQ(trace.GetDataAddr(2, 3), 6u);
    EXPECT_EQ(trace.GetDisas(7, 3), 7u);
    std::uint8_t option[128] = {4, 1};
    EXPECT_EQ(trace.TraceEscape(2, sizeof option, option), 1u);
    // The first byte was 4 before the call: the module works on the caller's buffer and can answer
    // in it.
    EXPECT_EQ(option[0], 2);
    // A "?" in front of a call would mark a handle other than the one DLLInit gave.
    EXPECT_EQ(journal.take(),
              "DefineAccess;Init;MaxCount;Size;GetFormat;SetFormat(9);Status;GetSamples(3,2);"
              "StartDefine(1,2);StopDefine(3,4);Start;Stop;SetQuery(3,7);FindPrev(10,1);"
              "FindNext(10,1);StatusChangeNotify(2);CpuRunningNotify(1);GetCodeAddr;GetDataAddr;"
              "GetDisas;TraceEscape(2,128,1);");

    // Unloaded, nothing reaches the module and every operation answers 0.
    EXPECT_EQ(trace.UnloadDLL(), 0);
    // The client ends the module before letting go of it. The text can still be read because the
    // journal's handle keeps the library mapped.
    EXPECT_EQ(journal.take(), "DLLTerm;");
    EXPECT_EQ(trace.DefineAccess(&host), nullptr);
    EXPECT_EQ(trace.Init(), 0u);
    EXPECT_EQ(trace.MaxCount(), 0u);
    EXPECT_EQ(trace.Size(), 0u);
    // Set to a value other than 0, so the check below proves that the client clears the count
    // itself.
    count = 9;
    EXPECT_EQ(trace.Status(&count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(trace.GetSamples(0, 1, samples), 0u);
    EXPECT_EQ(trace.StartDefine(0, 0), 0u) << "not the interface's default";
    EXPECT_EQ(trace.Stop(), 0u) << "not the interface's default";
    EXPECT_EQ(trace.SetQuery(sizeof query, query), 0u);
    EXPECT_EQ(trace.TraceEscape(2, sizeof option, option), 0u);
    // The searches differ from the rest, because 0 would be a valid sample number.
    EXPECT_EQ(trace.FindNext(10, 1), OrvTrace::NOT_FOUND);
    trace.CpuRunningNotify(0);
    EXPECT_EQ(journal.take(), "");
}

TEST(OrvTraceDLLTest, AModuleWithFewExportsBindsAndTheOthersAnswer0) {
    Journal journal("TraceRecorderFew.so");
    OrvTraceDLL trace("TraceRecorderFew", recorderFolder.c_str());
    ASSERT_TRUE(trace.IsLoaded());
    std::uint32_t count = 0;
    EXPECT_EQ(trace.Status(&count), OrvTrace::MFULL);
    EXPECT_EQ(count, 5u);
    std::uint8_t samples[8] = {};
    EXPECT_EQ(trace.GetSamples(0, 1, samples), 1u);
    EXPECT_EQ(trace.Start(), 0u);
    EXPECT_EQ(trace.Size(), 0u);
    EXPECT_EQ(trace.Init(), 0u) << "a module that cannot say it is ready is not";
    EXPECT_EQ(trace.Stop(), 0u);
    Host host;
    EXPECT_EQ(trace.DefineAccess(&host), nullptr);
    EXPECT_EQ(trace.access(), nullptr) << "the module keeps the access object, not the client";
    // A module without a search finds nothing rather than the oldest sample.
    EXPECT_EQ(trace.FindNext(4, 1), OrvTrace::NOT_FOUND);
    EXPECT_EQ(trace.FindPrev(4, 1), OrvTrace::NOT_FOUND);
    // A notification without an export is dropped silently, and the journal below holds just the
    // two calls that had one.
    trace.StatusChangeNotify(1);
    EXPECT_EQ(journal.take(), "Status;GetSamples(0,1);");
}

// A failed load leaves a usable object that answers like an unloaded one, so a caller may go on
// without checking IsLoaded first.
TEST(OrvTraceDLLTest, ALibraryWithoutItsEntryPointsDoesNotLoad) {
    OrvTraceDLL missing("NoSuchTraceModule", recorderFolder.c_str());
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.Size(), 0u);
    EXPECT_EQ(missing.FindPrev(0, 1), OrvTrace::NOT_FOUND);
}
