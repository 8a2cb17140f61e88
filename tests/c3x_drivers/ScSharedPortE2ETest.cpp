// Two processes share one port: the second joins the block, opens the port in its own dispatcher and
// works while it holds the lock; a holder that dies does not block the survivor.

#include "ScTestSupport.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace sctest;
using Clock = std::chrono::steady_clock;

// One device with no bits around it and a 16-word buffer record. Each process builds the same
// image for itself.
std::vector<unsigned char> chain() {
    return buildImage({{0, 0, 8, 0, 0, 0, 0}}, {{0, 16}});
}

// A pipe to tell the other process a step is done.
struct Pipe {
    // Create the pipe before the fork so that both processes inherit its two ends. A byte sent
    // early stays in it, so signal may come before wait.
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void signal() { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
    bool wait() {
        char c;
        return ::read(fd[0], &c, 1) == 1;
    }
};

// Runs `body` in a child process; its exit code says whether every check there held.
template <class Body> pid_t child(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A failed check in the child would not reach the parent's test result, so body reports
        // through its return value. _Exit skips exit handlers and static destructors, and the
        // child's copies of the parent's objects, such as its attached port, are not destroyed
        // either.
        const int code = body() ? 0 : 1;
        std::_Exit(code);
    }
    return pid;
}

int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal maps to 128 plus its number, so it can't be taken for the 0 or 1 that
    // child reports; SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ScSharedPortE2E, TheSecondProcessWorksWhileItHoldsTheLock) {
    useOwnNamedObjectFolder();
    // Chosen before the fork, since the counter in freshPort runs separately in each process
    // afterwards.
    const int port = freshPort();
    Attached first(chain(), port);
    ASSERT_EQ(first.openResult, 0);
    Pipe joined, release, done;
    const pid_t other = child([&] {
        RecordingBottom bottom;
        ScInterface sc(bottom);
        auto image = chain();
        std::uint32_t handle = 9;
        if (sc.ScOpen(port, &handle, image.data(), image.size()) != 0 || handle != 0)
            return false;
        if (sc.ScLock(handle) != 0)
            return false;
        std::uint16_t word = 0x5A5A;
        ScRequest w;
        // Offset 1 from the working position 34 is word 35, which the parent reads.
        w.destination = 1;
        w.length = 1;
        w.host = &word;
        if (sc.ScCall(19, w) != 0)
            return false;
        ScRequest reset;
        if (sc.ScCall(8, reset) != SC_ERR_NO_PORT) // both are attached
            return false;
        joined.signal();
        release.wait();
        if (sc.ScUnlock(handle) != 0)
            return false;
        // Stays attached until the parent has seen its own reset refused with two users.
        done.wait();
        return sc.ScClose(handle) == 0;
    });
    ASSERT_TRUE(joined.wait());
    EXPECT_EQ(first.sc.share().control(sc::C_ATTACHED), 2u);
    EXPECT_EQ(first.word(35), 0x5A5A) << "the second process wrote the shared scan memory";

    // The other holds the lock: this process waits until it lets go.
    const auto start = Clock::now();
    // The release must come from another thread, as this one blocks in ScLock. The lower bound of
    // 250 ms leaves slack under the 300 ms delay.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.signal();
    });
    EXPECT_EQ(first.sc.ScLock(first.handle), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    letGo.join();
    EXPECT_EQ(first.call(8), SC_ERR_NO_PORT) << "reset while two are attached";
    first.sc.ScUnlock(first.handle);
    done.signal();
    EXPECT_EQ(exitCode(other), 0);
    first.sc.ScLock(first.handle);
    EXPECT_EQ(first.sc.share().control(sc::C_ATTACHED), 1u);
    EXPECT_EQ(first.call(8), 0) << "alone again";
    first.sc.ScUnlock(first.handle);
}

TEST(ScSharedPortE2E, AHolderKilledMidLockDoesNotBlockTheSurvivor) {
    useOwnNamedObjectFolder();
    const int port = freshPort();
    Attached first(chain(), port);
    ASSERT_EQ(first.openResult, 0);
    Pipe locked;
    const pid_t holder = child([&] {
        RecordingBottom bottom;
        ScInterface sc(bottom);
        auto image = chain();
        std::uint32_t handle = 0;
        if (sc.ScOpen(port, &handle, image.data(), image.size()) || sc.ScLock(handle))
            return false;
        locked.signal();
        // Never returns, so the kill arrives with the lock held and the port open.
        for (;;)
            ::pause();
    });
    ASSERT_TRUE(locked.wait());
    EXPECT_EQ(first.call(9), SC_ERR_NOT_HOLDER);
    ::kill(holder, SIGKILL);
    // Waiting for the child here makes sure the process is gone and reaped before its lock is
    // tried.
    EXPECT_EQ(exitCode(holder), 128 + SIGKILL);
    const auto start = Clock::now();
    EXPECT_EQ(first.sc.ScLock(first.handle), 0) << "the dead owner's lock is taken over";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(first.sc.share().control(sc::C_OWNER), std::uint32_t(::getpid()));
    EXPECT_EQ(first.call(9), 0);
    EXPECT_EQ(first.sc.share().control(sc::C_ATTACHED), 1u) << "the dead holder is counted out";
    EXPECT_EQ(first.call(8), 0) << "so a reset is not refused for ever";
    first.sc.ScUnlock(first.handle);
}

} // namespace
