#include "core/ComProtocolQVT.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr int PAUSE_MS = 200;
constexpr int HEADER0 = 3;
constexpr int HEADER1 = 6;
constexpr int TRAILER = 2;
// Bytes of a response that may be dropped while looking for its marker before the read counts as failed:
// a peer that only sends noise must not keep the caller waiting for ever.
constexpr int NOISE_LIMIT = 4096;
constexpr int DRAIN_SIZE = 4000;
// Late copies of earlier answers passed over in one receive before it counts as a failed attempt.
constexpr int STALE_LIMIT = 16;
constexpr int NEGOTIATION_REPLY = 16;
// Negotiations a recovery sends at most until two answers in a row agree.
constexpr int NEGOTIATION_TRIES = 4;

std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put16(unsigned char* p, unsigned value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

int even(int length) {
    return (length + 1) & ~1;
}

// 0 minus the sum of the bytes.
std::uint16_t byteChecksum(const unsigned char* data, int length) {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<std::uint16_t>(0u - sum);
}

// 0 minus the sum of the little-endian words; `length` is even.
std::uint16_t wordChecksum(const unsigned char* data, int length) {
    unsigned sum = 0;
    for (int i = 0; i + 1 < length; i += 2)
        sum += get16(data + i);
    return static_cast<std::uint16_t>(0u - sum);
}

// Header, pad and checksums of a newer-format frame whose data already stands at frame + 6.
int sealFrame1(unsigned char* frame, unsigned char marker, std::uint8_t id, int length, bool checksums) {
    frame[0] = marker;
    frame[1] = id;
    put16(frame + 2, static_cast<unsigned>(length));
    put16(frame + 4, checksums ? static_cast<unsigned>(wordChecksum(frame, 4)) : 0u);
    if (length == 0)
        return HEADER1;
    int padded = even(length);
    if (padded != length)
        frame[HEADER1 + length] = 0;
    put16(frame + HEADER1 + padded,
          checksums ? static_cast<unsigned>(wordChecksum(frame + HEADER1, padded)) : 0u);
    return HEADER1 + padded + TRAILER;
}

// The answer that grants a format is a positive newer-format frame of 8 data bytes whose checksums hold
// (or are both 0 when the flags it grants turn checksums off) and that grants no newer format than was
// asked for. A late answer to an earlier request must not pass for it: it would set the format, the flags
// and the identifiers from data bytes.
bool isNegotiationReply(const unsigned char* reply, int requested) {
    if (reply[0] != ComProtocolQVT::POSITIVE1 || get16(reply + 2) != 8 || get16(reply + 6) > requested)
        return false;
    bool summed = wordChecksum(reply, HEADER1) == 0 && wordChecksum(reply + HEADER1, 10) == 0;
    bool unsummed = (get16(reply + 8) & 1) != 0 && get16(reply + 4) == 0 && get16(reply + 14) == 0;
    return summed || unsummed;
}

// The older format's refusal: "-", a length, the data and a checksum that holds or is 0.
bool isOldProtocolReply(const unsigned char* reply, int length) {
    std::uint16_t sum = get16(reply + HEADER0 + length);
    return reply[0] == ComProtocolQVT::NEGATIVE0 &&
           (sum == 0 || sum == byteChecksum(reply + HEADER0, length));
}

struct QvtLock {
    std::recursive_timed_mutex* mutex;
    bool locked = false;
};

} // namespace

ComProtocolQVT::ComProtocolQVT() : OrvProtocol("ComProtocolQVT", 100) {}

ComProtocolQVT::~ComProtocolQVT() = default;

std::vector<unsigned char> ComProtocolQVT::frame0(unsigned char marker, const unsigned char* data,
                                                  int length) {
    std::vector<unsigned char> frame(static_cast<std::size_t>(HEADER0 + length + TRAILER));
    frame[0] = marker;
    put16(frame.data() + 1, static_cast<unsigned>(length));
    if (length > 0)
        std::memcpy(frame.data() + HEADER0, data, static_cast<std::size_t>(length));
    put16(frame.data() + HEADER0 + length, byteChecksum(frame.data() + HEADER0, length));
    return frame;
}

std::vector<unsigned char> ComProtocolQVT::frame1(unsigned char marker, std::uint8_t id,
                                                  const unsigned char* data, int length, bool withChecksums) {
    std::vector<unsigned char> frame(static_cast<std::size_t>(HEADER1 + even(length) + TRAILER));
    if (length > 0)
        std::memcpy(frame.data() + HEADER1, data, static_cast<std::size_t>(length));
    frame.resize(static_cast<std::size_t>(sealFrame1(frame.data(), marker, id, length, withChecksums)));
    return frame;
}

const char* ComProtocolQVT::protocolErrorName(int code) {
    static const char* const names[] = {"OK\t\t",       "BAD_CHAR\t",     "BAD_HEADER\t", "TIMEOUT\t",
                                        "BAD_LENGTH\t", "BAD_CHECKSUM\t", "BAD_SYNC\t",   "BAD_PROTCMD\t"};
    return code >= 0 && code < 8 ? names[code] : "Unknown";
}

void ComProtocolQVT::log(const char* text) {
    if (log_ && logLevel_ >= 0)
        log_("ComProtocolQVT", 0, text);
}

int ComProtocolQVT::fail(const char* text, int result) {
    setError(text);
    log(text);
    return result;
}

void ComProtocolQVT::wait(int ms) {
    if (pause_)
        pause_(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ComProtocolQVT::useProtocol(int protocol) {
    protocol_ = protocol;
    headerSize_ = protocol ? HEADER1 : HEADER0;
    trailerSize_ = TRAILER;
}

int ComProtocolQVT::GetDataSize() {
    return std::max(0, bufferSize_ - headerSize_ - trailerSize_);
}

int ComProtocolQVT::Attach(IOrvCom* link) {
    link_ = link;
    useProtocol(0);
    possibleCopy_.clear();
    carried_ = 0;
    if (!link)
        return 1;

    const char* name = link->Name();
    if (name && ::strcasecmp(name, "PPORT") == 0) {
        useProtocol(1);
    } else if (name && ::strcasecmp(name, "SPORT") == 0) {
        link->ParamSet("xon", "0");
        char baud[ORV_TEXT_BUFFER_SIZE] = {};
        bool haveBaud = link->ParamGetValue("baud", baud) != 0;
        baud[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
        link->ParamSet("baud", "9600");
        wait(PAUSE_MS);
        link->Reset();
        wait(PAUSE_MS);
        link->ComEscape(256, reinterpret_cast<void*>(static_cast<std::intptr_t>(200)));
        wait(PAUSE_MS);
        link->Reset();
        wait(PAUSE_MS);
        if (haveBaud && std::strcmp(baud, "9600") != 0) {
            // The emulator learns the new rate at 9600 baud and switches at once, without an answer.
            unsigned long rate = std::strtoul(baud, nullptr, 10);
            unsigned char change[5] = {0x81, static_cast<unsigned char>(rate & 0xFF),
                                       static_cast<unsigned char>((rate >> 8) & 0xFF),
                                       static_cast<unsigned char>((rate >> 16) & 0xFF),
                                       static_cast<unsigned char>((rate >> 24) & 0xFF)};
            std::vector<unsigned char> frame = frame0(REQUEST0, change, sizeof change);
            link->tx(static_cast<int>(frame.size()), frame.data());
            wait(500);
            link->ParamSet("baud", baud);
        }
    }
    link->Reset();
    wait(PAUSE_MS);

    if (protocolChoice_ >= 0) {
        if (protocolChoice_ != protocol_) {
            link->Reset();
            wait(PAUSE_MS);
        }
        useProtocol(protocolChoice_);
    }
    if (protocol_ == 1) {
        InitProtocol();
        requestId_ = 0;
        lastResponseId_ = 0;
    }
    return 1;
}

void ComProtocolQVT::InitProtocol() {
    log("ComProtocolQVT::InitProtocol()");
    if (protocol_ == 0 || !link_) {
        useProtocol(0);
        return;
    }
    int requested = protocol_;
    const unsigned char request[6] = {0xF1,
                                      0x11,
                                      static_cast<unsigned char>(requested & 0xFF),
                                      static_cast<unsigned char>((requested >> 8) & 0xFF),
                                      0x01,
                                      0x00};
    std::vector<unsigned char> frame = frame0(REQUEST0, request, sizeof request);
    char line[80];
    std::snprintf(line, sizeof line, "ComProtocolQVT::InitProtocol - setting protocol to %d", requested);
    log(line);

    int granted = -1;
    if (renegotiating_) {
        granted = negotiateAgain(frame, requested);
    } else if (link_->tx(static_cast<int>(frame.size()), frame.data()) == static_cast<int>(frame.size())) {
        NegotiationAnswer answer;
        if (readNegotiationReply(requested, answer))
            granted = take(answer);
    }
    if (granted < 0) {
        granted = 0;
        link_->Reset();
        wait(PAUSE_MS);
    }
    useProtocol(granted);
}

// The negotiation's answer carries no identifier of its request, so a late answer of an earlier exchange
// with its shape and the format and flags in force can arrive ahead of it and be read as it; its data byte
// would then be taken for the last frame the emulator received, and the recovery would send a request the
// emulator already ran, or ask for an answer it never gave. What waits on the link is dropped before each
// negotiation, and an answer counts only when the next negotiation, sent after dropping again, is answered
// alike: a late answer cannot stand in for both.
int ComProtocolQVT::negotiateAgain(const std::vector<unsigned char>& frame, int requested) {
    bool havePrevious = false;
    NegotiationAnswer previous;
    for (int attempt = 0; attempt < NEGOTIATION_TRIES; ++attempt) {
        drainWaiting();
        if (link_->tx(static_cast<int>(frame.size()), frame.data()) != static_cast<int>(frame.size()))
            return -1;
        NegotiationAnswer answer;
        if (!readNegotiationReply(requested, answer))
            return -1;
        if (havePrevious && answer == previous)
            return take(answer);
        previous = answer;
        havePrevious = true;
    }
    log("ComProtocolQVT::InitProtocol - answers disagree");
    return -1;
}

void ComProtocolQVT::drainWaiting() {
    unsigned char scratch[256];
    for (int left = DRAIN_SIZE; left > 0;) {
        int got = link_->rxNoWait(std::min(left, static_cast<int>(sizeof scratch)), scratch);
        if (got <= 0)
            return;
        left -= got;
    }
}

int ComProtocolQVT::take(const NegotiationAnswer& answer) {
    if (!answer.positive) {
        log("ComProtocolQVT::InitProtocol - old protocol");
        return 0;
    }
    log("ComProtocolQVT::InitProtocol - new protocol negotiated");
    flags_ = answer.flags;
    lastResponseId_ = answer.lastReceived;
    return answer.format;
}

// Looks for the answer to the negotiation among what arrives, passing over anything of another shape (a
// late answer, noise) within a bound. False when none came; else the format granted, the flags and the
// emulator's last frame identifier, or the older format's refusal.
bool ComProtocolQVT::readNegotiationReply(int requested, NegotiationAnswer& answer) {
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    bool ended = false;
    auto have = [&](std::size_t count) {
        while (!ended && bytes.size() - at < count) {
            std::size_t old = bytes.size();
            std::size_t missing = count - (old - at);
            bytes.resize(old + missing);
            int got = link_->rx(static_cast<int>(missing), bytes.data() + old);
            bytes.resize(old + std::min(missing, static_cast<std::size_t>(std::max(got, 0))));
            ended = got <= 0;
        }
        return bytes.size() - at >= count;
    };
    for (; at <= static_cast<std::size_t>(NOISE_LIMIT) && have(1); ++at) {
        if (bytes[at] == POSITIVE1 && have(NEGOTIATION_REPLY) && isNegotiationReply(&bytes[at], requested) &&
            (!renegotiating_ || (get16(&bytes[at + 6]) == protocol_ && get16(&bytes[at + 8]) == flags_))) {
            answer = {true, get16(&bytes[at + 6]), get16(&bytes[at + 8]), bytes[at + 12]};
            return true;
        }
        if (bytes[at] == NEGATIVE0 && have(HEADER0)) {
            int length = get16(&bytes[at + 1]);
            if (length <= NOISE_LIMIT && have(static_cast<std::size_t>(HEADER0 + length + TRAILER)) &&
                isOldProtocolReply(&bytes[at], length)) {
                answer = {};
                return true;
            }
        }
    }
    return false;
}

int ComProtocolQVT::Tx(int length) {
    clearError();
    if (!link_)
        return fail("Tx - com layer not attached", -1);
    // The frame with its pad byte must fit the caller's buffer, not only the data.
    int frameLength = protocol_ ? HEADER1 + even(length) + TRAILER : HEADER0 + length + TRAILER;
    if (length < 0 || length > GetDataSize() || frameLength > bufferSize_)
        return fail("Tx - tlen too big", -1);

    if (protocol_ == 0) {
        buffer_[0] = REQUEST0;
        put16(buffer_ + 1, static_cast<unsigned>(length));
        put16(buffer_ + HEADER0 + length, byteChecksum(buffer_ + HEADER0, length));
    } else {
        ++requestId_;
        frameLength = sealFrame1(buffer_, REQUEST1, requestId_, length, (flags_ & 1) == 0);
    }
    if (link_->tx(frameLength, buffer_) != frameLength)
        return fail("Tx - sending failed", -1);
    if (protocol_ != 0)
        lastFrame_.assign(buffer_, buffer_ + frameLength);
    return length;
}

int ComProtocolQVT::receiveFrame(int expected, unsigned char& marker, int& frameId) {
    const int carried = std::exchange(carried_, 0);
    frameLength_ = received_ = 0;
    if (const char* refusal = receiveRefusal(expected))
        return fail(refusal, -1);
    const bool framed = protocol_ != 0;
    int have = readToMarker(firstReadLength(expected), carried);
    if (have < 0)
        return have;
    marker = buffer_[0];
    frameId = 0;
    if (marker == ACK0 && !framed) {
        frameLength_ = 1;
        received_ = have;
        return expected <= 0 ? 0 : fail("Rx - wrong response length", -2);
    }
    const int length = readFrameRest(have);
    if (length < 0)
        return length;
    if (!dataChecksumHolds(length))
        return fail("Rx - wrong checksum", -2);
    frameId = framed ? buffer_[1] : 0;
    lastResponseId_ = static_cast<std::uint8_t>(frameId);
    return length;
}

const char* ComProtocolQVT::receiveRefusal(int expected) {
    if (!link_)
        return "Rx - com layer not attached";
    if (expected > GetDataSize())
        return "Rx - rlen too big";
    // The header is read into the buffer before its length can be checked, so it must fit there.
    if (!buffer_ || bufferSize_ < (protocol_ != 0 ? HEADER1 : HEADER0))
        return "Rx - buffer too small";
    return nullptr;
}

int ComProtocolQVT::firstReadLength(int expected) const {
    const int first = protocol_ != 0 ? (expected > 0 ? HEADER1 + even(expected) + TRAILER : HEADER1)
                                     : (expected > 0 ? HEADER0 : 1);
    return std::min(first, bufferSize_);
}

int ComProtocolQVT::readToMarker(int first, int carried) {
    const bool framed = protocol_ != 0;
    auto isMarker = [framed](unsigned char c) {
        return framed ? (c == POSITIVE1 || c == NEGATIVE1 || c == ERROR1)
                      : (c == ACK0 || c == NEGATIVE0 || c == DATA0);
    };
    int dropped = 0;
    for (;;) {
        int got = carried;
        carried = 0;
        if (got == 0) {
            got = link_->rx(first, buffer_);
            if (got <= 0)
                return fail("Rx - data receive failed", -2);
            got = std::min(got, first);
        }
        unsigned char* found = std::find_if(buffer_, buffer_ + got, isMarker);
        if (found != buffer_ + got) {
            const int have = static_cast<int>(buffer_ + got - found);
            std::memmove(buffer_, found, static_cast<std::size_t>(have));
            return have;
        }
        dropped += got;
        if (dropped > std::max(NOISE_LIMIT, bufferSize_))
            return fail("Rx - data receive failed", -2);
    }
}

int ComProtocolQVT::readFrameRest(int have) {
    const bool framed = protocol_ != 0;
    const int header = framed ? HEADER1 : HEADER0;
    if (have < header) {
        int missing = header - have;
        if (link_->rx(missing, buffer_ + have) != missing)
            return fail("Rx - data receive failed", -2);
        have = header;
    }
    if (framed && (flags_ & 1) == 0 && wordChecksum(buffer_, HEADER1) != 0)
        return fail("Rx - wrong header checksum", -2);
    int length = get16(buffer_ + (framed ? 2 : 1));
    int frameLength =
        framed ? (length ? HEADER1 + even(length) + TRAILER : HEADER1) : HEADER0 + length + TRAILER;
    if (frameLength > bufferSize_) {
        // The rest of the frame is still coming; left on the link it would be read as the next answer.
        drain(frameLength - have);
        return fail("Rx - received packet too big", -1);
    }
    if (have < frameLength) {
        int missing = frameLength - have;
        if (link_->rx(missing, buffer_ + have) != missing)
            return fail("Rx - data receive failed", -2);
        have = frameLength;
    }
    frameLength_ = frameLength;
    received_ = have;
    return length;
}

bool ComProtocolQVT::dataChecksumHolds(int length) const {
    if (protocol_ == 0) {
        std::uint16_t sum = get16(buffer_ + HEADER0 + length);
        return sum == 0 || sum == byteChecksum(buffer_ + HEADER0, length);
    }
    if (length == 0 || (flags_ & 1) != 0)
        return true;
    return wordChecksum(buffer_ + HEADER1, even(length) + TRAILER) == 0;
}

// Passes over the frame just received; bytes that came behind it are the start of what is read next.
void ComProtocolQVT::dropFrame() {
    carried_ = std::max(0, received_ - frameLength_);
    if (carried_ > 0)
        std::memmove(buffer_, buffer_ + frameLength_, static_cast<std::size_t>(carried_));
}

void ComProtocolQVT::drain(int count) {
    unsigned char scratch[256];
    while (count > 0) {
        int got = link_->rx(std::min(count, static_cast<int>(sizeof scratch)), scratch);
        if (got <= 0)
            return;
        count -= got;
    }
}

// After asking for the last response only the answer to the request being completed is taken; an answer
// already taken can come once more, as the late original or as the reply to the asking.
bool ComProtocolQVT::isStale(bool asked, std::uint8_t completing, int frameId) const {
    if (asked && frameId != completing)
        return true;
    return !possibleCopy_.empty() && static_cast<std::size_t>(frameLength_) == possibleCopy_.size() &&
           std::equal(possibleCopy_.begin(), possibleCopy_.end(), buffer_);
}

int ComProtocolQVT::Rx(int expected) {
    clearError();
    carried_ = 0;
    return protocol_ == 0 ? rxProtocol0(expected) : rxProtocol1(expected);
}

int ComProtocolQVT::rxProtocol0(int expected) {
    unsigned char marker = 0;
    int frameId = 0;
    int length = receiveFrame(expected, marker, frameId);
    if (length < 0)
        return -1;
    if (marker == NEGATIVE0)
        return fail("Rx - negative response received", -length);
    if (expected >= 0 && length != expected)
        return fail("Rx - wrong response length", -1);
    return length;
}

int ComProtocolQVT::rxProtocol1(int expected) {
    Awaited awaited;
    awaited.completing = requestId_;
    for (int attempt = 0; attempt < retries_; ++attempt) {
        if (attempt > 0)
            log("ComProtocolQVT - reading packet again ...");
        unsigned char marker = 0;
        int frameId = 0;
        const int length = receivePastStale(expected, awaited, marker, frameId);
        if (length == -1)
            return -1;
        if (answersAwaited(length, marker, frameId, awaited))
            return takeAnswer(expected, length, marker, awaited);
        awaited.failedOnce = true;
        recover(awaited.asked, awaited.protocolError);
        awaited.completing = requestId_;
    }
    return giveUpReceiving();
}

int ComProtocolQVT::receivePastStale(int expected, Awaited& awaited, unsigned char& marker, int& frameId) {
    int length = receiveFrame(expected, marker, frameId);
    // A stale frame is passed over and the wait goes on, without using up the attempt.
    while (length >= 0 && marker != ERROR1 && isStale(awaited.asked, awaited.completing, frameId) &&
           awaited.stale < STALE_LIMIT) {
        if (!awaited.staleLogged) {
            char line[80];
            std::snprintf(line, sizeof line, "ComProtocolQVT - stale frame 0x%02x dropped (0x%02x expected)",
                          frameId, awaited.completing);
            log(line);
            awaited.staleLogged = true;
        }
        ++awaited.stale;
        dropFrame();
        length = receiveFrame(expected, marker, frameId);
    }
    return length;
}

bool ComProtocolQVT::answersAwaited(int length, unsigned char marker, int frameId, Awaited& awaited) {
    if (length == -2) {
        log("Receiving error");
        return false;
    }
    if (marker == ERROR1) {
        int code = length >= 2 ? get16(buffer_ + HEADER1) : -1;
        char line[80];
        std::snprintf(line, sizeof line, "PROTOCOL ERROR %d => %s", code, protocolErrorName(code));
        log(line);
        --lastResponseId_;
        awaited.protocolError = true;
        return false;
    }
    if (isStale(awaited.asked, awaited.completing, frameId)) {
        log("Receiving error");
        return false;
    }
    if (awaited.asked) {
        // The emulator numbers its frames from 0 again after answering the asking.
        requestId_ = 0;
        return true;
    }
    if (frameId != requestId_) {
        char line[80];
        std::snprintf(line, sizeof line, "Incorrect frameID received (0x%02x expected)", requestId_);
        log(line);
        return false;
    }
    return true;
}

int ComProtocolQVT::takeAnswer(int expected, int length, unsigned char marker, const Awaited& awaited) {
    if (awaited.asked)
        possibleCopy_.assign(buffer_, buffer_ + frameLength_);
    else
        possibleCopy_.clear();
    if (marker == NEGATIVE1)
        return fail("Rx - negative response received", -length);
    if (expected >= 0 && length != expected)
        return fail("Rx - wrong response length", -1);
    if (awaited.failedOnce)
        log("Frame recovered");
    clearError();
    return length;
}

int ComProtocolQVT::giveUpReceiving() {
    fail("Cannot receive packet after retrying few times ...", -1);
    // What is left of a damaged answer on a link that is still sound would be read as the next one.
    char linkError[ORV_TEXT_BUFFER_SIZE] = {};
    link_->LastError(linkError);
    if (!linkError[0]) {
        std::vector<unsigned char> drain(DRAIN_SIZE);
        link_->rx(DRAIN_SIZE, drain.data());
    }
    return -1;
}

void ComProtocolQVT::recover(bool& asked, bool protocolError) {
    link_->Reset();
    wait(PAUSE_MS);
    // A late answer of an earlier exchange shaped like the negotiation's answer must not set the format,
    // the flags or the identifiers: the emulator grants again what it granted at the start.
    renegotiating_ = true;
    InitProtocol();
    renegotiating_ = false;
    if (protocol_ != 1) {
        // The data already stands behind the newer header, so the header size follows the protocol.
        useProtocol(1);
        wait(PAUSE_MS);
        return;
    }
    log("ComProtocolQVT - asking for last response");
    if (requestId_ == lastResponseId_) {
        // The emulator has the request: only its answer was lost.
        const unsigned char again[2] = {0xF1, 0x00};
        std::vector<unsigned char> frame =
            frame1(REQUEST1, static_cast<std::uint8_t>(requestId_ + 1), again, 2, (flags_ & 1) == 0);
        bool sent = link_->tx(static_cast<int>(frame.size()), frame.data()) == static_cast<int>(frame.size());
        if (!sent) {
            log("ComProtocolQVT - asking for last response FAILED");
            wait(PAUSE_MS);
            return;
        }
        asked = true;
        if (!protocolError)
            return;
    }
    requestId_ = 0;
    lastResponseId_ = 0;
    log("ComProtocolQVT - re-sending last command");
    if (!resendLastFrame())
        wait(PAUSE_MS);
}

bool ComProtocolQVT::resendLastFrame() {
    if (lastFrame_.size() < static_cast<std::size_t>(HEADER1))
        return false;
    int length = get16(lastFrame_.data() + 2);
    ++requestId_;
    int frameLength = sealFrame1(lastFrame_.data(), REQUEST1, requestId_, length, (flags_ & 1) == 0);
    return link_->tx(frameLength, lastFrame_.data()) == frameLength;
}

int ComProtocolQVT::TxRx(int length, int expected) {
    clearError();
    if (Tx(length) != length)
        return -1;
    return Rx(expected);
}

OrvLockHandle ComProtocolQVT::LockCreate() {
    return new QvtLock{&mutex_};
}

void ComProtocolQVT::LockDestroy(OrvLockHandle lock) {
    if (!lock)
        return;
    LockRelease(lock);
    delete static_cast<QvtLock*>(lock);
}

int ComProtocolQVT::LockWait(OrvLockHandle lock, int timeoutMs) {
    if (!lock)
        return 0;
    auto* qvtLock = static_cast<QvtLock*>(lock);
    if (qvtLock->locked)
        return 1;
    if (timeoutMs < 0)
        qvtLock->mutex->lock();
    else if (!qvtLock->mutex->try_lock_for(std::chrono::milliseconds(timeoutMs)))
        return 0;
    qvtLock->locked = true;
    return 1;
}

void ComProtocolQVT::LockRelease(OrvLockHandle lock) {
    auto* qvtLock = static_cast<QvtLock*>(lock);
    if (qvtLock && qvtLock->locked) {
        qvtLock->locked = false;
        qvtLock->mutex->unlock();
    }
}
