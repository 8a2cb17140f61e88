/*
 * Checks how gates hand out counted keys to servers, and when connecting, disconnecting or
 * shutting down has to wait or is refused. A server registers itself by name, a gate is connected
 * to it, and a key taken on the gate raises both the gate's and the server's count until it is
 * released. The tests that need a wait keep a key on one thread, poll refCnt() or closing() until
 * the other thread is known to be waiting, and then release the key. The names, registries and
 * locking switch belong to the whole process, so the tests use distinct names or expect the
 * suffixes that duplicates receive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "core/KivAssert.h"
#include "core/KivGate.h"
#include "core/KivProcessGates.h"
#include "core/KivSlave.h"
#include "platform/Library.h"

namespace {

// Small server used by most of the tests, where the identity of the object and its counts matter
// more than its content.
class TestServer : public KivServer {
public:
    explicit TestServer(std::string_view name) : KivServer(name) {}
    // The shutdown has to happen here, before the KivServer part is destroyed. A server destroyed
    // while still alive breaks an invariant, which BrokenInvariantsNameTheSourceFile provokes on
    // purpose.
    ~TestServer() { shutdown(); }
    int value = 42;
};

// A server whose KivServer part is not its first base, as with stream servers.
struct Payload {
    virtual ~Payload() = default;
    int payload = 7;
};
// The KivServer part lies at an offset inside this object, so a KivServer pointer and a
// SecondBaseServer pointer to it hold different addresses. A gate that mixed them up would make
// payload read from the wrong place.
class SecondBaseServer : public Payload, public KivServer {
public:
    explicit SecondBaseServer(std::string_view name) : KivServer(name) {}
    ~SecondBaseServer() override { shutdown(); }
};

class LoopServer : public KivServer {
public:
    explicit LoopServer(std::string_view name) : KivServer(name) {}
    ~LoopServer() { shutdown(); }
    // The loop has no exit of its own. The thread ends only when threadCheckpoint() leaves the
    // loop after a stop was requested, so without that call stopThread() would have nothing to end
    // it.
    void run(KivServer*) override {
        for (;;) {
            ++passes;
            threadCheckpoint();
            std::this_thread::yield();
        }
    }
    // Atomic because the test thread polls it while the server thread counts.
    std::atomic<int> passes{0};
};

// Records broken invariants instead of aborting, and restores the default afterwards.
class AssertRecorder {
public:
    // The handler captures this, so the recorder has to stay in place until the last assertion
    // that may fire. Tests declare it ahead of their servers and gates, which are then destroyed
    // while it still listens.
    AssertRecorder() {
        previous_ = kiv::setAssertHandler([this](const char* file, int line, const char* what) {
            failures.push_back(std::string(file) + "(" + std::to_string(line) + "): " + what);
        });
    }
    ~AssertRecorder() { kiv::setAssertHandler(previous_); }
    std::vector<std::string> failures;

private:
    kiv::AssertHandler previous_;
};

class KivGateTest : public ::testing::Test {
protected:
    // Locking is a process-wide switch, so it is turned on for each test and off again afterwards
    // instead of being left on for whatever runs next.
    void SetUp() override { KivGateManager::setLocking(true); }
    void TearDown() override { KivGateManager::setLocking(false); }
    KivGateManager& manager() { return *KivGateManager::instance(); }
};

// A taken name gets the first free number appended to the name that was asked for. Asking for
// "x:1" while b has it therefore gives "x:1:1" and not "x:3".
TEST_F(KivGateTest, UniqueNamesCountUpAndFreedNamesAreReused) {
    auto a = std::make_unique<TestServer>("x");
    TestServer b("x");
    TestServer c("x");
    EXPECT_EQ(a->name(), "x");
    EXPECT_EQ(b.name(), "x:1");
    EXPECT_EQ(c.name(), "x:2");
    TestServer d("x:1");
    EXPECT_EQ(d.name(), "x:1:1");
    // Destroying the first server frees the plain "x" for the next one that asks, while b and c
    // keep the suffixed names they were given.
    a.reset();
    TestServer e("x");
    EXPECT_EQ(e.name(), "x");
    EXPECT_EQ(manager().findServer("x:2"), &c);

    // Servers and gates have separate registries.
    KivGate<TestServer> gate("x");
    // Three servers already carry names starting with "x", yet the gates begin again at "x" and
    // "x:1".
    KivGate<TestServer> gate2("x");
    EXPECT_EQ(gate.name(), "x");
    EXPECT_EQ(gate2.name(), "x:1");
    EXPECT_TRUE(KivGateManager::isGateName("x:1"));
    EXPECT_TRUE(KivGateManager::isServerName("x:1:1"));
    EXPECT_FALSE(KivGateManager::isServerName("x:3"));
}

TEST_F(KivGateTest, ProcessGatesExistFromStaticInitialisationInTheirOrder) {
    std::ostringstream out;
    manager().dumpGates(out);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Further gates may follow these three in the dump without failing it.
    EXPECT_EQ(out.str().rfind("KivGateManager gate dump:\n"
                              "\tKivManager -> not connected\n"
                              "\tKivGuiManager -> not connected\n"
                              "\tKivConfig -> not connected\n",
                              0),
              0u)
        << out.str();
    EXPECT_EQ(manager().findGate("KivConfig"), &kivConfigGate);
}

std::string rowName(int i) {
    std::string name = "n";
    name += std::to_string(i);
    return name;
}

// Walks the registry through growth, replacement and removal, and checks that the insertion order
// survives all three.
TEST_F(KivGateTest, RegistryKeepsOrderGrowsByDoublingAndMovesRowsDownOnRemoval) {
    KivNameRegistry<int> registry;
    // Sized once and never resized, because the addresses of the elements are stored in the
    // registry and compared later.
    std::vector<int> objects(101);
    for (int i = 0; i < 100; ++i)
        registry.set(rowName(i), &objects[i]);
    EXPECT_EQ(registry.capacity(), 100);
    // The first 100 rows fill the capacity exactly, so row 101 is the one that doubles it to 200.
    registry.set("n100", &objects[100]);
    EXPECT_EQ(registry.capacity(), 200);
    EXPECT_EQ(registry.count(), 101);
    for (int i = 0; i <= 100; ++i) {
        int* found = nullptr;
        ASSERT_TRUE(registry.find(rowName(i), found));
        EXPECT_EQ(found, &objects[i]);
    }
    // set on an existing name replaces the object in place.
    int other = 0;
    // The row keeps its position and the count stays at 101. Appending a new row instead would
    // move "n5" to the end of the order checked below.
    registry.set("n5", &other);
    EXPECT_EQ(registry.count(), 101);
    // The rows behind "n1" move down by one, so "n2" lands at index 1 and "n5" at index 4, and 100
    // names remain. The second removal finds nothing and reports false.
    EXPECT_TRUE(registry.remove("n1"));
    EXPECT_FALSE(registry.remove("n1"));

    std::vector<std::string> names;
    std::string name;
    int* object = nullptr;
    // getNext() fills in the name and object and moves the position on through its reference.
    // Position 0 means that no row is left, so an empty registry would skip the loop.
    for (int position = registry.getStartPosition(); position != 0;) {
        registry.getNext(position, name, object);
        names.push_back(name);
    }
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names[0], "n0");
    EXPECT_EQ(names[1], "n2");
    EXPECT_EQ(names[4], "n5");
    EXPECT_EQ(names.back(), "n100");
}

TEST_F(KivGateTest, DumpsListGatesAndServersExactly) {
    // Gates created during static initialisation are already registered, so their lines are
    // captured first and become the start of the expected text.
    std::ostringstream before;
    manager().dumpGates(before);
    TestServer server("dumpServer");
    TestServer lonely("dumpLonely");
    KivGate<TestServer> g1("Dump-one");
    KivGate<TestServer> g2("Dump-two");
    g1.connect(&server);

    std::ostringstream gates;
    manager().dumpGates(gates);
    EXPECT_EQ(gates.str(), before.str() + "\tDump-one -> dumpServer\n\tDump-two -> not connected\n");

    g2.connect(&server);
    std::ostringstream servers;
    manager().dumpServers(servers);
    // Gates of one server are listed in the order of its 17-bucket set.
    std::vector<KivGateBase*> order = server.connectedGates();
    ASSERT_EQ(order.size(), 2u);
    // The order within a server depends on the addresses of the gates, which differ from run to
    // run, so the expected text is built from connectedGates(). Servers themselves appear in the
    // order they were created.
    std::string expected =
        "\tdumpServer\n\t\t<- " + order[0]->name() + "\n\t\t<- " + order[1]->name() + "\n\tdumpLonely\n";
    const std::string text = servers.str();
    EXPECT_EQ(text.rfind("KivGateManager server dump:\n", 0), 0u);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// The bucket is the address divided by 16, modulo 17. For 0x1000 that is 256, and 256 - 15 * 17
// leaves 1. The pointers are made up and serve purely as values, so nothing may dereference them.
TEST_F(KivGateTest, GateSetIteratesBucketsInOrderNewestFirstWithinABucket) {
    KivGateSet set;
    auto* a = reinterpret_cast<KivGateBase*>(std::uintptr_t{0x20});   // bucket 2
    auto* b = reinterpret_cast<KivGateBase*>(std::uintptr_t{0x10});   // bucket 1
    auto* c = reinterpret_cast<KivGateBase*>(std::uintptr_t{0x120});  // 0x12 = 18, bucket 1
    auto* d = reinterpret_cast<KivGateBase*>(std::uintptr_t{0x1000}); // 0x100 = 256, bucket 1
    EXPECT_TRUE(set.insert(a));
    EXPECT_TRUE(set.insert(b));
    EXPECT_TRUE(set.insert(c));
    EXPECT_TRUE(set.insert(d));
    // A duplicate is refused and keeps its old place. Had it been inserted again, c would come
    // before d in the order below.
    EXPECT_FALSE(set.insert(c));
    EXPECT_EQ(set.inOrder(), (std::vector<KivGateBase*>{d, c, b, a}));
    // c sits between d and b in bucket 1, so this takes an entry out of the middle of a bucket and
    // checks that both neighbours stay reachable.
    EXPECT_TRUE(set.erase(c));
    EXPECT_EQ(set.inOrder(), (std::vector<KivGateBase*>{d, b, a}));
}

TEST_F(KivGateTest, KeysOnUnconnectedGatesAreEmptyAndLeaveCountsAlone) {
    KivGate<TestServer> gate("Test-unconnected");
    {
        KivKey<TestServer> key(gate);
        EXPECT_FALSE(key);
        EXPECT_EQ(key.get(), nullptr);
    }
    EXPECT_EQ(gate.refCnt(), 0u);
    // lockCount() counts keys that were really given, so a failed attempt leaves it at zero.
    EXPECT_EQ(gate.lockCount(), 0u);
    gate.disconnect();
    EXPECT_EQ(gate.connectedServer(), nullptr);
    EXPECT_EQ(gate.refCnt(), 0u);
}

// refCnt() and userCount() follow the keys held at the moment, while lockCount() is a running
// total that releases do not lower.
TEST_F(KivGateTest, KeysCountAndReleaseIdempotently) {
    SecondBaseServer server("keyServer");
    KivGate<SecondBaseServer> gate("Test-key");
    gate.connect(&server);
    {
        KivKey<SecondBaseServer> first(gate);
        KivKey<SecondBaseServer> second(gate);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->payload, 7); // the pointer is the whole object, not its KivServer part
        EXPECT_EQ(gate.refCnt(), 2u);
        EXPECT_EQ(server.userCount(), 2);
        first.unlock();
        // The second unlock has to do nothing, and so does the destructor of first at the end of
        // the block. Otherwise the count belonging to second would be taken away as well.
        first.unlock();
        EXPECT_EQ(gate.refCnt(), 1u);
        EXPECT_EQ(server.userCount(), 1);
    }
    EXPECT_EQ(gate.refCnt(), 0u);
    EXPECT_EQ(server.userCount(), 0);
    EXPECT_EQ(gate.lockCount(), 2u);
}

TEST_F(KivGateTest, ConnectingElsewhereDetachesFromTheFirstServer) {
    TestServer one("one");
    TestServer two("two");
    KivGate<TestServer> gate("Test-move");
    // The change counter is compared for being different rather than for an exact step, so a
    // connect may advance it by any amount.
    const std::uint32_t changes = manager().changeCount();
    gate.connect(&one);
    EXPECT_NE(manager().changeCount(), changes);
    gate.connect(&two);
    EXPECT_TRUE(one.connectedGates().empty());
    EXPECT_EQ(two.connectedGates(), std::vector<KivGateBase*>{&gate});
    KivKey<TestServer> key(gate);
    EXPECT_EQ(key.get(), &two);
}

TEST_F(KivGateTest, UntypedConnectAcceptsOnlyServersOfTheGatesType) {
    TestServer typed("typed");
    SecondBaseServer other("other");
    KivGate<TestServer> gate("Test-untyped");
    gate.connect(&typed);
    KivGateBase& base = gate;
    // The cast moves the pointer to the KivServer part, so the gate sees a plain KivServer and
    // must find out the real type itself. The mismatch leaves it unconnected, and the earlier
    // connection to typed is gone too.
    base.connect(static_cast<KivServer*>(&other));
    EXPECT_EQ(gate.connectedServer(), nullptr);
    base.connect(static_cast<KivServer*>(&typed));
    EXPECT_EQ(gate.server(), &typed);
}

TEST_F(KivGateTest, DisconnectWaitsForTheHolderAndLaterKeysAreEmpty) {
    TestServer server("waited");
    KivGate<TestServer> gate("Test-wait");
    gate.connect(&server);

    // Held through a pointer so that the test can release it at a chosen moment. The disconnect
    // runs on another thread because the holder's own disconnect would be refused instead of
    // waiting.
    auto key = std::make_unique<KivKey<TestServer>>(gate);
    ASSERT_TRUE(*key);
    std::atomic<bool> returned{false};
    std::thread disconnector([&] {
        gate.disconnect();
        returned = true;
    });
    // Wait until the mark is set, then show that new keys fail and do not delay the disconnect.
    while ((gate.refCnt() & KivGateBase::disconnectPending) == 0)
        std::this_thread::yield();
    {
        KivKey<TestServer> late(gate);
        EXPECT_FALSE(late);
    }
    // This cannot fail through bad timing, since the disconnect may not return before the key is
    // released in the next step.
    EXPECT_FALSE(returned);
    key.reset();
    disconnector.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(server.connectedGates().empty());
    // refCnt() also carries the disconnectPending bit, so zero shows both that no key is left and
    // that the mark was cleared.
    EXPECT_EQ(gate.refCnt(), 0u);
    KivKey<TestServer> after(gate);
    EXPECT_FALSE(after);
}

TEST_F(KivGateTest, ExclusiveKeyShutsOutSharedKeysOnEveryGate) {
    TestServer server("exclusive");
    KivGate<TestServer> writer("Test-writer");
    KivGate<TestServer> reader("Test-reader");
    writer.connect(&server);
    reader.connect(&server);
    {
        KivGateWriteLock<TestServer> exclusive(writer);
        ASSERT_TRUE(exclusive);
        // The closing mark belongs to the server, not to the writer's gate, which is why a shared
        // key taken through the other gate fails as well.
        EXPECT_TRUE(server.closing());
        KivKey<TestServer> shared(reader);
        EXPECT_FALSE(shared);
        // The refused attempt must leave no count behind, or a later disconnect of reader would
        // wait for a key that nobody holds.
        EXPECT_EQ(reader.refCnt(), 0u);
    }
    EXPECT_FALSE(server.closing());
    KivKey<TestServer> shared(reader);
    EXPECT_TRUE(shared);
}

TEST_F(KivGateTest, ExclusiveKeyWaitsForSharedHoldersOnOtherThreads) {
    TestServer server("exclusiveWait");
    KivGate<TestServer> writer("Test-writer");
    KivGate<TestServer> reader("Test-reader");
    writer.connect(&server);
    reader.connect(&server);
    auto shared = std::make_unique<KivKey<TestServer>>(reader);
    std::atomic<bool> got{false};
    std::thread taker([&] {
        KivGateWriteLock<TestServer> exclusive(writer);
        got = static_cast<bool>(exclusive);
    });
    // The server is marked as closing before the taker waits for the shared key to go. Seeing the
    // mark proves that the request has begun, so got is then checked at a meaningful moment.
    while (!server.closing())
        std::this_thread::yield();
    EXPECT_FALSE(got);
    shared.reset();
    taker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(server.userCount(), 0);
}

// A thread waiting for a key it holds itself would never wake, so such calls fail an assertion and
// return with nothing changed.
TEST_F(KivGateTest, SameThreadWaitsAreRefusedInsteadOfHanging) {
    AssertRecorder recorder;
    TestServer server("selfWait");
    KivGate<TestServer> gate("Test-self");
    KivGate<TestServer> other("Test-self-other");
    gate.connect(&server);
    other.connect(&server);
    {
        KivKey<TestServer> shared(gate);
        ASSERT_TRUE(shared);
        // The two gates differ but lead to the same server, so the shared key this thread has on
        // gate is enough to refuse the request.
        KivGateWriteLock<TestServer> exclusive(other);
        EXPECT_FALSE(exclusive);
        EXPECT_EQ(other.refCnt(), 0u);
        gate.disconnect();
        EXPECT_EQ(gate.server(), &server); // refused: still connected
        // Connecting elsewhere needs a disconnect first and is refused the same way.
        TestServer elsewhere("elsewhere");
        gate.connect(&elsewhere);
        EXPECT_EQ(gate.server(), &server);
    }
    {
        KivGateWriteLock<TestServer> exclusive(gate);
        ASSERT_TRUE(exclusive);
        // A thread that already has the exclusive key is refused a second one in the same way.
        KivGateWriteLock<TestServer> second(other);
        EXPECT_FALSE(second);
    }
    // Getting the key now shows that the refusals left neither a closing mark nor a count behind.
    KivGateWriteLock<TestServer> exclusive(gate);
    EXPECT_TRUE(exclusive);
    // The four refusals are the exclusive key under a shared one, the disconnect, the connect
    // elsewhere and the second exclusive key. Each reports one failure if assertions are compiled
    // in.
    const std::size_t expected = kiv::assertionsEnabled ? 4 : 0;
    EXPECT_EQ(recorder.failures.size(), expected);
    if (kiv::assertionsEnabled) {
        EXPECT_NE(recorder.failures[0].find("KivGate.cpp("), std::string::npos);
    }
}

// A thread that takes an exclusive key on the writer's server and then disconnects the gate, telling
// how far it got in stage: 0 waiting, 1 given the key, -1 refused it, 2 disconnected.
template <class Server>
std::thread exclusiveThenDisconnect(KivGate<Server>& writer, KivGate<Server>& gate, std::atomic<int>& stage) {
    // The thread works on references, so both gates and the stage have to outlive it and the
    // caller must join it first.
    return std::thread([&writer, &gate, &stage] {
        {
            KivGateWriteLock<Server> exclusive(writer);
            stage = exclusive ? 1 : -1;
        }
        // The block above has ended, so the exclusive key is already released when the disconnect
        // begins.
        gate.disconnect();
        stage = 2;
    });
}

// More threads hold keys on one gate at once than the gate keeps slots for; the keys of the threads
// without one are counted in the gate, and disconnects and exclusive keys wait for both kinds alike.
TEST_F(KivGateTest, KeysOfManyThreadsAtOnceAreCountedAndWaitedFor) {
    TestServer server("crowd");
    KivGate<TestServer> gate("Test-crowd");
    KivGate<TestServer> writer("Test-crowd-writer");
    gate.connect(&server);
    writer.connect(&server);
    constexpr int threads = 20;
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> holders;
    for (int i = 0; i < threads; ++i) {
        holders.emplace_back([&] {
            KivKey<TestServer> key(gate);
            if (!key)
                return;
            // A thread that got no key returns without being counted, so holding reaches 20 only
            // if all of them succeeded.
            holding++;
            while (!release)
                std::this_thread::yield();
        });
    }
    ASSERT_TRUE(eventually([&] { return holding == threads; }));
    EXPECT_EQ(gate.refCnt(), std::uint32_t(threads));
    EXPECT_EQ(server.userCount(), threads);
    EXPECT_EQ(gate.lockCount(), std::uint32_t(threads));

    std::atomic<int> stage{0};
    std::thread waiter = exclusiveThenDisconnect(writer, gate, stage);
    ASSERT_TRUE(eventually([&] { return server.closing(); }));
    // Gives the waiter time to go ahead wrongly. If keys counted outside the slots were
    // overlooked, stage would have left 0 by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage, 0);
    {
        KivKey<TestServer> refused(gate);
        EXPECT_FALSE(refused);
    }
    release = true;
    for (std::thread& holder : holders)
        holder.join();
    waiter.join();
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(gate.connectedServer(), nullptr);
    EXPECT_EQ(gate.refCnt(), 0u);
    EXPECT_EQ(server.userCount(), 0);
    // Still 20, because the refused key was not counted and the exclusive one was counted on
    // writer's gate.
    EXPECT_EQ(gate.lockCount(), std::uint32_t(threads));
}

// The program and every module carry their own copy of the gate code, so a key a module takes on one of
// the program's gates must count exactly as one taken here.
TEST_F(KivGateTest, KeysTakenThroughAModulesCopyOfTheCodeCountAlike) {
    platform::Library module;
    ASSERT_TRUE(module.open(std::string(KIV_TESTLIB_DIR) + "/testmod_keys.so")) << module.error();
    auto take = module.function<void* (*)(void*)>("moduleTakeKey");
    auto give = module.function<void (*)(void*)>("moduleReleaseKey");
    ASSERT_NE(take, nullptr);
    ASSERT_NE(give, nullptr);
    AssertRecorder recorder;
    TestServer server("moduleKeys");
    KivGate<KivServer> gate("Test-module");
    KivGate<KivServer> writer("Test-module-writer");
    gate.connect(&server);
    writer.connect(&server);

    // The key comes back as an opaque pointer and stays held until it is passed to give().
    void* key = take(&gate);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(gate.refCnt(), 1u);
    EXPECT_EQ(server.userCount(), 1);
    // This thread holds it, whichever copy took it, so waits that only its release could end are refused.
    EXPECT_TRUE(KivGateBase::callingThreadHoldsKeyOn(&gate));
    EXPECT_TRUE(KivGateBase::callingThreadHoldsKeyOn(&server));
    // Refused because this thread is the holder. Together with the exclusive key below it makes
    // the two failures expected at the end.
    gate.disconnect();
    EXPECT_EQ(gate.connectedServer(), &server);
    {
        KivGateWriteLock<KivServer> exclusive(writer);
        EXPECT_FALSE(exclusive);
    }

    // Other threads' exclusive keys and disconnects wait for it.
    std::atomic<int> stage{0};
    std::thread waiter = exclusiveThenDisconnect(writer, gate, stage);
    ASSERT_TRUE(eventually([&] { return server.closing(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage, 0);
    give(key);
    // Also stops on a negative stage, so a refused key is noticed at once instead of after the
    // full waiting time.
    ASSERT_TRUE(eventually([&] { return stage == 2 || stage < 0; }));
    waiter.join();
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(gate.connectedServer(), nullptr);
    EXPECT_EQ(take(&gate), nullptr);
    EXPECT_EQ(gate.refCnt(), 0u);
    // One key was given in total, as the attempt on the disconnected gate returned null and did
    // not count.
    EXPECT_EQ(gate.lockCount(), 1u);
    EXPECT_FALSE(KivGateBase::callingThreadHoldsKeyOn(&gate));

    // A disconnect from here waits for a key the module holds on another thread.
    gate.connect(&server);
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::thread holder([&] {
        void* moduleKey = take(&gate);
        held = moduleKey != nullptr;
        while (!letGo)
            std::this_thread::yield();
        give(moduleKey);
    });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::atomic<bool> disconnected{false};
    std::thread disconnector([&] {
        gate.disconnect();
        disconnected = true;
    });
    // The bit is tested with a mask because refCnt() includes the module's key at the same time.
    ASSERT_TRUE(eventually([&] { return (gate.refCnt() & KivGateBase::disconnectPending) != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(disconnected);
    letGo = true;
    holder.join();
    disconnector.join();
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(gate.connectedServer(), nullptr);
    const std::size_t expected = kiv::assertionsEnabled ? 2 : 0;
    EXPECT_EQ(recorder.failures.size(), expected);
}

TEST_F(KivGateTest, ShutdownLeavesEveryGateUnconnected) {
    auto server = std::make_unique<TestServer>("shut");
    KivGate<TestServer> a("Test-a");
    KivGate<TestServer> b("Test-b");
    a.connect(server.get());
    b.connect(server.get());
    server->shutdown();
    EXPECT_TRUE(server->connectedGates().empty());
    EXPECT_EQ(a.connectedServer(), nullptr);
    EXPECT_EQ(b.connectedServer(), nullptr);
    EXPECT_FALSE(server->alive());
    // The gates outlive the server here. The key taken next would follow a dangling pointer if
    // shutdown() had left one in a.
    server.reset();
    KivKey<TestServer> key(a);
    EXPECT_FALSE(key);
}

TEST_F(KivGateTest, ServerThreadEndsAtItsCheckpoint) {
    LoopServer server("looper");
    server.startThread();
    // Three passes mean that the checkpoint was gone through at least twice without ending the
    // thread, so it acts only once a stop is requested.
    while (server.passes < 3)
        std::this_thread::yield();
    EXPECT_TRUE(server.threadActive());
    server.stopThread();
    EXPECT_FALSE(server.threadActive());
    // Stopping the thread also ends the server's life, so its destructor has nothing left to
    // report.
    EXPECT_FALSE(server.alive());
}

TEST_F(KivGateTest, BrokenInvariantsNameTheSourceFile) {
    if (!kiv::assertionsEnabled)
        GTEST_SKIP() << "assertions are compiled out";
    AssertRecorder recorder;
    {
        KivServer plain("plain"); // destroyed while still alive
        // This fails first and becomes failures[0]. The destructor at the end of the block adds
        // the second failure, which is why the count is checked outside it.
        plain.run(&plain);        // the base body must be overridden
    }
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_NE(recorder.failures[0].find("KivServer.cpp("), std::string::npos);
}

// The collection owns what it is given, and each Tracked writes its id to the log when it is
// deleted, so the log shows the order of release.
TEST_F(KivGateTest, SlavesAreReleasedLastToFirst) {
    std::vector<int> deleted;
    struct Tracked {
        Tracked(std::vector<int>& log, int id) : log_(log), id_(id) {}
        virtual ~Tracked() { log_.push_back(id_); }
        std::vector<int>& log_;
        int id_;
    };
    {
        KivSlaves slaves;
        // add() returns the index of the new entry, counting from 0.
        EXPECT_EQ(slaves.add(new KivSlave<Tracked>(new Tracked(deleted, 1))), 0u);
        EXPECT_EQ(slaves.add(new KivSlave<Tracked>(new Tracked(deleted, 2))), 1u);
        EXPECT_EQ(slaves.add(new KivSlave<Tracked>(new Tracked(deleted, 3))), 2u);
        EXPECT_EQ(slaves.size(), 3u);
        slaves.releaseAll();
        EXPECT_EQ(deleted, (std::vector<int>{3, 2, 1}));
        EXPECT_EQ(slaves.size(), 0u);
        // Added after releaseAll() to show that the collection can still be used, and that its
        // destructor releases what remains.
        slaves.add(new KivSlave<Tracked>(new Tracked(deleted, 4)));
    }
    EXPECT_EQ(deleted, (std::vector<int>{3, 2, 1, 4}));
}

} // namespace
