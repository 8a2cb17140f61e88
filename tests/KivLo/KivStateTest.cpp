/*
 * Exercises KivState, which gives a counted change a new value of one counter shared by all states
 * and stamps it as the age on the changed categories and on those that depend on them. GUI
 * requests carry the changed mask. The suspend level decides whether a change counts, whether its
 * age is visible and when its request leaves. Tests read the counter just before a step and drain
 * the recorder with gui.take(), since both keep what earlier steps left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "KivLo/KivState.h"
#include "RecordingGuiRequests.h"

namespace {

using Request = RecordingGuiRequests::Request;

// Categories are the bits 0 to 9, so 1u << i with i below this bound walks the same ten values as
// the list of named ones.
constexpr int categoriesRead = 10;
constexpr std::uint32_t named[] = {
    KivState::CPU_STATE,          KivState::PC_STATE,     KivState::MEMORY_STATE, KivState::SETUP_STATE,
    KivState::KIV_STATE,          KivState::TRACE_STATE,  KivState::SFR_STATE,    KivState::INDICATOR_STATE,
    KivState::CPU_SPECIFIC_STATE, KivState::SYMBOLS_STATE};

class RecordingOwner : public KivStateOwner {
public:
    void vioEvent(int event, int argument) override { events.push_back({event, argument}); }
    std::vector<std::pair<int, int>> events;
};

class KivStateTest : public ::testing::Test {
protected:
    // The categories of the named ones whose age is the given one.
    std::uint32_t stampedWith(std::uint32_t age) {
        // A counted change takes a fresh counter value, so an equal age means that this very
        // change stamped the category.
        std::uint32_t bits = 0;
        for (std::uint32_t category : named)
            if (state.getAge(category) == age)
                bits |= category;
        return bits;
    }

    RecordingGuiRequests gui;
    KivState state{"Target1.state"};
};

TEST_F(KivStateTest, FreshStateHasNoAgesAndActivationLeavesEveryViewStale) {
    EXPECT_EQ(state.getAge(0xFFFFFFFF), 0u);
    EXPECT_EQ(state.getSuspend(), 0);
    installTargetDependencies(state);
    const std::uint32_t first = KivState::counter();
    EXPECT_EQ(state.getAge(KivState::CPU_STATE), first);
    // 0x17 is CPU_STATE 0x1, PC_STATE 0x2, MEMORY_STATE 0x4 and KIV_STATE 0x10. The request names
    // the changed bits, not the dependent categories stamped along with them.
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", 0x17}}));
}

// What a change of each category stamps once a target has installed its dependencies.
TEST_F(KivStateTest, CategoryTableAfterActivation) {
    installTargetDependencies(state);
    struct Case {
        std::uint32_t changed;
        std::uint32_t stamped;
    } cases[] = {
        {KivState::CPU_STATE, 0x001 | 0x002 | 0x004 | 0x040 | 0x080},
        {KivState::PC_STATE, 0x002 | 0x040 | 0x080},
        {KivState::MEMORY_STATE, 0x004},
        {KivState::SETUP_STATE, 0x008},
        {KivState::KIV_STATE, 0x001 | 0x002 | 0x004 | 0x008 | 0x010 | 0x020 | 0x080},
        {KivState::TRACE_STATE, 0x020},
        {KivState::SFR_STATE, 0x040},
        {KivState::INDICATOR_STATE, 0x080},
        {KivState::CPU_SPECIFIC_STATE, 0x100},
        {KivState::SYMBOLS_STATE, 0x200},
        {0x1FF, 0x1FF},
    };
    // Dependencies reach one level: KIV_STATE stamps CPU_STATE but not 0x40, which a direct change
    // of CPU_STATE does stamp. The cases can share one state because each gets its own age.
    for (const Case& c : cases) {
        const std::uint32_t age = state.change(static_cast<std::int32_t>(c.changed));
        EXPECT_EQ(age, KivState::counter());
        EXPECT_EQ(stampedWith(age), c.stamped) << std::hex << c.changed;
    }
    // An unnamed category stamps only itself, and bit 31 is never a category.
    const std::uint32_t age = state.change(0x400 | static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(state.getAge(0x400), age);
    EXPECT_EQ(state.getAge(0x80000000u), 0u);
    EXPECT_EQ(stampedWith(age), 0u);
}

TEST_F(KivStateTest, MaskZeroAdvancesTheCounterOnly) {
    state.change(KivState::MEMORY_STATE);
    const std::uint32_t before = KivState::counter();
    gui.take();
    // A zero mask still takes a counter value and sends a request, but no category receives the
    // age, so the newest age stays that of the MEMORY_STATE change.
    EXPECT_EQ(state.change(0), before + 1);
    EXPECT_EQ(state.getAge(0xFFFFFFFF), before);
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", 0}}));
}

TEST_F(KivStateTest, SuspendedChangesAreCappedAndResumeNotifiesOnce) {
    installTargetDependencies(state);
    gui.take();
    state.suspend(KivState::Suspended);
    // While suspended, getAge reports no more than this value. If it is 10, the two changes below
    // return 11 and 12, and reads still give 10 until the level is Flowing again.
    const std::uint32_t frozen = KivState::counter();
    const std::uint32_t a = state.change(KivState::MEMORY_STATE);
    const std::uint32_t b = state.change(KivState::TRACE_STATE | static_cast<std::int32_t>(0x80000000u));
    EXPECT_GT(b, a);
    EXPECT_GT(a, frozen);
    EXPECT_EQ(state.getAge(0xFFFFFFFF), frozen);
    // Another level while suspended keeps the suspension age.
    state.suspend(3);
    EXPECT_EQ(state.getAge(KivState::MEMORY_STATE), frozen);
    EXPECT_TRUE(gui.take().empty());
    state.suspend(KivState::Flowing);
    EXPECT_EQ(state.getAge(KivState::MEMORY_STATE), a);
    EXPECT_EQ(state.getAge(KivState::TRACE_STATE), b);
    // One notification with both categories; the refresh asked for while suspended is not made.
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", KivState::MEMORY_STATE | KivState::TRACE_STATE}}));
}

TEST_F(KivStateTest, AbsorbingLevelNeitherCountsNorStamps) {
    // At this level a change returns the counter as it stands and only leaves its bits pending. On
    // resume a request goes out if the counter has moved since the suspension, which it has not in
    // this first round.
    state.suspend(KivState::Absorbing);
    const std::uint32_t before = KivState::counter();
    EXPECT_EQ(state.change(KivState::PC_STATE), before);
    EXPECT_EQ(state.getAge(KivState::PC_STATE), 0u);
    state.suspend(KivState::Flowing);
    EXPECT_TRUE(gui.take().empty()) << "nothing else advanced the counter";

    KivState other{"Target2.state"};
    // Both states share the counter, so the change of the other state makes this one report its
    // pending SYMBOLS_STATE. The PC_STATE of the first round is no longer pending.
    state.suspend(KivState::Absorbing);
    state.change(KivState::SYMBOLS_STATE);
    other.change(KivState::CPU_STATE);
    gui.take();
    state.suspend(KivState::Flowing);
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", KivState::SYMBOLS_STATE}}));
}

TEST_F(KivStateTest, RefreshRequestOnlyWhileNotificationsFlow) {
    // -1 sets all 32 bits. Bit 31 asks for the refresh, which is the second request, and is cut
    // from the mask, leaving 0x7FFFFFFF. Bits without a name, such as 0x40000000, take an age too.
    const std::uint32_t age = state.change(-1);
    EXPECT_EQ(state.getAge(0x40000000), age);
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", 0x7FFFFFFF}, {10, "*", 0x7FFFFFFF}}));
}

TEST_F(KivStateTest, ShutStateIgnoresEverything) {
    state.change(KivState::CPU_STATE);
    state.suspend(KivState::Shut);
    const std::uint32_t before = KivState::counter();
    gui.take();
    EXPECT_EQ(state.change(-1), before);
    EXPECT_EQ(KivState::counter(), before);
    // Shut is final: the level does not go back to Flowing, and no held-back request leaves.
    state.suspend(KivState::Flowing);
    EXPECT_EQ(state.getSuspend(), KivState::Shut);
    EXPECT_TRUE(gui.take().empty());
}

TEST_F(KivStateTest, OwnerHearsOfSymbolsOnly) {
    RecordingOwner owner;
    state.change(KivState::SYMBOLS_STATE);
    EXPECT_EQ(gui.ofCode(20).size(), 1u) << "without an owner only the plug-ins hear of it";
    state.setOwner(&owner);
    state.change(KivState::CPU_STATE);
    EXPECT_TRUE(owner.events.empty());
    // The owner gets one event, 4 with argument 0, for the SYMBOLS_STATE bit; MEMORY_STATE in the
    // same mask adds none.
    state.change(KivState::SYMBOLS_STATE | KivState::MEMORY_STATE);
    EXPECT_EQ(owner.events, (std::vector<std::pair<int, int>>{{4, 0}}));
}

TEST_F(KivStateTest, WithoutGuiManagerChangesStillStamp) {
    kivGuiRequestsGate.disconnect();
    const std::uint32_t age = state.change(-1);
    EXPECT_EQ(state.getAge(KivState::CPU_STATE), age);
    EXPECT_TRUE(gui.take().empty());
}

TEST_F(KivStateTest, NotificationsLeaveFromWorkerThreads) {
    std::thread worker([&] { state.change(KivState::TRACE_STATE); });
    // Once the thread is joined, the request is already recorded, with no message loop having to
    // run.
    worker.join();
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", KivState::TRACE_STATE}}));
}

// Several status threads change while a view reads: no age ever goes down and no change is lost.
TEST_F(KivStateTest, ConcurrentChangesNeverLoseAStampOrLowerAnAge) {
    // With the gate disconnected, the thousands of changes below make no requests.
    kivGuiRequestsGate.disconnect();
    installTargetDependencies(state);
    KivState other{"Target2.state"};
    constexpr int threads = 4;
    constexpr int changes = 5000;
    const std::uint32_t start = KivState::counter();
    std::atomic<bool> done{false};
    std::atomic<int> decreases{0};
    std::thread reader([&] {
        std::uint32_t last[categoriesRead] = {};
        while (!done.load()) {
            for (int i = 0; i < categoriesRead; ++i) {
                const std::uint32_t age = state.getAge(1u << i);
                // Each category is compared with its own last reading, as ages of different
                // categories have no order among them.
                if (age < last[i])
                    decreases.fetch_add(1);
                last[i] = age;
            }
        }
    });
    // Per thread and changed bit, the newest age a change of that bit on the state returned.
    std::vector<std::array<std::uint32_t, categoriesRead>> newest(threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            newest[t].fill(0);
            for (int i = 0; i < changes; ++i) {
                // The thread number shifts the bit, so threads at the same step change different
                // categories, and every third step goes to the other state to move the shared
                // counter. Thread 1 changes bit 4 of the other state at step 3 and bit 5 of this
                // one at step 4.
                const int bit = (i + t) % categoriesRead;
                if (i % 3 == 0) {
                    other.change(static_cast<std::int32_t>(1u << bit));
                } else {
                    const std::uint32_t age = state.change(static_cast<std::int32_t>(1u << bit));
                    // Each thread writes its own row, and the rows are read after the joins, so
                    // they need no lock.
                    newest[t][bit] = std::max(newest[t][bit], age);
                }
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    // Set after the last writer has ended, so the reader keeps checking as long as changes can
    // arrive.
    done.store(true);
    reader.join();
    EXPECT_EQ(decreases.load(), 0);
    // 4 threads times 5000 steps give 20000, the changes of the other state included. The unsigned
    // difference holds even if the counter wraps in between.
    EXPECT_EQ(KivState::counter() - start, static_cast<std::uint32_t>(threads * changes));
    // What a change of each bit stamps (the category table); every category ends at the newest age of
    // the changes that stamp it.
    const std::uint32_t stamps[categoriesRead] = {0xC7, 0xC2, 0x4, 0x8, 0xBF, 0x20, 0x40, 0x80, 0x100, 0x200};
    // The table is read by column: category 7 (0x80) is stamped by bits 0, 1, 4 and 7, so its age
    // must be the newest that any thread got back for one of those four.
    for (int category = 0; category < categoriesRead; ++category) {
        std::uint32_t expected = 0;
        for (int bit = 0; bit < categoriesRead; ++bit)
            if ((stamps[bit] & (1u << category)) != 0)
                for (const auto& own : newest)
                    expected = std::max(expected, own[bit]);
        EXPECT_EQ(state.getAge(1u << category), expected) << category;
    }
}

} // namespace
