#pragma once
// The framed protocol of the emulators: every request and response carries a marker, a length and
// checksums, and in the newer format a frame identifier. The format is negotiated with the emulator; a
// lost or damaged response is recovered by negotiating again and then either asking the emulator for its
// last response or sending the last request once more.

#include "core/OrvProtocol.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ComProtocolQVT : public OrvProtocol {
public:
    // Receives the module name "ComProtocolQVT", the level (always 0) and the line.
    using LogSink = std::function<void(const char* module, int level, const char* text)>;

    ComProtocolQVT();
    ~ComProtocolQVT() override;

    // Selects the frame format for the link ("PPORT" starts in the newer one, "SPORT" is first set to
    // 9600 baud and then brought back to its own rate) and negotiates it. 1 always.
    int Attach(IOrvCom* link) override;
    unsigned char* GetData() override { return buffer_ ? buffer_ + headerSize_ : nullptr; }
    int GetDataSize() override;
    int Tx(int length) override;
    int Rx(int expected) override;
    int TxRx(int length, int expected) override;

    // A lock object on this protocol's own mutex, not yet locked. The same thread may lock again.
    OrvLockHandle LockCreate() override;
    void LockDestroy(OrvLockHandle lock) override;
    int LockWait(OrvLockHandle lock, int timeoutMs) override;
    void LockRelease(OrvLockHandle lock) override;

    // Lines are written while a sink is set and the level is 0 or more; a null sink detaches.
    void SetLog(LogSink sink) { log_ = std::move(sink); }
    void setLogLevel(int level) { logLevel_ = level; }
    // The emulator is given time after a reset and between attempts; a simulated one needs none, so a
    // test or a soak may wait otherwise (a null function: the real pause).
    void setPause(std::function<void(int ms)> pause) { pause_ = std::move(pause); }

    // Asks the emulator for the protocol in use; falls back to the older format when it does not answer.
    void InitProtocol();

    int protocol() const { return protocol_; }
    std::uint16_t flags() const { return flags_; }
    std::uint8_t requestId() const { return requestId_; }
    std::uint8_t lastResponseId() const { return lastResponseId_; }

    // The bytes a caller or a peer needs to speak the format; little-endian 16-bit fields.
    static std::vector<unsigned char> frame0(unsigned char marker, const unsigned char* data, int length);
    static std::vector<unsigned char> frame1(unsigned char marker, std::uint8_t id, const unsigned char* data,
                                             int length, bool withChecksums = true);
    // The name of a protocol error code of a "$" response, as the log writes it.
    static const char* protocolErrorName(int code);

    // Markers of the two formats.
    static constexpr unsigned char REQUEST0 = '?', DATA0 = '#', NEGATIVE0 = '-', ACK0 = '+';
    static constexpr unsigned char REQUEST1 = '*', POSITIVE1 = '=', NEGATIVE1 = '@', ERROR1 = '$';

private:
    // What an answer to the negotiation grants; not positive: the older format's refusal.
    struct NegotiationAnswer {
        bool positive = false;
        int format = 0;
        std::uint16_t flags = 0;
        std::uint8_t lastReceived = 0;
        bool operator==(const NegotiationAnswer&) const = default;
    };
    bool readNegotiationReply(int requested, NegotiationAnswer& answer);
    int negotiateAgain(const std::vector<unsigned char>& frame, int requested);
    // Takes the format, the flags and the emulator's last frame from an answer; the format granted.
    int take(const NegotiationAnswer& answer);
    // Drops what already waits on the link, within a bound, without waiting for more.
    void drainWaiting();
    // While a recovery negotiates again with the same emulator: the answer must grant the format and the
    // flags already in force, which ties it to this emulator's session as frame identifiers tie the others.
    bool renegotiating_ = false;
    int receiveFrame(int expected, unsigned char& marker, int& frameId);
    // receiveFrame's steps: why nothing can be received (null when it can), the length of the first read,
    // the bytes from the marker on (or the failure), and the rest of the frame (its data length or the
    // failure).
    const char* receiveRefusal(int expected);
    int firstReadLength(int expected) const;
    int readToMarker(int first, int carried);
    int readFrameRest(int have);
    bool dataChecksumHolds(int length) const;
    bool isStale(bool asked, std::uint8_t completing, int frameId) const;
    void dropFrame();
    void drain(int count);
    void wait(int ms);
    int rxProtocol0(int expected);
    int rxProtocol1(int expected);
    // What a receive in the newer format knows across its attempts.
    struct Awaited {
        bool asked = false;
        bool protocolError = false;
        bool failedOnce = false;
        bool staleLogged = false;
        int stale = 0;
        // The identifier of the frame that carried the request whose answer is awaited.
        std::uint8_t completing = 0;
    };
    // rxProtocol1's steps: a frame past the stale ones, whether it is the awaited answer (said in the log
    // when not), the answer taken, and the end of the attempts.
    int receivePastStale(int expected, Awaited& awaited, unsigned char& marker, int& frameId);
    bool answersAwaited(int length, unsigned char marker, int frameId, Awaited& awaited);
    int takeAnswer(int expected, int length, unsigned char marker, const Awaited& awaited);
    int giveUpReceiving();
    void recover(bool& asked, bool protocolError);
    bool resendLastFrame();
    void useProtocol(int protocol);
    int fail(const char* text, int result);
    void log(const char* text);

    int headerSize_ = 3;
    int trailerSize_ = 2;
    int protocol_ = 0;
    std::uint16_t flags_ = 0;
    std::uint8_t requestId_ = 0;
    std::uint8_t lastResponseId_ = 0;
    int retries_ = 3;
    std::vector<unsigned char> lastFrame_;
    // The last frame received: its length and the bytes read with it, which may begin the next frame.
    int frameLength_ = 0;
    int received_ = 0;
    // Bytes at the start of the buffer that came behind a dropped frame and are read before the link.
    int carried_ = 0;
    // An answer taken after asking the emulator for its last response: the emulator may still send it
    // once more, and since the request identifiers start again at 0 after it, that copy can carry the
    // next request's identifier.
    std::vector<unsigned char> possibleCopy_;
    std::function<void(int)> pause_;
    LogSink log_;
    int logLevel_ = 9999;
    std::recursive_timed_mutex mutex_;
};
