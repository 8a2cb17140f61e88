/*
 * Plays a USB device behind a Unix socket, each connection standing for one open handle. A server
 * thread polls the sockets, decodes each message and passes it to handle(), which records it and
 * sends it on to the open, read, write or control code. Pipe writes go to the peer function, whose
 * answers queue up as input for later reads. The setters and queries that tests call share this
 * state under mutex_, which the server thread also holds while it handles a request but not while
 * it waits. A connection's first request must be an open.
 */
#include "UsbDeviceSim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

using platform::UsbReply;

// The device descriptor announces these indexes and stringDescriptor() answers to them, so both
// must use the same values.
constexpr int PRODUCT_STRING = 2;
constexpr int SERIAL_STRING = 3;
constexpr std::uint16_t SERIAL_BLOCK = 0x1FE8;

// Low byte first, as USB descriptors need: 0x0200 becomes 00 02.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    putU16(out, static_cast<std::uint16_t>(value));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}

UsbReply failed(std::uint32_t status = platform::UsbFailed) {
    return UsbReply{status, {}};
}

UsbReply answer(std::vector<std::uint8_t> data) {
    return UsbReply{platform::UsbOk, std::move(data)};
}

} // namespace

UsbDeviceSim::UsbDeviceSim(UsbDeviceConfig config) : config_(std::move(config)) {
    for (auto& space : memory_)
        space.assign(MEMORY_SIZE, 0);
    // Written after the spaces are filled, as the zeros would otherwise wipe it. The eight bytes,
    // serial then model, lie in space 0.
    std::vector<std::uint8_t> block;
    putU32(block, config_.blockSerial);
    putU32(block, config_.blockModel);
    std::copy(block.begin(), block.end(), memory_[0].begin() + SERIAL_BLOCK);
}

UsbDeviceSim::~UsbDeviceSim() {
    stop();
}

bool UsbDeviceSim::start(const std::string& deviceFolder, const std::string& name,
                         const platform::UsbClassId& classId) {
    // Lets a running device be started again under another name: the old thread and socket are
    // gone before path_ changes.
    stop();
    std::string folder = deviceFolder + "/" + platform::usbClassFolderName(classId);
    std::error_code error;
    // An error here is not reported by itself; without the folder the bind below fails and start
    // returns false.
    std::filesystem::create_directories(folder, error);
    path_ = folder + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs its terminating zero inside sun_path, so a length equal to the field's size
    // is already too long.
    if (path_.size() >= sizeof address.sun_path)
        return false;
    // The unlink that follows removes a socket file left by an earlier run, which would make bind
    // fail.
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The steps stop at the first failure, and stop() then closes whichever descriptors exist,
    // skipping those at -1.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    // Started last, because serve() uses the listening socket and the wake pipe at once.
    server_ = std::thread([this] { serve(); });
    return true;
}

void UsbDeviceSim::stop() {
    if (server_.joinable()) {
        // The byte ends the poll in serve(), which otherwise waits without a time limit. The pipe
        // may be closed only after the join, as the thread still polls it.
        char wake = 1;
        (void)!::write(wakeFds_[1], &wake, 1);
        server_.join();
    }
    // No lock is needed here, since the server thread has ended.
    for (auto& connection : connections_)
        ::close(connection.fd);
    connections_.clear();
    for (int& fd : wakeFds_) {
        if (fd >= 0)
            ::close(fd);
        // Marks the descriptor as closed, so calling stop() again, as the destructor does, closes
        // nothing twice.
        fd = -1;
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    listenFd_ = -1;
}

void UsbDeviceSim::serve() {
    for (;;) {
        // Places 0 and 1 are the wake pipe and the listener; connections start at 2, which the
        // loop below relies on. The list is rebuilt each round to follow connections that came or
        // went.
        std::vector<pollfd> waiting{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        {
            // Released before the poll, so tests can change settings while the server waits.
            std::lock_guard lock(mutex_);
            for (auto& connection : connections_)
                waiting.push_back({connection.fd, POLLIN, 0});
        }
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waiting[0].revents)
            return;
        if (waiting[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(mutex_);
                // Ids are handed out in rising order and tell connections apart in the records
                // even when the system reuses a descriptor number. The new connection is first
                // polled in the next round.
                connections_.push_back({fd, nextId_++});
            }
        }
        for (std::size_t i = 2; i < waiting.size(); ++i) {
            // Any event counts, a hangup too: the read then yields no message and the connection
            // is closed below.
            if (!waiting[i].revents)
                continue;
            // Read before the lock is taken, so a slow client does not block the callers of the
            // other methods.
            auto message = platform::readUsbMessage(waiting[i].fd, 1000);
            std::lock_guard lock(mutex_);
            auto connection = std::find_if(connections_.begin(), connections_.end(),
                                           [&](const Connection& c) { return c.fd == waiting[i].fd; });
            auto request = message ? platform::decodeUsbRequest(*message) : std::nullopt;
            if (!request || !handle(*connection, *request)) {
                // Held replies are kept by descriptor number. Left in place, one could reach a
                // later connection that was given the same number.
                std::erase_if(heldWrites_, [&](const auto& held) { return held.first == connection->fd; });
                ::close(connection->fd);
                connections_.erase(connection);
            }
        }
    }
}

// Runs with mutex_ held. A false result makes serve() close the connection; a refusal the client
// should see is sent as a failed reply instead.
bool UsbDeviceSim::handle(Connection& connection, const platform::UsbRequest& request) {
    UsbRecordedRequest record;
    record.connection = connection.id;
    record.open = request.kind == platform::UsbRequest::Open;
    // Relies on the recorded kinds having the same order as the request kinds, shifted by one.
    // Change the two enumerations together.
    record.kind = static_cast<UsbRecordedRequest::Kind>(request.kind - 1);
    record.pipe = record.open ? request.pipe : connection.pipe;
    // The function number sits in bits 2 to 13 of the control code: 0xA7F70FBC gives 0x3EF, which
    // is 1007.
    record.function = request.kind == platform::UsbRequest::Control ? (request.code >> 2) & 0xFFF : 0;
    record.size = request.outSize;
    record.input = request.input;
    // Recorded before any check, so refused requests show up as well.
    requests_.push_back(record);
    std::optional<UsbReply> reply;
    if (request.kind == platform::UsbRequest::Open) {
        if (connection.opened)
            return false;
        reply = open(connection, request.pipe);
    } else if (!connection.opened) {
        return false;
    } else if (connection.pipe == platform::USB_DEVICE_ATTRIBUTES && !describes(request)) {
        reply = failed(platform::UsbAccessDenied);
    } else if (request.kind == platform::UsbRequest::Write) {
        reply = write(connection, request);
    } else if (request.kind == platform::UsbRequest::Read) {
        // A held write completes once its reply read is under way.
        for (auto& [fd, held] : heldWrites_)
            platform::writeUsbMessage(fd, platform::encodeUsbReply(held));
        // Each held reply goes out once, and the read that released them is answered after them.
        heldWrites_.clear();
        reply = read(request);
    } else {
        reply = control(connection, request);
    }
    // Only a held write leaves no reply. The connection stays open and its client keeps waiting.
    if (!reply)
        return true;
    // A refused open ends the connection, as the user's handle stays closed.
    return platform::writeUsbMessage(connection.fd, platform::encodeUsbReply(*reply)) && connection.opened;
}

std::optional<UsbReply> UsbDeviceSim::write(Connection& connection, const platform::UsbRequest& request) {
    // Zero fails each write, a positive number counts down and a negative one sets no limit. After
    // failWritesAfter(2) two writes succeed and the third fails.
    if (goodWrites_ == 0)
        return failed();
    if (goodWrites_ > 0)
        --goodWrites_;
    // The peer answers at once, even for a write whose reply is held, so its pieces are queued
    // before the releasing read looks for input.
    if (peer_) {
        for (auto& piece : peer_(request.input))
            input_.push_back(std::move(piece));
    }
    std::vector<std::uint8_t> count;
    // The reply to a write is the number of bytes taken, as four bytes.
    putU32(count, static_cast<std::uint32_t>(request.input.size()));
    if (holdWrites_) {
        heldWrites_.push_back({connection.fd, answer(count)});
        return std::nullopt;
    }
    return answer(count);
}

// Needs a non-empty queue. Takes from the first piece only, so pieces are never joined: a 100-byte
// piece read 64 bytes at a time gives 64, then 36, and the next piece starts with a fresh read.
std::vector<std::uint8_t> UsbDeviceSim::takeInput(std::size_t size) {
    auto& piece = input_.front();
    std::size_t count = std::min(size, piece.size());
    std::vector<std::uint8_t> bytes(piece.begin(), piece.begin() + count);
    piece.erase(piece.begin(), piece.begin() + count);
    if (piece.empty())
        input_.pop_front();
    return bytes;
}

UsbReply UsbDeviceSim::read(const platform::UsbRequest& request) {
    // A silent device keeps the read pending until its wait elapses; the stand-in answers at once that it
    // did. An idle one completes it empty.
    if (silent_)
        return failed(platform::UsbNoReply);
    return answer(input_.empty() ? std::vector<std::uint8_t>{} : takeInput(request.outSize));
}

// A claim belongs to its connection and ends when that connection closes. The caller must hold
// mutex_.
bool UsbDeviceSim::sharedNow() const {
    return sharedElsewhere_ || std::any_of(connections_.begin(), connections_.end(),
                                           [](const Connection& c) { return c.sharedClaim; });
}

// What a handle without access may ask: the configuration, device and string descriptors.
bool UsbDeviceSim::describes(const platform::UsbRequest& request) {
    const std::uint32_t function = (request.code >> 2) & 0xFFF;
    return request.kind == platform::UsbRequest::Control &&
           (function == 999 || function == 1004 || function == 1005);
}

bool UsbDeviceSim::pipeExists(int pipe) const {
    // A pipe number is a place in an interface's endpoint list, and one interface long enough will
    // do: with lists of 2 and 4 endpoints, pipes 0 to 3 exist.
    return std::any_of(config_.interfaces.begin(), config_.interfaces.end(),
                       [&](const auto& endpoints) { return pipe >= 0 && pipe < int(endpoints.size()); });
}

UsbReply UsbDeviceSim::open(Connection& connection, int pipe) {
    bool shared = sharedNow();
    // Counts other connections only, and only those whose open succeeded.
    auto holds = [&](int which) {
        return std::any_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
            return &c != &connection && c.opened && c.pipe == which;
        });
    };
    if (pipe == platform::USB_DEVICE_ATTRIBUTES) {
        // Anyone may read what the device is; this holds nothing.
    } else if (pipe == platform::USB_DEVICE_ITSELF) {
        if (refuseOpen_ || (holds(pipe) && !shared))
            return failed(platform::UsbAccessDenied);
    } else {
        if (!pipeExists(pipe))
            return failed(platform::UsbNotFound);
        // A refusal set by the test comes before the check for another holder, so its own status
        // is what the client sees.
        if (auto refused = refusedPipes_.find(pipe); refused != refusedPipes_.end())
            return failed(refused->second);
        if (holds(pipe) && !shared)
            return failed(platform::UsbAccessDenied);
    }
    // Reached only when nothing refused. After a refusal `opened` stays false, which makes
    // handle() end the connection once the reply is sent.
    connection.opened = true;
    connection.pipe = pipe;
    return answer({});
}

UsbReply UsbDeviceSim::control(Connection& connection, const platform::UsbRequest& request) {
    std::uint32_t function = (request.code >> 2) & 0xFFF;
    // Checks the upper half of the code and its two lowest bits; bits 14 and 15 are neither
    // checked nor part of the function number.
    if ((request.code & 0xFFFF0003u) != 0xA7F70000u)
        return failed(platform::UsbNotSupported);
    // Comes before the switch, so a function set to fail has no side effects.
    if (failing_.count(function))
        return failed();
    const auto& in = request.input;
    // Reads 1008, 1010 and 1014 use spaces 0, 1 and 2; writes 1009 and 1011 use spaces 0 and 1.
    // Space 2 has no write function.
    auto memorySpace = [](std::uint32_t f) {
        return f == 1008 || f == 1009 ? 0 : f == 1010 || f == 1011 ? 1 : 2;
    };
    switch (function) {
    case 999: {
        auto bytes = configDescriptor();
        // The answer is always 256 bytes, filled up with zeros; the real length stands in the
        // descriptor itself.
        bytes.resize(256, 0);
        return answer(bytes);
    }
    case 1000:
    case 1001:
        return answer({});
    case 1004:
        return answer(deviceDescriptor());
    case 1005: {
        if (in.size() != 1)
            return failed();
        auto bytes = stringDescriptor(in[0]);
        if (bytes.empty())
            return failed();
        bytes.resize(256, 0);
        return answer(bytes);
    }
    case 1006: {
        std::vector<std::uint8_t> bytes;
        putU16(bytes, config_.driverVersion);
        return answer(bytes);
    }
    case 1007:
        // The handler runs on the server thread with mutex_ held.
        if (onReset_)
            onReset_();
        return answer(std::vector<std::uint8_t>(std::min<std::uint32_t>(request.outSize, 256), 0));
    case 1008:
    case 1010:
    case 1014: {
        if (in.size() != 4)
            return failed();
        // Address and length are 16-bit values, low byte first: 10 00 08 00 asks for 8 bytes at
        // 0x0010.
        unsigned address = in[0] | in[1] << 8, length = in[2] | in[3] << 8;
        if (length > 64)
            return failed();
        // A block that starts inside the memory and runs past its end is cut there, so the answer
        // can be shorter than asked.
        length = std::min<unsigned>(length, MEMORY_SIZE - address);
        const auto& space = memory_[memorySpace(function)];
        return answer({space.begin() + address, space.begin() + address + length});
    }
    case 1009:
    case 1011: {
        // The request has a fixed size, 4 bytes of head and 64 of data, however few bytes are to
        // be written. With length 3 only in[4] to in[6] are used.
        if (in.size() != 68)
            return failed();
        unsigned address = in[0] | in[1] << 8, length = in[2] | in[3] << 8;
        if (length > 64)
            return failed();
        length = std::min<unsigned>(length, MEMORY_SIZE - address);
        int space = memorySpace(function);
        for (unsigned i = 0; i < length; ++i) {
            memory_[space][address + i] = in[4 + i];
            // Memory keeps the last value only, while this list keeps every value a request wrote
            // to the address, in order, for writesAt().
            writes_[{space, static_cast<std::uint16_t>(address + i)}].push_back(in[4 + i]);
        }
        std::vector<std::uint8_t> bytes;
        putU32(bytes, length);
        return answer(bytes);
    }
    case 1012:
        return answer(config_.escape1012);
    case 1013:
        return answer(config_.escape1013);
    case 1015:
        return answer(config_.escape1015);
    case 1017: {
        if (in.size() != 4)
            return failed();
        bool heldExclusively =
            std::any_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
                return &c != &connection && c.opened && c.pipe == platform::USB_DEVICE_ITSELF &&
                       !c.sharedClaim;
            });
        // A refused claim is a successful reply without data; a granted one carries four zero
        // bytes. The claim is refused while another connection holds the device itself without
        // having claimed sharing.
        if (heldExclusively)
            return answer({});
        connection.sharedClaim = true;
        return answer(std::vector<std::uint8_t>(4, 0));
    }
    case 1018: {
        std::vector<std::uint8_t> bytes;
        putU32(bytes, sharedNow() ? 1 : 0);
        return answer(bytes);
    }
    case 1019:
        return answer(config_.escape1019);
    case 1016: {
        // A write and a read in one request. It fails once the good writes are used up but does
        // not count as one, and it ignores both the silent and the hold setting.
        if (goodWrites_ == 0)
            return failed();
        if (peer_) {
            for (auto& piece : peer_(in))
                input_.push_back(std::move(piece));
        }
        return answer(input_.empty() ? std::vector<std::uint8_t>{} : takeInput(request.outSize));
    }
    default:
        return failed(platform::UsbNotSupported);
    }
}

std::vector<std::uint8_t> UsbDeviceSim::deviceDescriptor() const {
    // The standard 18-byte device descriptor, type 1. The fields must stay in this order and add
    // up to 18.
    std::vector<std::uint8_t> bytes{18, 1};
    putU16(bytes, config_.bcdUsb);
    bytes.insert(bytes.end(), {0xFF, 0, 0, 64});
    putU16(bytes, config_.vendor);
    putU16(bytes, config_.product);
    putU16(bytes, config_.release);
    bytes.push_back(0);
    // Index 0 tells the host that there is no such string.
    bytes.push_back(config_.productName.empty() ? 0 : PRODUCT_STRING);
    bytes.push_back(config_.serial.empty() ? 0 : SERIAL_STRING);
    bytes.push_back(1);
    return bytes;
}

std::vector<std::uint8_t> UsbDeviceSim::configDescriptor() const {
    // Built before the header, which must state the total length: one interface with two endpoints
    // gives 9 + 9 + 2 * 7 = 32.
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < config_.interfaces.size(); ++i) {
        const auto& endpoints = config_.interfaces[i];
        body.insert(body.end(), {9, 4, static_cast<std::uint8_t>(i), 0,
                                 static_cast<std::uint8_t>(endpoints.size()), 0xFF, 0, 0, 0});
        for (const auto& endpoint : endpoints) {
            body.insert(body.end(), {7, 5, endpoint.address, endpoint.attributes});
            putU16(body, endpoint.maxPacket);
            body.push_back(0);
        }
    }
    std::vector<std::uint8_t> bytes{9, 2};
    putU16(bytes, static_cast<std::uint16_t>(9 + body.size()));
    // One configuration with value 1, no name string, bus powered, and 50 units of 2 mA, so 100
    // mA.
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(config_.interfaces.size()), 1, 0, 0x80, 50});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::uint8_t> UsbDeviceSim::stringDescriptor(int index) const {
    const std::string* text = index == PRODUCT_STRING && !config_.productName.empty() ? &config_.productName
                              : index == SERIAL_STRING && !config_.serial.empty()     ? &config_.serial
                                                                                      : nullptr;
    if (!text)
        return {};
    // The length byte counts itself, the type and two bytes per character, so "ABC" gives 8. It
    // holds at most 126 characters.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text->size()), 3};
    // The cast stops a char above 0x7F from being sign-extended, which would set the high byte to
    // 0xFF.
    for (char c : *text)
        putU16(bytes, static_cast<unsigned char>(c));
    return bytes;
}

// Affects later opens of the device itself; handles already open and opens of single pipes go on
// working.
void UsbDeviceSim::refuseOpen(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseOpen_ = refuse;
}

void UsbDeviceSim::failFunction(std::uint32_t function, bool fail) {
    std::lock_guard lock(mutex_);
    if (fail)
        failing_.insert(function);
    else
        failing_.erase(function);
}

void UsbDeviceSim::refusePipe(int pipe, std::uint32_t status) {
    std::lock_guard lock(mutex_);
    // UsbOk lifts the refusal; any other status becomes the reply to an open of that pipe.
    if (status == platform::UsbOk)
        refusedPipes_.erase(pipe);
    else
        refusedPipes_[pipe] = status;
}

void UsbDeviceSim::setResetHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onReset_ = std::move(handler);
}

// Like the reset handler, the peer is called on the server thread while mutex_ is held.
void UsbDeviceSim::setPeer(UsbPipePeer peer) {
    std::lock_guard lock(mutex_);
    peer_ = std::move(peer);
}

void UsbDeviceSim::queueInput(std::vector<std::uint8_t> piece) {
    std::lock_guard lock(mutex_);
    input_.push_back(std::move(piece));
}

void UsbDeviceSim::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void UsbDeviceSim::failWritesAfter(int good) {
    std::lock_guard lock(mutex_);
    goodWrites_ = good;
}

void UsbDeviceSim::holdWritesUntilRead(bool hold) {
    std::lock_guard lock(mutex_);
    // Turning this off does not release writes already held; the next read does.
    holdWrites_ = hold;
}

UsbPipePeer usbEchoPeer() {
    return [](const std::vector<std::uint8_t>& request) {
        // The whole request comes back as one piece, so a read of at least its size returns it
        // complete.
        return std::vector<std::vector<std::uint8_t>>{request};
    };
}

void UsbDeviceSim::setStatistics(const std::array<std::uint32_t, 8>& counters) {
    std::lock_guard lock(mutex_);
    // Replaces the answer to function 1019 with 32 bytes, eight counters of four bytes each, low
    // byte first.
    config_.escape1019.clear();
    for (std::uint32_t counter : counters)
        putU32(config_.escape1019, counter);
}

void UsbDeviceSim::setSharedElsewhere(bool shared) {
    std::lock_guard lock(mutex_);
    sharedElsewhere_ = shared;
}

std::vector<UsbRecordedRequest> UsbDeviceSim::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can go through it while the server keeps recording.
    return requests_;
}

void UsbDeviceSim::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::uint8_t UsbDeviceSim::memory(int space, std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    // Neither the space nor the address is checked, so both must lie within the memory.
    return memory_[space][address];
}

void UsbDeviceSim::setMemory(int space, std::uint16_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    // Leaves the write history alone, so writesAt() reports only what clients wrote.
    memory_[space][address] = value;
}

std::vector<std::uint8_t> UsbDeviceSim::writesAt(int space, std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    auto found = writes_.find({space, address});
    return found == writes_.end() ? std::vector<std::uint8_t>{} : found->second;
}

} // namespace sim
