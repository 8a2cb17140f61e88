/*
 * Checks the framed and the pass-through emulator protocols against a simulated link, byte by byte
 * where the wire format matters. Many cases build a Framed, which attaches the protocol to its
 * peer, then put a request into the shared buffer, run TxRx and compare the answer, the bytes the
 * peer received and the collected log. Request and response share that buffer, so an answer
 * overwrites the request it belongs to. Fault cases arm one failure on the peer before the
 * exchange and count how often the request was executed. The pass-through cases add no frame, and
 * their lock is tried against a second process.
 */
#include "FramedPeer.h"
#include "core/ComProtocolDummy.h"
#include "core/ComProtocolQVT.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/NamedObject.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Compares whole lines, so an expected text must include everything logged, down to the trailing
// tab of the protocol error names.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A framed protocol on a simulated emulator, with its log collected.
struct Framed {
    sim::FramedPeer peer;
    ComProtocolQVT protocol;
    unsigned char buffer[1280] = {};
    std::vector<std::string> log;

    // The log and the buffer are set before Attach, because the format is negotiated during Attach
    // and its messages must be collected too. The log callback keeps a pointer to this object, so
    // a Framed must stay where it was built.
    explicit Framed(int choice = 1, const char* linkName = "QVTnet") : peer(linkName) {
        protocol.SetLog([this](const char* module, int level, const char* text) {
            EXPECT_STREQ(module, "ComProtocolQVT");
            EXPECT_EQ(level, 0);
            log.emplace_back(text);
        });
        protocol.SetBuffer(buffer, sizeof buffer, choice);
        protocol.Attach(peer.asInterface());
    }

    // GetData is asked for on each call because the data starts behind the header, whose length
    // depends on the negotiated format. The result is that of TxRx: the number of response bytes,
    // or -1.
    int exchange(const Bytes& request, int expected) {
        std::copy(request.begin(), request.end(), protocol.GetData());
        return protocol.TxRx(static_cast<int>(request.size()), expected);
    }
    // The header takes 6 bytes in the newer format and 3 in the older one, so the response data
    // starts at that offset in the buffer.
    Bytes data(int length) const {
        return Bytes(buffer + (protocol.protocol() ? 6 : 3), buffer + (protocol.protocol() ? 6 : 3) + length);
    }
};

// Answers a request with its bytes reversed, so an answer can be told from an echo.
sim::FramedResponse reversed(const Bytes& request) {
    return {true, Bytes(request.rbegin(), request.rend())};
}

} // namespace

// Both formats end in a checksum that brings the sum to zero modulo 65536, low byte first. The
// older one adds single data bytes: 01+02+03 is 6, and -6 is FFFA, sent as FA FF. The newer one
// adds 16-bit words and has a second checksum for the header: 012A+0002 is 012C, which gives FED4,
// sent as D4 FE. An odd length is padded with a zero that the length field does not count, and an
// empty newer frame has no data checksum.
TEST(OrvProtocolTest, FramesAreBuiltByteForByte) {
    const Bytes f100 = {0xF1, 0x00};
    const Bytes odd = {0x01, 0x02, 0x03};
    const Bytes negotiation = {0xF1, 0x11, 0x01, 0x00, 0x01, 0x00};
    // The rate follows the two command bytes with its low byte first: 00 C2 01 00 is 0x0001C200,
    // which is 115200.
    const Bytes baud = {0x81, 0x00, 0xC2, 0x01, 0x00};
    struct Row {
        const char* what;
        Bytes built;
        Bytes expected;
    } rows[] = {
        {"older request of 01 02 03",
         ComProtocolQVT::frame0('?', odd.data(), 3),
         {0x3F, 0x03, 0x00, 0x01, 0x02, 0x03, 0xFA, 0xFF}},
        {"newer request id 1 of F1 00",
         ComProtocolQVT::frame1('*', 1, f100.data(), 2),
         {0x2A, 0x01, 0x02, 0x00, 0xD4, 0xFE, 0xF1, 0x00, 0x0F, 0xFF}},
        {"newer request with pad byte",
         ComProtocolQVT::frame1('*', 2, odd.data(), 3),
         {0x2A, 0x02, 0x03, 0x00, 0xD3, 0xFD, 0x01, 0x02, 0x03, 0x00, 0xFC, 0xFD}},
        {"newer request without checksums",
         ComProtocolQVT::frame1('*', 1, f100.data(), 2, false),
         {0x2A, 0x01, 0x02, 0x00, 0x00, 0x00, 0xF1, 0x00, 0x00, 0x00}},
        {"empty positive response",
         ComProtocolQVT::frame1('=', 7, nullptr, 0),
         {0x3D, 0x07, 0x00, 0x00, 0xC3, 0xF8}},
        {"negotiation for protocol 1",
         ComProtocolQVT::frame0('?', negotiation.data(), 6),
         {0x3F, 0x06, 0x00, 0xF1, 0x11, 0x01, 0x00, 0x01, 0x00, 0xFC, 0xFE}},
        {"baud rate 115200",
         ComProtocolQVT::frame0('?', baud.data(), 5),
         {0x3F, 0x05, 0x00, 0x81, 0x00, 0xC2, 0x01, 0x00, 0xBC, 0xFE}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.built, row.expected) << row.what;
}

TEST(OrvProtocolTest, TxPutsTheFrameAroundTheDataOnTheLink) {
    Framed older(0);
    // An older frame costs 3 header and 2 checksum bytes, a newer one 6 and 2; what is left of the
    // 1280 bytes is room for data.
    EXPECT_EQ(older.protocol.GetDataSize(), 1280 - 5);
    EXPECT_EQ(older.exchange({0x01, 0x02, 0x03}, 3), 3);
    EXPECT_EQ(older.peer.transmitted().back(), (Bytes{0x3F, 0x03, 0x00, 0x01, 0x02, 0x03, 0xFA, 0xFF}));

    Framed newer(1);
    ASSERT_EQ(newer.protocol.protocol(), 1);
    EXPECT_EQ(newer.protocol.GetDataSize(), 1280 - 8);
    // The negotiation went first, as an older-format frame.
    EXPECT_EQ(newer.peer.transmitted().front(),
              (Bytes{0x3F, 0x06, 0x00, 0xF1, 0x11, 0x01, 0x00, 0x01, 0x00, 0xFC, 0xFE}));
    newer.peer.setHandler(reversed);
    EXPECT_EQ(newer.exchange({0x10, 0x20, 0x30}, 3), 3);
    // The length field says 3 although four data bytes travel. The pad byte enters the checksum as
    // the high half of the last word: 2010+0030 is 2040, and its negative DFC0 goes out as C0 DF.
    EXPECT_EQ(newer.peer.transmitted().back(),
              (Bytes{0x2A, 0x01, 0x03, 0x00, 0xD3, 0xFE, 0x10, 0x20, 0x30, 0x00, 0xC0, 0xDF}));
    EXPECT_EQ(newer.data(3), (Bytes{0x30, 0x20, 0x10}));
    // The negotiation used no identifier, so the first real request is number 1.
    EXPECT_EQ(newer.protocol.requestId(), 1);
    EXPECT_STREQ(newer.protocol.LastError(), "");
}

// The peer is silent and the bytes are injected, so Rx sees exactly the row's wire bytes and no
// request has gone out before. That is why the newer rows carry frame id 0. An expected length of
// -1 accepts any length, and a negative response returns -1 but still leaves its data in the
// buffer.
TEST(OrvProtocolTest, ResponsesAreReadFromWhatArrives) {
    struct Row {
        const char* what;
        int protocol;
        Bytes wire;
        int expected;
        int result;
        Bytes data;
    } rows[] = {
        {"noise before the marker is dropped",
         1,
         {0x11, 0x22, 0x3D, 0x00, 0x02, 0x00, 0xC1, 0xFF, 0xAA, 0xBB, 0x56, 0x44},
         2,
         2,
         {0xAA, 0xBB}},
        {"a zero checksum of an older response is not checked",
         0,
         {0x23, 0x02, 0x00, 0x05, 0x06, 0x00, 0x00},
         2,
         2,
         {0x05, 0x06}},
        {"an older response with its checksum",
         0,
         {0x23, 0x02, 0x00, 0x05, 0x06, 0xF5, 0xFF},
         -1,
         2,
         {0x05, 0x06}},
        {"an empty newer response has no trailer", 1, {0x3D, 0x00, 0x00, 0x00, 0xC3, 0xFF}, 0, 0, {}},
        {"an acknowledgement is one byte", 0, {0x2B}, 0, 0, {}},
        {"an older negative response", 0, {0x2D, 0x01, 0x00, 0x07, 0xF9, 0xFF}, 1, -1, {0x07}},
        {"a newer negative response",
         1,
         {0x40, 0x00, 0x01, 0x00, 0xBF, 0xFF, 0x07, 0x00, 0xF9, 0xFF},
         1,
         -1,
         {0x07}},
        {"a wrong older checksum", 0, {0x23, 0x01, 0x00, 0x05, 0x01, 0x00}, 1, -1, {}},
        {"an older response of another length", 0, {0x23, 0x01, 0x00, 0x05, 0xFB, 0xFF}, 2, -1, {}},
    };
    for (const Row& row : rows) {
        Framed framed(row.protocol);
        framed.peer.setSilent(true);
        framed.peer.injectRaw(row.wire);
        EXPECT_EQ(framed.protocol.Rx(row.expected), row.result) << row.what;
        // Rows without data are empty or rejected responses, for which the buffer contents are not
        // specified here.
        if (!row.data.empty()) {
            EXPECT_EQ(framed.data(static_cast<int>(row.data.size())), row.data) << row.what;
        }
    }
}

TEST(OrvProtocolTest, FailuresAreNamedInLastError) {
    Framed framed(0);
    // Four bytes cannot even hold the 5 bytes of framing, so one data byte is too much in either
    // direction.
    unsigned char tiny[4] = {};
    framed.protocol.SetBuffer(tiny, sizeof tiny, 0);
    EXPECT_EQ(framed.protocol.Tx(1), -1);
    EXPECT_STREQ(framed.protocol.LastError(), "Tx - tlen too big");
    EXPECT_EQ(framed.protocol.Rx(1), -1);
    EXPECT_STREQ(framed.protocol.LastError(), "Rx - rlen too big");

    ComProtocolQVT detached;
    // No link is attached, so the buffer is large enough and the missing link is the only reason
    // left to fail.
    detached.SetBuffer(framed.buffer, sizeof framed.buffer, -1);
    EXPECT_EQ(detached.Tx(1), -1);
    EXPECT_STREQ(detached.LastError(), "Tx - com layer not attached");
    EXPECT_EQ(detached.Rx(1), -1);
    EXPECT_STREQ(detached.LastError(), "Rx - com layer not attached");
    EXPECT_EQ(detached.TxRx(1, 1), -1);

    // A response too big for the buffer is refused before it is read.
    Framed big(0);
    big.peer.setSilent(true);
    // Only the header is injected: length 00 10 is 0x1000, or 4096, against 1275 bytes of room.
    // With -1 as the expected length there is no mismatch to report, so the refusal has to come
    // from the size check.
    big.peer.injectRaw({0x23, 0x00, 0x10});
    EXPECT_EQ(big.protocol.Rx(-1), -1);
    EXPECT_STREQ(big.protocol.LastError(), "Rx - received packet too big");

    // A buffer smaller than a header takes no frame: nothing of the link's bytes is written past its end.
    for (int format : {0, 1}) {
        Framed shortBuffer(format);
        // The usable size given below is one byte short of a header, 5 of 6 or 2 of 3. The 0x5A
        // bytes behind it act as a guard that shows a write past the end.
        unsigned char small[8] = {0, 0, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        shortBuffer.protocol.SetBuffer(small, format ? 5 : 2, format);
        shortBuffer.peer.setSilent(true);
        // One byte string serves both formats: 0x23 starts an older response, while the newer
        // format drops it as noise and begins at 0x3D.
        shortBuffer.peer.injectRaw({0x23, 0x3D, 0x00, 0x00, 0x00, 0xC3, 0xFF});
        EXPECT_EQ(shortBuffer.protocol.Rx(0), -1) << format;
        EXPECT_STREQ(shortBuffer.protocol.LastError(), "Rx - buffer too small") << format;
        EXPECT_EQ(small[format ? 5 : 2], 0x5A) << format;
    }

    // In the newer format an odd length must leave room for the pad byte.
    Framed padded(1);
    unsigned char nine[9] = {};
    padded.protocol.SetBuffer(nine, sizeof nine, 1);
    // Nine bytes less 8 of framing leave 1, but sending one byte needs 6+1+1+2, or 10, because of
    // the pad. GetDataSize alone therefore does not promise that an odd length fits.
    EXPECT_EQ(padded.protocol.GetDataSize(), 1);
    EXPECT_EQ(padded.protocol.Tx(1), -1);
    EXPECT_STREQ(padded.protocol.LastError(), "Tx - tlen too big");
}

// Asking for the newer format is only a request. A peer with old firmware, or one that does not
// answer, leaves the protocol on format 0, and the data offset follows the outcome, not the
// choice.
TEST(OrvProtocolTest, NegotiationPicksTheFormatTheEmulatorGrants) {
    Framed newer(1);
    EXPECT_EQ(newer.protocol.protocol(), 1);
    EXPECT_TRUE(contains(newer.log, "ComProtocolQVT::InitProtocol - setting protocol to 1"));
    EXPECT_TRUE(contains(newer.log, "ComProtocolQVT::InitProtocol - new protocol negotiated"));

    sim::FramedPeer oldPeer;
    oldPeer.setOldFirmware(true);
    ComProtocolQVT old;
    std::vector<std::string> oldLog;
    old.SetLog([&](const char*, int, const char* text) { oldLog.emplace_back(text); });
    unsigned char buffer[64];
    old.SetBuffer(buffer, sizeof buffer, 1);
    old.Attach(oldPeer.asInterface());
    EXPECT_EQ(old.protocol(), 0);
    // The data pointer has to be read after Attach: here it lies 3 bytes into the buffer, though
    // the newer format with its 6-byte header was asked for.
    EXPECT_EQ(old.GetData(), buffer + 3);
    EXPECT_TRUE(contains(oldLog, "ComProtocolQVT::InitProtocol - old protocol"));

    // No answer at all: the older format, after a reset of the link.
    sim::FramedPeer silentPeer;
    silentPeer.setSilent(true);
    ComProtocolQVT silent;
    silent.SetBuffer(buffer, sizeof buffer, 1);
    silent.Attach(silentPeer.asInterface());
    EXPECT_EQ(silent.protocol(), 0);
    EXPECT_EQ(silentPeer.calls().back(), "Reset");

    // "PPORT" asks for the newer format by itself; the identifiers start at 0.
    Framed parallel(-1, "pport");
    EXPECT_EQ(parallel.protocol.protocol(), 1);
    EXPECT_EQ(parallel.protocol.requestId(), 0);
    Framed plain(-1);
    EXPECT_EQ(plain.protocol.protocol(), 0);
}

// The order of the calls is the point. The link is first set to 9600 and reset, the rate request
// goes out at that speed, and only then is the link itself moved to 115200. Changing the link
// first would send the request at a rate the emulator is not yet listening to.
TEST(OrvProtocolTest, ASerialLinkIsBroughtToItsRateThroughNineThousandSixHundredBaud) {
    sim::FramedPeer peer("sport");
    peer.setParameter("baud", "115200");
    ComProtocolQVT protocol;
    unsigned char buffer[64];
    protocol.SetBuffer(buffer, sizeof buffer, 0);
    protocol.Attach(peer.asInterface());
    EXPECT_EQ(peer.calls(),
              (std::vector<std::string>{"ParamSet xon=0", "ParamSet baud=9600", "Reset", "ComEscape 256 200",
                                        "Reset", "Baud 115200", "ParamSet baud=115200", "Reset"}));
    EXPECT_EQ(peer.transmitted().back(), (Bytes{0x3F, 0x05, 0x00, 0x81, 0x00, 0xC2, 0x01, 0x00, 0xBC, 0xFE}));
}

TEST(OrvProtocolTest, WithoutChecksumsFramesCarryZerosAndReceivedOnesAreIgnored) {
    sim::FramedPeer peer;
    // The flags are set before Attach because the protocol learns them from the peer during the
    // negotiation.
    peer.setFlags(1);
    ComProtocolQVT protocol;
    unsigned char buffer[64];
    protocol.SetBuffer(buffer, sizeof buffer, 1);
    protocol.Attach(peer.asInterface());
    ASSERT_EQ(protocol.flags(), 1);
    protocol.GetData()[0] = 0x42;
    EXPECT_EQ(protocol.TxRx(1, 1), 1);
    EXPECT_EQ(peer.transmitted().back(), (Bytes{0x2A, 0x01, 0x01, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00}));
    EXPECT_EQ(protocol.GetData()[0], 0x42);

    peer.setSilent(true);
    // Both checksums, 12 34 and 56 78, are wrong on purpose. The identifier still has to be 1,
    // that of the request sent just before.
    peer.injectRaw({0x3D, 0x01, 0x01, 0x00, 0x12, 0x34, 0x43, 0x00, 0x56, 0x78});
    EXPECT_EQ(protocol.Rx(1), 1);
    EXPECT_EQ(protocol.GetData()[0], 0x43);
}

// Every fault is recovered within the retries, the request runs exactly once where the emulator got it,
// and the link goes on working afterwards.
TEST(OrvProtocolTest, DamagedFramesAreRecovered) {
    struct Row {
        const char* what;
        void (sim::FramedPeer::*fault)();
        const char* logged;
        int asks;
    } rows[] = {
        {"a response that lost a byte", &sim::FramedPeer::loseNextResponseByte,
         "ComProtocolQVT - asking for last response", 1},
        {"a response with a wrong checksum", &sim::FramedPeer::corruptNextResponseChecksum, "Receiving error",
         1},
        {"a response that never came", &sim::FramedPeer::dropNextResponse, "Receiving error", 1},
        {"a response with another frame id", &sim::FramedPeer::answerNextWithWrongId,
         "Incorrect frameID received (0x01 expected)", 1},
        {"a request that lost a byte", &sim::FramedPeer::loseNextRequestByte,
         "ComProtocolQVT - re-sending last command", 0},
        {"a request with a wrong checksum", &sim::FramedPeer::corruptNextRequestChecksum,
         "PROTOCOL ERROR 5 => BAD_CHECKSUM\t", 1},
    };
    for (const Row& row : rows) {
        // A new pair for each row keeps one fault from affecting the next. The negotiation is over
        // by the time the fault is armed, so it strikes the first real exchange, whose identifier
        // is 1.
        Framed framed(1);
        framed.peer.setHandler(reversed);
        (framed.peer.*row.fault)();
        EXPECT_EQ(framed.exchange({0x01, 0x02, 0x03, 0x04}, 4), 4) << row.what;
        EXPECT_EQ(framed.data(4), (Bytes{0x04, 0x03, 0x02, 0x01})) << row.what;
        // The count shows what the returned data cannot: a request executed twice would give the
        // same reversed bytes.
        EXPECT_EQ(framed.peer.executed().size(), 1u) << row.what;
        EXPECT_EQ(framed.peer.lastResponseRequests(), row.asks) << row.what;
        EXPECT_TRUE(contains(framed.log, row.logged)) << row.what;
        EXPECT_TRUE(contains(framed.log, "Frame recovered")) << row.what;
        EXPECT_STREQ(framed.protocol.LastError(), "") << row.what;

        // A second exchange with other data and another length would expose a late answer or a
        // stray byte left over from the recovery.
        EXPECT_EQ(framed.exchange({0x0A, 0x0B}, 2), 2) << row.what;
        EXPECT_EQ(framed.data(2), (Bytes{0x0B, 0x0A})) << row.what;
        EXPECT_EQ(framed.peer.executed().size(), 2u) << row.what;
    }
}

TEST(OrvProtocolTest, AProtocolErrorIsLoggedByNameAndTheRequestIsSentAgain) {
    Framed framed(1);
    framed.peer.answerNextWithProtocolError(3);
    EXPECT_EQ(framed.exchange({0x55, 0x66}, 2), 2);
    EXPECT_TRUE(contains(framed.log, "PROTOCOL ERROR 3 => TIMEOUT\t"));
    EXPECT_TRUE(contains(framed.log, "ComProtocolQVT - re-sending last command"));
    // The peer answered the first frame with the error in place of executing it, so sending the
    // request again leaves exactly one execution.
    EXPECT_EQ(framed.peer.executed(), (std::vector<Bytes>{{0x55, 0x66}}));
    EXPECT_STREQ(ComProtocolQVT::protocolErrorName(7), "BAD_PROTCMD\t");
    EXPECT_STREQ(ComProtocolQVT::protocolErrorName(8), "Unknown");
    // The request went out twice, the second time as frame 1 after the identifiers were reset.
    auto sent = framed.peer.transmitted();
    EXPECT_EQ(sent.back()[1], 1);
    // The data starts at offset 6, behind the newer header, and byte 1 of that header is the
    // identifier checked above.
    EXPECT_EQ(Bytes(sent.back().begin() + 6, sent.back().begin() + 8), (Bytes{0x55, 0x66}));
}

// A peer that is gone, or that only sends noise without a marker, ends in a failure, never a hang.
TEST(OrvProtocolTest, APeerThatNeverAnswersEndsInAFailure) {
    struct Row {
        const char* what;
        int protocol;
        bool noisy;
        const char* error;
    } rows[] = {
        {"silent, newer format", 1, false, "Cannot receive packet after retrying few times ..."},
        {"noisy, newer format", 1, true, "Cannot receive packet after retrying few times ..."},
        {"silent, older format", 0, false, "Rx - data receive failed"},
        {"noisy, older format", 0, true, "Rx - data receive failed"},
    };
    for (const Row& row : rows) {
        Framed framed(row.protocol);
        framed.peer.setSilent(!row.noisy);
        framed.peer.setNoisy(row.noisy);
        EXPECT_EQ(framed.exchange({0x01}, 1), -1) << row.what;
        EXPECT_STREQ(framed.protocol.LastError(), row.error) << row.what;
        EXPECT_EQ(framed.peer.executed().size(), 1u) << row.what;
    }
}

TEST(OrvProtocolTest, AcquireInterfaceGivesTheLinkOrTheProtocol) {
    Framed framed(0);
    IOrvProtocol* protocol = &framed.protocol;
    // Both sides are cast to the same base, so the comparison is between addresses of the same
    // kind of subobject.
    EXPECT_EQ(protocol->AcquireInterface("iorvcom"), static_cast<IOrvInterface*>(framed.peer.asInterface()));
    EXPECT_EQ(protocol->AcquireInterface("IOrvProtocol"), static_cast<IOrvInterface*>(protocol));
    EXPECT_EQ(protocol->AcquireInterface("IOrvEmu"), nullptr);
    EXPECT_STREQ(protocol->InterfaceName(), "IOrvProtocol");
    EXPECT_EQ(protocol->InterfaceVersion(), 100);
    EXPECT_STREQ(protocol->Name(), "ComProtocolQVT");
    EXPECT_EQ(protocol->Version(), 100);
    ComProtocolDummy dummy;
    EXPECT_STREQ(dummy.Name(), "ComProtocolDummy");
    EXPECT_EQ(dummy.Version(), 102);
}

// Two handles stand for one mutex, which belongs to the thread that took it. The competing waits
// therefore run in threads of their own, and a thread that gets the lock also releases it.
// LockWait takes milliseconds, with -1 for no limit, and yields 0 when the time runs out.
TEST(OrvProtocolTest, TheFramedLockExcludesOtherThreads) {
    ComProtocolQVT protocol;
    OrvLockHandle mine = protocol.LockCreate();
    OrvLockHandle theirs = protocol.LockCreate();
    ASSERT_TRUE(protocol.LockWait(mine, -1));
    // The start value -1 tells a wait that never ran from one that timed out with 0.
    std::atomic<int> whileHeld{-1}, afterRelease{-1};
    std::thread other([&] { whileHeld = protocol.LockWait(theirs, 50); });
    other.join();
    EXPECT_EQ(whileHeld, 0);
    protocol.LockRelease(mine);
    std::thread again([&] {
        afterRelease = protocol.LockWait(theirs, 1000);
        protocol.LockRelease(theirs);
    });
    again.join();
    EXPECT_EQ(afterRelease, 1);
    // Destroying a held lock gives the mutex back.
    ASSERT_TRUE(protocol.LockWait(mine, 0));
    protocol.LockDestroy(mine);
    std::thread last([&] {
        afterRelease = protocol.LockWait(theirs, 1000);
        protocol.LockRelease(theirs);
    });
    last.join();
    EXPECT_EQ(afterRelease, 1);
    protocol.LockDestroy(theirs);
}

// The space and the hyphen of the product each become an underscore. Without a product, or without
// a link, only the bare prefix is left, with no underscore at its end, and Attach still returns 1.
TEST(OrvProtocolTest, ThePassThroughProtocolNamesItsMutexAfterTheProduct) {
    struct Row {
        const char* product;
        const char* name;
    } rows[] = {{"QVTnet 2-B", "OrvSync_QVTnet_2_B"}, {"", "OrvSync"}, {"Strovik", "OrvSync_Strovik"}};
    for (const Row& row : rows) {
        sim::FramedPeer link;
        link.setProduct(row.product);
        ComProtocolDummy dummy;
        EXPECT_EQ(dummy.Attach(link.asInterface()), 1);
        EXPECT_EQ(dummy.mutexName(), row.name);
    }
    ComProtocolDummy detached;
    EXPECT_EQ(detached.Attach(nullptr), 1);
    EXPECT_EQ(detached.mutexName(), "OrvSync");
}

// No header or checksum is added, so the data starts at the first byte of the buffer and all 8
// bytes are usable. A length of 9 is refused in either direction, and the message starts with the
// method that was called.
TEST(OrvProtocolTest, ThePassThroughProtocolHandsTheBufferToTheLink) {
    sim::FramedPeer link;
    link.setSilent(true);
    ComProtocolDummy dummy;
    unsigned char buffer[8] = {1, 2, 3};
    dummy.SetBuffer(buffer, sizeof buffer, -1);
    EXPECT_EQ(dummy.TxRx(1, 1), -1);
    EXPECT_STREQ(dummy.LastError(), "TxRx - com layer not attached");
    dummy.Attach(link.asInterface());
    EXPECT_EQ(dummy.GetData(), buffer);
    EXPECT_EQ(dummy.GetDataSize(), 8);
    EXPECT_EQ(dummy.Tx(3), 3);
    EXPECT_EQ(link.transmitted().back(), (Bytes{1, 2, 3}));
    link.injectRaw({9, 8});
    EXPECT_EQ(dummy.Rx(2), 2);
    // The answer lands in the same buffer and replaces the 1 that was sent from there.
    EXPECT_EQ(buffer[0], 9);
    struct Row {
        int tx, rx;
        const char* error;
    } rows[] = {{9, 1, "TxRx - tlen too big"}, {1, 9, "TxRx - rlen too big"}};
    for (const Row& row : rows) {
        EXPECT_EQ(dummy.TxRx(row.tx, row.rx), -1);
        EXPECT_STREQ(dummy.LastError(), row.error);
    }
    EXPECT_EQ(dummy.Tx(9), -1);
    EXPECT_STREQ(dummy.LastError(), "Tx - tlen too big");
    EXPECT_EQ(dummy.Rx(9), -1);
    EXPECT_STREQ(dummy.LastError(), "Rx - rlen too big");
}

TEST(OrvProtocolTest, ThePassThroughLockIsSharedWithAnotherProcess) {
    // The process id keeps the names apart when several test runs share the machine, since both
    // objects are visible to other processes.
    std::string product = "Probe " + std::to_string(::getpid());
    std::string eventName = "OrvSyncHeld-" + std::to_string(::getpid());
    platform::NamedEvent held;
    // The event must exist before the child starts, because the child only opens it and exits with
    // 3 if that fails.
    ASSERT_TRUE(held.create(eventName, true, false));

    sim::FramedPeer link;
    link.setProduct(product);
    ComProtocolDummy dummy;
    dummy.Attach(link.asInterface());
    OrvLockHandle lock = dummy.LockCreate();
    ASSERT_NE(lock, nullptr);

    platform::ProcessResult child;
    std::thread runner([&] {
        // The child takes the lock of the same product, sets the event, holds the lock for 700 ms
        // and releases it.
        child = platform::runProcess({KIV_SYNC_HOLDER, product, eventName, "700"}, std::chrono::seconds(20));
    });
    bool childHolds = held.wait(10000);
    // The lock is tried only after the event says that the child holds it; -1 marks a child that
    // never reported. The next wait of 10 seconds easily outlasts the 700 ms.
    int whileHeld = childHolds ? dummy.LockWait(lock, 0) : -1;
    int afterwards = dummy.LockWait(lock, 10000);
    // The thread is joined before any check, since an ASSERT that left the function with it still
    // running would end the program. The child's result may be read only after this point as well.
    runner.join();

    EXPECT_TRUE(childHolds);
    EXPECT_EQ(whileHeld, 0);
    EXPECT_EQ(afterwards, 1);
    EXPECT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_TRUE(platform::NamedMutex::exists("OrvSync_Probe_" + std::to_string(::getpid())));

    // Only the owner may reach the named objects.
    struct stat folder = {};
    ASSERT_EQ(::stat(platform::namedObjectFolder().c_str(), &folder), 0);
    // The mask 077 covers the rights of group and others: mode 0700 gives 0, while 0750 would give
    // 050 and fail.
    EXPECT_EQ(folder.st_mode & 077, 0u);
    dummy.LockRelease(lock);
    dummy.LockDestroy(lock);
}
