/*
 * Checks shared memory, mutexes and events that several handles and processes find by name, and
 * the owner-only folder that holds their files. The tests share no state; each opens its own
 * handles and, where lifetime matters, checks that the name is gone after the last handle closes.
 * Where a second process has to die or to signal, the helper program KIV_CHILD_PROGRAM is run to
 * its end and its exit code is compared.
 */
#include "platform/NamedObject.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"

#include "FileRightsHonoured.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace platform;

namespace {

// Names unique to this test process, since ctest runs tests side by side.
std::string uniqueName(const std::string& base) {
    // With process id 4711, "Block" becomes "Block-4711". The id separates processes, not tests,
    // so tests within one process still need different base names.
    return base + "-" + std::to_string(::getpid());
}

// Waits up to 20 seconds for the child. A child that could not be started gives -1, which no test
// expects, so it cannot pass for an exit code of 0 or 2.
int runChild(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{KIV_CHILD_PROGRAM};
    argv.insert(argv.end(), args);
    ProcessResult result = runProcess(argv, std::chrono::seconds(20));
    return result.started ? result.exitCode : -1;
}

} // namespace

TEST(NamedObjectTest, NamesStayInsideAnOwnerOnlyFolder) {
    std::string path = namedObjectPath("../../etc/passwd\\x", "shm", "");
    std::string folder = namedObjectFolder();
    ASSERT_FALSE(folder.empty());
    // A search backwards from position 0 can match just at the start, so 0 means the path begins
    // with the folder.
    EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << path;
    // folder.size() + 1 is the first character after the separator; a further slash from there on
    // would mean the name reached into another folder.
    EXPECT_EQ(path.find('/', folder.size() + 1), std::string::npos) << path;
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder that cannot hold named objects is described as such, so a start is not refused as if another
// instance were running.
TEST(NamedObjectTest, AnUnusableFolderIsDescribed) {
    const std::string base = ::testing::TempDir() + uniqueName("kiv-named-folder");
    const std::string open = base + "-open";
    const std::string file = base + "-file";
    const std::string other = base + "-other";
    ::mkdir(open.c_str(), 0700);
    ::chmod(open.c_str(), 0755);
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ::mkdir(other.c_str(), 0700);
    // Giving a folder to another user needs root, so the foreign-owner case is skipped for
    // ordinary users.
    const bool chowned = ::getuid() == 0 && ::chown(other.c_str(), 65534, 65534) == 0;
    EXPECT_EQ(namedObjectFolderProblem(open), open + " is open to other users (mode 0755, it must be 0700)");
    EXPECT_EQ(namedObjectFolderProblem(file), file + " is not a folder");
    // The parent folder is missing as well, so creation fails. The prefix alone is compared, which
    // leaves the system's reason after the colon open.
    EXPECT_EQ(namedObjectFolderProblem(base + "-missing/x").rfind(base + "-missing/x cannot be created: ", 0),
              0u);
    if (chowned) {
        EXPECT_EQ(namedObjectFolderProblem(other), other + " belongs to another user");
    }
    EXPECT_EQ(namedObjectFolderProblem(namedObjectFolder()), "");
    EXPECT_EQ(chosenNamedObjectFolder(), namedObjectFolder());
    // The user's own folder that the user may not write into.
    const std::string closed = base + "-closed";
    ::mkdir(closed.c_str(), 0500);
    {
        // The inner scope ends this object before the folders are removed below.
        FileRightsHonoured asAUser;
        EXPECT_EQ(namedObjectFolderProblem(closed), closed + " cannot be written: Permission denied");
    }
    ::rmdir(closed.c_str());
    ::rmdir(open.c_str());
    ::unlink(file.c_str());
    ::rmdir(other.c_str());
}

TEST(NamedObjectTest, SharedMemoryIsSeenByEveryHandleAndGoneWithTheLast) {
    std::string name = uniqueName("Block");
    EXPECT_FALSE(SharedMemory().open(name));
    {
        SharedMemory first, second;
        // Starts with the opposite of the expected answer, so a create that leaves it unset fails
        // the test.
        bool existed = true;
        ASSERT_TRUE(first.create(name, 2052, &existed));
        EXPECT_FALSE(existed);
        EXPECT_EQ(first.data()[100], 0);
        first.data()[100] = 0x5a;

        // Joining an existing block ignores the requested size: 16 is asked for, yet the size
        // stays the creator's 2052 and byte 100 shows what the first handle wrote.
        ASSERT_TRUE(second.create(name, 16, &existed));
        EXPECT_TRUE(existed);
        EXPECT_EQ(second.size(), 2052u);
        EXPECT_EQ(second.data()[100], 0x5a);
        EXPECT_TRUE(SharedMemory::exists(name));
        struct stat st;
        ASSERT_EQ(::stat(namedObjectPath(name, "shm", "").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Both handles ended with the scope above, and the name went with them.
    EXPECT_FALSE(SharedMemory::exists(name));
    EXPECT_FALSE(SharedMemory().open(name));
}

TEST(NamedObjectTest, ABlockLeftByADeadProcessIsMadeAnew) {
    std::string name = uniqueName("Left");
    ASSERT_EQ(runChild({"leave-block", name, "stale"}), 0);
    EXPECT_FALSE(SharedMemory::exists(name));
    SharedMemory block;
    bool existed = true;
    ASSERT_TRUE(block.create(name, 64, &existed));
    EXPECT_FALSE(existed);
    // Zero, not the first letter of "stale": the new block starts cleared.
    EXPECT_EQ(block.data()[0], 0);
}

TEST(NamedObjectTest, MutexExcludesOtherHandlesAndThreads) {
    std::string name = uniqueName("Mutex");
    NamedMutex owner, other;
    bool existed = true;
    ASSERT_TRUE(owner.create(name, true, &existed));
    EXPECT_FALSE(existed);
    // Asking for ownership of a mutex that already exists succeeds as an open but does not grant
    // it, as the timed-out lock below shows.
    ASSERT_TRUE(other.create(name, true, &existed));
    EXPECT_TRUE(existed);

    EXPECT_EQ(other.lock(0), NamedMutex::Wait::TimedOut);
    EXPECT_EQ(owner.lock(0), NamedMutex::Wait::Acquired); // the owning thread may lock again
    // Undoes the second lock alone. The ownership taken by create lasts until the unlock after the
    // thread has started.
    owner.unlock();

    NamedMutex::Wait fromThread = NamedMutex::Wait::Failed;
    // The thread that locks also unlocks. fromThread is read after the join, so the two threads do
    // not race on it.
    std::thread waiter([&] {
        fromThread = other.lock(5000);
        other.unlock();
    });
    owner.unlock();
    waiter.join();
    EXPECT_EQ(fromThread, NamedMutex::Wait::Acquired);

    EXPECT_TRUE(NamedMutex::exists(name));
    owner.close();
    other.close();
    EXPECT_FALSE(NamedMutex::exists(name));
    EXPECT_FALSE(NamedMutex().open(name));
}

TEST(NamedObjectTest, AMutexWhoseOwnerDiedIsAbandonedNotHung) {
    std::string name = uniqueName("Abandoned");
    NamedMutex mutex;
    // Created unowned, so the child can take it, and held open here, so the mutex outlives the
    // child.
    ASSERT_TRUE(mutex.create(name, false));
    ASSERT_EQ(runChild({"die-owning", name}), 0);
    // Abandoned still hands over ownership, hence the unlock. The next lock reports Acquired, so
    // the owner's death is told once.
    EXPECT_EQ(mutex.lock(1000), NamedMutex::Wait::Abandoned);
    mutex.unlock();
    EXPECT_EQ(mutex.lock(1000), NamedMutex::Wait::Acquired);
    mutex.unlock();
}

TEST(NamedObjectTest, AutomaticEventWakesOneWaitManualEventStaysSet) {
    NamedEvent automatic, manual;
    // The second argument chooses manual reset, the third whether the event starts set.
    ASSERT_TRUE(automatic.create(uniqueName("Auto"), false, false));
    ASSERT_TRUE(manual.create(uniqueName("Manual"), true, true));

    EXPECT_FALSE(automatic.wait(20));
    automatic.set();
    // A successful wait on an automatic event uses the signal up, so the next one fails.
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0));

    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));

    bool woken = false;
    std::thread waiter([&] { woken = automatic.wait(-1); });
    // Gives the waiter time to block. Should set come first after all, the event stays set and the
    // endless wait still returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    automatic.set();
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST(NamedObjectTest, AnotherProcessSetsTheEvent) {
    std::string name = uniqueName("Evt");
    NamedEvent event;
    ASSERT_TRUE(event.create(name, false, false));
    EXPECT_EQ(runChild({"set-event", name}), 0);
    // The child has ended by now, so its signal must outlast it.
    EXPECT_TRUE(event.wait(1000));
    EXPECT_EQ(runChild({"set-event", uniqueName("NoSuchEvent")}), 2);
}

namespace {

// Something built before the first named object, whose destructor still asks for the folder: it runs
// at exit after the folder's own static would have been destroyed. A fresh process, so nothing asked
// for the folder before the guard was built.
TEST(NamedObjectFolder, StillAnswersFromAStaticDestructorAtExit) {
    // This style runs the test program anew for the death test, which gives the fresh process
    // needed here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct LateUser {
                std::string expected;
                ~LateUser() {
                    // late is built before the first folder request, so its destructor runs after
                    // those of statics built by that request. Exit code 4 means the answer
                    // changed, 3 that it was empty from the start.
                    if (platform::namedObjectFolder() != expected)
                        std::_Exit(4);
                }
            };
            static LateUser late;
            late.expected = platform::namedObjectFolder();
            std::exit(late.expected.empty() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
