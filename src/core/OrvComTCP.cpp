/*
 * Turns link operations into remote requests: a method packs its arguments into a payload,
 * request() sends it and reads the reply, and a small reader turns the reply bytes into the return
 * value. The reply stays in buffer_, with its length in replyLength_, until the next request, so
 * the operations hold mutex_ over both steps. ConnectServer comes first, then OpenRemoteModule,
 * then the operations that need a module. A broken exchange drops the connection, and both steps
 * are needed again.
 */
#include "core/OrvComTCP.h"

#include <algorithm>
#include <cstring>

namespace {

// buffer_ grows to whole multiples of this and is not made smaller again: a request of 605 bytes
// makes it 1024.
constexpr std::size_t BUFFER_STEP = 512;

// A negative number goes out as its two's complement bytes; 300 becomes 2C 01 00 00.
void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Null sends the same single zero byte as an empty text. The terminator is what separates the two
// texts of ParamSet.
void putText(std::vector<unsigned char>& out, const char* text) {
    if (text)
        out.insert(out.end(), text, text + std::strlen(text));
    out.push_back(0);
}

} // namespace

OrvComTCP::OrvComTCP() = default;

// The server is not told: the module handle and the connection are simply forgotten.
OrvComTCP::~OrvComTCP() {
    socket_.close();
}

// Clearing the module handle makes request() refuse codes below 128 at once, until a module is
// opened again.
void OrvComTCP::dropConnection() {
    socket_.close();
    connected_ = false;
    remoteModule_ = 0;
}

// replyLength_ tells the outcomes apart: -1 for no reply, 0 for an empty one, otherwise the number
// of bytes in buffer_. An unanswered request returns true and leaves it at -1.
bool OrvComTCP::request(Code code, const std::vector<unsigned char>& payload, int replyLimit, bool answered) {
    replyLength_ = -1;
    // An exchange withdraws the permission to skip the error query; txrx and rx grant it again
    // after a complete reception.
    askForError_ = true;
    if (code < 128 && !remoteModule_)
        return false;

    // Four length bytes and the code go before the payload. The length field counts the code but
    // not itself: a payload of 4 bytes gives the field 5 and 9 bytes to send.
    std::size_t length = payload.size() + 5;
    if (buffer_.size() < length)
        buffer_.resize((length + BUFFER_STEP - 1) / BUFFER_STEP * BUFFER_STEP);
    std::uint32_t field = static_cast<std::uint32_t>(payload.size() + 1);
    for (int i = 0; i < 4; ++i)
        buffer_[static_cast<std::size_t>(i)] = static_cast<unsigned char>((field >> (8 * i)) & 0xFF);
    buffer_[4] = code;
    std::copy(payload.begin(), payload.end(), buffer_.begin() + 5);
    if (socket_.send(static_cast<int>(length), buffer_.data()) != static_cast<int>(length))
        return false;
    if (!answered)
        return true;

    // A reply cut short by the time-out would arrive late as the answer to the next request: a stream
    // that lost its place is not used again.
    unsigned char header[4];
    if (socket_.receive(4, header) != 4) {
        dropConnection();
        return false;
    }
    std::uint32_t replyLength = get32(header);
    // Compared unsigned, so a length with the top bit set is too long rather than negative, and
    // compared before buffer_ grows to hold it.
    if (replyLength > static_cast<std::uint32_t>(std::max(replyLimit, 0))) {
        // A length no request of ours can produce: the stream cannot be trusted any more.
        dropConnection();
        return false;
    }
    if (replyLength > 0) {
        // The reply overwrites the request in the same buffer, from the first byte on.
        if (buffer_.size() < replyLength)
            buffer_.resize((replyLength + BUFFER_STEP - 1) / BUFFER_STEP * BUFFER_STEP);
        if (socket_.receive(static_cast<int>(replyLength), buffer_.data()) != static_cast<int>(replyLength)) {
            dropConnection();
            return false;
        }
    }
    replyLength_ = static_cast<int>(replyLength);
    return true;
}

// 0 stands for a zero byte and for a missing reply alike; a caller that must tell them apart looks
// at replyLength_, as CloseRemoteModule does.
int OrvComTCP::replyByte() {
    return replyLength_ >= 1 ? buffer_[0] : 0;
}

int OrvComTCP::replyInt() {
    return replyLength_ >= 4 ? static_cast<std::int32_t>(get32(buffer_.data())) : 0;
}

// The caller's buffer must hold ORV_TEXT_BUFFER_SIZE bytes; a longer text is cut and still
// terminated. An empty or missing reply returns 0 and leaves the buffer untouched.
int OrvComTCP::replyText(char* buffer) {
    if (replyLength_ <= 0)
        return 0;
    if (buffer) {
        std::size_t length =
            std::min<std::size_t>(static_cast<std::size_t>(replyLength_), ORV_TEXT_BUFFER_SIZE - 1);
        std::memcpy(buffer, buffer_.data(), length);
        buffer[length] = '\0';
    }
    return 1;
}

// The result of a reception and the bytes after it. The result is never more than the bytes that came:
// the caller's buffer holds nothing beyond them.
int OrvComTCP::receivedData(int size, unsigned char* buffer, bool countsZero) {
    if (replyLength_ < 4)
        return -1;
    // Negative results of the server pass through unchanged.
    int result = static_cast<std::int32_t>(get32(buffer_.data()));
    if (result > 0 || (countsZero && result == 0)) {
        // The smallest of three bounds wins: a result of 10 for a size of 10, with only 6 bytes
        // behind it, copies 6 and returns 6.
        int copied = std::min({result, size, replyLength_ - 4});
        if (copied > 0 && buffer)
            std::memcpy(buffer, buffer_.data() + 4, static_cast<std::size_t>(copied));
        result = std::max(copied, 0);
    }
    return result;
}

int OrvComTCP::Version() {
    std::lock_guard lock(mutex_);
    request(VERSION, {}, TEXT_REPLY_LIMIT);
    return replyInt();
}

int OrvComTCP::ParamCount() {
    std::lock_guard lock(mutex_);
    request(PARAM_COUNT, {}, TEXT_REPLY_LIMIT);
    return replyInt();
}

int OrvComTCP::ParamGetName(int index, char* buffer) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    put32(payload, static_cast<std::uint32_t>(index));
    request(PARAM_GET_NAME, payload, TEXT_REPLY_LIMIT);
    return replyText(buffer);
}

int OrvComTCP::ParamGetValue(const char* name, char* buffer) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    putText(payload, name);
    request(PARAM_GET_VALUE, payload, TEXT_REPLY_LIMIT);
    return replyText(buffer);
}

int OrvComTCP::ParamSet(const char* name, const char* value) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    putText(payload, name);
    putText(payload, value);
    request(PARAM_SET, payload, TEXT_REPLY_LIMIT);
    return replyByte();
}

int OrvComTCP::Open() {
    std::lock_guard lock(mutex_);
    request(OPEN, {}, TEXT_REPLY_LIMIT);
    return replyByte();
}

int OrvComTCP::Close() {
    std::lock_guard lock(mutex_);
    request(CLOSE, {}, TEXT_REPLY_LIMIT);
    return replyByte();
}

int OrvComTCP::IsOpened() {
    std::lock_guard lock(mutex_);
    request(IS_OPENED, {}, TEXT_REPLY_LIMIT);
    return replyByte();
}

int OrvComTCP::Reset() {
    std::lock_guard lock(mutex_);
    request(RESET, {}, TEXT_REPLY_LIMIT);
    return replyByte();
}

int OrvComTCP::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    std::lock_guard lock(mutex_);
    // tx and rx lock mutex_ a second time in the same thread, which is why it is recursive;
    // holding it here keeps another thread's request from coming between the two.
    if (txCount > TXRX_LIMIT) {
        // Too long for one request: sent on its own, then received.
        if (tx(txCount, txBytes) != txCount)
            return -1;
        return rx(rxSize, rxBuffer);
    }
    std::vector<unsigned char> payload;
    // The wanted reception size goes first, so the rest of the payload is the transmission and
    // needs no count of its own.
    put32(payload, static_cast<std::uint32_t>(rxSize));
    if (txCount > 0 && txBytes)
        payload.insert(payload.end(), txBytes, txBytes + txCount);
    request(TXRX, payload, 4 + std::max(rxSize, 0));
    int result = receivedData(rxSize, rxBuffer, true);
    // Only a reception of exactly the wanted size lets LastError answer without asking the server.
    if (result == rxSize && errorShortcut_)
        askForError_ = false;
    return result;
}

int OrvComTCP::tx(int count, const unsigned char* bytes) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    if (count > 0 && bytes)
        payload.assign(bytes, bytes + count);
    // Here `count` means that the socket took the bytes, not that the remote link sent them. Older
    // servers do answer, and reading that answer keeps the stream in step.
    if (serverVersion_ >= UNANSWERED_TX_VERSION)
        return request(TX, payload, 0, false) ? count : -1;
    request(TX, payload, TEXT_REPLY_LIMIT);
    return replyLength_ >= 4 ? replyInt() : -1;
}

int OrvComTCP::rx(int size, unsigned char* buffer) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    put32(payload, static_cast<std::uint32_t>(size));
    request(RX, payload, 4 + std::max(size, 0));
    int result = receivedData(size, buffer, true);
    if (result == size && errorShortcut_)
        askForError_ = false;
    return result;
}

int OrvComTCP::rxNoWait(int size, unsigned char* buffer) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    put32(payload, static_cast<std::uint32_t>(size));
    request(RX_NO_WAIT, payload, 4 + std::max(size, 0));
    return receivedData(size, buffer, false);
}

void OrvComTCP::LastError(char* buffer) {
    if (!buffer)
        return;
    std::lock_guard lock(mutex_);
    if (!askForError_) {
        buffer[0] = '\0';
        return;
    }
    request(LAST_ERROR, {}, TEXT_REPLY_LIMIT);
    // No reply at all is reported as a lost connection, while an empty reply gives an empty text.
    if (replyLength_ < 0)
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, "Connection to KivServer2 lost");
    else if (!replyText(buffer))
        buffer[0] = '\0';
}

int OrvComTCP::ConnectServer(const char* host, int port) {
    std::lock_guard lock(mutex_);
    // The handle belonged to the previous connection and means nothing to the new one.
    remoteModule_ = 0;
    connected_ = socket_.connect(host, port) != 0;
    serverVersion_ = 0;
    if (!connected_)
        return 0;
    request(GREETING, {}, TEXT_REPLY_LIMIT);
    if (replyLength_ != 2)
        return 0;
    // Low byte first: E6 00 gives 230, the first version for which tx does not wait for an answer.
    serverVersion_ = buffer_[0] | (buffer_[1] << 8);
    return connected_ ? 1 : 0;
}

int OrvComTCP::DisconnectServer() {
    std::lock_guard lock(mutex_);
    if (!connected_)
        return 0;
    dropConnection();
    return 1;
}

int OrvComTCP::IsServerConnected() {
    std::lock_guard lock(mutex_);
    return connected_ ? 1 : 0;
}

int OrvComTCP::OpenRemoteModule(const char* name) {
    std::lock_guard lock(mutex_);
    if (remoteModule_)
        return 0;
    std::vector<unsigned char> payload;
    putText(payload, name);
    request(OPEN_MODULE, payload, TEXT_REPLY_LIMIT);
    // The handle is one byte, so an open module has a handle from 1 to 255.
    remoteModule_ = replyByte();
    return remoteModule_;
}

int OrvComTCP::CloseRemoteModule() {
    std::lock_guard lock(mutex_);
    if (!remoteModule_)
        return 0;
    if (!request(CLOSE_MODULE, {}, TEXT_REPLY_LIMIT) || replyLength_ < 1)
        return 0;
    // The server answers with the handle that remains: 0 means closed, and another value keeps the
    // module open here too.
    remoteModule_ = buffer_[0];
    return remoteModule_ == 0 ? 1 : 0;
}

int OrvComTCP::GetRemoteModule() {
    std::lock_guard lock(mutex_);
    return remoteModule_;
}

// The code is below 128, so a module must be open. A result of 0 may also mean that no reply came.
int OrvComTCP::ServerCall(int a, int b) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> payload;
    put32(payload, static_cast<std::uint32_t>(a));
    put32(payload, static_cast<std::uint32_t>(b));
    request(SERVER_CALL, payload, TEXT_REPLY_LIMIT);
    return replyInt();
}
