/*
 * Stands in for a real target in tests of the load window: a test sets the fields of one
 * FakeLoadTarget, hands out links() and later reads back what was called. The three sides each
 * keep a reference to that record, so it must outlive the links made from it. The two string lists
 * are filled under its mutex and the transfer counter is atomic, so one thread can look on while
 * another is inside a transfer. The other fields have no lock and are best set before a transfer
 * starts.
 */
#pragma once
// A target for the load window's tests: the request's, the worker's and the window's sides over one
// shared record. Transfers step slowly through the progress callback, so a test can abort or close
// the window while one runs.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "KivLoad/KivLoadViewTarget.h"

#include "KivLoadFakes.h"

struct FakeLoadTarget {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> sourcePaths;
    int steps = 3;
    int stepDelayMs = 0;
    // Returned by a transfer that runs through all its steps; one stopped by its callback returns
    // 1 whatever is set here.
    int transferResult = 0;
    std::string flashLog;
    // Goes up before a transfer's first callback, so a nonzero value shows that a transfer has
    // begun, not that it has reported an address.
    std::atomic<int> transfersStarted{0};
    bool present = true;
    bool linesFeature = false;
    std::string loadedProgram;
    std::uint32_t age = 1;
    FakeVio vio;
    FakeFlash flash;
    std::vector<KivCustomFileKind> kinds = {{"Custom A", "Mine (.abs)|*.abs|"}};

    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Hands back a copy made under the lock, so the caller can walk it while more calls are being
    // added.
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }

    KivLoadLinks links();
};

class FakeRequestSide : public IKivLoadTarget {
public:
    explicit FakeRequestSide(FakeLoadTarget& t) : t_(t) {}
    std::optional<int> evaluate(const std::string& text, std::uint32_t& value) override {
        char* end = nullptr;
        // Base 0 lets the prefix choose the radix: "0x20" gives 32 and "010" gives 8. Text with a
        // tail such as "12z" leaves 12 in value but returns -1.
        value = static_cast<std::uint32_t>(std::strtoul(text.c_str(), &end, 0));
        return *end == 0 ? 0 : -1;
    }
    std::optional<std::string> customSwitches(int) override { return std::string("-custom"); }
    int convert(const std::string& input, std::string& kdb, std::string&, bool, const std::string&) override {
        t_.record("convert " + input);
        kdb = input + ".kdb";
        return 1;
    }
    bool closeSymbols() override { return true; }
    OpenResult openSymbols(const std::string& kdb, bool) override {
        t_.record("open " + kdb);
        OpenResult result;
        result.haveServer = true;
        return result;
    }
    void changeState(std::uint32_t) override {}
    bool dataSourcesPresent() override { return true; }
    bool setSourcePath(const std::string& path) override {
        // Takes the lock itself because the path goes to its own list. The mutex is not recursive,
        // so record() must not be called while this lock is held.
        std::lock_guard lock(t_.mutex);
        t_.sourcePaths.push_back(path);
        return true;
    }

private:
    FakeLoadTarget& t_;
};

class FakeWorkerSide : public IKivLoadWorkerTarget {
public:
    explicit FakeWorkerSide(FakeLoadTarget& t) : t_(t) {}
    bool beforeLoad() override { return true; }
    bool afterLoad(bool) override { return true; }
    std::string flashError() override { return {}; }
    void bindFlashTerminal(IOrvTerminal& terminal) override { terminal_ = &terminal; }
    void releaseFlashTerminal() override { terminal_ = nullptr; }
    bool notifyLoad(int) override { return false; }
    int checkFile(const std::string&) override { return FileReady; }
    int transferFile(const char* format, const std::string& name, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t flags, KivPumpCallback callback, std::uintptr_t user,
                     std::optional<std::uint32_t>&) override {
        t_.record(std::string("file ") + format + " " + name + " " + std::to_string(flags));
        // The log goes out before the first step, and only between bindFlashTerminal and
        // releaseFlashTerminal.
        if (terminal_ != nullptr && !t_.flashLog.empty())
            terminal_->Puts(t_.flashLog.c_str());
        return transfer(callback, user);
    }
    bool setPcLinear(std::uint32_t) override { return true; }
    bool haveImage() override { return true; }
    std::vector<struct CpuAddress> codeSpaces() override { return {}; }
    std::optional<bool> spaceOf(const struct CpuAddress&, std::string&) override { return std::nullopt; }
    int pumpImage(std::uint32_t, std::uint32_t, std::uint32_t flags, std::int32_t, KivPumpCallback callback,
                  std::uintptr_t user) override {
        t_.record("pump " + std::to_string(flags));
        return transfer(callback, user);
    }
    bool haveDrm() override { return false; }
    bool drmSupports(int) override { return false; }
    void drmClear(int) override {}
    std::optional<std::vector<std::uint32_t>> lineBitmapStarts() override { return std::nullopt; }
    void drmSetLineBitmap(std::uint32_t) override {}
    void updateRanges() override {}
    bool loadStartPc() override { return true; }
    void refreshAfterLoad() override {}
    bool closeSymbols() override { return true; }
    void changeState(std::uint32_t) override {}
    void openModulesWindow() override { t_.record("modules"); }

private:
    // Borrowed, not owned; null while no flash terminal is bound.
    IOrvTerminal* terminal_ = nullptr;
    int transfer(KivPumpCallback callback, std::uintptr_t user) {
        ++t_.transfersStarted;
        for (int i = 0; i < t_.steps; ++i) {
            // With the default 3 steps the callback sees 0x100, 0x110 and 0x120. A stop asked for
            // during the sleep is noticed at the next callback, so it takes about one stepDelayMs
            // to act, and after the last step it changes nothing.
            if (callback(0x100 + 0x10 * i, 0, user) != 0)
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(t_.stepDelayMs));
        }
        return t_.transferResult;
    }
    FakeLoadTarget& t_;
};

class FakeWindowSide : public IKivLoadWindowTarget {
public:
    explicit FakeWindowSide(FakeLoadTarget& t) : t_(t) {}
    bool present() override { return t_.present; }
    std::vector<KivCustomFileKind> customKinds() override { return t_.kinds; }
    std::optional<std::string> selectedTarget() override { return std::string("ARM7"); }
    bool drmSupports(int feature) override { return feature == 5 && t_.linesFeature; }
    IKivLoadVio* vio() override { return &t_.vio; }
    IKivLoadFlashSettings* flash() override { return &t_.flash; }
    std::optional<std::uint32_t> stateAge(std::uint32_t mask) override {
        // Leaves a trace such as "age 640" for mask 0x280, so a test can tell which states were
        // asked for.
        t_.record("age " + std::to_string(mask));
        return t_.age;
    }
    std::string loadedProgram() override { return t_.loadedProgram; }

private:
    FakeLoadTarget& t_;
};

// Defined down here because make_unique needs the three side classes complete, and inline because
// a header may be included by more than one source file.
inline KivLoadLinks FakeLoadTarget::links() {
    KivLoadLinks links;
    links.request = std::make_unique<FakeRequestSide>(*this);
    links.worker = std::make_unique<FakeWorkerSide>(*this);
    links.window = std::make_unique<FakeWindowSide>(*this);
    return links;
}
