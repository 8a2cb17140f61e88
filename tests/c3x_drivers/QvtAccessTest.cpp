/*
 * Checks the access and memory interfaces whose operations travel as requests to a simulated
 * network box. Some tests queue the box's answer and compare the exact request bytes, which pins
 * down the encoding and the handling of failures. Others queue nothing, so the box scans its
 * simulated chain and the values read back prove the whole path. The ARM variant of the access
 * interface gathers writes and sends them with the next read, on Flush, or when the pending
 * request grows too long.
 */
#include "JtagBench.h"

#include "IOrvJtagTri.h"
#include "IoClient.h"
#include "OrvWigler.h"
#include "QvtEmulator.h"
#include "QvtJtagTri.h"
#include "interfaces/IOrvJtagAcc.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace jtagtest;

// The box lives in the base class, so it is complete before the emulator attaches to it and is
// destroyed after the emulator.
struct AccessBench : BoxBench {
    QvtEmulator emulator;
    AccessBench() {
        // Pauses are replaced by nothing, so the tests do not wait in real time.
        emulator.setPause([](int) {});
        emulator.AttachCom(&box);
    }
    IOrvJtagAcc& acc(const char* name = "IOrvJtagAcc") {
        // GetInterface returns an untyped pointer, so the name must be one that yields an
        // IOrvJtagAcc; the default and "IOrvJtagAccARM" both do.
        return *static_cast<IOrvJtagAcc*>(emulator.GetInterface(name));
    }
    IOrvJtagTri& tri() { return *static_cast<IOrvJtagTri*>(emulator.GetInterface("iorvjtagtri")); }
    // With no request yet, this is empty, which is what the case that sends nothing expects.
    Bytes lastAccess() const { return box.accessRequests().empty() ? Bytes{} : box.accessRequests().back(); }
};

struct RequestCase {
    const char* name;
    Bytes reply;                           // what the box answers
    std::function<int(AccessBench&)> call; // the result to expect comes back
    int result;
    Bytes request;
};

void runTable(const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
        // A new bench for each case makes the last request the case's own. The reply is queued
        // even when it is empty, which answers with no data; without a queued reply the box would
        // scan its chain.
        AccessBench b;
        b.box.queueAccessReply(c.reply);
        EXPECT_EQ(c.call(b), c.result) << c.name;
        EXPECT_EQ(b.lastAccess(), c.request) << c.name;
    }
}

// Shared by the lambdas as a global, so they need not capture it. The longest read in the tables
// is 100 bits, or 13 bytes. It keeps its contents from one case to the next.
unsigned char out[16];

// A request is 0x73, 1 for this interface, the operation number, the bit count with the low byte
// first, and then the data in whole bytes: 12 bits travel as 2 bytes and 100 bits come back as 13.
// Cases that add a received byte to the return value check both at once, so 0x5A means status 0
// and data 0x5A. SetClock returns the value from the reply: 0x10, 0x27 is 0x2710, or 10000.
TEST(QvtJtagAcc, OperationsAreTheseRequests) {
    const unsigned char a5 = 0xA5, two[2] = {0x34, 0x12};
    runTable({
        {"Initialize", {}, [](AccessBench& b) { return b.acc().Initialize(); }, 0, {0x73, 1, 0}},
        {"WriteIR", {}, [&](AccessBench& b) { return b.acc().WriteIR(8, &a5); }, 0, {0x73, 1, 1, 8, 0, 0xA5}},
        {"TransferIR",
         {0x5A},
         [&](AccessBench& b) { return b.acc().TransferIR(8, &a5, out) + out[0]; },
         0x5A,
         {0x73, 1, 2, 8, 0, 0xA5}},
        {"ReadIR",
         {0x01},
         [](AccessBench& b) { return b.acc().ReadIR(8, out) + out[0]; },
         1,
         {0x73, 1, 3, 8, 0}},
        {"RecirculateIR",
         {0x02},
         [](AccessBench& b) { return b.acc().RecirculateIR(5, out); },
         0,
         {0x73, 1, 4, 5, 0}},
        {"WriteDR",
         {},
         [&](AccessBench& b) { return b.acc().WriteDR(12, two); },
         0,
         {0x73, 1, 5, 12, 0, 0x34, 0x12}},
        {"TransferDR",
         {1, 2},
         [&](AccessBench& b) { return b.acc().TransferDR(16, two, out); },
         0,
         {0x73, 1, 6, 16, 0, 0x34, 0x12}},
        {"ReadDR",
         Bytes(13, 7),
         [](AccessBench& b) { return b.acc().ReadDR(100, out) + out[12]; },
         7,
         {0x73, 1, 7, 100, 0}},
        {"RecirculateDR",
         {3},
         [](AccessBench& b) { return b.acc().RecirculateDR(8, out); },
         0,
         {0x73, 1, 8, 8, 0}},
        {"SetClock",
         {0x10, 0x27},
         [](AccessBench& b) { return b.acc().SetClock(10000); },
         10000,
         {0x73, 1, 9, 0x10, 0x27}},
        {"ChangeXPins sends nothing", {}, [](AccessBench& b) { return b.acc().ChangeXPins(5); }, 0, {}},
    });
}

TEST(QvtJtagAcc, ExtraPinsGoThroughTheStreamAndFailuresAreResults) {
    AccessBench b;
    // Reading the pins is not an access request; it shows up among the executed streams, and the
    // two queries differ in a single byte, 0x13 against 0x11.
    b.controller.setExtraPinInputs(0x27);
    EXPECT_EQ(b.acc().GetXPins(), 0x27);
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x73, 0, 0, 1, 0, 0x13, 0, 1, 1, 0}));
    b.acc().GetXPinsDelta();
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x73, 0, 0, 1, 0, 0x11, 0, 1, 1, 0}));
    EXPECT_EQ(b.acc().GetLow(), nullptr);

    // A refused request becomes a status of 1, but SetClock normally returns the clock, so its
    // failure value is 0.
    b.box.refuseAccess(true);
    EXPECT_EQ(b.acc().Initialize(), 1);
    unsigned char buffer[2] = {0xEE, 0xEE};
    EXPECT_EQ(b.acc().ReadDR(16, buffer), 1);
    EXPECT_EQ(buffer[0], 0xEE) << "untouched";
    EXPECT_EQ(b.acc().SetClock(1000), 0);
    b.box.refuseAccess(false);
    // Sixteen bits need exactly two bytes; a reply of three is rejected as a whole.
    b.box.queueAccessReply({1, 2, 3});
    EXPECT_EQ(b.acc().ReadDR(16, buffer), 1) << "a reply of the wrong length";
}

// The framing matches the access interface with 2 in the second byte. Addresses and block counts
// take four bytes, low byte first. WriteMem sends all four bytes of the value even for a size of 2
// and puts the size last.
TEST(QvtJtagTri, OperationsAreTheseRequests) {
    const unsigned char control[2] = {0xC3, 0x00}, word[4] = {1, 2, 3, 4};
    runTable({
        {"Initialize", {}, [](AccessBench& b) { return b.tri().Initialize(); }, 0, {0x73, 2, 0}},
        {"GetError", {5, 0}, [](AccessBench& b) { return b.tri().GetError(); }, 5, {0x73, 2, 0xEE}},
        {"Version", {0, 1}, [](AccessBench& b) { return b.tri().Version(); }, 256, {0x73, 2, 0x12}},
        {"SetParam",
         {32, 0},
         [](AccessBench& b) { return b.tri().SetParam(6, 16); },
         32,
         {0x73, 2, 0x0E, 6, 0, 16, 0}},
        {"Reset", {}, [](AccessBench& b) { return b.tri().Reset(1, 0); }, 0, {0x73, 2, 1, 1, 0}},
        {"CheckBypass",
         {0x54},
         [](AccessBench& b) {
             // The call must return before got is added, hence a separate statement for the
             // variable and a sum in the return: status 0 plus 0x54.
             std::uint32_t got = 0;
             return b.tri().CheckBypass(8, 0xAA, &got) + int(got);
         },
         0x54,
         {0x73, 2, 2, 8, 0, 0xAA}},
        {"WriteIR", {}, [](AccessBench& b) { return b.tri().WriteIR(8, 0xC1); }, 0, {0x73, 2, 3, 8, 0, 0xC1}},
        {"Connect", {}, [](AccessBench& b) { return b.tri().Connect(2); }, 0, {0x73, 2, 4, 2}},
        {"Start", {}, [](AccessBench& b) { return b.tri().Start(0, 1); }, 0, {0x73, 2, 5, 0, 1}},
        {"ReadIO",
         {0x33},
         [](AccessBench& b) { return b.tri().ReadIO(11, out, 8) + out[0]; },
         0x33,
         {0x73, 2, 7, 11, 0, 8, 0}},
        {"WriteIO",
         {},
         [&](AccessBench& b) { return b.tri().WriteIO(0, control, 12); },
         0,
         {0x73, 2, 8, 0, 0, 12, 0, 0xC3, 0x00}},
        {"SetAddress",
         {},
         [](AccessBench& b) { return b.tri().SetAddress(0x12345678); },
         0,
         {0x73, 2, 9, 0x78, 0x56, 0x34, 0x12}},
        {"ReadMem",
         {1, 2, 3, 4},
         [](AccessBench& b) {
             // The comparison adds 1 only if the reply bytes 1, 2, 3, 4 were assembled low byte
             // first, so a result of 1 means status 0 and the right value.
             std::uint32_t value = 0;
             return b.tri().ReadMem(0x100, &value, 4) + int(value == 0x04030201);
         },
         1,
         {0x73, 2, 10, 0, 1, 0, 0, 4}},
        {"WriteMem",
         {},
         [](AccessBench& b) { return b.tri().WriteMem(0x100, 0xAABBCCDD, 2); },
         0,
         {0x73, 2, 11, 0, 1, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA, 2}},
        {"ReadBlock",
         Bytes(8, 9),
         [](AccessBench& b) { return b.tri().ReadBlock(0x200, 2, out) + out[7]; },
         9,
         {0x73, 2, 12, 0, 2, 0, 0, 2, 0, 0, 0}},
        {"WriteBlock",
         {},
         [&](AccessBench& b) { return b.tri().WriteBlock(0x200, 1, word); },
         0,
         {0x73, 2, 13, 0, 2, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}},
        {"SetCommFlag", {}, [](AccessBench& b) { return b.tri().SetCommFlag(1); }, 0, {0x73, 2, 0x11, 1}},
    });
}

TEST(QvtJtagTri, DataWidthFollowsParameterSixAndFailuresGiveTwo) {
    AccessBench b;
    // The reply carries 32, yet the width becomes 2 bytes: it follows the 16 bits sent, not the
    // number returned.
    b.box.queueAccessReply({32, 0});
    b.tri().SetParam(6, 16);
    EXPECT_EQ(static_cast<QvtJtagTri&>(b.tri()).dataWidthBytes(), 2);
    // Two items at the new width are 4 bytes, exactly this reply; at the former width of 4 bytes,
    // 8 would be expected.
    b.box.queueAccessReply({1, 2, 3, 4});
    EXPECT_EQ(b.tri().ReadBlock(0, 2, out), 0) << "two halfwords";

    // Here a failed request gives 2, where the access interface gives 1. Version gives 0 instead,
    // and a failed read leaves the caller's variable as it was.
    b.box.refuseAccess(true);
    EXPECT_EQ(b.tri().Initialize(), 2);
    EXPECT_EQ(b.tri().GetError(), 2);
    EXPECT_EQ(b.tri().Version(), 0);
    std::uint32_t value = 77;
    EXPECT_EQ(b.tri().ReadMem(0, &value, 4), 2);
    EXPECT_EQ(value, 77u);
}

// Writes only queue up; the read needs an answer and takes everything along in one request. After
// a single 0x73, each operation brings its own interface and operation bytes. Neighbouring 33-bit
// writes merge into one 0x16 operation with a count, six bytes for each write. The pin change lies
// between the second and third write and must keep its place, so the counts are 2 and then 1.
TEST(QvtJtagAccArm, BatchesWritesAndSendsWithReads) {
    AccessBench b;
    IOrvJtagAcc& arm = b.acc("IOrvJtagAccARM");
    const unsigned char a5 = 0xA5;
    const unsigned char first[5] = {1, 2, 3, 4, 1}, second[5] = {5, 6, 7, 8, 0};
    EXPECT_EQ(arm.WriteIR(8, &a5), 0);
    EXPECT_EQ(arm.SetScanOptions(1), 0) << "unchanged: nothing added";
    EXPECT_EQ(arm.SetScanOptions(0x11), 0);
    EXPECT_EQ(arm.GetScanOptions(), 0x11);
    arm.WriteDR(33, first);
    arm.WriteDR(33, second);
    arm.ChangeXPins(5);
    arm.WriteDR(33, first);
    EXPECT_TRUE(b.box.accessRequests().empty()) << "nothing needed a reply yet";
    b.box.queueAccessReply({0x77});
    unsigned char reply = 0;
    EXPECT_EQ(arm.ReadDR(8, &reply), 0);
    EXPECT_EQ(reply, 0x77);
    EXPECT_EQ(b.lastAccess(),
              (Bytes{0x73, 3, 1, 8, 0, 0xA5, 3, 0x14, 0x11, 0, 3,    0x16, 2, 0, 1, 2, 3, 4, 1, 0, 5, 6, 7,
                     8,    0, 0, 0, 0, 2,    0, 0x1B, 5,    3, 0x16, 1,    0, 1, 2, 3, 4, 1, 0, 3, 7, 8, 0}));
    EXPECT_EQ(arm.Flush(), 0) << "nothing pending";
    EXPECT_EQ(b.box.accessRequests().size(), 1u);
    EXPECT_EQ(arm.GetEndState(), 1);
    EXPECT_EQ(arm.GetParam(1), 0);
}

// Each 32-bit write adds 8 bytes: interface, operation, two for the bit count and four of data.
// After the leading 0x73, (size - 1) / 8 therefore gives the number of writes in a request, and
// the sum over all requests shows whether one was lost or sent twice.
TEST(QvtJtagAccArm, SendsWhenThePendingRequestPassesTheFlushLimit) {
    AccessBench b;
    IOrvJtagAcc& arm = b.acc("IOrvJtagAccARM");
    const unsigned char data[4] = {1, 2, 3, 4};
    for (int i = 0; i < 300; ++i)
        arm.WriteDR(32, data);
    arm.Flush();
    const auto& requests = b.box.accessRequests();
    ASSERT_GE(requests.size(), 2u);
    std::size_t ops = 0;
    for (const auto& request : requests) {
        EXPECT_LE(request.size(), std::size_t(b.emulator.GetProtocol()->GetDataSize()));
        ops += (request.size() - 1) / 8;
    }
    EXPECT_EQ(ops, 300u) << "every write arrived, none twice";
    const std::size_t limit = std::size_t(b.emulator.GetProtocol()->GetDataSize() - 12);
    // The length is tested after an operation has been added, so the first request ends past the
    // limit by at most one operation of 8 bytes. The 12 bytes held back keep that overshoot within
    // the protocol's data size.
    EXPECT_GT(requests.front().size(), limit) << "the first went out only past the limit";
    EXPECT_LE(requests.front().size(), limit + 8);
}

} // namespace

namespace {

// Without a queued answer the box carries the operations out on its chain.
TEST(QvtJtagAcc, TheBoxScansItsChain) {
    AccessBench b;
    IOrvJtagAcc& acc = b.acc();
    ASSERT_EQ(acc.Initialize(), 0);
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
    unsigned char capture = 0xEE;
    const unsigned char select = 0x20;
    // The bits coming out during an instruction scan are the captured pattern, not the previous
    // instruction, so the expected value does not depend on what was selected before.
    EXPECT_EQ(acc.TransferIR(8, &select, &capture), 0);
    EXPECT_EQ(capture, 0x01) << "the instruction register's capture pattern";
    unsigned char value[2] = {};
    EXPECT_EQ(acc.ReadDR(16, value), 0);
    EXPECT_EQ(value[0] | value[1] << 8, 0xBEEF);
    const unsigned char idcode = 1;
    acc.WriteIR(8, &idcode);
    unsigned char id[5] = {};
    // Reading 36 bits from a 32-bit register brings out four bits that were shifted in during the
    // same scan. They are ones, so the fifth byte is 0x0F.
    EXPECT_EQ(acc.ReadDR(36, id), 0);
    EXPECT_EQ(id[0] | id[1] << 8 | id[2] << 16 | std::uint32_t(id[3]) << 24, IDCODE);
    EXPECT_EQ(id[4], 0x0F) << "ones behind the register, right-aligned";
    EXPECT_EQ(acc.SetClock(12000), 12000);
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
}

// The box's scans and the stream of the module's own access object read the same bits.
TEST(QvtJtagAcc, TheBoxAndTheStreamAgree) {
    AccessBench b;
    // The second path gets a chain of its own with an identical device, so both start from the
    // same register contents and neither disturbs the other.
    RawBench raw;
    QvtEmulator rawEmulator;
    rawEmulator.Open(&raw.protocol);
    OrvWigler module;
    module.Open(&rawEmulator, "Strovik");
    auto& stream = *static_cast<IOrvJtagAcc*>(module.AcquireInterface("IOrvJtagAcc"));
    for (IOrvJtagAcc* acc : {&b.acc(), &stream})
        ASSERT_EQ(acc->Initialize(), 0);
    const unsigned char select = unsigned(LONG_INSTRUCTION);
    const unsigned char pattern[13] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE,
                                       0xF0, 0x0F, 0x1E, 0x2D, 0x3C, 0x05};
    unsigned char fromBox[13] = {}, fromStream[13] = {};
    unsigned char irBox = 0, irStream = 0;
    b.acc().TransferIR(8, &select, &irBox);
    stream.TransferIR(8, &select, &irStream);
    // Stream results are compared only after a flush, so that a scan still queued cannot leave the
    // buffer unfilled.
    stream.Flush();
    EXPECT_EQ(irBox, irStream);
    // A Strovik pod hands the last four bits over in the high half of their byte.
    const auto aligned = [](unsigned char* reply) {
        // 100 bits are 12 full bytes and 4 bits, so a last byte of 0x50 becomes 0x05. The buffer
        // is changed in place, which means one call for each reply; a second would shift the bits
        // away.
        reply[12] >>= 4;
        return Bytes(reply, reply + 13);
    };
    // The first transfer returns the device's initial value while it shifts the pattern in, so the
    // reads that follow must return the pattern.
    b.acc().TransferDR(100, pattern, fromBox);
    stream.TransferDR(100, pattern, fromStream);
    stream.Flush();
    EXPECT_EQ(Bytes(fromBox, fromBox + 13), aligned(fromStream));
    b.acc().ReadDR(100, fromBox);
    stream.ReadDR(100, fromStream);
    stream.Flush();
    // Called for its effect on the buffer; the returned copy is not needed here.
    aligned(fromStream);
    EXPECT_EQ(Bytes(fromBox, fromBox + 13), Bytes(pattern, pattern + 13))
        << "the register holds what was shifted in";
    EXPECT_EQ(Bytes(fromStream, fromStream + 13), Bytes(pattern, pattern + 13));
}

TEST(QvtJtagAccArm, TheBoxRunsABatchOfWritesOnItsChain) {
    AccessBench b;
    IOrvJtagAcc& arm = b.acc("IOrvJtagAccARM");
    const unsigned char select = unsigned(LONG_INSTRUCTION);
    arm.Initialize();
    arm.WriteIR(8, &select);
    // The options are set before the 33-bit writes, so they travel in the same batch and in that
    // order.
    arm.SetScanOptions(0x11);
    const unsigned char first[5] = {0x11, 0x22, 0x33, 0x44, 1}, second[5] = {0x55, 0x66, 0x77, 0x88, 0};
    arm.WriteDR(33, first);
    arm.WriteDR(33, second);
    unsigned char value[13] = {};
    // The read is what sends the batch, so its result already reflects both writes.
    ASSERT_EQ(arm.ReadDR(100, value), 0);
    EXPECT_EQ(b.box.accessRequests().size(), 1u) << "one request carried all of it";
    // The last 66 bits shifted in lie at the top of the 100-bit register: first, then second.
    sim::Bits bits = sim::bitsOf(0, 0);
    for (int i = 0; i < 100; ++i)
        bits.push_back(value[i / 8] >> (i % 8) & 1);
    // 100 - 66 = 34 is where the first write begins and 34 + 33 = 67 where the second does. Bytes
    // go in low first, so 0x11, 0x22, 0x33, 0x44 and a single top bit of 1 read as 0x144332211.
    EXPECT_EQ(sim::valueOf(sim::Bits(bits.begin() + 34, bits.begin() + 67)), 0x144332211ull);
    EXPECT_EQ(sim::valueOf(sim::Bits(bits.begin() + 67, bits.end())), 0x088776655ull);
}

} // namespace

namespace {

// The memory client alone on the chain behind the network box.
struct TriBoxBench {
    // The chain comes first because the controller refers to it, and it also owns the client that
    // the raw pointer names; both stay valid until the bench is gone.
    sim::TapChain chain;
    sim::IoClient* client;
    sim::JtagController controller{chain};
    sim::C3xTarget target;
    sim::QvtJtagBox box{target, controller};
    QvtEmulator emulator;
    TriBoxBench() {
        // The chain takes over the device and returns a reference to its base type, so the cast
        // relies on the object just passed in being an IoClient.
        client = static_cast<sim::IoClient*>(&chain.add(std::make_unique<sim::IoClient>()));
        box.Open();
        emulator.setPause([](int) {});
        emulator.AttachCom(&box);
    }
    IOrvJtagTri& tri() { return *static_cast<IOrvJtagTri*>(emulator.GetInterface("IOrvJtagTri")); }
};

TEST(QvtJtagTri, TheBoxReachesTheMemoryClient) {
    TriBoxBench b;
    IOrvJtagTri& tri = b.tri();
    // Start alone brings the client up: the instruction, the modes and the control word checked
    // below are all its work, with no separate Connect.
    ASSERT_EQ(tri.Start(0, 0), 0);
    EXPECT_EQ(tri.GetError(), 0);
    EXPECT_EQ(b.client->instruction(), 0xC1u);
    EXPECT_EQ(b.client->modes(), (std::vector<int>{11, 11, 0}));
    EXPECT_EQ(b.client->controls(), std::vector<std::uint32_t>{0xC3});
    EXPECT_EQ(tri.Version(), 256);

    EXPECT_EQ(tri.WriteMem(0x100, 0x11223344, 4), 0);
    // The low byte lies at the lowest address, so 0x11223344 puts 0x44 at 0x100 and 0x11 at 0x103.
    EXPECT_EQ(b.client->byte(0x100), 0x44);
    EXPECT_EQ(b.client->byte(0x103), 0x11);
    // A one-byte write must leave its neighbours alone: only the 0x22 at 0x102 changes, which
    // makes the word 0x11AB3344.
    EXPECT_EQ(tri.WriteMem(0x102, 0xAB, 1), 0);
    std::uint32_t value = 0;
    EXPECT_EQ(tri.ReadMem(0x100, &value, 4), 0);
    EXPECT_EQ(value, 0x11AB3344u);
    // The variable still holds the full word, so getting 0x11 shows that a short read also clears
    // the upper bytes.
    EXPECT_EQ(tri.ReadMem(0x103, &value, 1), 0);
    EXPECT_EQ(value, 0x11u);

    const unsigned char words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in words, not bytes: 2 words of 4 bytes cover the whole array.
    EXPECT_EQ(tri.WriteBlock(0x200, 2, words), 0);
    unsigned char back[8] = {};
    EXPECT_EQ(tri.ReadBlock(0x200, 2, back), 0);
    EXPECT_EQ(Bytes(back, back + 8), Bytes(words, words + 8));
    EXPECT_EQ(tri.GetError(), 0);
}

TEST(QvtJtagTri, TheBoxChecksBypassAndReportsAClientNotReady) {
    TriBoxBench b;
    IOrvJtagTri& tri = b.tri();
    tri.Initialize();
    std::uint32_t shifted = 0;
    // One device in bypass delays the data by one bit: 0xAA shifted up is 0x154, and the 8 bits
    // kept are 0x54.
    EXPECT_EQ(tri.CheckBypass(8, 0xAA, &shifted), 0);
    EXPECT_EQ(shifted, 0x54u);
    EXPECT_EQ(tri.GetError(), 0);
    tri.Connect(1);
    b.client->setReady(false);
    // The return value only tells whether the box answered. The client's own failure is held until
    // GetError asks for it, and asking clears it, so the second call gives 0.
    EXPECT_EQ(tri.WriteMem(0x10, 1, 4), 0) << "the request went through";
    EXPECT_EQ(tri.GetError(), 3) << "the client was not ready";
    EXPECT_EQ(tri.GetError(), 0);
    // SetParam returns the value it replaces, here the initial width of 32 bits.
    EXPECT_EQ(tri.SetParam(6, 16), 32) << "the old width";
}

} // namespace
