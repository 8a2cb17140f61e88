/*
 * Serves link requests over TCP from one thread, a connection at a time. Each request is a length,
 * a code byte and a payload; the serving loop records it, has it performed on the open module and
 * sends back the result behind a length of its own. A client has to open a module by name before
 * link codes do anything, and the module goes away with its connection. The mutex covers the
 * factories, the recorded requests and the module, which the serving thread shares with its
 * owner's calls.
 */
#include "ModuleServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// Waits are cut into 50 ms slices so that the loops see stopping_ soon; 200 empty slices in a row
// reach the idle limit.
constexpr int POLL_MS = 50;
constexpr int IDLE_LIMIT_MS = 10000;
constexpr std::uint32_t REQUEST_LIMIT = 1 << 20;

// The least significant byte comes first: 01 02 00 00 is 513.
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

// A NUL-terminated text from `at` within the payload; `at` moves past it.
std::string takeText(const std::vector<unsigned char>& payload, std::size_t& at) {
    std::string text;
    while (at < payload.size() && payload[at] != 0)
        text += static_cast<char>(payload[at++]);
    // Steps over the NUL. If the payload ended without one, `at` is now beyond its size and the
    // next call gives an empty text.
    ++at;
    return text;
}

// A payload too short to hold four bytes at `at` gives 0.
std::uint32_t takeU32(const std::vector<unsigned char>& payload, std::size_t at) {
    return payload.size() >= at + 4 ? get32(payload.data() + at) : 0;
}

void sendAll(int fd, const std::vector<unsigned char>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

ModuleServer::ModuleServer(int version) : version_(version) {}

ModuleServer::~ModuleServer() {
    stop();
}

void ModuleServer::addModule(const std::string& name, Factory factory) {
    std::lock_guard lock(mutex_);
    factories_[name] = std::move(factory);
}

bool ModuleServer::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below writes the chosen number into the same
    // structure for port_.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void ModuleServer::stop() {
    // The order matters: the flag ends the loops, the join waits for them, and only then is the
    // listener they poll closed. The mutex is taken after the join because the serving thread
    // needs it to finish. A second call, as from the destructor, finds nothing left to do.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    std::lock_guard lock(mutex_);
    module_.reset();
}

std::vector<std::vector<unsigned char>> ModuleServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The server keeps ownership, so the pointer is good only until the module is closed by a request
// or its connection ends.
OrvCom* ModuleServer::module() const {
    std::lock_guard lock(mutex_);
    return module_.get();
}

void ModuleServer::serve() {
    while (!stopping_) {
        pollfd ready = {listener_, POLLIN, 0};
        if (::poll(&ready, 1, POLL_MS) <= 0)
            continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serveConnection(fd);
        ::close(fd);
        std::lock_guard lock(mutex_);
        module_.reset();
    }
}

// Fills all of `count` or returns false, since one recv may bring only a part. End of stream, an
// error, a stop or the idle limit ends it early; each arrival starts the idle time afresh.
bool ModuleServer::readAll(int fd, unsigned char* bytes, std::size_t count) {
    std::size_t got = 0;
    int idle = 0;
    while (got < count && !stopping_ && idle < IDLE_LIMIT_MS) {
        pollfd ready = {fd, POLLIN, 0};
        int waited = ::poll(&ready, 1, POLL_MS);
        if (waited == 0) {
            idle += POLL_MS;
            continue;
        }
        if (waited < 0 && errno == EINTR)
            continue;
        ssize_t n = waited > 0 ? ::recv(fd, bytes + got, count - got, 0) : -1;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
        idle = 0;
    }
    return got == count;
}

void ModuleServer::serveConnection(int fd) {
    for (;;) {
        unsigned char header[4];
        if (!readAll(fd, header, 4))
            return;
        // The length counts the code and the payload but not itself: 5 means a code and four
        // bytes. Anything outside 1 to 1048576 ends the connection before a body is allocated.
        std::uint32_t length = get32(header);
        if (length < 1 || length > REQUEST_LIMIT)
            return;
        std::vector<unsigned char> body(length);
        if (!readAll(fd, body.data(), length))
            return;
        {
            // Recorded before a fault is chosen, so unanswered requests show up too. The block
            // releases the mutex, which answer locks again and which is not recursive.
            std::lock_guard lock(mutex_);
            std::vector<unsigned char> wire(header, header + 4);
            wire.insert(wire.end(), body.begin(), body.end());
            requests_.push_back(std::move(wire));
        }
        std::uint8_t code = body[0];
        std::vector<unsigned char> payload(body.begin() + 1, body.end());
        // Both fault codes start at -1, which no byte equals, so neither fault acts until it is
        // set.
        if (code == silentCode_)
            continue;
        if (code == oversizedCode_) {
            std::vector<unsigned char> reply;
            // Announces 2147483632 bytes but sends 16, and the connection stays open.
            put32(reply, 0x7FFFFFF0u);
            reply.insert(reply.end(), 16, 0xEE);
            sendAll(fd, reply);
            continue;
        }
        bool replies = true;
        std::vector<unsigned char> data = answer(code, payload, replies);
        if (!replies)
            continue;
        std::vector<unsigned char> reply;
        put32(reply, static_cast<std::uint32_t>(data.size()));
        reply.insert(reply.end(), data.begin(), data.end());
        sendAll(fd, reply);
    }
}

// Performs one request and returns the reply's data without its length. The mutex is held
// throughout, so module() and requests() wait while a link call is running. `replies` arrives
// true, and only code 12 can clear it.
std::vector<unsigned char> ModuleServer::answer(std::uint8_t code, const std::vector<unsigned char>& payload,
                                                bool& replies) {
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> out;
    auto text = [&out](const char* buffer, int ok) {
        if (ok)
            out.assign(buffer, buffer + ::strnlen(buffer, ORV_TEXT_BUFFER_SIZE - 1));
    };
    // A negative result travels in two's complement, -1 as FF FF FF FF, with no bytes after it. A
    // forced result of 100 on a 10-byte buffer sends the number 100 and ten bytes.
    auto received = [&out](int result, const std::vector<unsigned char>& bytes) {
        put32(out, static_cast<std::uint32_t>(result));
        if (result > 0)
            out.insert(out.end(), bytes.begin(), bytes.begin() + std::min<std::size_t>(result, bytes.size()));
    };
    if (code == 255) {
        // Version 230 gives E6 00; a greeting length of 1 cuts that to E6, and 3 pads it to E6 00
        // 00.
        out = {static_cast<unsigned char>(version_ & 0xFF), static_cast<unsigned char>(version_ >> 8)};
        out.resize(static_cast<std::size_t>(std::max(greetingLength_, 0)), 0);
        return out;
    }
    if (code == 129) {
        std::size_t at = 0;
        auto found = factories_.find(takeText(payload, at));
        // Handle 0 is the refusal, for an unknown name as well as for a second module while one is
        // open.
        if (module_ || found == factories_.end())
            return {0};
        module_ = found->second();
        // The handle is one byte and wraps from 255 to 0, which is skipped because it means
        // refusal.
        if (nextHandle_ == 0)
            ++nextHandle_;
        return {nextHandle_++};
    }
    if (code == 130) {
        module_.reset();
        return {0};
    }
    if (!module_)
        return {};
    IOrvCom* link = module_->asInterface();
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    std::size_t at = 0;
    // Read whatever the code is, so for codes 9 and 10 it is made of text characters; the cap
    // keeps the buffer at 1 MiB or less.
    std::uint32_t size = std::min(takeU32(payload, 0), REQUEST_LIMIT);
    std::vector<unsigned char> bytes(size);
    switch (code) {
    case 2:
        put32(out, static_cast<std::uint32_t>(link->Version()));
        break;
    case 3:
        out = {static_cast<unsigned char>(link->Open())};
        break;
    case 4:
        out = {static_cast<unsigned char>(link->Close())};
        break;
    case 5:
        out = {static_cast<unsigned char>(link->IsOpened())};
        break;
    case 6:
        out = {static_cast<unsigned char>(link->Reset())};
        break;
    case 7:
        put32(out, static_cast<std::uint32_t>(link->ParamCount()));
        break;
    case 8:
        text(buffer, link->ParamGetName(static_cast<int>(takeU32(payload, 0)), buffer));
        break;
    case 9: {
        std::string name = takeText(payload, at);
        text(buffer, link->ParamGetValue(name.c_str(), buffer));
        break;
    }
    case 10: {
        std::string name = takeText(payload, at);
        std::string value = takeText(payload, at);
        out = {static_cast<unsigned char>(link->ParamSet(name.c_str(), value.c_str()))};
        break;
    }
    case 11: {
        // The bytes to send follow the four-byte receive size, so a payload of 7 sends 3.
        int sent = payload.size() > 4 ? static_cast<int>(payload.size() - 4) : 0;
        received(link->txrx(sent, payload.data() + 4, static_cast<int>(size), bytes.data()), bytes);
        break;
    }
    case 12: {
        int result = link->tx(static_cast<int>(payload.size()), payload.data());
        // The bytes are sent in either case, but from version 230 on the client gets no result
        // back.
        replies = version_ < 230;
        put32(out, static_cast<std::uint32_t>(result));
        break;
    }
    case 13:
        // A forced result leaves the module unasked: its bytes stay queued and the reply carries
        // zeros.
        if (rxResult_ != 0)
            received(rxResult_, bytes);
        else
            received(link->rx(static_cast<int>(size), bytes.data()), bytes);
        break;
    case 16:
        received(link->rxNoWait(static_cast<int>(size), bytes.data()), bytes);
        break;
    case 14:
        // The sum wraps at 32 bits. The link is not used, yet a module has to be open to get here.
        put32(out, takeU32(payload, 0) + takeU32(payload, 4));
        break;
    case 15:
        link->LastError(buffer);
        text(buffer, 1);
        break;
    default:
        break;
    }
    return out;
}

} // namespace sim
