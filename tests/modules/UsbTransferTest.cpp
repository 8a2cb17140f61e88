// The USB link's transfers against the stand-in's pipes: results as tables, the write-read path and
// its conditions as the stand-in saw them, pieces, read sizes, the overlapped order, time-outs on an
// injected clock, and the data log.

#include "modules/link_usb/OrvComUSB.h"

#include "UsbTestBench.h"

#include <fstream>
#include <iterator>
#include <numeric>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = sim::UsbRecordedRequest::Kind;

// The bytes run from, from + 1 and so on, wrapping to 0 after 255. Pieces can therefore be
// chained: counting(3), counting(3, 3) and counting(2, 6) together equal counting(8), which lets a
// test compare a reply that came in parts with a single counting(n).
Bytes counting(int count, int from = 0) {
    Bytes bytes(static_cast<std::size_t>(count));
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(from));
    return bytes;
}

// A peer that answers every request with the given pieces.
sim::UsbPipePeer answering(std::vector<Bytes> pieces) {
    // The request is ignored, so the same reply comes for each one. The pieces are captured by
    // value because the peer is called long after this function has returned.
    return [pieces](const Bytes&) { return pieces; };
}

// Holds one link on one simulated device. The device lives in the bench, the link and its clock
// here. The link's host functions point back into this object, so a link from openDevice must not
// outlive the fixture.
class UsbTransferTest : public UsbTestBench {
protected:
    void SetUp() override {
        UsbTestBench::SetUp();
        // Set on the class and not on one handle, so the value would stay for later tests;
        // TearDown puts 5000 back.
        platform::UsbHandle::setReplyTimeout(300);
    }
    void TearDown() override {
        // The link goes before the bench clears its devices, so that it closes while its device is
        // still there.
        link.reset();
        platform::UsbHandle::setReplyTimeout(5000);
        UsbTestBench::TearDown();
    }

    // A device and an open link on it; the clock moves a millisecond with every reading and by every
    // pause, so waits of seconds pass at once.
    sim::UsbDeviceSim& openDevice(sim::UsbDeviceConfig config = {}, int processors = 1) {
        // The bench keeps the device under the name "dev". A test that calls openDevice again
        // therefore first drops the link and clears the devices.
        auto& device = addDevice("dev", std::move(config));
        UsbHost host = usbTestHost(processors, "");
        // Each reading returns the current value and then adds one, so a loop that only polls the
        // clock still reaches its deadline.
        host.now = [this] { return clock++; };
        // A pause is recorded and added to the clock instead of being slept: after a pause of 20
        // the next reading is 20 later, and no real time is spent.
        host.sleep = [this](int ms) {
            pauses.push_back(ms);
            clock += ms;
        };
        link = std::make_unique<OrvComUSB>(host);
        link->ParamSet("device", device.path().c_str());
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. A
        // failed open therefore still lets the test run on.
        EXPECT_EQ(link->Open(), 1) << lastError();
        // Opening the link may leave requests of its own in the record; they are dropped so that
        // tests count only those of their transfers.
        device.clearRequests();
        return device;
    }
    // The buffer starts zeroed, so without a link the answer is an empty text, the same as for a
    // link that has no error.
    std::string lastError() {
        char text[ORV_TEXT_BUFFER_SIZE] = {};
        if (link)
            link->LastError(text);
        return text;
    }
    // Sizes in the order the device saw them. For a write it is the number of bytes that arrived,
    // for a read the number asked for, which can be more than was delivered: a read of 192
    // answered with 64 bytes counts as 192.
    static std::vector<std::uint32_t> sizes(const std::vector<sim::UsbRecordedRequest>& requests, Kind kind) {
        std::vector<std::uint32_t> found;
        for (const auto& request : requests) {
            if (request.kind == kind)
                found.push_back(kind == Kind::Write ? static_cast<std::uint32_t>(request.input.size())
                                                    : request.size);
        }
        return found;
    }
    // Tells whether a driver function of this number was called. The tests use it with 1016, the
    // write-read call, to see which way a txrx took.
    static bool used(const std::vector<sim::UsbRecordedRequest>& requests, std::uint32_t function) {
        return std::any_of(requests.begin(), requests.end(),
                           [&](const auto& r) { return r.function == function; });
    }

    std::unique_ptr<OrvComUSB> link;
    // Carries on when a test opens a second link, so only differences between readings mean
    // anything.
    std::int64_t clock = 1000;
    // Collects over the whole test; openDevice does not empty it, so a test that checks a later
    // transfer clears it first.
    std::vector<int> pauses;
};

// A positive receive count wants all its bytes, however many reads that takes; a negative one
// takes what the first piece brings, up to its size. With pieces of 3 and 3, rx(-8) returns 3 and
// leaves 3 for the next read. Bytes beyond the wanted ones stay in the link: of 12 with 8 wanted,
// 4 are found afterwards.
TEST_F(UsbTransferTest, ResultsOfTheFourTransfers) {
    struct Case {
        const char* what;
        std::vector<Bytes> reply; // the pieces the input pipe gives for the request
        int send, receive;        // txrx, or tx then rx when `separate`
        bool separate;
        int result;
        int next; // what a following rxNoWait of 64 finds
    } cases[] = {
        {"nothing asked", {}, 0, 0, false, 0, 0},
        {"whole reply", {counting(8)}, 4, 8, false, 8, 0},
        {"split over three reads", {counting(3), counting(3, 3), counting(2, 6)}, 4, 8, true, 8, 0},
        {"extra bytes kept", {counting(12)}, 4, 8, true, 8, 4},
        {"extra bytes kept by txrx", {counting(12)}, 4, 8, false, 8, 4},
        {"partial takes what came", {counting(5)}, 4, -8, false, 5, 0},
        {"partial rx takes what came", {counting(3), counting(3, 3)}, 4, -8, true, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& device = openDevice();
        device.setPeer(answering(c.reply));
        // The request starts at 0x40 and the reply buffer is filled with 0xEE, so neither sent
        // bytes nor untouched ones can pass for a reply that counts from 0.
        Bytes request = counting(c.send, 0x40);
        Bytes reply(64, 0xEE);
        int result;
        if (c.separate) {
            ASSERT_EQ(link->tx(c.send, request.data()), c.send);
            result = link->rx(c.receive, reply.data());
        } else {
            result = link->txrx(c.send, request.data(), c.receive, reply.data());
        }
        EXPECT_EQ(result, c.result);
        if (result > 0) {
            EXPECT_EQ(Bytes(reply.begin(), reply.begin() + result), counting(result));
        }
        Bytes rest(64);
        // The first byte kept must carry on where the reply ended: after 8 bytes taken out of 12
        // it is 8. This shows that nothing was lost or given twice.
        EXPECT_EQ(link->rxNoWait(64, rest.data()), c.next);
        if (c.next) {
            EXPECT_EQ(rest[0], result);
        }
        // A short count from a negative receive is a normal result and leaves no error text.
        EXPECT_EQ(lastError(), "");
        // The next case makes a device of the same name, so the link and then the old device are
        // removed first.
        link.reset();
        devices.clear();
    }
}

// Two states refuse transfers: a link that is not open, and one that still carries the error text
// of a failed transfer. Reset ends the second.
TEST_F(UsbTransferTest, AClosedLinkOrAnErrorTextRefusesEveryTransfer) {
    auto& device = openDevice();
    link->Close();
    Bytes buffer(8);
    EXPECT_EQ(link->tx(1, buffer.data()), -1);
    EXPECT_EQ(lastError(), "Device is not opened");
    // Even a receive of no bytes is refused on a closed link.
    EXPECT_EQ(link->rx(0, buffer.data()), -1);
    // The refusals on the closed link do not hinder a new open: the next rx reaches the device and
    // fails with a text of its own.
    EXPECT_EQ(link->Open(), 1);
    device.setSilent(true);
    EXPECT_EQ(link->rx(8, buffer.data()), -1);
    EXPECT_EQ(lastError(), "Wait timeout for Read elapsed");
    // The device answers again from here on, so the refusals that follow come from the error text
    // the link still holds.
    device.setSilent(false);
    device.clearRequests();
    EXPECT_EQ(link->tx(1, buffer.data()), -1);
    EXPECT_EQ(link->rx(1, buffer.data()), -1);
    EXPECT_EQ(link->rxNoWait(1, buffer.data()), -1);
    EXPECT_EQ(link->txrx(1, buffer.data(), 1, buffer.data()), -1);
    EXPECT_TRUE(device.requests().empty()) << "refused before the device hears of it";
    // Reset removes the error text, and the same txrx then goes through without a new open.
    EXPECT_EQ(link->Reset(), 1);
    device.setPeer(sim::usbEchoPeer());
    EXPECT_EQ(link->txrx(1, buffer.data(), 1, buffer.data()), 1);
}

// The first row meets every condition, and the rows that lose the path each break one: a reply of
// at most 512, driver version 0x0202 and not 0x0201, a mode other than none, something to send,
// and no bytes left from before. The result is the full count either way; only the driver calls
// differ.
TEST_F(UsbTransferTest, TheWriteReadPathTakesOneDriverCallWhenEveryConditionHolds) {
    struct Case {
        const char* what;
        std::uint16_t driverVersion;
        const char* mode;
        int send, receive;
        bool leftover; // bytes of an earlier reply wait in the buffer
        bool path;
    } cases[] = {
        {"all conditions", 0x0202, "notoverlapped", 64, 512, false, true},
        {"overlapped too", 0x0202, "overlapped", 64, 512, false, true},
        {"partial", 0x0202, "notoverlapped", 64, -512, false, true},
        {"reply over 512", 0x0202, "notoverlapped", 64, 520, false, false},
        {"old driver", 0x0201, "notoverlapped", 64, 512, false, false},
        {"mode none", 0x0202, "none", 64, 512, false, false},
        {"nothing to send", 0x0202, "notoverlapped", 0, 512, false, false},
        {"bytes waiting", 0x0202, "notoverlapped", 64, 512, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::UsbDeviceConfig config;
        config.driverVersion = c.driverVersion;
        auto& device = openDevice(config);
        link->ParamSet("txrxmode", c.mode);
        // A receive of -512 still yields 512 here, because the device answers with that many at
        // once.
        int wanted = c.receive < 0 ? -c.receive : c.receive;
        Bytes buffer(1024);
        if (c.leftover) {
            device.queueInput(counting(4));
            // One of the four queued bytes is taken, so three wait in the link. The peer then
            // supplies only the missing ones, 512 - 3 = 509, to make up the wanted count.
            ASSERT_EQ(link->rx(1, buffer.data()), 1);
            device.clearRequests();
            device.setPeer(answering({counting(wanted - 3, 1)}));
        } else if (c.send == 0) {
            // With nothing to send no request reaches the peer, so the reply has to lie ready in
            // the input pipe beforehand.
            device.queueInput(counting(wanted));
        } else {
            device.setPeer(answering({counting(wanted)}));
        }
        Bytes request = counting(c.send);
        EXPECT_EQ(link->txrx(c.send, request.data(), c.receive, buffer.data()), wanted);
        EXPECT_EQ(used(device.requests(), 1016), c.path);
        // On the write-read path the request travels inside the driver call, so the device sees no
        // write. Otherwise there is at least one, unless there was nothing to send.
        EXPECT_EQ(sizes(device.requests(), Kind::Write).empty(), c.path || c.send == 0);
        link.reset();
        devices.clear();
    }
}

// The one driver call may bring only part of the reply, and ordinary reads fetch the rest: 100
// bytes, then 100 more. The byte at 199 shows that the second piece was put behind the first.
TEST_F(UsbTransferTest, TheWriteReadPathReadsTheRestAndReportsItsFailures) {
    auto& device = openDevice();
    device.setPeer(answering({counting(100), counting(100, 100)}));
    Bytes buffer(512), request(8);
    EXPECT_EQ(link->txrx(8, request.data(), 200, buffer.data()), 200);
    EXPECT_EQ(buffer[199], 199);
    device.setPeer(answering({counting(10)}));
    // Ten of twenty bytes come and the device then stays idle: the count that arrived is returned,
    // together with an error text.
    EXPECT_EQ(link->txrx(8, request.data(), 20, buffer.data()), 10);
    EXPECT_EQ(lastError(), "txrx - TIMEOUT (10 instead of 20 bytes read)");
    link->Reset();
    device.setPeer(answering({counting(10)}));
    device.setSilent(true);
    // The device gives nothing to a read now. The 10 in the text is the remainder the read asked
    // for, 20 wanted less 10 received. A failed read gives -1, unlike the idle device above, where
    // the bytes received were counted.
    EXPECT_EQ(link->txrx(8, request.data(), 20, buffer.data()), -1);
    EXPECT_EQ(lastError(), "txrx - Read(10) Error");
    device.setSilent(false);
    link->Reset();
    // When the driver call itself fails the link reports it and does not fall back to a separate
    // write and read.
    device.failFunction(1016);
    EXPECT_EQ(link->txrx(8, request.data(), 20, buffer.data()), -1);
    EXPECT_EQ(lastError(), "txrx - IOCTL_WRITE_READ failed");
}

TEST_F(UsbTransferTest, LongRequestsGoInPiecesOfTheMaximumWriteSize) {
    auto& device = openDevice();
    link->ParamSet("maxwritesize", "1024");
    Bytes request = counting(3000);
    EXPECT_EQ(link->tx(3000, request.data()), 3000);
    // 3000 = 1024 + 1024 + 952: full pieces first, the remainder last.
    EXPECT_EQ(sizes(device.requests(), Kind::Write), (std::vector<std::uint32_t>{1024, 1024, 952}));

    device.clearRequests();
    device.failWritesAfter(2);
    // Two writes pass and the third fails, so tx returns the 2 * 1024 bytes that were sent and
    // sets the error text.
    EXPECT_EQ(link->tx(3000, request.data()), 2048);
    EXPECT_EQ(lastError(), "Write failed, error = 0x1f");
    link->Reset();
    device.failWritesAfter(1);
    Bytes reply(8);
    // A request that cannot be sent whole makes txrx return -1, not the number of bytes sent as tx
    // does.
    EXPECT_EQ(link->txrx(3000, request.data(), 8, reply.data()), -1);
}

// A 1.1 device is asked for one packet at a time: 64, 64, 64 for 150 bytes. With fast reads the
// remainder is rounded up to packets: 150 gives 192, the 86 left give 128, the last 22 give 64. A
// 2.0 device always rounds, so 600 gives 1024. The maximum cuts afterwards: 1500 would be 1536, is
// cut to 1000, and the 500 left give 512.
TEST_F(UsbTransferTest, ReadSizesFollowTheUsbVersionAndTheSettings) {
    struct Case {
        const char* what;
        std::uint16_t bcdUsb, packet;
        const char* fastRead;
        const char* maxRead;
        int wanted;
        std::vector<std::uint32_t> reads;
    } cases[] = {
        {"1.1 packet by packet", 0x0110, 64, "no", "64K", 150, {64, 64, 64}},
        {"1.1 with fast reads", 0x0110, 64, "yes", "64K", 150, {192, 128, 64}},
        {"2.0 rounds to packets", 0x0200, 512, "no", "64K", 600, {1024}},
        {"2.0 at least a packet", 0x0200, 512, "no", "64K", 10, {512}},
        {"cut to the maximum", 0x0200, 512, "no", "1000", 1500, {1000, 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::UsbDeviceConfig config;
        config.bcdUsb = c.bcdUsb;
        // One output and one input endpoint with the packet size of the case, since the rounding
        // depends on it.
        config.interfaces = {{{0x02, 2, c.packet}, {0x86, 2, c.packet}}};
        config.driverVersion = 0x0201; // keep the write-read path out of it
        auto& device = openDevice(config);
        link->ParamSet("fastread110", c.fastRead);
        link->ParamSet("maxreadsize", c.maxRead);
        // The device gives a packet's worth per read at most, as the pipe would.
        Bytes reply = counting(c.wanted);
        // 150 bytes are queued as 64, 64 and 22, and 1500 as 1000 and 500. The 1000 matches the
        // largest read of the last case, so that each piece fits the read meant for it.
        for (std::size_t at = 0; at < reply.size(); at += c.packet == 64 ? 64 : 1000)
            device.queueInput(
                Bytes(reply.begin() + at,
                      reply.begin() + std::min(reply.size(), at + (c.packet == 64 ? 64 : 1000))));
        Bytes buffer(2048);
        EXPECT_EQ(link->rx(c.wanted, buffer.data()), c.wanted);
        EXPECT_EQ(sizes(device.requests(), Kind::Read), c.reads);
        link.reset();
        devices.clear();
    }
}

TEST_F(UsbTransferTest, OverlappedIssuesTheReplyReadBeforeAwaitingTheWrite) {
    sim::UsbDeviceConfig config;
    // With this driver version the write-read call is not used, so txrx has to do a write and a
    // read of its own, whose order is the point here.
    config.driverVersion = 0x0201;
    auto& device = openDevice(config);
    device.setPeer(sim::usbEchoPeer());
    // The device completes a write only when the reply read has come: only the overlapped order works.
    device.holdWritesUntilRead(true);
    ASSERT_EQ(link->ParamSet("txrxmode", "overlapped"), 1);
    Bytes request = counting(16), reply(16);
    EXPECT_EQ(link->txrx(16, request.data(), 16, reply.data()), 16);
    EXPECT_EQ(reply, request);
    // Without a wanted reply no read would come to release a held write, so holding is switched
    // off for this transfer.
    device.holdWritesUntilRead(false);
    EXPECT_EQ(link->txrx(16, request.data(), 0, reply.data()), 0) << "no reply wanted";
    link->ParamSet("timeout", "0");
    // The other two modes await the write before they issue the read, so a held write never
    // completes and its wait runs out.
    device.holdWritesUntilRead(true);
    for (const char* mode : {"notoverlapped", "none"}) {
        SCOPED_TRACE(mode);
        // A pipe whose write never completed is out of step and given up; a new open starts afresh.
        link->Close();
        ASSERT_EQ(link->Open(), 1);
        link->ParamSet("txrxmode", mode);
        EXPECT_EQ(link->txrx(16, request.data(), 16, reply.data()), -1);
        EXPECT_EQ(lastError(), "Wait timeout for Write elapsed");
    }
}

TEST_F(UsbTransferTest, ASilentDeviceTimesOutAndTheReadIsAborted) {
    auto& device = openDevice();
    device.setSilent(true);
    Bytes buffer(8);
    EXPECT_EQ(link->rx(8, buffer.data()), -1);
    EXPECT_EQ(lastError(), "Wait timeout for Read elapsed");
    auto requests = device.requests();
    // Exactly three: the read is not tried again after its time-out, and two driver calls clear up
    // behind it. ASSERT, because the elements are indexed below.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].kind, Kind::Read);
    EXPECT_EQ(requests[1].function, 1001u);
    EXPECT_EQ(requests[1].pipe, 2) << "first the input pipe";
    EXPECT_EQ(requests[2].function, 1000u);
    EXPECT_EQ(requests[2].pipe, platform::USB_DEVICE_ITSELF) << "then the device";
}

// This device is idle, not silent: it answers reads, but with no bytes. The link polls it first
// without pausing, then with pauses that grow by 10 each time, until the time-out ends the wait
// and the 3 bytes received are returned with an error text.
TEST_F(UsbTransferTest, AnIdleDeviceEndsTheWaitAfterTheTimeoutWithGrowingPauses) {
    auto& device = openDevice();
    link->ParamSet("timeout", "1");
    device.queueInput(counting(3));
    Bytes buffer(8);
    EXPECT_EQ(link->rx(8, buffer.data()), 3);
    EXPECT_EQ(lastError(), "rx - TIMEOUT (3 instead of 8 bytes read)");
    // ASSERT, because the next line takes the first three elements.
    ASSERT_GE(pauses.size(), 3u);
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 3), (std::vector<int>{20, 30, 40}));
    // More than a hundred empty reads before the first pause.
    EXPECT_GT(sizes(device.requests(), Kind::Read).size(), 100u + pauses.size());

    // The time-out above left an error text, which would refuse the next receive.
    link->Reset();
    link->ParamSet("timeout", "0");
    pauses.clear();
    device.queueInput(counting(3));
    EXPECT_EQ(link->rx(8, buffer.data()), 3) << "without a time-out a short count is no error";
    EXPECT_EQ(lastError(), "");
    EXPECT_TRUE(pauses.empty());
}

TEST_F(UsbTransferTest, AStepThatStalledRestartsTheWaitAndSaysSo) {
    // The computer stalls for 0.6 s once: while the read is issued, waited for, or its result fetched.
    // The clock is read at the start of the receive, then before and after each of the three steps.
    const std::pair<int, const char*> cases[] = {
        {3, "read - FIXED timeout"}, {5, "wait R - FIXED timeout"}, {7, "get R - FIXED timeout"}};
    const char* marks[] = {"read - FIXED timeout", "wait R - FIXED timeout", "get R - FIXED timeout"};
    auto& device = addDevice("dev");
    for (const auto& [stallAt, expected] : cases) {
        int calls = 0;
        std::int64_t now = 0;
        UsbHost host = usbTestHost(1, "");
        // The reading numbered stallAt jumps by 600, the others by 1. Readings 2 and 3 enclose
        // issuing the read, 4 and 5 the wait, 6 and 7 fetching the result, so 3, 5 and 7 each
        // stretch one step.
        host.now = [&] { return ++calls == stallAt ? (now += 600) : ++now; };
        host.sleep = [&](int ms) { now += ms; };
        // Each case has a link with its own clock in place of the fixture's. It is declared after
        // the counters its host functions refer to and so is destroyed before them.
        OrvComUSB stalled(host);
        stalled.ParamSet("device", device.path().c_str());
        ASSERT_EQ(stalled.Open(), 1);
        std::string perf = folder.file("perf.csv");
        // The cases share one file name. A log that was only added to would still show the mark of
        // the case before and fail the check below.
        stalled.ParamSet("perflog", perf.c_str());
        device.queueInput(counting(2));
        // Opening and setting parameters may read the clock too; counting starts afresh so that
        // reading 1 is the start of the receive.
        calls = 0;
        Bytes buffer(2);
        EXPECT_EQ(stalled.rx(2, buffer.data()), 2);
        stalled.Close();
        std::ifstream in(perf);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* mark : marks) {
            // The mark must begin a line and end at a comma, so the same words inside another line
            // do not count. The marks of the two steps that did not stall must be missing.
            const bool written = text.find(std::string("\n") + mark + ",") != std::string::npos;
            EXPECT_EQ(written, mark == std::string(expected)) << stallAt << ", " << mark << ": " << text;
        }
    }
}

TEST_F(UsbTransferTest, EachHalfOfATransferIsMarkedInThePerformanceLog) {
    auto& device = openDevice();
    std::string perf = folder.file("steps.csv");
    link->ParamSet("perflog", perf.c_str());
    device.queueInput(counting(2));
    EXPECT_EQ(link->tx(3, counting(3).data()), 3);
    Bytes buffer(2);
    EXPECT_EQ(link->rx(2, buffer.data()), 2);
    link->Close();
    std::ifstream in(perf);
    std::vector<std::string> steps;
    // Only lines with exactly one comma are steps, and the name is the part before it; lines with
    // none or several commas are passed over.
    for (std::string line; std::getline(in, line);)
        if (line.find(',') != std::string::npos && line.find(',', line.find(',') + 1) == std::string::npos)
            steps.push_back(line.substr(0, line.find(',')));
    // Each half has three steps, issue, wait and get, with a B and an A line around each. The two
    // bytes were queued beforehand, so the receive needs a single read and no step appears twice.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"B write", "A write", "B wait W", "A wait W", "B get W", "A get W",
                                        "B read", "A read", "B wait R", "A wait R", "B get R", "A get R"}));
}

TEST_F(UsbTransferTest, DataLinesShowBytesThirtyTwoToALine) {
    auto& device = openDevice();
    device.setPeer(answering({counting(4)}));
    std::vector<std::string> lines;
    // A lambda without captures can be passed as a plain function, so the list travels through the
    // context pointer. Lines of other kinds are ignored.
    link->SetLogFun(
        [](void* context, int kind, const char* text) {
            if (kind == 2)
                static_cast<std::vector<std::string>*>(context)->push_back(text);
        },
        &lines);
    // Level 3 shows the bytes, while level 1, used further down, shows only the count.
    link->ParamSet("_log", "3");
    link->ParamSet("txrxmode", "none");
    // 34 bytes are 32 for the first line and 2 for the second, which begins with a star and
    // carries the total. A count in brackets stands only on the last line of a transfer.
    Bytes request = counting(34), reply(4);
    ASSERT_EQ(link->txrx(34, request.data(), 4, reply.data()), 4);
    std::string first = "USB(0):txrx-";
    for (int i = 0; i < 32; ++i) {
        // Room for a space, two hex digits and the terminating zero.
        char digits[4];
        std::snprintf(digits, sizeof digits, " %02X", i);
        first += digits;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{first + "\n", "USB(0):* 20 21 [34]\n",
                                               "USB(0):  rx- 00 01 02 03 [4]\n"}))
        << "no tx line inside txrx";
    lines.clear();
    link->ParamSet("_log", "1");
    ASSERT_EQ(link->tx(2, request.data()), 2);
    EXPECT_EQ(lines, std::vector<std::string>{"USB(0):  tx- [2]\n"});
}

// Once a caller has used the lock through "!sync", a transfer made outside it is reported in a
// message box. The transfer is still carried out, and its write and read together give one box,
// not two.
TEST_F(UsbTransferTest, TransfersMakeTheAccessLockCheck) {
    auto& device = openDevice();
    device.setPeer(sim::usbEchoPeer());
    link->ParamSet("!sync", "enter");
    link->ParamSet("!sync", "exit");
    Bytes bytes(4);
    EXPECT_EQ(link->txrx(4, bytes.data(), 4, bytes.data()), 4);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "OrvCom function called without access locking");
}

} // namespace
