// The worker on its own thread, as the load window starts it: a second start is refused while it runs,
// and a window that closes during a transfer hears nothing more but the end, and waits only until the
// worker hands the stop state back.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Eventually.h"
#include "KivLoad/KivLoadServers.h"
#include "KivLoad/KivLoadThread.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "ProgramLogCapture.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"

namespace {

// Memory whose first write waits until the test lets it go on.
class GatedMemory : public KivDataSrc {
public:
    GatedMemory() : KivDataSrc("Gated.mem", 1, 0) {}
    ~GatedMemory() override { shutdown(); }
    std::int32_t readData(std::uint32_t, std::uint32_t, void*, std::uint32_t) override { return -1; }
    std::int32_t writeData(std::uint32_t, std::uint32_t count, const void*, std::uint32_t, std::uint32_t,
                           std::uint32_t) override {
        if (count == 0)
            return 0;
        std::unique_lock lock(mutex_);
        writing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return 0;
    }
    void waitWriting() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return writing_; }));
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool writing_ = false;
    bool released_ = false;
};

// What reached the window, in order, with the moment it began to close.
class Posts : public IKivLoadWorkerView {
public:
    void postStatus(const std::string& text) override { add("status " + text); }
    void postProgress(bool reset) override { add(reset ? "progress 0" : "step"); }
    void postFlashLog(const std::string& text) override { add("flashLog " + text); }
    void postIdle() override { add("idle"); }
    void add(const std::string& post) {
        std::lock_guard lock(mutex_);
        posts.push_back(post);
    }
    std::vector<std::string> since(const std::string& post) {
        std::lock_guard lock(mutex_);
        auto at = std::find(posts.begin(), posts.end(), post);
        return at == posts.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, posts.end());
    }

private:
    std::mutex mutex_;
    std::vector<std::string> posts;
};

TEST(KivLoadThreadTest, AWindowClosingDuringATransferWaitsOnlyForTheWorkersEnd) {
    ProgramLogCapture log;
    TempFolder temp;
    SymDbBuilder db({"main"});
    db.code(0x100, std::vector<std::uint8_t>(64, 0x5A));
    ASSERT_TRUE(db.write(temp.file("prog.kdb")));
    KivSymBase symbols{"Gated.KivSym"};
    ASSERT_GE(symbols.open(temp.file("prog.kdb")), 0);
    KivSymDataSrc image{"Gated.KivSymDataSrc", 1, 0};
    image.symbolGate().connect(&symbols);
    GatedMemory memory;
    KivLoadServers servers;
    servers.kivSym.connect(&symbols);
    servers.kivSymDataSrc.connect(&image);
    servers.targetDataSrc.connect(&memory);

    KivLoadSettings settings;
    settings.fileName = temp.file("prog.kdb");
    settings.setStartPc = false;
    KivLoadRunState run;
    run.busy = true;
    Posts posts;
    {
        KivLoadThread thread;
        ASSERT_TRUE(thread.start(settings, run, posts, servers));
        memory.waitWriting();
        EXPECT_TRUE(thread.running());
        EXPECT_FALSE(thread.start(settings, run, posts, servers)) << "one worker at a time";

        // The window closes: it says so, then polls until the worker gives the stop state back.
        posts.add("closing");
        run.stop = KivLoadRunState::Closing;
        memory.release();
        eventually([&] { return run.stop == KivLoadRunState::Running; });
        EXPECT_EQ(run.stop, KivLoadRunState::Running);
        EXPECT_FALSE(run.busy);
    }
    EXPECT_EQ(posts.since("closing"), (std::vector<std::string>{"idle"}));
    servers.disconnect();
    image.symbolGate().disconnect();
}

} // namespace
