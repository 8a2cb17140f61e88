/*
 * Drives the 80186 breakpoint and event layer through a record server and a simulated link, and
 * compares what the emulator ends up holding with what the layer's own lists and signals keep.
 * Breakpoints and signals are gathered in the layer first; setBreak turns them into records, which
 * pass through the rsp gate, the server and the link. A hook on the link lets a test look into an
 * operation, or disturb it, while its records go out. Tests of exact records first empty the
 * emulator's store, since it also holds those of earlier calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/KivGateManager.h"

namespace {

// Runs the condition again and again on the calling thread until it holds or 30 seconds have
// passed. The condition is tried before the clock is looked at, so one that already holds succeeds
// at once.
template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The link to the emulator, with a look at every send while the layer is in the middle of an operation.
class WatchedLink : public sim::Ice186Link {
public:
    using sim::Ice186Link::Ice186Link;
    // The hook runs before the bytes go on, on the sending thread. As long as it does not return
    // the record is held back, and the layer stays in the middle of its operation.
    int tx(int count, const unsigned char* bytes) override {
        if (onSend)
            onSend();
        return sim::Ice186Link::tx(count, bytes);
    }
    std::function<void()> onSend;
};

struct DrmRig {
    DrmRig() {
        server.setComm(&link);
        layer.rspGate().connect(&server);
        layer.stateGate().connect(&state);
    }
    // The body of the destructor runs before any member is destroyed, so the layer lets go of the
    // state and the server while both still exist.
    ~DrmRig() {
        layer.stateGate().disconnect();
        layer.rspGate().disconnect();
    }
    sim::Ice186 emulator;
    WatchedLink link{emulator};
    RSPServer186 server{"T1:RSPServer"};
    KivState state{"T1.state"};
    KivLoDrmI186 layer{"T1:KivLoDrm"};
};

TEST(KivLoDrmI186Test, UserAndTemporaryBreakpointsReachTheEmulator) {
    DrmRig rig;
    // The second argument chooses the action: 1 adds one breakpoint, 2 removes one and 0 sends the
    // whole list again. The attribute 0x101 is cut to its low byte, so the list answers 1 for this
    // address.
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 0x101, 0), 0);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x2000, 1, 0), 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x1000, 0x2000}));
    EXPECT_EQ(rig.layer.userList->find(0x1000), 1u) << "the attribute's low byte";
    // Code 8 asks about one address: 1 for 0x2000, which is set, and 0 for 0x3000, which is not.
    EXPECT_EQ(rig.layer.control(8, 0x2000, 0, 0, 0), 1);
    EXPECT_EQ(rig.layer.control(8, 0x3000, 0, 0, 0), 0);

    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 2, 0x1000, 0, 0), 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x2000}));
    EXPECT_EQ(rig.layer.userList->find(0x1000), 0u);

    // Temporary breakpoints are put into the list directly and reach the emulator only with the
    // setBreak below, which sends them together.
    rig.layer.tempList->set(0x4003, 1, nullptr);
    rig.layer.tempList->set(0x400F, 1, nullptr);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emulator.temporaryBreaks(), (std::set<std::uint32_t>{0x4003, 0x400F}));
    EXPECT_TRUE(rig.emulator.codeBreaks().empty()) << "a run-to clears the code breakpoints first";

    // The run-to emptied the emulator's code breakpoints but not the user list, so action 0 can
    // bring 0x2000 back. 0x1000 was removed from the list earlier and must not return.
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x2000})) << "re-armed from the list";
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::UserBreaks, 0), 0);
    EXPECT_TRUE(rig.emulator.codeBreaks().empty());
    EXPECT_EQ(rig.layer.userList->count(), 0u);
    // A kind that the layer does not have is refused with -1, while the kinds above answer 0.
    EXPECT_EQ(rig.layer.setBreak(3, 0, 0, 0, 0), -1);
    EXPECT_EQ(rig.emulator.framesRefused(), 0);
}

TEST(KivLoDrmI186Test, ARefusedRecordLeavesTheListAndWithoutAServerNothingSucceeds) {
    DrmRig rig;
    // The link now takes less than it is given, so the record fails on its way and setBreak must
    // report it.
    rig.link.setShortSend(1);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 1, 0), -1);
    EXPECT_EQ(rig.layer.userList->find(0x1000), 0u) << "not stored when the emulator did not take it";
    // The link is mended and the server reset before the gate is taken off, so the failures that
    // follow come from the missing server and not from the short send.
    rig.link.setShortSend(0);
    rig.server.reset();

    rig.layer.rspGate().disconnect();
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 1, 0), -1);
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::UserBreaks, 0), -1);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), -1);
    EXPECT_EQ(rig.layer.control(0, 0, 0, 0, 0), -1);
}

TEST(KivLoDrmI186Test, TheEventImageClosesUpTheSequencer) {
    DrmRig rig;
    // Steps 1 and 3 are left out on purpose, so that the image has gaps to close.
    rig.layer.setSignal("seq2", 0x0A);
    rig.layer.setSignal("seq4", 0x0B);
    rig.layer.setSignal("tron", 0x40);
    rig.layer.setSignal("c1", 0x1234);
    ASSERT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), 0);
    const std::vector<std::uint8_t>& image = rig.emulator.eventImage();
    ASSERT_EQ(image.size(), KivLoDrmI186::eventImageSize);
    // The signal 0x40 is a mask and stands with its low byte at offset 0. The value 0x1234 at
    // offset 26 goes the other way round, 0x12 before 0x34.
    EXPECT_EQ(image[0], 0x40) << "masks go low byte first";
    EXPECT_EQ(image[26], 0x12) << "values high byte first";
    EXPECT_EQ(image[27], 0x34);
    EXPECT_EQ(image[36], 0x00);
    EXPECT_EQ(image[37], 0x02) << "seqcnt";
    // The steps lie two bytes apart from offset 38, so seq2's own place is 40 and seq4's is 44.
    // Closing up moves 0x0A from 40 to 38 and copies 0x0B from 44 to 40. The count at 37 says that
    // two steps are valid, so what is left at 44 does not take part.
    EXPECT_EQ(image[38], 0x0A) << "seq2 moved to the first step";
    EXPECT_EQ(image[40], 0x0B) << "seq4 to the second";
    EXPECT_EQ(image[44], 0x0B) << "seq4's own place keeps its value";
    EXPECT_EQ(rig.emulator.setupReloads(), 1);
}

TEST(KivLoDrmI186Test, CoverageUsesTheThirdEvent) {
    DrmRig rig;
    // Coverage needs the third event for itself, so a signal already set there makes the request
    // answer 0 and must be cleared first.
    rig.layer.setSignal("e3", 0x04);
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::Coverage, 1, 0, 0, 0, 0), 0) << "e3 is in use";
    rig.layer.setSignal("e3", 0);
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::Coverage, 1, 0, 0, 0, 0), 1);
    ASSERT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), 0);
    // The mask is 0x0110, low byte first. The signal itself holds only 0x100, as read further
    // down; the 0x10 is added when the image is built.
    EXPECT_EQ(rig.emulator.eventImage()[18], 0x10) << "e3 goes as fet and cvr";
    EXPECT_EQ(rig.emulator.eventImage()[19], 0x01);

    ASSERT_EQ(rig.layer.clearBreaks(KivLoDrm::ComplexEvents, 0), 0);
    // Apart from the trace bit at offset 0 and the coverage event at 18 and 19, the image must be
    // zero throughout. The whole image is compared, so any signal left over from before would
    // show.
    std::vector<std::uint8_t> cleared(KivLoDrmI186::eventImageSize, 0);
    cleared[0] = 0x40;
    cleared[18] = 0x10;
    cleared[19] = 0x01;
    EXPECT_EQ(rig.emulator.eventImage(), cleared) << "cleared, trace on at once, coverage kept";
    EXPECT_EQ(rig.layer.getSignal("e3"), 0x100u);
    // Switching coverage off answers 0, the same number as the refusal above, so the signal is
    // read to see that the event is free again.
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::Coverage, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.layer.getSignal("e3"), 0u);
}

TEST(KivLoDrmI186Test, SamplesLineMarksAndRawReads) {
    DrmRig rig;
    // The first argument marks the valid samples: 0x05 has bits 0 and 2 set, so the first and the
    // third entry count and the result is 2. Cut to 20 bits, 0xF01234 becomes 0x01234.
    rig.emulator.setPcSamples(0x05, {0xF01234, 0, 0x001000, 0, 0, 0, 0, 0});
    EXPECT_EQ(rig.layer.controlExt(0, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(rig.layer.counterMap.count(0x01234), 1u) << "masked to 20 bits";
    EXPECT_EQ(rig.layer.counterMap.count(0x01000), 1u);

    const std::uint8_t marks[] = {0x81, 0x00, 0x01};
    // The address of the marks travels as an integer, so the array has to stay alive during the
    // call; 3 is its length in bytes.
    EXPECT_EQ(rig.layer.controlExt(4, 0x8000, reinterpret_cast<std::uintptr_t>(marks), 3, 0, 0), 0);
    EXPECT_EQ(rig.emulator.lineMarks(), (std::vector<std::uint8_t>{0x81, 0x00, 0x01}));
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::LineMarks, 0), 0);
    EXPECT_TRUE(rig.emulator.lineMarks().empty());

    rig.emulator.memory()[0x500] = 0xAA;
    rig.emulator.memory()[0x501] = 0xBB;
    std::uint8_t reply[8] = {};
    // The reply goes into the caller's buffer, whose address is again passed as an integer along
    // with its size. The result is the number of bytes read, 2, and not the size of the buffer.
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::RawRead, 0, 2, 0x500, sizeof reply,
                                   reinterpret_cast<std::uintptr_t>(reply)),
              2);
    EXPECT_EQ(reply[1], 0xBB);

    // Code 2 sends the whole 32-bit value high byte first, while code 1 below sends two values of
    // 16 bits each.
    EXPECT_EQ(rig.layer.controlExt(2, 1, 2, 3, 0x12345678, 0), 0);
    EXPECT_EQ(rig.emulator.lastEventRecord(),
              (std::vector<std::uint8_t>{0x02, 0x01, 0x02, 0x03, 0x01, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(rig.layer.controlExt(1, 1, 3, 3, 0x1111, 0x2222), 0);
    EXPECT_EQ(rig.emulator.lastEventRecord(),
              (std::vector<std::uint8_t>{0x03, 0x01, 0x03, 0x03, 0x00, 0x11, 0x11, 0x22, 0x22}));
    EXPECT_EQ(rig.layer.isSupported(KivLoDrm::HardwareLines), 1);
    EXPECT_EQ(rig.layer.isSupported(7), 0);
}

// The emulator takes the records of one operation all under one key: a server that is being taken away
// while breakpoints are armed waits for the last of them, and the emulator is never left half armed.
// setBreak and clearBreaks hold the target's run state meanwhile.
TEST(KivLoDrmI186Test, AnOperationSendsAllItsRecordsUnderOneKey) {
    DrmRig rig;
    for (const std::uint32_t at : {0x1000u, 0x2000u, 0x3000u})
        ASSERT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, at, 1, 0), 0);
    // Forgets the records of the three breakpoints just set, before the sends of the next
    // operations are watched.
    rig.emulator.takeReceived();

    std::vector<std::uint32_t> stateKeys;
    // Notes at each send how many keys are held on the state gate. The hook runs inside the
    // operation, the only time at which the hold can be seen.
    rig.link.onSend = [&] { stateKeys.push_back(rig.layer.stateGate().sharedKeys()); };
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::TemporaryBreaks, 0), 0);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), 0);
    // Without a single send the loop below would pass without having checked anything.
    ASSERT_FALSE(stateKeys.empty());
    for (const std::uint32_t keys : stateKeys)
        EXPECT_EQ(keys, 1u) << "the run state is held while the records go out";

    // The gate is taken away as the first record of a re-arm goes out; as in the program, a disconnect
    // waits for the keys held on the gate.
    struct GateLocking {
        GateLocking() { KivGateManager::setLocking(true); }
        ~GateLocking() { KivGateManager::setLocking(false); }
    } locking;
    std::thread disconnecting;
    rig.link.onSend = [&] {
        rig.link.onSend = nullptr;
        // The disconnect waits for the key that the running operation holds, and this hook runs
        // inside that operation. Called on this thread, it would wait for itself.
        disconnecting = std::thread([&] { rig.layer.rspGate().disconnect(); });
        // The send is held back until the disconnect is known to be waiting, so the remaining
        // records go out while the server is being taken away.
        ASSERT_TRUE(
            eventually([&] { return (rig.layer.rspGate().refCnt() & KivGateBase::disconnectPending) != 0; }));
    };
    // Attribute 0 takes 0x2000 out of the list without telling the emulator, so the re-arm must
    // leave 0x1000 and 0x3000.
    rig.layer.userList->set(0x2000, 0, nullptr);
    const std::int32_t result = rig.layer.setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0);
    // Joined before the checks, since the last one needs a gate that is surely disconnected.
    disconnecting.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x1000, 0x3000}))
        << "every breakpoint of the list reached the emulator before the server went";
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0), -1) << "and none goes after it";
}

// The event records of the hardware-event setup: each sub-kind of codes 1 and 2 as its record; one that
// neither code knows sends nothing.
TEST(KivLoDrmI186Test, EventRecordsBySubKind) {
    using Record = std::vector<std::uint8_t>;
    // Code 2 gives records that begin with 0x02 and code 1 records that begin with 0x03. Code 2
    // carries values at their full 32 bits, while code 1 keeps the low 16, so 0x12345678 appears
    // as 56 78.
    const struct {
        std::int32_t code;
        std::uint32_t sub;
        Record record; // empty: nothing is sent
    } cases[] = {
        {2, 1, {0x02, 0x11, 0x01, 0x33}},
        {2, 2, {0x02, 0x11, 0x02, 0x33, 0x01, 0x12, 0x34, 0x56, 0x78}},
        {2, 3, {0x02, 0x11, 0x03, 0x33, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
        {2, 37, {0x02, 0x11, 37, 0x33, 0x12, 0x34, 0x56, 0x78}},
        {2, 100, {0x02, 0x11, 100, 0x33, 0x12, 0x34, 0x56, 0x78}},
        {1, 1, {0x03, 0x11, 0x01, 0x33}},
        {1, 2, {0x03, 0x11, 0x02, 0x33, 0x01, 0x00, 0x00, 0x56, 0x78}},
        {1, 10, {0x03, 0x11, 10, 0x33, 0x01, 0x00, 0x00, 0x56, 0x78}},
        {1, 3, {0x03, 0x11, 0x03, 0x33, 0x00, 0x56, 0x78, 0xDE, 0xF0}},
        {1, 4, {0x03, 0x11, 0x04, 0x33, 0x00, 0x56, 0x78, 0xDE, 0xF0}},
        {1, 11, {0x03, 0x11, 11, 0x33, 0x00, 0x56, 0x78, 0xDE, 0xF0}},
        {1, 37, {}},
        {1, 100, {}},
        {2, 4, {}},
        {2, 10, {}},
        {1, 5, {}},
    };
    DrmRig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", sub-kind " + std::to_string(c.sub));
        // The arguments below are wider than their fields: 0x111 is sent as 0x11 and 0x333 as
        // 0x33. The store is emptied first, so that only this call's record is found.
        rig.emulator.takeReceived();
        // Bytes beyond a field's width are cut, as the record's field is.
        EXPECT_EQ(rig.layer.controlExt(c.code, 0x111, c.sub, 0x333, 0x12345678, 0x9ABCDEF0), 0);
        const std::vector<Record> sent = rig.emulator.takeReceived();
        // An unknown sub-kind also answers 0, so only the empty store shows that nothing went out.
        if (c.record.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent.front(), c.record);
        }
    }
}

// Codes that have nothing to do on this emulator answer 0 and send nothing; clearBreaks of the temporary
// breakpoints clears the emulator's code breakpoints and leaves the list to its owner; kinds the layer
// does not have are refused with nothing sent.
TEST(KivLoDrmI186Test, CodesAndKindsWithoutWork) {
    DrmRig rig;
    rig.emulator.takeReceived();
    for (const std::int32_t code : {3, 5, 6, 7, 9, 10, 11, 0x100})
        EXPECT_EQ(rig.layer.controlExt(code, 1, 2, 3, 4, 5), 0) << code;
    EXPECT_TRUE(rig.emulator.takeReceived().empty());

    // Fills both lists and arms the run-to, so that the clear has something to remove in the
    // emulator and something to leave alone in the lists.
    ASSERT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 1, 0), 0);
    rig.layer.tempList->set(0x4000, 1, nullptr);
    ASSERT_EQ(rig.layer.setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0), 0);
    rig.emulator.takeReceived();
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::TemporaryBreaks, 0), 0);
    // The clear goes out as one single record; a second one, or a re-arming of the user
    // breakpoints, would fail here.
    EXPECT_EQ(rig.emulator.takeReceived(),
              (std::vector<std::vector<std::uint8_t>>{{0x02, 0x10, 0x01, 0x00}}));
    EXPECT_TRUE(rig.emulator.temporaryBreaks().empty());
    EXPECT_EQ(rig.layer.tempList->find(0x4000), 1u) << "the run-to's owner empties its list";
    EXPECT_EQ(rig.layer.userList->find(0x1000), 1u);

    // LineMarks is not in this row, because clearing it is allowed. Only setting it is refused,
    // which the line after the loop checks.
    for (const std::int32_t kind : {2, 3, 6, -1}) {
        EXPECT_EQ(rig.layer.clearBreaks(kind, 0), -1) << kind;
        EXPECT_EQ(rig.layer.setBreak(kind, 0, 0, 0, 0), -1) << kind;
    }
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::LineMarks, 0, 0, 0, 0), -1) << "line marks are only cleared";
    EXPECT_TRUE(rig.emulator.takeReceived().empty());
}

} // namespace
