/*
 * Tests the shared-memory instance registry within one process: its record chain, the named values
 * kept in it, the commands sent between instances, and the event handles underneath. Several
 * registry objects in one test play the part of separate instances, and threads serve their
 * commands where a sender has to wait for an answer. Tests that touch records directly hold the
 * registry lock while they do so, because the offsets they compare are meaningful only while the
 * chain stands still. The fixture selects an own folder for named objects before a registry is
 * made.
 */
#include "core/OrvMultiApp.h"

#include "NamedObjectFolder.h"
#include "core/OrvMultiCfg.h"
#include "core/OsEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a zero-filled record with its size in the first word and its kind in the second. The fill
// goes into the third word, and just when the record is at least 12 bytes long, so it cannot land
// outside a shorter one.
std::vector<unsigned char> record(int size, int kind, std::uint32_t fill = 0) {
    std::vector<unsigned char> r(static_cast<std::size_t>(size), 0);
    auto put = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(0, static_cast<std::uint32_t>(size));
    put(4, static_cast<std::uint32_t>(kind));
    if (size >= 12)
        put(8, fill);
    return r;
}

// Reads one word stored low byte first, the layout that record() writes. The callers hold the
// registry lock.
std::uint32_t wordAt(OrvMultiApp& app, int offset) {
    unsigned char w[4];
    EXPECT_TRUE(app.ReadRecord(offset, w, 4));
    // The top byte is widened to unsigned first; as a plain int, a value of 128 or more shifted by
    // 24 would reach the sign bit.
    return w[0] | w[1] << 8 | w[2] << 16 | static_cast<std::uint32_t>(w[3]) << 24;
}

class OrvMultiAppTest : public ::testing::Test {
protected:
    void SetUp() override { useOwnNamedObjectFolder(); }
};

TEST_F(OrvMultiAppTest, RegistersItselfWithANumberAndAnInstanceRecord) {
    OrvMultiApp first(1);
    ASSERT_TRUE(first.hasBlock());
    OrvMultiApp second(7);
    EXPECT_EQ(second.number(), first.number() + 1);
    EXPECT_TRUE(OrvMultiApp::isAlive(first.number()));

    ASSERT_TRUE(first.Lock(1000));
    EXPECT_EQ(first.FindFirst(OrvMultiApp::KindInstance), OrvMultiApp::firstRecord);
    EXPECT_EQ(first.ownOffset(), OrvMultiApp::firstRecord);
    // An instance record takes 48 bytes, the 12 words checked below, so the second one starts
    // right behind the first.
    EXPECT_EQ(second.ownOffset(), OrvMultiApp::firstRecord + 48);
    unsigned char r[48];
    ASSERT_TRUE(first.ReadRecord(second.ownOffset(), r, 48));
    // Word 0 is the size, word 1 the kind, word 3 the instance number, and word 5 the 7 passed to
    // the constructor.
    std::uint32_t expected[12] = {48, 1, 100, static_cast<std::uint32_t>(second.number()), 0, 7, 0, 0, 15,
                                  0,  0, 0};
    // Compares the low two bytes of each word, which is enough for values below 65536.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(r[4 * i] | r[4 * i + 1] << 8, expected[i]) << "word " << i;
    first.Unlock();

    // Kept outside the inner scope so that the number outlives the instance that held it.
    long gone;
    {
        OrvMultiApp third(1);
        gone = third.number();
    }
    EXPECT_FALSE(OrvMultiApp::isAlive(gone));
    // Numbers are not reused; the freed record is.
    OrvMultiApp fourth(1);
    EXPECT_EQ(fourth.number(), gone + 1);
    // 96 is 2 * 48, the place behind the two living instances, where the third one's record had
    // been.
    EXPECT_EQ(fourth.ownOffset(), OrvMultiApp::firstRecord + 96);
}

TEST_F(OrvMultiAppTest, RecordChainFindsAddsReusesAndFrees) {
    OrvMultiApp app(1);
    // One lock spans the whole sequence, so an offset returned by one call is still good for the
    // next.
    ASSERT_TRUE(app.Lock(-1));
    int own = app.ownOffset();
    auto a = record(48, 3);
    auto b = record(52, 3);
    int atA = app.AddRecord(a.data(), 48);
    int atB = app.AddRecord(b.data(), 52);
    EXPECT_EQ(atA, own + 48);
    EXPECT_EQ(atB, atA + 48);
    EXPECT_EQ(app.FindNext(3, own), atA);
    EXPECT_EQ(app.FindNext(3, atA), atB);
    EXPECT_EQ(app.FindNext(3, atB), -1);
    EXPECT_EQ(app.FindNext(0, -1), -1);

    EXPECT_TRUE(app.FreeRecord(atA));
    EXPECT_EQ(app.FindFirst(3), atB); // free records are skipped, also for kind 0
    EXPECT_EQ(app.FindNext(0, own), atB);
    // A 52-byte record does not fit the freed 48-byte one; a 48-byte record does.
    EXPECT_EQ(app.AddRecord(b.data(), 52), atB + 52);
    EXPECT_EQ(app.AddRecord(a.data(), 48), atA);

    // A record whose size word disagrees with its length is refused, as is an overwrite that would
    // change a stored record's size.
    EXPECT_EQ(app.AddRecord(a.data(), 52), -1);
    // The stored record is 48 bytes and the new one says 52; accepting it would shift where the
    // following record is looked for.
    EXPECT_FALSE(app.WriteRecord(atA, b.data()));
    auto a2 = record(48, 3, 0x1234);
    EXPECT_TRUE(app.WriteRecord(atA, a2.data()));
    EXPECT_EQ(wordAt(app, atA + 8), 0x1234u);
    EXPECT_FALSE(app.FreeRecord(0));
    EXPECT_FALSE(app.ReadRecord(0, a2.data(), 4));
    // Eight bytes from blockSize - 4 would end four bytes behind the block.
    EXPECT_FALSE(app.ReadRecord(OrvMultiApp::blockSize - 4, a2.data(), 8)); // past the block

    // Fill up: the chain refuses what would not leave room for its end word.
    int added = 0;
    // Offsets of added records are positive and a refusal is -1, so the loop stops at the first
    // record that does not fit.
    while (app.AddRecord(b.data(), 52) > 0)
        ++added;
    // Shows that the loop really filled space and did not stop at once.
    EXPECT_GT(added, 10);
    EXPECT_EQ(app.AddRecord(b.data(), 52), -1);
    app.Unlock();
}

TEST_F(OrvMultiAppTest, DamagedSizeWordsEndTheChainInsteadOfLeadingOutOfTheBlock) {
    OrvMultiApp app(1);
    // A second view of the block, through which the test writes as a misbehaving process could.
    OrvShMem* view = OrvShMem::Open(OrvMultiApp::blockName, 0);
    ASSERT_NE(view, nullptr);
    auto* data = static_cast<unsigned char*>(OrvShMem::Data(view));
    ASSERT_TRUE(app.Lock(-1));
    auto a = record(48, 3);
    int at = app.AddRecord(a.data(), 48);
    ASSERT_GT(at, 0);
    // 0xFFFFFFF0 is -16 when read as signed and would step backwards, 4 is less than the size and
    // kind words need, and the last value ends the record four bytes behind the block.
    const std::uint32_t sizes[] = {0xFFFFFFF0u, 4, 3000,
                                   static_cast<std::uint32_t>(OrvMultiApp::blockSize - at + 4)};
    for (std::uint32_t size : sizes) {
        SCOPED_TRACE(size);
        // Written straight into the mapped block because WriteRecord refuses a changed size.
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<unsigned char>(size >> (8 * i));
        EXPECT_EQ(app.FindNext(3, app.ownOffset()), -1);
        // With the chain cut short there is no trustworthy end to append at, so adding is refused
        // too, and a value lookup falls back to its default of 77.
        EXPECT_EQ(app.AddRecord(a.data(), 48), -1);
        EXPECT_EQ(app.GetValue("x*", 77, 0), 77);
        EXPECT_FALSE(app.WriteRecord(at, a.data()));
    }
    // Just the size word was damaged, so putting back its four bytes makes the record reachable
    // again.
    std::memcpy(data + at, a.data(), 4);
    EXPECT_EQ(app.FindNext(3, app.ownOffset()), at);
    app.Unlock();
    OrvShMem::Close(view);
}

TEST_F(OrvMultiAppTest, SharedValuesMatchPatternsWithoutRegardToCase) {
    OrvMultiApp app(1);
    OrvMultiCfg* cfg = static_cast<OrvMultiCfg*>(app.AcquireInterface("iorvcfg"));
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(app.AcquireInterface("IOrvCfg"), cfg);
    EXPECT_EQ(app.AcquireInterface("IOrvOther"), nullptr);

    EXPECT_EQ(cfg->GetValue(0, "JtagSpeed", -1, 0), -1);
    EXPECT_FALSE(cfg->SetValue(0, "JtagSpeed", 5, 1)); // a new name only for index 0
    // Confirms that the refused call did not leave a half-made entry behind.
    EXPECT_EQ(cfg->GetValue(0, "JtagSpeed", -1, 0), -1);
    EXPECT_TRUE(cfg->SetValue(0, "JtagSpeed", 5, 0));
    EXPECT_TRUE(cfg->SetValue(0, "JTAGCLOCK", 6, 0));
    EXPECT_TRUE(cfg->SetValue(0, "Other", 7, 0));
    EXPECT_EQ(cfg->GetValue(5, "jtagspeed", -1, 0), 5);
    // The last argument picks among the matches in the order they were added: index 0 is JtagSpeed
    // with 5, index 1 JTAGCLOCK with 6, and index 2 finds nothing because Other does not match.
    EXPECT_EQ(cfg->GetValue(0, "jta*", -1, 0), 5);
    EXPECT_EQ(cfg->GetValue(0, "jta*", -1, 1), 6);
    EXPECT_EQ(cfg->GetValue(0, "jta*", -1, 2), -1);
    EXPECT_EQ(cfg->GetValueToo(0, "*", -1, 2), 7);
    EXPECT_EQ(cfg->GetValue(0, "Jtag", -1, 0), -1); // no "*": the whole name must match
    // Index 1 selects the second match, so JTAGCLOCK changes from 6 to 9 and JtagSpeed keeps its
    // 5.
    EXPECT_TRUE(cfg->SetValueToo(0, "jta*", 9, 1));
    EXPECT_EQ(cfg->GetValue(0, "JtagClock", -1, 0), 9);

    // Names longer than 31 characters get a record of their own length.
    std::string longName(40, 'n');
    EXPECT_TRUE(cfg->SetValue(0, longName.c_str(), 11, 0));
    EXPECT_EQ(cfg->GetValue(0, longName.c_str(), -1, 0), 11);
    ASSERT_TRUE(app.Lock(-1));
    int at = app.FindFirst(3);
    // Walks to the last value record, which is the long name because it was added last and no
    // freed record was there to reuse.
    int last = at;
    while ((at = app.FindNext(3, at)) > 0)
        last = at;
    // The 40 characters and their terminator make 41 bytes, rounded up to 44 for whole words; the
    // other 20 bytes of the record are not name.
    EXPECT_EQ(wordAt(app, last), 20u + 44u);
    app.Unlock();

    EXPECT_EQ(cfg->Reserved28(0, 0, 42, 0), 42);
    EXPECT_STREQ(cfg->Reserved19(0, 0), "Not allowed");
    EXPECT_EQ(cfg->LinkAttach("x", nullptr), -1);
    app.ReleaseInterface(cfg);
    // Without a registry behind it, a read gives the caller's default and a write is refused.
    OrvMultiCfg alone(nullptr);
    EXPECT_EQ(alone.GetValue(0, "JtagSpeed", 3, 0), 3);
    EXPECT_FALSE(alone.SetValue(0, "JtagSpeed", 3, 0));
}

TEST_F(OrvMultiAppTest, CommandsWithinOneProcessReachTheOthersFirstAndTheSenderLast) {
    OrvMultiApp sender(1);
    OrvMultiApp other(1);
    std::vector<std::string> order;
    std::mutex orderMutex;
    std::atomic<bool> quit{false};
    // Serves one instance until told to quit. The 50 ms limit on the wait lets the loop look at
    // the flag again even when no command arrives.
    auto serve = [&](OrvMultiApp& app, const char* name) {
        while (!quit) {
            if (!app.waitOwnEvent(50))
                continue;
            if (int command = app.GetOwnCommand()) {
                std::lock_guard lock(orderMutex);
                order.push_back(std::string(name) + " " + std::to_string(command));
                // Acknowledged after the entry is stored, since the acknowledgement lets the
                // sender go on. The other way round, the next instance could record its command
                // first and the order would be a matter of chance.
                app.AckOwnCommand();
            }
        }
    };
    // SendCommand blocks until the addressed instances answer, and a command to everyone includes
    // the sender, so its own command has to be served on a different thread.
    std::thread senderThread(serve, std::ref(sender), "sender");
    std::thread otherThread(serve, std::ref(other), "other");

    EXPECT_TRUE(sender.SendCommand(0, 0, OrvMultiApp::CommandStop, 500));
    // The negative selector leaves the sender out and addresses instances with that group bit; 8
    // is contained in the default mask 15, so the other one gets it.
    EXPECT_TRUE(sender.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));
    // Having nobody to deliver to counts as success, and no entry appears in the list.
    EXPECT_TRUE(sender.SendCommand(1, 0, OrvMultiApp::CommandRun, 500)); // nobody has selector 1
    quit = true;
    senderThread.join();
    otherThread.join();
    EXPECT_EQ(order, (std::vector<std::string>{"other 4", "sender 4", "other 8"}));
    EXPECT_EQ(sender.GetOwnCommand(), 0);
}

TEST_F(OrvMultiAppTest, ACommandNobodyAcknowledgesIsReportedAsNotDelivered) {
    OrvMultiApp sender(1);
    OrvMultiApp deaf(1);
    EXPECT_FALSE(sender.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));
    // A failed delivery does not withdraw the command; the instance can still pick it up and
    // acknowledge it later.
    EXPECT_EQ(deaf.GetOwnCommand(), OrvMultiApp::CommandBreak); // still pending
    EXPECT_TRUE(deaf.AckOwnCommand());
    EXPECT_EQ(deaf.GetOwnCommand(), 0);
}

TEST_F(OrvMultiAppTest, ABusyCommandMutexRefusesTheSender) {
    OrvMultiApp sender(1);
    platform::NamedMutex busy;
    ASSERT_TRUE(busy.create("OrvMultiApp-Cmd", false));
    bool result = true;
    // The mutex is held on one thread while the sender tries on another, so the sender meets a
    // foreign lock. The inner join keeps it held until the attempt is over, and the outer join
    // makes the result ready to read.
    std::thread([&] {
        ASSERT_EQ(busy.lock(0), platform::NamedMutex::Wait::Acquired);
        std::thread([&] { result = sender.SendCommand(0, -8, 8, 50); }).join();
        busy.unlock();
    }).join();
    EXPECT_FALSE(result);
}

TEST(OsEventTest, HandlesWrapEventsAndNegativeHandlesAreRefused) {
    useOwnNamedObjectFolder();
    EXPECT_EQ(osWaitEvent(-1, 0), -1);
    EXPECT_EQ(osSetEvent(-5), -1);
    EXPECT_EQ(osResetEvent(-5), -1);
    // Closing a negative handle hands the same number back, unlike the other calls, which answer
    // -1.
    EXPECT_EQ(osCloseHandle(-3), -3);

    std::int32_t manual = osCreateEvent(osEventManualReset | osEventInitiallySet, nullptr);
    ASSERT_GE(manual, 0);
    EXPECT_EQ(osWaitEvent(manual, 0), 1);
    EXPECT_EQ(osWaitEvent(manual, 0), 1); // manual reset: stays set
    EXPECT_EQ(osResetEvent(manual), 0);
    EXPECT_EQ(osWaitEvent(manual, 10), 0);
    EXPECT_EQ(osCloseHandle(manual), 0);
    // A closed handle is told apart from a negative one when setting: 1 here, -1 above.
    EXPECT_EQ(osSetEvent(manual), 1);
    EXPECT_EQ(osWaitEvent(manual, 0), -1);

    std::int32_t named = osCreateEvent(0, "OsEventTest-Evt");
    std::int32_t same = osCreateEvent(osEventInitiallySet, "OsEventTest-Evt");
    ASSERT_GE(named, 0);
    ASSERT_GE(same, 0);
    // Both handles name one event, so a set through one wakes a wait on the other. An event keeps
    // no count: being set at creation and set again still yields a single wake.
    EXPECT_EQ(osSetEvent(same), 0);
    EXPECT_EQ(osWaitEvent(named, 0), 1);
    EXPECT_EQ(osWaitEvent(named, 0), 0); // automatic reset: one set, one wake
    // Opening an existing event "not set" clears it.
    osSetEvent(named);
    std::int32_t clearing = osCreateEvent(0, "OsEventTest-Evt");
    EXPECT_EQ(osWaitEvent(named, 0), 0);
    for (std::int32_t h : {named, same, clearing})
        osCloseHandle(h);
}

} // namespace
