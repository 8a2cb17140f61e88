/*
 * Checks the emulator's mode switches, register access and version query, and the low-level JTAG
 * interface that gathers commands into requests. The tests compare return values with the exact
 * requests and raw bytes the simulated box received. Writes wait in a buffer until a read, an
 * Execute or a full buffer sends them, so requests are inspected after one of these. The
 * interfaces stay with the emulator across Close and work again once a new protocol is attached.
 */
#include "JtagBench.h"

#include "QvtEmulator.h"
#include "QvtJtagLow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace jtagtest;

struct EmulatorBench : BoxBench {
    QvtEmulator emulator;
    std::vector<int> pauses;
    EmulatorBench() {
        // Records the waits instead of sleeping, which keeps the tests fast and lets them check
        // each wait. The lambda holds this, so a bench must not be copied or moved.
        emulator.setPause([this](int ms) { pauses.push_back(ms); });
        emulator.AttachCom(&box);
    }
    // The lower-case name must find the same object as "IEmuHardware".
    IEmuHardware* hardware() { return static_cast<IEmuHardware*>(emulator.GetInterface("iemuhardware")); }
    long requests(const Bytes& request) {
        // Taken once, so that both iterators belong to the same list.
        const auto executed = box.executed();
        return std::count(executed.begin(), executed.end(), request);
    }
};

TEST(QvtEmulator, ModeSwitchesSendTheirRequestsOnce) {
    EmulatorBench b;
    IEmuHardware* hw = b.hardware();
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(b.emulator.GetInterface("IEmuHardware"), hw) << "made once";
    EXPECT_EQ(hw->SetMode("raw"), 1);
    // The mode is already set, so this succeeds without a second request or pause.
    EXPECT_EQ(hw->SetMode("RAW"), 1);
    EXPECT_EQ(b.requests({0x80}), 1);
    EXPECT_EQ(b.pauses, std::vector<int>{200});

    // Register mode has to be left before a framed request can work, so the raw byte 0x0F goes out
    // ahead of the request for stream mode. The whole switch costs one pause of 200 ms.
    EXPECT_EQ(hw->SetMode("wig"), 1);
    EXPECT_EQ(b.box.rawReceived(), Bytes{0x0F}) << "register mode ends with one unframed byte";
    EXPECT_EQ(b.requests({0x73, 0xE0}), 1);
    EXPECT_EQ(b.pauses, (std::vector<int>{200, 200}));
    EXPECT_EQ(b.box.mode(), sim::QvtJtagBox::Mode::Stream);

    // Leaving stream mode is done by a reset of the link, so the number of executed requests must
    // not grow.
    const auto executedBefore = b.box.executed().size();
    EXPECT_EQ(hw->SetMode("cmd"), 1);
    EXPECT_EQ(b.box.mode(), sim::QvtJtagBox::Mode::Framed);
    const auto calls = b.box.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Reset"), calls.end());
    EXPECT_EQ(b.pauses, (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(b.box.executed().size(), executedBefore) << "nothing more is asked of the box";
    EXPECT_EQ(b.emulator.GetVersion(), 0x30) << "the restarted protocol works";
}

TEST(QvtEmulator, RegisterCommandsInRegisterMode) {
    EmulatorBench b;
    IEmuHardware* hw = b.hardware();
    hw->SetMode("raw");
    b.box.setPortKind(2);
    // The port kind sits from bit 3 up, so kind 2 reads as 16.
    EXPECT_EQ(hw->ReadByte(0x200), 2 << 3);
    EXPECT_EQ(hw->ReadWord(2), 0x8000);
    hw->WriteWord(2, 1);
    hw->WriteByte(0, 0x10);
    EXPECT_EQ(hw->ReadWord(0xE2), 0x4000) << "the status reply waits";
    // The raw bytes are the five calls in order, each an operation code and a 16-bit address with
    // the low byte first, then the data of a write. So WriteWord(2, 1) is 13 02 00 01 00.
    EXPECT_EQ(b.box.rawReceived(), (Bytes{0x10, 0x00, 0x02, 0x12, 0x02, 0x00, 0x13, 0x02, 0x00, 0x01, 0x00,
                                          0x11, 0x00, 0x00, 0x10, 0x12, 0xE2, 0x00}));
}

TEST(QvtEmulator, VersionNeedsExactlyTwoBytes) {
    EmulatorBench b;
    b.box.setFirmwareVersion(0x1234);
    EXPECT_EQ(b.emulator.GetVersion(), 0x1234);
    EXPECT_EQ(b.emulator.GetError(), nullptr);
    // A reply of three bytes counts as a failure even though its first two could be a version.
    b.box.setHandler([](const std::vector<unsigned char>&) { return sim::FramedResponse{true, {1, 2, 3}}; });
    EXPECT_EQ(b.emulator.GetVersion(), 0);
    EXPECT_STREQ(b.emulator.GetError(), "Cannot get QVTnet emulator version");
    QvtEmulator closed;
    EXPECT_EQ(closed.GetVersion(), 0);
    EXPECT_STREQ(closed.GetError(), "Cannot get QVTnet emulator version");
}

TEST(QvtJtagLow, CarriesTheStreamInOneRequest) {
    EmulatorBench b;
    b.controller.setVersion(7);
    auto* low = static_cast<IOrvJtagLow*>(b.emulator.GetInterface("IOrvJtagLow"));
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->Begin(), 0);
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x73, 0x00, 0x02}));
    const Bytes first{0x3F, 0x50, 0x18}, second{0x00, 0x10};
    EXPECT_EQ(low->Write(3, first.data()), 3);
    EXPECT_EQ(low->Write(2, second.data()), 2);
    unsigned char reply = 0;
    // The read sends the two waiting writes with it. The request carries their length, 5, low byte
    // first, then the five bytes, and ends by asking for one byte back.
    EXPECT_EQ(low->Read(1, &reply), 1);
    EXPECT_EQ(reply, 7);
    EXPECT_EQ(b.box.executed().back(),
              (Bytes{0x73, 0x00, 0x00, 0x05, 0x00, 0x3F, 0x50, 0x18, 0x00, 0x10, 0x00, 0x01, 0x01, 0x00}));
    // An empty write adds nothing, so the next request carries just the byte of Tms5: 0x20 | 0x1F,
    // or 0x3F.
    EXPECT_EQ(low->Write(0, first.data()), 0);
    low->Tms5(0x1F);
    EXPECT_EQ(low->Execute(), 0);
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x73, 0x00, 0x00, 0x01, 0x00, 0x3F}));
}

TEST(QvtJtagLow, AlignsTheLastByteAndFlushesWhenFull) {
    EmulatorBench b;
    auto* low = static_cast<IOrvJtagLow*>(b.emulator.GetInterface("IOrvJtagLow"));
    // Five TMS highs reset the TAP, one low enters Idle, and 1, 0, 0 lead to Shift-DR.
    const Bytes enter{0x3F, 0x50, 0x71};
    low->Write(3, enter.data());
    low->Cnt1(12);
    low->Scan(JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO);
    unsigned char reply[2] = {};
    ASSERT_EQ(low->Read(2, reply), 2);
    EXPECT_EQ(reply[0], 0x7F);
    // The last four of the 12 bits must lie in the low half of the byte: 0x06, not 0x60.
    EXPECT_EQ(reply[1], 0x06);

    const auto before = b.box.executed().size();
    // 3000 bytes can't fit in requests of at most 2048, so at least two are needed.
    const Bytes idle(3000, 0x40); // TMS low, four times each
    low->Write(int(idle.size()), idle.data());
    low->Execute();
    const auto executed = b.box.executed();
    ASSERT_GE(executed.size(), before + 2) << "one request could not hold it all";
    std::size_t carried = 0;
    for (auto it = executed.begin() + long(before); it != executed.end(); ++it) {
        ASSERT_EQ((*it)[0], 0x73);
        EXPECT_LE(it->size(), std::size_t(2048));
        // Bytes 3 and 4 hold the length of the data in each request; the lengths must add up to
        // 3000.
        carried += std::size_t((*it)[3] | (*it)[4] << 8);
    }
    EXPECT_EQ(carried, idle.size()) << "nothing lost between requests";
}

TEST(QvtEmulator, CloseTakesTheProtocolFromItsInterfaces) {
    EmulatorBench b;
    auto* low = static_cast<IOrvJtagLow*>(b.emulator.GetInterface("IOrvJtagLow"));
    IEmuHardware* hw = b.hardware();
    EXPECT_EQ(b.emulator.Close(), 1);
    EXPECT_EQ(b.emulator.GetProtocol(), nullptr);
    const auto before = b.box.executed().size();
    // The caller's pointer stays valid after Close. With no protocol the command is dropped, the
    // read returns 0 bytes and the mode switch fails.
    low->Cmd0(0x10);
    unsigned char reply = 0;
    EXPECT_EQ(low->Read(1, &reply), 0);
    EXPECT_EQ(hw->SetMode("raw"), 0);
    EXPECT_EQ(b.box.executed().size(), before);

    // A new protocol reaches them again.
    EXPECT_EQ(b.emulator.AttachCom(&b.box), 1);
    // Uses the pointer fetched before Close, so callers need not ask for the interface again.
    EXPECT_EQ(hw->SetMode("raw"), 1);
    EXPECT_EQ(b.emulator.Open(nullptr), 0);
    EXPECT_EQ(b.emulator.AttachCom(nullptr), 0);
}

} // namespace
