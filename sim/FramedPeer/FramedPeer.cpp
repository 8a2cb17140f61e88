/*
 * Plays a framed emulator in memory. tx records the chunk, applies an armed request fault, appends
 * the bytes to input_ and runs process, which cuts whole frames from input_ and has them answered
 * through respond; respond applies the reply faults and appends to output_, where rx picks the
 * bytes up. One mutex guards this state: the public methods take it, and the private ones expect
 * it held. The handlers run under it too, so they must not call the peer's public methods, which
 * would lock it a second time.
 */
#include "FramedPeer.h"

#include "core/ComProtocolQVT.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sim {

namespace {

using Q = ComProtocolQVT;

// Reads a little-endian word: bytes 34 12 give 0x1234.
std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Adds 16-bit words modulo 65536; a frame part taken together with its checksum word must come to
// 0. A last odd byte is left out, so callers pass an even length.
std::uint16_t wordSum(const unsigned char* p, std::size_t length) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += get16(p + i);
    return static_cast<std::uint16_t>(sum);
}

// Data of odd length is padded by one byte: 5 gives 6, while 6 stays 6.
std::size_t even(std::size_t length) {
    return (length + 1) & ~std::size_t{1};
}

} // namespace

FramedPeer::FramedPeer(const char* linkName) {
    setName(linkName);
    handler_ = [](const std::vector<unsigned char>& request) { return FramedResponse{true, request}; };
}

void FramedPeer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}
void FramedPeer::setRawHandler(RawHandler handler) {
    std::lock_guard lock(mutex_);
    rawHandler_ = std::move(handler);
}
void FramedPeer::setGrantedProtocol(int protocol) {
    std::lock_guard lock(mutex_);
    granted_ = protocol;
}
void FramedPeer::setFlags(std::uint16_t flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
}
void FramedPeer::setOldFirmware(bool old) {
    std::lock_guard lock(mutex_);
    oldFirmware_ = old;
}
void FramedPeer::setProduct(const std::string& product) {
    std::lock_guard lock(mutex_);
    product_ = product;
}
void FramedPeer::setParameter(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    parameters_[name] = value;
}
void FramedPeer::loseNextResponseByte() {
    std::lock_guard lock(mutex_);
    loseResponseByte_ = true;
}
void FramedPeer::corruptNextResponseChecksum() {
    std::lock_guard lock(mutex_);
    corruptResponse_ = true;
}
void FramedPeer::dropNextResponse() {
    std::lock_guard lock(mutex_);
    dropResponse_ = true;
}
void FramedPeer::answerNextWithWrongId() {
    std::lock_guard lock(mutex_);
    wrongId_ = true;
}
void FramedPeer::loseNextRequestByte() {
    std::lock_guard lock(mutex_);
    loseRequestByte_ = true;
}
void FramedPeer::corruptNextRequestChecksum() {
    std::lock_guard lock(mutex_);
    corruptRequest_ = true;
}
void FramedPeer::answerNextWithProtocolError(int code) {
    std::lock_guard lock(mutex_);
    protocolError_ = code;
}
void FramedPeer::holdNextResponse(Late when, int frames) {
    std::lock_guard lock(mutex_);
    holdResponse_ = true;
    // BeforeSecondAnswer is kept as BeforeNextAnswer with a count of 2: the first tx after the
    // hold lowers it to 1, the second to 0, and the frame goes out ahead of that second answer.
    // For AfterNextFrame, a `frames` below 1 becomes 1.
    heldWhen_ = when == Late::BeforeSecondAnswer ? Late::BeforeNextAnswer : when;
    heldFrames_ = when == Late::BeforeSecondAnswer ? 2
                  : when == Late::AfterNextFrame   ? std::max(frames, 1)
                                                   : 1;
}
void FramedPeer::loseNextRequest() {
    std::lock_guard lock(mutex_);
    loseRequest_ = true;
}
void FramedPeer::spoilNextRequestByte(std::size_t position, unsigned char mask) {
    std::lock_guard lock(mutex_);
    spoilRequest_ = {true, position, mask};
}
void FramedPeer::spoilNextResponseByte(std::size_t position, unsigned char mask) {
    std::lock_guard lock(mutex_);
    spoilResponse_ = {true, position, mask};
}
void FramedPeer::surroundNextResponse(std::vector<unsigned char> before, std::vector<unsigned char> after) {
    std::lock_guard lock(mutex_);
    noiseBefore_ = std::move(before);
    noiseAfter_ = std::move(after);
}
void FramedPeer::Spoil::apply(std::vector<unsigned char>& frame) {
    // An empty frame leaves the fault armed for the next one. Position 300 in a 14-byte frame hits
    // byte 6, since 300 % 14 is 6.
    if (!armed || frame.empty())
        return;
    armed = false;
    frame[position % frame.size()] ^= mask;
}
void FramedPeer::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    // Framed requests are still executed while silent, and only their answers are discarded in
    // respond. A raw handler is not called at all.
    silent_ = silent;
}
void FramedPeer::setNoisy(bool noisy) {
    std::lock_guard lock(mutex_);
    noisy_ = noisy;
}
void FramedPeer::injectRaw(const std::vector<unsigned char>& bytes) {
    std::lock_guard lock(mutex_);
    // Goes behind whatever is still unread, and silence does not stop it.
    output_.insert(output_.end(), bytes.begin(), bytes.end());
}

std::vector<std::vector<unsigned char>> FramedPeer::executed() const {
    std::lock_guard lock(mutex_);
    return executed_;
}
std::vector<std::vector<unsigned char>> FramedPeer::transmitted() const {
    std::lock_guard lock(mutex_);
    return transmitted_;
}
std::vector<std::string> FramedPeer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
int FramedPeer::lastResponseRequests() const {
    std::lock_guard lock(mutex_);
    return lastResponseRequests_;
}

int FramedPeer::Open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    return 1;
}
int FramedPeer::Close() {
    std::lock_guard lock(mutex_);
    opened_ = false;
    return 1;
}
int FramedPeer::IsOpened() {
    std::lock_guard lock(mutex_);
    return opened_ ? 1 : 0;
}

// A link reset flushes both directions, a half-received request included.
int FramedPeer::Reset() {
    std::lock_guard lock(mutex_);
    calls_.push_back("Reset");
    input_.clear();
    output_.clear();
    // The held frame goes in after the flush, or it would be cleared with the rest. One held for
    // another moment stays held, its count unchanged.
    if (!held_.empty() && heldWhen_ == Late::AfterReset) {
        output_.insert(output_.end(), held_.begin(), held_.end());
        held_.clear();
    }
    return 1;
}

int FramedPeer::ComEscape(int code, void* data) {
    std::lock_guard lock(mutex_);
    calls_.push_back("ComEscape " + std::to_string(code) + " " +
                     std::to_string(reinterpret_cast<std::intptr_t>(data)));
    return 1;
}

int FramedPeer::ParamGetValue(const char* name, char* buffer) {
    std::lock_guard lock(mutex_);
    std::string value;
    // This name is answered from product_ alone, so a value stored under it in parameters_ is not
    // seen here.
    if (name && std::strcmp(name, "*product") == 0) {
        if (product_.empty())
            return 0;
        value = product_;
    } else {
        auto found = name ? parameters_.find(name) : parameters_.end();
        if (found == parameters_.end())
            return 0;
        value = found->second;
    }
    // The caller's buffer must have room for ORV_TEXT_BUFFER_SIZE characters, however short the
    // value is.
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
    return 1;
}

int FramedPeer::ParamSet(const char* name, const char* value) {
    if (!name || !value)
        return 0;
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string("ParamSet ") + name + "=" + value);
    parameters_[name] = value;
    return 1;
}

int FramedPeer::tx(int count, const unsigned char* bytes) {
    if (count < 0 || (count > 0 && !bytes))
        return -1;
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> chunk(bytes, bytes + count);
    transmitted_.push_back(chunk);
    if (rawHandler_) {
        if (!silent_) {
            const std::vector<unsigned char> answer = rawHandler_(chunk);
            output_.insert(output_.end(), answer.begin(), answer.end());
        }
        return count;
    }
    // A response held back before this frame comes out behind or ahead of the answer to this frame, or to
    // one further on.
    bool releaseHeld = false;
    // Each tx counts as one frame, even if its request is then lost. The tx whose own answer gets
    // held does not count, because this runs before process fills held_.
    if (!held_.empty() && heldWhen_ != Late::AfterReset && --heldFrames_ == 0) {
        if (heldWhen_ == Late::BeforeNextAnswer) {
            output_.insert(output_.end(), held_.begin(), held_.end());
            held_.clear();
        } else {
            // Release waits until process has queued this frame's own answer.
            releaseHeld = true;
        }
    }
    // Only a chunk starting with the newer format's marker uses up a request fault, and one chunk
    // uses up at most one; the others stay armed. Older-format frames, the negotiation among them,
    // pass untouched.
    if (!chunk.empty() && chunk[0] == Q::REQUEST1) {
        if (loseRequest_) {
            loseRequest_ = false;
            chunk.clear();
        } else if (spoilRequest_.armed) {
            spoilRequest_.apply(chunk);
        } else if (loseRequestByte_) {
            loseRequestByte_ = false;
            // The shortened frame gets no answer: processRequest1 finds it incomplete, and it
            // waits in input_ until later bytes join it or Reset clears it.
            chunk.pop_back();
        } else if (corruptRequest_) {
            corruptRequest_ = false;
            // The last byte belongs to the data checksum, or to the header checksum when the
            // request has no data.
            chunk.back() ^= 0x5A;
        }
    }
    input_.insert(input_.end(), chunk.begin(), chunk.end());
    process();
    if (releaseHeld) {
        output_.insert(output_.end(), held_.begin(), held_.end());
        held_.clear();
    }
    return count;
}

int FramedPeer::rx(int size, unsigned char* buffer) {
    if (size <= 0 || !buffer)
        return 0;
    std::lock_guard lock(mutex_);
    if (noisy_) {
        // Unread answers stay in output_ and can still be read once the noise is switched off.
        std::memset(buffer, 0x55, static_cast<std::size_t>(size));
        return size;
    }
    int count = std::min<int>(size, static_cast<int>(output_.size()));
    std::copy_n(output_.begin(), count, buffer);
    output_.erase(output_.begin(), output_.begin() + count);
    return count;
}

int FramedPeer::rxNoWait(int size, unsigned char* buffer) {
    return rx(size, buffer);
}

void FramedPeer::process() {
    while (!input_.empty()) {
        unsigned char marker = input_[0];
        // A frame method must consume at least one byte whenever it returns true, or this loop
        // would not end; false means the frame is incomplete and its bytes stay. A byte that is no
        // marker is dropped by itself, so the search goes on at the next one.
        bool complete = marker == Q::REQUEST0   ? processRequest0()
                        : marker == Q::REQUEST1 ? processRequest1()
                                                : (input_.erase(input_.begin()), true);
        if (!complete)
            return;
    }
}

// `frame` is a copy, so damage done here never reaches lastResponse_. Negotiation answers,
// protocol errors and repeats of the last response pass `damageable` as false, which leaves armed
// reply faults for the next ordinary answer.
void FramedPeer::respond(std::vector<unsigned char> frame, bool damageable) {
    // Silence is tested first, so an answer swallowed by it uses up no armed fault.
    if (silent_)
        return;
    if (damageable) {
        if (dropResponse_) {
            dropResponse_ = false;
            return;
        }
        // The frame is held as built: damage and noise armed alongside wait for the next ordinary
        // answer.
        if (holdResponse_) {
            holdResponse_ = false;
            held_ = std::move(frame);
            return;
        }
        spoilResponse_.apply(frame);
        if (loseResponseByte_) {
            loseResponseByte_ = false;
            frame.pop_back();
        } else if (corruptResponse_) {
            corruptResponse_ = false;
            frame.back() ^= 0x5A;
        } else if (wrongId_ && frame.size() > 1) {
            // A one-byte acknowledgement has no identifier and leaves this fault armed. The
            // addition wraps, so 255 becomes 0.
            wrongId_ = false;
            // A wrong identifier with a header checksum that still holds.
            frame = Q::frame1(frame[0], static_cast<std::uint8_t>(frame[1] + 1), frame.data() + 6,
                              get16(frame.data() + 2), (flags_ & 1) == 0);
        }
        // Noise is added after the damage, so it does not shift the byte that the damage hits.
        frame.insert(frame.begin(), noiseBefore_.begin(), noiseBefore_.end());
        frame.insert(frame.end(), noiseAfter_.begin(), noiseAfter_.end());
        noiseBefore_.clear();
        noiseAfter_.clear();
    }
    output_.insert(output_.end(), frame.begin(), frame.end());
}

// "?" length data checksum. A damaged frame is dropped: the older format has no way to say so.
bool FramedPeer::processRequest0() {
    if (input_.size() < 3)
        return false;
    std::size_t length = get16(input_.data() + 1);
    if (input_.size() < 3 + length + 2)
        return false;
    std::vector<unsigned char> data(input_.begin() + 3, input_.begin() + 3 + static_cast<long>(length));
    // The checksum word plus the data bytes, added singly, must come to 0 modulo 65536: data 01 02
    // adds up to 3 and needs FFFD. Marker and length are not covered.
    unsigned sum = get16(input_.data() + 3 + length);
    for (unsigned char c : data)
        sum += c;
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(3 + length + 2));
    if ((sum & 0xFFFF) != 0)
        return true;

    if (length == 6 && data[0] == 0xF1 && data[1] == 0x11) {
        if (oldFirmware_) {
            const unsigned char unknown[2] = {0xF1, 0x11};
            respond(Q::frame0(Q::NEGATIVE0, unknown, 2), false);
            return true;
        }
        int requested = get16(data.data() + 2);
        // The lower format wins: asked for 1 with granted_ at 0, the reply grants 0.
        int granted = std::min(requested, granted_);
        // Byte 6 names the last identifier processRequest1 accepted, even if that frame's data was
        // damaged.
        unsigned char reply[8] = {static_cast<unsigned char>(granted & 0xFF),
                                  static_cast<unsigned char>(granted >> 8),
                                  static_cast<unsigned char>(flags_ & 0xFF),
                                  static_cast<unsigned char>(flags_ >> 8),
                                  0,
                                  0,
                                  lastReceivedId_,
                                  0};
        respond(Q::frame1(Q::POSITIVE1, 0, reply, sizeof reply), false);
        return true;
    }
    // Bytes 80 25 00 00 after 0x81 are logged as "Baud 9600". No answer is sent and the handler is
    // not asked.
    if (length == 5 && data[0] == 0x81) {
        calls_.push_back("Baud " + std::to_string(data[1] | (data[2] << 8) | (data[3] << 16) |
                                                  (static_cast<unsigned>(data[4]) << 24)));
        return true;
    }
    executed_.push_back(data);
    FramedResponse response = handler_(data);
    if (!response.positive)
        respond(Q::frame0(Q::NEGATIVE0, response.data.data(), static_cast<int>(response.data.size())), true);
    else if (response.data.empty())
        respond({Q::ACK0}, true);
    else
        respond(Q::frame0(Q::DATA0, response.data.data(), static_cast<int>(response.data.size())), true);
    return true;
}

// "*" id length header-checksum data data-checksum.
bool FramedPeer::processRequest1() {
    if (input_.size() < 6)
        return false;
    bool checksums = (flags_ & 1) == 0;
    std::uint8_t id = input_[1];
    // With a damaged header the length cannot be used to find the frame's end, so all pending
    // input is discarded.
    if (checksums && wordSum(input_.data(), 6) != 0) {
        const unsigned char code[2] = {2, 0};
        input_.clear();
        lastResponse_.clear();
        respond(Q::frame1(Q::ERROR1, id, code, 2, checksums), false);
        return true;
    }
    std::size_t length = get16(input_.data() + 2);
    // Length 5 makes 6 + 6 + 2 = 14 bytes, one of them padding; length 0 makes 6, with no data
    // checksum.
    std::size_t frameLength = length ? 6 + even(length) + 2 : 6;
    if (input_.size() < frameLength)
        return false;
    std::vector<unsigned char> data(input_.begin() + 6, input_.begin() + 6 + static_cast<long>(length));
    bool intact = !checksums || length == 0 || wordSum(input_.data() + 6, even(length) + 2) == 0;
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(frameLength));

    // A repeat neither runs the handler nor changes lastReceivedId_, so asking several times has
    // no effect on the emulator's work.
    if (intact && length == 2 && data[0] == 0xF1 && data[1] == 0x00) {
        // Asked again for the last response; after a protocol error there is none to give.
        ++lastResponseRequests_;
        if (!lastResponse_.empty())
            respond(lastResponse_, false);
        return true;
    }
    lastReceivedId_ = id;
    // Damaged data gets code 5, ahead of any armed error; -1 means there is no error to report.
    int error = intact ? protocolError_ : 5;
    if (error >= 0) {
        protocolError_ = -1;
        const unsigned char code[2] = {static_cast<unsigned char>(error), 0};
        // This request was not run, so an earlier request's response must not be handed out as its
        // answer.
        lastResponse_.clear();
        respond(Q::frame1(Q::ERROR1, id, code, 2, checksums), false);
        return true;
    }
    executed_.push_back(data);
    FramedResponse response = handler_(data);
    // Stored before sending, so that an answer lost or damaged on the way can be asked for again
    // without running the request twice.
    lastResponse_ = Q::frame1(response.positive ? Q::POSITIVE1 : Q::NEGATIVE1, id, response.data.data(),
                              static_cast<int>(response.data.size()), checksums);
    respond(lastResponse_, true);
    return true;
}

} // namespace sim
