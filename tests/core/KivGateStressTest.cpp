// Many threads take shared and exclusive keys while another disconnects and reconnects gates. A lost or
// doubled count shows up as a key that outlives a disconnect, a shared and an exclusive holder at once,
// or counts that do not return to zero.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "core/KivGate.h"

namespace {

class StressServer : public KivServer {
public:
    explicit StressServer(std::string_view name) : KivServer(name) {}
    ~StressServer() { shutdown(); }
    std::atomic<int> sharedHolders{0};
    std::atomic<int> exclusiveHolders{0};
};

TEST(KivGateStressTest, KeysAndDisconnectsNeverOverlapOrLoseCounts) {
    KivGateManager::setLocking(true);
    constexpr int readers = 6;
    constexpr int readerRounds = 60000;
    constexpr int writerRounds = 8000;
    constexpr int reconnectRounds = 8000;

    StressServer first("stressFirst");
    StressServer second("stressSecond");
    std::array<KivGate<StressServer>, 3> gates{KivGate<StressServer>("Stress-shared"),
                                               KivGate<StressServer>("Stress-shared"),
                                               KivGate<StressServer>("Stress-shared")};
    KivGate<StressServer> writerGate("Stress-writer");
    for (auto& gate : gates)
        gate.connect(&first);
    writerGate.connect(&first);

    std::array<std::atomic<int>, 3> holdersOnGate{};
    std::array<std::atomic<std::uint32_t>, 3> successesOnGate{};
    std::atomic<std::uint32_t> writerSuccesses{0};
    std::atomic<int> violations{0};
    std::atomic<int> readersDone{0};

    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            // On a loaded machine every round on gate 0 can meet it while it is being disconnected; it
            // stays connected once the reconnecting ends, so the readers go on until it was held once.
            for (int i = 0; i < readerRounds || successesOnGate[0].load() == 0; ++i) {
                const int g = (r + i) % 3;
                KivKey<StressServer> key(gates[g]);
                if (!key)
                    continue;
                holdersOnGate[g]++;
                key->sharedHolders++;
                if (key->exclusiveHolders.load() != 0)
                    violations++;
                // While a key is held its gate cannot be disconnected or moved.
                std::this_thread::yield();
                if (gates[g].connectedServer() != key.get())
                    violations++;
                key->sharedHolders--;
                holdersOnGate[g]--;
                successesOnGate[g]++;
            }
            readersDone++;
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < writerRounds; ++i) {
            KivGateWriteLock<StressServer> key(writerGate);
            if (!key)
                continue;
            if (key->exclusiveHolders.fetch_add(1) != 0 || key->sharedHolders.load() != 0)
                violations++;
            std::this_thread::yield();
            if (key->sharedHolders.load() != 0)
                violations++;
            key->exclusiveHolders--;
            writerSuccesses++;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < reconnectRounds; ++i) {
            // Gate 0 goes away and comes back; gate 1 moves between the two servers.
            gates[0].disconnect();
            if (holdersOnGate[0].load() != 0 || gates[0].connectedServer() != nullptr)
                violations++;
            gates[0].connect(&first);
            gates[1].connect(i % 2 == 0 ? &second : &first);
        }
    });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(readersDone.load(), readers);
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(gates[g].refCnt(), 0u) << g;
        EXPECT_EQ(gates[g].lockCount(), successesOnGate[g].load()) << g;
    }
    EXPECT_EQ(writerGate.refCnt(), 0u);
    EXPECT_EQ(writerGate.lockCount(), writerSuccesses.load());
    EXPECT_GT(writerSuccesses.load(), 0u);
    EXPECT_GT(successesOnGate[0].load(), 0u);
    for (StressServer* server : {&first, &second}) {
        EXPECT_EQ(server->userCount(), 0);
        EXPECT_FALSE(server->closing());
    }
    KivGateManager::setLocking(false);
}

} // namespace
