#include "core/ComProtocolQVT.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int PAUSE_MS = 200;
constexpr int HEADER0 = 3;
constexpr int HEADER1 = 6;
constexpr int TRAILER = 2;
// Bytes of a response that may be dropped while looking for its marker before the read counts as failed:
// a peer that only sends noise must not keep the caller waiting for ever.
constexpr int NOISE_LIMIT = 4096;
constexpr int DRAIN_SIZE = 4000;

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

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
        pause(PAUSE_MS);
        link->Reset();
        pause(PAUSE_MS);
        link->ComEscape(256, reinterpret_cast<void*>(static_cast<std::intptr_t>(200)));
        pause(PAUSE_MS);
        link->Reset();
        pause(PAUSE_MS);
        if (haveBaud && std::strcmp(baud, "9600") != 0) {
            // The emulator learns the new rate at 9600 baud and switches at once, without an answer.
            unsigned long rate = std::strtoul(baud, nullptr, 10);
            unsigned char change[5] = {0x81, static_cast<unsigned char>(rate & 0xFF),
                                       static_cast<unsigned char>((rate >> 8) & 0xFF),
                                       static_cast<unsigned char>((rate >> 16) & 0xFF),
                                       static_cast<unsigned char>((rate >> 24) & 0xFF)};
            std::vector<unsigned char> frame = frame0(REQUEST0, change, sizeof change);
            link->tx(static_cast<int>(frame.size()), frame.data());
            pause(500);
            link->ParamSet("baud", baud);
        }
    }
    link->Reset();
    pause(PAUSE_MS);

    if (protocolChoice_ >= 0) {
        if (protocolChoice_ != protocol_) {
            link->Reset();
            pause(PAUSE_MS);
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
    if (link_->tx(static_cast<int>(frame.size()), frame.data()) == static_cast<int>(frame.size())) {
        unsigned char reply[16] = {};
        if (link_->rx(3, reply) == 3) {
            if (reply[0] == POSITIVE1) {
                if (link_->rx(13, reply + 3) == 13) {
                    log("ComProtocolQVT::InitProtocol - new protocol negotiated");
                    granted = get16(reply + 6);
                    flags_ = get16(reply + 8);
                    lastResponseId_ = reply[12];
                }
            } else if (reply[0] == NEGATIVE0) {
                int rest = get16(reply + 1) + 2;
                std::vector<unsigned char> skipped(static_cast<std::size_t>(rest));
                if (link_->rx(rest, skipped.data()) == rest) {
                    log("ComProtocolQVT::InitProtocol - old protocol");
                    granted = 0;
                }
            }
        }
    }
    if (granted < 0) {
        granted = 0;
        link_->Reset();
        pause(PAUSE_MS);
    }
    useProtocol(granted);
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
    if (!link_)
        return fail("Rx - com layer not attached", -1);
    if (expected > GetDataSize())
        return fail("Rx - rlen too big", -1);

    bool framed = protocol_ != 0;
    int header = framed ? HEADER1 : HEADER0;
    // The header is read into the buffer before its length can be checked, so it must fit there.
    if (!buffer_ || bufferSize_ < header)
        return fail("Rx - buffer too small", -1);
    int first =
        framed ? (expected > 0 ? HEADER1 + even(expected) + TRAILER : HEADER1) : (expected > 0 ? HEADER0 : 1);
    first = std::min(first, bufferSize_);
    auto isMarker = [framed](unsigned char c) {
        return framed ? (c == POSITIVE1 || c == NEGATIVE1 || c == ERROR1)
                      : (c == ACK0 || c == NEGATIVE0 || c == DATA0);
    };

    int have = 0;
    int dropped = 0;
    for (;;) {
        int got = link_->rx(first, buffer_);
        if (got <= 0)
            return fail("Rx - data receive failed", -2);
        got = std::min(got, first);
        unsigned char* found = std::find_if(buffer_, buffer_ + got, isMarker);
        if (found != buffer_ + got) {
            have = static_cast<int>(buffer_ + got - found);
            std::memmove(buffer_, found, static_cast<std::size_t>(have));
            break;
        }
        dropped += got;
        if (dropped > std::max(NOISE_LIMIT, bufferSize_))
            return fail("Rx - data receive failed", -2);
    }
    marker = buffer_[0];
    frameId = 0;
    if (marker == ACK0 && !framed)
        return expected <= 0 ? 0 : fail("Rx - wrong response length", -2);

    if (have < header) {
        int missing = header - have;
        if (link_->rx(missing, buffer_ + have) != missing)
            return fail("Rx - data receive failed", -2);
        have = header;
    }
    bool checksums = !framed || (flags_ & 1) == 0;
    if (framed && checksums && wordChecksum(buffer_, HEADER1) != 0)
        return fail("Rx - wrong header checksum", -2);
    int length = get16(buffer_ + (framed ? 2 : 1));
    int frameLength =
        framed ? (length ? HEADER1 + even(length) + TRAILER : HEADER1) : HEADER0 + length + TRAILER;
    if (frameLength > bufferSize_)
        return fail("Rx - received packet too big", -1);
    if (have < frameLength) {
        int missing = frameLength - have;
        if (link_->rx(missing, buffer_ + have) != missing)
            return fail("Rx - data receive failed", -2);
    }

    if (!framed) {
        std::uint16_t sum = get16(buffer_ + HEADER0 + length);
        if (sum != 0 && sum != byteChecksum(buffer_ + HEADER0, length))
            return fail("Rx - wrong checksum", -2);
    } else if (length && checksums) {
        int padded = even(length);
        if (wordChecksum(buffer_ + HEADER1, padded + TRAILER) != 0)
            return fail("Rx - wrong checksum", -2);
    }
    frameId = framed ? buffer_[1] : 0;
    lastResponseId_ = static_cast<std::uint8_t>(frameId);
    return length;
}

int ComProtocolQVT::Rx(int expected) {
    clearError();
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
    bool asked = false;
    bool protocolError = false;
    bool failedOnce = false;
    for (int attempt = 0; attempt < retries_; ++attempt) {
        if (attempt > 0)
            log("ComProtocolQVT - reading packet again ...");
        unsigned char marker = 0;
        int frameId = 0;
        int length = receiveFrame(expected, marker, frameId);
        if (length == -1)
            return -1;
        bool damaged = false;
        if (length == -2) {
            log("Receiving error");
            damaged = true;
        } else if (marker == ERROR1) {
            int code = length >= 2 ? get16(buffer_ + HEADER1) : -1;
            char line[80];
            std::snprintf(line, sizeof line, "PROTOCOL ERROR %d => %s", code, protocolErrorName(code));
            log(line);
            --lastResponseId_;
            protocolError = true;
            damaged = true;
        } else {
            if (!asked) {
                if (frameId != requestId_) {
                    char line[80];
                    std::snprintf(line, sizeof line, "Incorrect frameID received (0x%02x expected)",
                                  requestId_);
                    log(line);
                    damaged = true;
                }
            } else {
                requestId_ = 0;
            }
            if (!damaged) {
                if (marker == NEGATIVE1)
                    return fail("Rx - negative response received", -length);
                if (expected >= 0 && length != expected)
                    return fail("Rx - wrong response length", -1);
                if (failedOnce)
                    log("Frame recovered");
                clearError();
                return length;
            }
        }
        failedOnce = true;
        recover(asked, protocolError);
    }
    fail("Cannot receive packet after retrying few times ...", -1);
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
    pause(PAUSE_MS);
    InitProtocol();
    if (protocol_ != 1) {
        // The data already stands behind the newer header, so the header size follows the protocol.
        useProtocol(1);
        pause(PAUSE_MS);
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
            pause(PAUSE_MS);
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
        pause(PAUSE_MS);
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
