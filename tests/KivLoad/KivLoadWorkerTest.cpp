/*
 * Runs KivLoadWorker against a recorder that plays both the window and the target, and compares
 * the calls it leaves behind. The fixture's work() runs the worker to its end on the test's own
 * thread with a clock that moves only inside transfers, so order and progress timing are exact.
 * Tests steer a run through the settings, the recorder's switches and its queue of transfer
 * results. Settings, switches and run state carry over from one work() to the next within a test,
 * while the recorded calls start afresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "KivLoad/KivLoadWorker.h"
#include "ProgramLogCapture.h"

namespace {

using Calls = std::vector<std::string>;

// Set to 1000 for each test and moved on by 100 per reported address, so no test depends on real
// time.
std::int64_t clockNow = 0;
std::int64_t testClock() {
    return clockNow;
}

// Window and target in one, recording every call in order.
class WorkerRecorder : public IKivLoadWorkerView, public IKivLoadWorkerTarget {
public:
    void postStatus(const std::string& text) override { calls.push_back("status " + text); }
    // A reset is recorded as "progress 0" and an advance as "step", which keeps the two apart in
    // the expected lists.
    void postProgress(bool reset) override { calls.push_back(reset ? "progress 0" : "step"); }
    void postFlashLog(const std::string& text) override { calls.push_back("flashLog " + text); }
    void postIdle() override { calls.push_back("idle"); }

    bool beforeLoad() override {
        calls.push_back("beforeLoad");
        return flashAccepts;
    }
    bool afterLoad(bool ok) override {
        calls.push_back(ok ? "afterLoad ok" : "afterLoad failed");
        // The recorded text shows what the worker passed in, while the return value follows
        // failFlush alone, so "afterLoad ok" can be recorded for a load that then fails.
        return !failFlush;
    }
    std::string flashError() override { return "processor running"; }
    void bindFlashTerminal(IOrvTerminal& bound) override {
        calls.push_back("bindFlash");
        terminal = &bound;
    }
    void releaseFlashTerminal() override {
        calls.push_back("releaseFlash");
        terminal = nullptr;
    }
    bool notifyLoad(int phase) override {
        calls.push_back("notify " + std::to_string(phase));
        return true;
    }
    int transferFile(const char* format, const std::string& fileName, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t flags, KivPumpCallback callback, std::uintptr_t user,
                     std::optional<std::uint32_t>& start) override {
        calls.push_back(std::string("file ") + format + " " + fileName + " " + std::to_string(flags));
        // Reported as the file's start address on each transfer; it comes back as "setPc 4660"
        // when the start PC is set.
        start = 0x1234;
        return transfer(callback, user);
    }
    // Files exist with an extension only, unless none does.
    int checkFile(const std::string& fileName) override {
        calls.push_back("check " + fileName);
        // "prog" is missing but "prog.hex" is found, which makes the worker try the name with an
        // extension. A missing file wins over missing memory, so NoMemory needs filesExist to be
        // true.
        if (!filesExist || fileName.find('.') == std::string::npos)
            return FileMissing;
        return memoryPresent ? FileReady : NoMemory;
    }
    bool setPcLinear(std::uint32_t address) override {
        calls.push_back("setPc " + std::to_string(address));
        return true;
    }
    bool haveImage() override { return true; }
    std::vector<CpuAddress> codeSpaces() override { return spaces; }
    std::optional<bool> spaceOf(const CpuAddress& address, std::string& name) override {
        // Only the code space has a name. The empty one for other spaces lets a test see what the
        // status line shows without a name.
        name = address.space == CPU_SPACE_CODE ? "Code" : "";
        return true;
    }
    int pumpImage(std::uint32_t, std::uint32_t, std::uint32_t flags, std::int32_t space,
                  KivPumpCallback callback, std::uintptr_t user) override {
        calls.push_back("pump " + std::to_string(flags) + " space " + std::to_string(space));
        return transfer(callback, user);
    }
    bool haveDrm() override { return true; }
    bool drmSupports(int feature) override { return feature == 5; }
    void drmClear(int kind) override { calls.push_back("drmClear " + std::to_string(kind)); }
    std::optional<std::vector<std::uint32_t>> lineBitmapStarts() override {
        return std::vector<std::uint32_t>{0x1000, 0x1780};
    }
    void drmSetLineBitmap(std::uint32_t start) override { calls.push_back("lines " + std::to_string(start)); }
    void updateRanges() override { calls.push_back("updateRanges"); }
    bool loadStartPc() override {
        calls.push_back("loadStartPc");
        return true;
    }
    void refreshAfterLoad() override { calls.push_back("refresh"); }
    bool closeSymbols() override {
        calls.push_back("closeSymbols");
        return true;
    }
    void changeState(std::uint32_t) override { calls.push_back("changeState"); }
    void openModulesWindow() override { calls.push_back("modules"); }

    // A transfer reports three addresses 100 ms apart, then gives the set result; the flash programmer
    // writes its log meanwhile.
    int transfer(KivPumpCallback callback, std::uintptr_t user) {
        // The log is written before the first address is reported, so it is complete even if the
        // callback stops the transfer at once.
        if (terminal != nullptr)
            terminal->Puts(log.c_str());
        for (std::uint32_t a : {0x100u, 0x200u, 0x300u}) {
            // The hook runs ahead of each callback, so a stop it sets can be seen by that same
            // callback. A transfer stopped at 0x100 returns 1 without moving the clock or using up
            // a queued result.
            if (duringTransfer)
                duringTransfer();
            if (callback(a, 0, user) != 0)
                return 1;
            clockNow += 100;
        }
        // Each completed transfer takes one result from the front, and an empty queue means
        // success. With {0, -4} the load passes and the verify after it fails.
        return results.empty() ? 0 : [&] {
            const int r = results.front();
            results.erase(results.begin());
            return r;
        }();
    }

    Calls calls;
    bool flashAccepts = true;
    bool failFlush = false;
    bool filesExist = true;
    bool memoryPresent = true;
    std::string log;
    IOrvTerminal* terminal = nullptr;
    std::vector<int> results;
    std::vector<CpuAddress> spaces;
    // May be left empty; transfer() tests it before calling.
    std::function<void()> duringTransfer;
};

class KivLoadWorkerTest : public ::testing::Test {
protected:
    KivLoadWorkerTest() {
        clockNow = 1000;
        settings.customKinds = 0; // 0 linker output, 1 hex, 2 binary, 3 SREC
        settings.fileName = "prog.hex";
        settings.fileKind = 1;
        settings.setStartPc = false;
    }
    // Searches from the back because a run posts many statuses and the last is its outcome. The 7
    // skips the prefix "status ".
    std::string finalStatus() {
        for (auto c = recorder.calls.rbegin(); c != recorder.calls.rend(); ++c)
            if (c->starts_with("status "))
                return c->substr(7);
        return "(none)";
    }
    // Clears the calls first, so checks see this run only. The recorder is passed twice, once as
    // the window and once as the target. run.stop is left alone on purpose, since a test may set
    // it before the worker starts.
    void work() {
        recorder.calls.clear();
        run.busy = true;
        KivLoadWorker worker(settings, run, recorder, recorder, &testClock);
        worker.run();
        autoClose = run.autoCloseCountdown;
    }
    // Compares whole strings: "file hex prog.hex 1" does not match a call recorded with flags 33.
    bool called(const std::string& call) const {
        return std::find(recorder.calls.begin(), recorder.calls.end(), call) != recorder.calls.end();
    }

    // Captures the program's log; it is separate from recorder.log, which is the text the flash
    // programmer writes.
    ProgramLogCapture log;
    KivLoadSettings settings;
    KivLoadRunState run;
    WorkerRecorder recorder;
    int autoClose = -1;
};

TEST_F(KivLoadWorkerTest, FileKindOutcomes) {
    struct Case {
        int kind;
        bool load, verify;
        std::vector<int> results;
        bool flash;
        std::string status;
    };
    // An error address is the last one reported: 0x300 after a full transfer, 0x0 when the flash
    // refuses and no transfer runs. Result -5 is worded by file kind, so it appears for hex, SREC
    // and binary.
    const Case cases[] = {
        {1, true, true, {}, true, "File loaded and verified"},
        {1, true, false, {}, true, "File loaded"},
        {3, false, true, {}, true, "File verified"},
        {1, false, false, {}, true, "Done"},
        {2, true, true, {}, true, "Binary file loaded and verified"},
        {1, true, false, {-1}, true, "Invalid offset/address range"},
        {1, true, false, {-2}, true, "Write error at 0x300. "},
        {1, true, false, {}, false, "Write error at 0x0. "},
        {1, true, true, {0, -3}, true, "Read error at 0x300. "},
        {1, true, true, {0, -4}, true, "Verify failed at 0x300"},
        {1, true, false, {-5}, true, "Bad HEX file format"},
        {3, true, false, {-5}, true, "Bad SREC file format"},
        {2, true, false, {-5}, true, "Data transfer failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        settings.fileKind = c.kind;
        settings.loadCode = c.load;
        settings.verifyCode = c.verify;
        recorder.results = c.results;
        recorder.flashAccepts = c.flash;
        work();
        EXPECT_EQ(finalStatus(), c.status);
        EXPECT_EQ(run.stop, KivLoadRunState::Running);
        // The idle signal comes before the flash terminal is released, and both must end the run
        // after failures as well.
        EXPECT_EQ(Calls(recorder.calls.end() - 2, recorder.calls.end()), (Calls{"idle", "releaseFlash"}));
    }
}

TEST_F(KivLoadWorkerTest, AFlashThatCannotCompleteFailsTheLoad) {
    settings.fileKind = 1;
    settings.loadCode = true;
    settings.verifyCode = true;
    recorder.failFlush = true;
    work();
    EXPECT_EQ(finalStatus(), "Write error at 0x300. ");
    // The transfer itself went well, so afterLoad is told ok; its false return is what turns the
    // load into a write error at the last address, 0x300.
    EXPECT_TRUE(called("afterLoad ok"));
    EXPECT_FALSE(called("file hex prog.hex 2")) << "nothing is verified after a failed load";
}

TEST_F(KivLoadWorkerTest, AMissingFileOrMemoryEndsBeforeAnyoneHearsOfALoad) {
    settings.setStartPc = true;
    recorder.filesExist = false;
    work();
    // The name is tried as given and then with the kind's extension added, even though it already
    // ends in .hex. No notify, beforeLoad or setPc may appear, although setStartPc is on.
    EXPECT_EQ(recorder.calls,
              (Calls{"status ", "progress 0", "bindFlash", "check prog.hex", "check prog.hex.hex",
                     "status Cannot open file", "progress 0", "idle", "releaseFlash"}));
    recorder.filesExist = true;
    recorder.memoryPresent = false;
    settings.fileKind = 2;
    settings.fileName = "prog";
    work();
    EXPECT_EQ(finalStatus(), "Cannot access memory");
    // For the binary kind the added extension is .bin, so the file is found and the run fails on
    // memory instead.
    EXPECT_TRUE(called("check prog.bin"));
    EXPECT_FALSE(called("notify 2"));
    EXPECT_FALSE(called("beforeLoad"));
    EXPECT_TRUE(log.contains("No dataSrc available"));
}

TEST_F(KivLoadWorkerTest, WriteErrorsShowTheProgrammingLog) {
    // A refusing flash programmer leaves its reason in the log, a failing one what it wrote.
    recorder.flashAccepts = false;
    work();
    // No transfer runs after a refusal, so the terminal has received nothing and the text comes
    // from flashError().
    EXPECT_TRUE(called("flashLog Programming log:\n\nprocessor running\n"));
    recorder.flashAccepts = true;
    recorder.log = "sector 3 does not erase";
    recorder.results = {-2};
    work();
    EXPECT_TRUE(called("flashLog Programming log:\n\nsector 3 does not erase"));
    recorder.log.clear();
    // The previous run used up its queued result, so the write error has to be queued again;
    // without it this load would succeed and prove nothing about an empty log.
    recorder.results = {-2};
    work();
    EXPECT_EQ(std::count_if(recorder.calls.begin(), recorder.calls.end(),
                            [](const std::string& c) { return c.starts_with("flashLog"); }),
              0)
        << "nothing to show";
}

TEST_F(KivLoadWorkerTest, HexFileFoundWithItsExtensionSetsTheStartPc) {
    settings.fileName = "prog";
    settings.setStartPc = true;
    settings.verifyCode = true;
    settings.autoClose = true;
    recorder.log = "flash says hello";
    work();
    // The load passes flags 33 here, against 1 in the closing test where setStartPc is off, and
    // the verify passes 2. The verify's first status comes at 1300 ms, only 100 ms after the
    // load's last one at 1200, so the progress interval starts anew with each transfer.
    const Calls expected = {"status ",
                            "progress 0",
                            "bindFlash",
                            "check prog",
                            "check prog.hex",
                            "notify 2",
                            "beforeLoad",
                            "file hex prog.hex 33",
                            "status Loading  at 0x0100 ...",
                            "step",
                            "status Loading  at 0x0300 ...",
                            "step",
                            "afterLoad ok",
                            "file hex prog.hex 2",
                            "status Verifying  at 0x0100 ...",
                            "step",
                            "status Verifying  at 0x0300 ...",
                            "step",
                            "notify 3",
                            "setPc 4660",
                            "status File loaded and verified",
                            "progress 0",
                            "idle",
                            "releaseFlash"};
    EXPECT_EQ(recorder.calls, expected); // progress at most every 166 ms: 0x200 came 100 ms after 0x100
    // A successful run with autoClose on leaves the countdown at 2; the fixture's -1 marks a value
    // never fetched.
    EXPECT_EQ(autoClose, 2);
}

TEST_F(KivLoadWorkerTest, ObjectFileInTwoSpacesWithLinesAndSymbolsOff) {
    settings.fileKind = 0;
    settings.fileName = "prog.elf";
    settings.hardwareLines = true;
    settings.keepBreakpoints = false;
    settings.loadSymbols = false;
    recorder.spaces = {{0x0, 0, CPU_SPACE_CODE}, {0x8000, 0, CPU_SPACE_DATA}};
    work();
    // The two texts differ only in case: "Code" is the name spaceOf gives the code space, and
    // "code" appears for the data space, whose name is empty.
    EXPECT_TRUE(called("status Loading Code at 0x0100 ..."));
    EXPECT_TRUE(called("status Loading code at 0x0100 ..."));
    EXPECT_TRUE(called("pump 1 space 5"));
    EXPECT_TRUE(called("pump 1 space 6"));
    // Line marks are cleared with the layer's own kind for them, never complex events.
    EXPECT_TRUE(called("drmClear 0"));
    EXPECT_TRUE(called("drmClear 5"));
    EXPECT_FALSE(called("drmClear 4"));
    // These are the two starts from lineBitmapStarts in decimal: 0x1000 is 4096 and 0x1780 is
    // 6016.
    EXPECT_TRUE(called("lines 4096"));
    EXPECT_TRUE(called("lines 6016"));
    EXPECT_TRUE(called("closeSymbols"));
    EXPECT_EQ(finalStatus(), "Code loaded");
    // The analyser's ranges follow the new symbols before they are closed again.
    const auto ranges = std::find(recorder.calls.begin(), recorder.calls.end(), "updateRanges");
    // This also fails if updateRanges was never called: find would then give end(), which is not
    // before the closeSymbols found above.
    EXPECT_LT(ranges, std::find(recorder.calls.begin(), recorder.calls.end(), "closeSymbols"));

    // With nothing to transfer the run still ends normally, and the symbols are closed all the
    // same.
    settings.loadCode = settings.verifyCode = false;
    work();
    EXPECT_EQ(finalStatus(), "Done");
    EXPECT_TRUE(called("closeSymbols"));
}

TEST_F(KivLoadWorkerTest, ObjectFileFailures) {
    settings.fileKind = 0;
    settings.fileName = "prog.elf";
    struct Case {
        std::vector<int> results;
        bool flash, verify;
        std::string status;
    };
    // Object files word two failures differently from hex files: -1 is a format error rather than
    // an address range, and a refusing flash shows its own reason instead of a write error at 0x0.
    // With no spaces listed, load and verify still take one result each.
    const Case cases[] = {
        {{-1}, true, false, "File format error"},
        {{}, false, false, "Error: processor running"},
        {{-2}, true, false, "Write error at 0x300. "},
        {{0, -4}, true, true, "Verify failed at 0x300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        recorder.results = c.results;
        recorder.flashAccepts = c.flash;
        settings.verifyCode = c.verify;
        work();
        EXPECT_EQ(finalStatus(), c.status);
        EXPECT_FALSE(called("refresh"));
        EXPECT_FALSE(called("updateRanges")) << "a failed load leaves the ranges where they were";
    }
}

TEST_F(KivLoadWorkerTest, StopAndCloseDuringATransfer) {
    settings.fileKind = 0;
    settings.fileName = "prog.elf";
    // The first callback already sees the stop, so each transfer ends at 0x100. The object and hex
    // paths each have their own spelling of the final status, and both are checked exactly.
    recorder.duringTransfer = [&] { run.stop = KivLoadRunState::StopAsked; };
    work();
    EXPECT_EQ(finalStatus(), "Cancelled");
    EXPECT_FALSE(called("updateRanges"));
    settings.fileKind = 1;
    settings.fileName = "prog.hex";
    work();
    EXPECT_EQ(finalStatus(), "Canceled");

    // A window that closes gets no further posts but its idle signal, and is released by stop state 0.
    recorder.duringTransfer = [&] { run.stop = KivLoadRunState::Closing; };
    work();
    const auto closing = std::find(recorder.calls.begin(), recorder.calls.end(), "file hex prog.hex 1");
    // Must be an ASSERT: closing + 1 below would step past the end if the transfer had not been
    // recorded.
    ASSERT_NE(closing, recorder.calls.end());
    // No status or progress may follow the transfer, but the target still hears that the load
    // failed and gets its terminal released.
    EXPECT_EQ(Calls(closing + 1, recorder.calls.end()), (Calls{"afterLoad failed", "idle", "releaseFlash"}));
    EXPECT_EQ(run.stop, KivLoadRunState::Running);

    // A window that began to close before the worker started stays held until the worker has ended.
    bool heldThroughout = true;
    // This hook only watches: the stop state is set once before the run, so a worker that reset it
    // on starting would be caught at the first address.
    recorder.duringTransfer = [&] {
        heldThroughout = heldThroughout && run.stop == KivLoadRunState::Closing;
    };
    run.stop = KivLoadRunState::Closing;
    work();
    EXPECT_TRUE(heldThroughout);
    // A normal run begins with "status " and "progress 0" ahead of bindFlash.
    EXPECT_EQ(recorder.calls.front(), "bindFlash") << "nothing posted to a closing window";
    EXPECT_EQ(run.stop, KivLoadRunState::Running);
}

} // namespace
