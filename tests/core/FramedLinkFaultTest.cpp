#include "FramedFault.h"
#include "FramedPeer.h"
#include "FramedSoak.h"
#include "core/ComProtocolQVT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using FaultBytes = std::vector<unsigned char>;
using sim::FramedFault;
using sim::FramedPeer;

// A newer-format protocol on the simulated emulator that answers every request with its own bytes, with
// no pauses and its log collected.
struct Link {
    FramedPeer peer;
    ComProtocolQVT protocol;
    unsigned char buffer[1280] = {};
    std::vector<std::string> log;

    Link() {
        protocol.setPause([](int) {});
        protocol.SetLog([this](const char*, int, const char* text) { log.emplace_back(text); });
        protocol.setLogLevel(0);
        protocol.SetBuffer(buffer, sizeof buffer, 1);
        protocol.Attach(peer.asInterface());
    }
    int exchange(const FaultBytes& request, int expected) {
        std::copy(request.begin(), request.end(), protocol.GetData());
        return protocol.TxRx(static_cast<int>(request.size()), expected);
    }
    FaultBytes data(int length) const { return FaultBytes(buffer + 6, buffer + 6 + length); }
    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

} // namespace

// The first request's answer comes only after the link reset of the recovery, ahead of the answer to the
// negotiation. Its data would set the flags (bit 0: no checksums) and the format if taken for that answer.
TEST(FramedLinkFaultTest, ALateAnswerIsNeverTakenForTheNegotiation) {
    // Data bytes as the negotiation answer places its fields: format 1, flags 1, last frame 0x77.
    const FaultBytes lookalike = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x77,
                                  0x00, 0x10, 0x20, 0x30, 0x40, 0x50};
    for (auto when : {FramedPeer::Late::AfterReset, FramedPeer::Late::AfterNextFrame}) {
        Link link;
        link.peer.holdNextResponse(when);
        EXPECT_EQ(link.exchange(lookalike, static_cast<int>(lookalike.size())), 13);
        EXPECT_EQ(link.data(13), lookalike);
        EXPECT_EQ(link.protocol.protocol(), 1);
        EXPECT_EQ(link.protocol.flags(), 0);
        EXPECT_EQ(link.peer.executed().size(), 1u);

        const FaultBytes next = {0xAB, 0xCD};
        EXPECT_EQ(link.exchange(next, 2), 2);
        EXPECT_EQ(link.data(2), next);
        EXPECT_EQ(link.peer.executed().size(), 2u);
        // The next exchange needed no recovery.
        EXPECT_EQ(link.peer.transmitted().back()[6], 0xAB);
    }
}

// The same with an answer of the negotiation's own shape: 8 data bytes whose first word, 0 or 1, is a
// format that could be granted and whose checksums hold. Granting other flags than those in force, it
// cannot be the same emulator's answer when the recovery negotiates again; granting the format and flags
// in force, its last frame (0x77) would have the request sent again. It arrives right after the link
// reset, or while the first or the second negotiation of the recovery awaits its answer.
TEST(FramedLinkFaultTest, ALateAnswerOfTheNegotiationsShapeIsNotTakenForIt) {
    const FaultBytes lookalikes[] = {
        {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x77, 0x00}, // the older format, no checksums
        {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x77, 0x00}, // the newer format, no checksums
        {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77, 0x00}, // what is in force
    };
    for (const FaultBytes& lookalike : lookalikes)
        for (auto when : {FramedPeer::Late::AfterReset, FramedPeer::Late::BeforeNextAnswer,
                          FramedPeer::Late::BeforeSecondAnswer}) {
            SCOPED_TRACE(testing::Message() << "format " << int(lookalike[0]) << ", flags "
                                            << int(lookalike[2]) << ", placement " << int(when));
            Link link;
            link.peer.holdNextResponse(when);
            EXPECT_EQ(link.exchange(lookalike, 8), 8);
            EXPECT_EQ(link.data(8), lookalike);
            EXPECT_EQ(link.protocol.protocol(), 1);
            EXPECT_EQ(link.protocol.flags(), 0);
            EXPECT_EQ(link.peer.executed().size(), 1u) << "the request ran once";
            EXPECT_EQ(link.peer.lastResponseRequests(), 1) << "its answer was asked for again";
            const FaultBytes next = {0xAB, 0xCD};
            EXPECT_EQ(link.exchange(next, 2), 2);
            EXPECT_EQ(link.data(2), next);
            EXPECT_EQ(link.peer.executed().size(), 2u);
            EXPECT_EQ(link.peer.transmitted().back()[6], 0xAB) << "the next exchange needed no recovery";
        }
}

// Negotiations that never agree (each answer names another last frame) end after four as if the emulator
// had not answered: the older format for the moment, and the exchange fails rather than guess.
TEST(FramedLinkFaultTest, NegotiationAnswersThatNeverAgreeCountAsNone) {
    Link link;
    unsigned char last = 0;
    int negotiations = 0;
    link.peer.setRawHandler([&](const FaultBytes& sent) {
        if (sent[0] != ComProtocolQVT::REQUEST0)
            return FaultBytes{}; // no answer to the request: a recovery follows
        ++negotiations;
        const FaultBytes granted = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, ++last, 0x00};
        return ComProtocolQVT::frame1('=', 0, granted.data(), 8);
    });
    link.log.clear();
    EXPECT_EQ(link.exchange({0x01, 0x02}, 2), -1);
    EXPECT_TRUE(link.logged("ComProtocolQVT::InitProtocol - answers disagree"));
    EXPECT_FALSE(link.logged("ComProtocolQVT::InitProtocol - new protocol negotiated"));
    EXPECT_EQ(negotiations, 3 * 4) << "four negotiations in each of the three attempts";
    EXPECT_FALSE(link.logged("ComProtocolQVT - re-sending last command"));
}

// An answer of the negotiation's own length but a wrong checksum, or granting a format never asked for,
// is passed over; the real answer behind it is taken.
TEST(FramedLinkFaultTest, OnlyAnAnswerOfTheNegotiationsShapeSetsTheFormat) {
    const FaultBytes fields = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00};
    FaultBytes badSum = ComProtocolQVT::frame1('=', 0, fields.data(), 8);
    badSum[14] ^= 0x01;
    const FaultBytes newer = {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00};
    const FaultBytes tooNew = ComProtocolQVT::frame1('=', 0, newer.data(), 8);
    const FaultBytes negativeBadSum = {0x2D, 0x01, 0x00, 0x07, 0x12, 0x34};
    const FaultBytes granted = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00};
    const FaultBytes answer = ComProtocolQVT::frame1('=', 0, granted.data(), 8);
    for (const FaultBytes& stray : {badSum, tooNew, negativeBadSum}) {
        Link link;
        FaultBytes wire = stray;
        wire.insert(wire.end(), answer.begin(), answer.end());
        link.peer.setRawHandler([&wire](const FaultBytes&) { return wire; });
        link.protocol.InitProtocol();
        EXPECT_EQ(link.protocol.protocol(), 1);
        EXPECT_EQ(link.protocol.flags(), 0);
        EXPECT_EQ(link.protocol.lastResponseId(), 9);
    }
}

// The first request (frame 1) has its answer held back until after the request for the last response
// (behind the two negotiations of the recovery): both copies of frame 1 arrive. After the recovery the
// identifiers start again, so the next request is frame 1 too, and the second copy must not pass for its
// answer, even with the same length.
TEST(FramedLinkFaultTest, ACopyOfAnAnswerAlreadyTakenIsDropped) {
    Link link;
    link.peer.holdNextResponse(FramedPeer::Late::AfterNextFrame, 3);
    EXPECT_EQ(link.exchange({0x01, 0x02, 0x03, 0x04}, 4), 4);
    EXPECT_EQ(link.data(4), (FaultBytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(link.peer.lastResponseRequests(), 1);
    EXPECT_EQ(link.protocol.requestId(), 0);

    EXPECT_EQ(link.exchange({0x05, 0x06, 0x07, 0x08}, 4), 4);
    EXPECT_EQ(link.data(4), (FaultBytes{0x05, 0x06, 0x07, 0x08}));
    EXPECT_TRUE(link.logged("ComProtocolQVT - stale frame 0x01 dropped (0x01 expected)"));
    EXPECT_EQ(link.peer.executed().size(), 2u);
    // Dropped without a recovery: the answer was already on the link.
    EXPECT_EQ(link.peer.lastResponseRequests(), 1);

    EXPECT_EQ(link.exchange({0x09}, -1), 1);
    EXPECT_EQ(link.data(1), (FaultBytes{0x09}));
}

// After the request for the last response, a late answer to an earlier request (another frame id) comes
// first; it is passed over and the answer to the request being completed is taken.
TEST(FramedLinkFaultTest, AfterAskingOnlyTheAnswerToTheRequestBeingCompletedIsTaken) {
    Link link;
    const FaultBytes earlier = {0xEE, 0xEE, 0xEE, 0xEE};
    const FaultBytes mine = {0x11, 0x22, 0x33, 0x44};
    const FaultBytes granted = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    link.peer.setRawHandler([&](const FaultBytes& sent) {
        if (sent[0] == ComProtocolQVT::REQUEST0) {
            // The emulator has frame 1; behind its answer to the negotiation, a late answer to frame 7.
            FaultBytes wire = ComProtocolQVT::frame1('=', 0, granted.data(), 8);
            FaultBytes late = ComProtocolQVT::frame1('=', 7, earlier.data(), 4);
            wire.insert(wire.end(), late.begin(), late.end());
            return wire;
        }
        if (sent.size() == 10 && sent[6] == 0xF1 && sent[7] == 0x00)
            return ComProtocolQVT::frame1('=', 1, mine.data(), 4);
        return FaultBytes{}; // the answer to the request itself is lost
    });
    EXPECT_EQ(link.exchange({0x01, 0x02, 0x03, 0x04}, 4), 4);
    EXPECT_EQ(link.data(4), mine);
    EXPECT_TRUE(link.logged("ComProtocolQVT - stale frame 0x07 dropped (0x01 expected)"));
    EXPECT_TRUE(link.logged("Frame recovered"));
}

// A response too big for the buffer is read to its end before the failure is returned, so the next
// exchange starts at the next frame.
TEST(FramedLinkFaultTest, AnAnswerTooBigIsReadToItsEnd) {
    Link link;
    link.peer.setSilent(true);
    // A header whose checksum holds, announcing 2000 bytes, and data full of markers.
    FaultBytes big(6 + 2000 + 2, '=');
    big[1] = 0;
    big[2] = 2000 & 0xFF;
    big[3] = 2000 >> 8;
    unsigned sum = (0u - ('=' | (big[1] << 8)) - 2000u) & 0xFFFF;
    big[4] = static_cast<unsigned char>(sum & 0xFF);
    big[5] = static_cast<unsigned char>(sum >> 8);
    const FaultBytes two = {0x42, 0x43};
    const FaultBytes good = ComProtocolQVT::frame1('=', 0, two.data(), 2);
    link.peer.injectRaw(big);
    link.peer.injectRaw(good);
    EXPECT_EQ(link.protocol.Rx(-1), -1);
    EXPECT_STREQ(link.protocol.LastError(), "Rx - received packet too big");
    EXPECT_EQ(link.protocol.Rx(2), 2);
    EXPECT_EQ(link.data(2), two);
}

// Each kind of fault alone, at the fourth of seven exchanges: that exchange delivers its own answer or
// reports a failure, no request runs twice or goes missing, and the exchanges around it are untouched.
TEST(FramedLinkFaultTest, EveryKindOfFaultAloneIsRecoveredOrReported) {
    for (int kind = 0; kind < sim::FRAMED_FAULT_KINDS; ++kind) {
        for (std::uint32_t run = 1; run <= 6; ++run) {
            auto fault = static_cast<FramedFault>(kind);
            std::string what = std::string(sim::framedFaultName(fault)) + ", run " + std::to_string(run);
            sim::FramedSoak soak(run);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(soak.exchange(), sim::FramedSoak::Outcome::Delivered) << what;
            EXPECT_NE(soak.exchange(fault), sim::FramedSoak::Outcome::Wrong) << what;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(soak.exchange(), sim::FramedSoak::Outcome::Delivered) << what;
            sim::SoakVerdict verdict = soak.verdict();
            EXPECT_TRUE(verdict.clean()) << what << ": " << verdict.line();
        }
    }
}

// The silent and noisy emulator cannot be recovered within an exchange; every other kind is.
TEST(FramedLinkFaultTest, OnlyAnEmulatorThatNeverAnswersFailsTheExchange) {
    for (int kind = 0; kind < sim::FRAMED_FAULT_KINDS; ++kind) {
        auto fault = static_cast<FramedFault>(kind);
        bool unanswered = fault == FramedFault::SilentExchange || fault == FramedFault::NoisyExchange;
        sim::FramedSoak soak(7);
        soak.exchange();
        EXPECT_EQ(soak.exchange(fault),
                  unanswered ? sim::FramedSoak::Outcome::Failed : sim::FramedSoak::Outcome::Delivered)
            << sim::framedFaultName(fault);
    }
}

// A short run of the soak: every kind of fault, several at a time now and then.
TEST(FramedLinkFaultTest, AShortSoakWithFaultsIsClean) {
    sim::FramedSoak soak(3);
    soak.run(400, 0.1);
    sim::SoakVerdict verdict = soak.verdict();
    EXPECT_TRUE(verdict.clean()) << verdict.line();
    EXPECT_GT(verdict.faults, 20);
}
