#include "JtagBench.h"

#include "IOrvJtagTri.h"
#include "QvtEmulator.h"
#include "QvtJtagTri.h"
#include "interfaces/IOrvJtagAcc.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace jtagtest;

struct AccessBench : BoxBench {
    QvtEmulator emulator;
    AccessBench() {
        emulator.setPause([](int) {});
        emulator.AttachCom(&box);
    }
    IOrvJtagAcc& acc(const char* name = "IOrvJtagAcc") {
        return *static_cast<IOrvJtagAcc*>(emulator.GetInterface(name));
    }
    IOrvJtagTri& tri() { return *static_cast<IOrvJtagTri*>(emulator.GetInterface("iorvjtagtri")); }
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
        AccessBench b;
        b.box.queueAccessReply(c.reply);
        EXPECT_EQ(c.call(b), c.result) << c.name;
        EXPECT_EQ(b.lastAccess(), c.request) << c.name;
    }
}

unsigned char out[16];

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
    b.controller.setExtraPinInputs(0x27);
    EXPECT_EQ(b.acc().GetXPins(), 0x27);
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x73, 0, 0, 1, 0, 0x13, 0, 1, 1, 0}));
    b.acc().GetXPinsDelta();
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x73, 0, 0, 1, 0, 0x11, 0, 1, 1, 0}));
    EXPECT_EQ(b.acc().GetLow(), nullptr);

    b.box.refuseAccess(true);
    EXPECT_EQ(b.acc().Initialize(), 1);
    unsigned char buffer[2] = {0xEE, 0xEE};
    EXPECT_EQ(b.acc().ReadDR(16, buffer), 1);
    EXPECT_EQ(buffer[0], 0xEE) << "untouched";
    EXPECT_EQ(b.acc().SetClock(1000), 0);
    b.box.refuseAccess(false);
    b.box.queueAccessReply({1, 2, 3});
    EXPECT_EQ(b.acc().ReadDR(16, buffer), 1) << "a reply of the wrong length";
}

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
    b.box.queueAccessReply({32, 0});
    b.tri().SetParam(6, 16);
    EXPECT_EQ(static_cast<QvtJtagTri&>(b.tri()).dataWidthBytes(), 2);
    b.box.queueAccessReply({1, 2, 3, 4});
    EXPECT_EQ(b.tri().ReadBlock(0, 2, out), 0) << "two halfwords";

    b.box.refuseAccess(true);
    EXPECT_EQ(b.tri().Initialize(), 2);
    EXPECT_EQ(b.tri().GetError(), 2);
    EXPECT_EQ(b.tri().Version(), 0);
    std::uint32_t value = 77;
    EXPECT_EQ(b.tri().ReadMem(0, &value, 4), 2);
    EXPECT_EQ(value, 77u);
}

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
    EXPECT_GT(requests.front().size(), limit) << "the first went out only past the limit";
    EXPECT_LE(requests.front().size(), limit + 8);
}

} // namespace
