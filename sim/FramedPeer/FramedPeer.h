#pragma once
// The emulator's end of a framed link, as a link object: whatever is transmitted arrives at a simulated
// emulator that answers framed requests in either format, negotiates the format, remembers its last
// response for the request that asks for it again, and can be told to damage, lose or hold back the next
// frame in either direction. Receiving never waits: when nothing is there, a read returns 0, as a link
// does at its time-out.

#include "core/OrvCom.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct FramedResponse {
    bool positive = true;
    std::vector<unsigned char> data;
};

class FramedPeer : public OrvCom {
public:
    // Answers the data of one request; by default the data comes back in a positive response.
    using Handler = std::function<FramedResponse(const std::vector<unsigned char>& request)>;
    // Takes transmitted bytes as they are, unframed, and answers with the bytes to send back.
    using RawHandler = std::function<std::vector<unsigned char>(const std::vector<unsigned char>& bytes)>;

    explicit FramedPeer(const char* linkName = "QVTnet");

    void setHandler(Handler handler);
    // While a raw handler is set, transmitted bytes go to it instead of the framed emulator.
    void setRawHandler(RawHandler handler);
    // What the negotiation grants (1 by default) and the flags it reports (bit 0: no checksums).
    void setGrantedProtocol(int protocol);
    void setFlags(std::uint16_t flags);
    // Firmware that knows only the older format answers the negotiation with a negative frame.
    void setOldFirmware(bool old);
    // The link's "*product" parameter; empty: the link names no product.
    void setProduct(const std::string& product);
    void setParameter(const std::string& name, const std::string& value);

    // Faults, each for the next frame only.
    void loseNextResponseByte();
    void corruptNextResponseChecksum();
    void dropNextResponse();
    void answerNextWithWrongId();
    void loseNextRequestByte();
    void corruptNextRequestChecksum();
    void answerNextWithProtocolError(int code);
    // When a held-back response arrives: behind the answer to the next frame the protocol sends, as the
    // first bytes after the next link reset, or ahead of the answer to the next frame or to the one after
    // it (while that answer is awaited, after anything waiting before it was read).
    enum class Late { AfterNextFrame, AfterReset, BeforeNextAnswer, BeforeSecondAnswer };
    // `frames`: for AfterNextFrame, behind the answer to that many frames on.
    void holdNextResponse(Late when, int frames = 1);
    // The next request vanishes whole: the emulator never sees it.
    void loseNextRequest();
    // One byte of the next frame, at `position` modulo the frame's size, is XORed with `mask` (not 0).
    void spoilNextRequestByte(std::size_t position, unsigned char mask);
    void spoilNextResponseByte(std::size_t position, unsigned char mask);
    // Bytes that arrive just before and just after the next response (line noise).
    void surroundNextResponse(std::vector<unsigned char> before, std::vector<unsigned char> after);
    // Lasting faults: no answers at all; or noise, without any marker, whenever something is read.
    void setSilent(bool silent);
    void setNoisy(bool noisy);
    // Bytes put on the wire towards the protocol as they are (noise, hand-made frames).
    void injectRaw(const std::vector<unsigned char>& bytes);

    // Requests handed to the handler, in order.
    std::vector<std::vector<unsigned char>> executed() const;
    // Every transmitted chunk as it arrived, before any injected fault.
    std::vector<std::vector<unsigned char>> transmitted() const;
    // Calls other than tx and rx, e.g. "Reset", "ParamSet baud=9600", "ComEscape 256 200".
    std::vector<std::string> calls() const;
    int lastResponseRequests() const;

    int Open() override;
    int Close() override;
    int IsOpened() override;
    int Reset() override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;
    int ComEscape(int code, void* data) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

private:
    void process();
    bool processRequest0();
    bool processRequest1();
    void respond(std::vector<unsigned char> frame, bool damageable);

    mutable std::mutex mutex_;
    Handler handler_;
    RawHandler rawHandler_;
    int granted_ = 1;
    std::uint16_t flags_ = 0;
    bool oldFirmware_ = false;
    std::string product_;
    std::map<std::string, std::string> parameters_;
    bool opened_ = false;

    bool loseResponseByte_ = false, corruptResponse_ = false, dropResponse_ = false, wrongId_ = false;
    bool loseRequestByte_ = false, corruptRequest_ = false, loseRequest_ = false;
    bool holdResponse_ = false;
    Late heldWhen_ = Late::AfterNextFrame;
    int heldFrames_ = 1; // frames still to come before the held response is released by one
    std::vector<unsigned char> held_;
    struct Spoil {
        bool armed = false;
        std::size_t position = 0;
        unsigned char mask = 0;
        void apply(std::vector<unsigned char>& frame);
    };
    Spoil spoilRequest_, spoilResponse_;
    std::vector<unsigned char> noiseBefore_, noiseAfter_;
    int protocolError_ = -1;
    bool silent_ = false, noisy_ = false;

    std::vector<unsigned char> input_;
    std::deque<unsigned char> output_;
    std::uint8_t lastReceivedId_ = 0;
    std::vector<unsigned char> lastResponse_;
    int lastResponseRequests_ = 0;
    std::vector<std::vector<unsigned char>> executed_;
    std::vector<std::vector<unsigned char>> transmitted_;
    std::vector<std::string> calls_;
};

} // namespace sim
