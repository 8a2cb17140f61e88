// The scan-controller ports of the network emulator: the drivers were written for a controller card on
// processor I/O ports, and here each port access or scan becomes a command for the emulator, gathered in
// the bridge's command buffer and sent over its "ComLow" link.

#include "modules/link_c3x/OrvComUrdo.h"
#include "modules/link_c3x/UrdoShared.h"

#include <cstdio>
#include <cstring>

namespace urdo {

// The lock is recursive, so a thread that holds it can take it again without deadlock.
std::recursive_mutex& bridgeLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Returns a reference to the pointer itself, so a caller can set or clear it. The callbacks below
// read it without taking the lock, so it must stay set, and its object alive, while a driver
// function runs.
OrvComUrdo*& currentBridge() {
    static OrvComUrdo* current = nullptr;
    return current;
}

// The static table starts with use counts of 0, which joinConnection() takes as free slots.
Connection* connectionTable() {
    static Connection table[OrvComUrdo::CONNECTION_SLOTS];
    return table;
}

} // namespace urdo

namespace {

constexpr std::uint8_t FIRMWARE_QUERY[6] = {0x3F, 0x01, 0x00, 0xCC, 0x34, 0xFF};
constexpr std::uint8_t START_FRAME[6] = {0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF};
constexpr std::uint8_t LED_ON[6] = {0x3F, 0x01, 0x00, 0x83, 0x7D, 0xFF};
constexpr std::uint8_t LED_OFF[6] = {0x3F, 0x01, 0x00, 0x84, 0x7C, 0xFF};
constexpr std::uint8_t CHECK = 1, CHECK_QUESTION = 29, CHECK_ANSWER = 30;
// Cannot clash with a real result, since registerByte() otherwise returns a single byte, at most
// 0xFF.
constexpr std::uint16_t NO_REGISTER = 0xFFFF;

// Without a bridge calling, the drivers would touch the controller card's ports themselves; a process
// here has no such ports, so nothing is read or written, and the log says so.
void noBridge(const char* what, std::uint16_t port) {
    std::fprintf(stderr, "URDO: no bridge is calling its driver; %s of port 0x%x dropped\n", what,
                 unsigned(port));
}

// Rounds a bit count up to whole 16-bit words and gives the size in bytes: 16 bits give 2, 17 give
// (17 + 15) >> 3 = 4, and 0 gives 0 because the lowest bit is cleared.
std::size_t scanBytes(std::uint16_t bits) {
    return ((std::size_t(bits) + 15) >> 3) & ~std::size_t(1);
}

// The register byte a port below 0x8000 addresses, or NO_REGISTER for registers from 2048 on.
std::uint16_t registerByte(std::uint32_t registerNumber) {
    // A port below the base address wraps round and is refused: port 0x27E with base 0x280 gives
    // 0xFFFE, which is not below 2048.
    const std::uint32_t r = registerNumber & 0xFFFF;
    if (r >= 2048)
        return NO_REGISTER;
    // Only the low byte is kept, and registers from 1024 on are moved up by 32: register 4 gives
    // 4, register 1028 gives 4 + 32 = 36.
    return r < 1024 ? std::uint8_t(r) : std::uint8_t((r & 0xFF) + 32);
}

int cbRegisterWrite(std::uint16_t port, std::uint16_t value) {
    if (OrvComUrdo* bridge = urdo::currentBridge())
        return bridge->portWrite(port, value);
    noBridge("write", port);
    return 1;
}

std::uint16_t cbRegisterRead(std::uint16_t port) {
    if (OrvComUrdo* bridge = urdo::currentBridge())
        return bridge->portRead(port);
    noBridge("read", port);
    return 0;
}

std::uint16_t cbRegisterAccess(std::uint16_t port, std::uint16_t offset, std::uint16_t value, int flag) {
    OrvComUrdo* bridge = urdo::currentBridge();
    return bridge ? bridge->registerAccess(port, offset, value, flag) : 1;
}

// A scan's result becomes the result of the driver's scan-controller function, where 0 is success:
// 0 when the emulator took the scan (and answered, when an answer was due), 1 otherwise.
int scanResult(bool done) {
    return done ? 0 : 1;
}

// One buffer serves as input and output. This works because scan() copies the input into the
// command buffer before the reply is written over it.
int cbScan13(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* data) {
    const std::uint16_t abcn[4] = {a, b, c, n};
    OrvComUrdo* bridge = urdo::currentBridge();
    return scanResult(bridge && bridge->scan(13, abcn, data, data));
}

int cbScan12(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, const std::uint8_t* data,
             std::uint8_t* result) {
    const std::uint16_t abcn[4] = {a, b, c, n};
    OrvComUrdo* bridge = urdo::currentBridge();
    return scanResult(bridge && bridge->scan(12, abcn, data, result));
}

int cbScan10(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, const std::uint8_t* data) {
    const std::uint16_t abcn[4] = {a, b, c, n};
    OrvComUrdo* bridge = urdo::currentBridge();
    return scanResult(bridge && bridge->scan(10, abcn, data, nullptr));
}

int cbScan11(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* result) {
    const std::uint16_t abcn[4] = {a, b, c, n};
    OrvComUrdo* bridge = urdo::currentBridge();
    return scanResult(bridge && bridge->scan(11, abcn, nullptr, result));
}

int cbCommand6(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    OrvComUrdo* bridge = urdo::currentBridge();
    return scanResult(bridge && bridge->command6(a, b, c, d));
}

int cbSetPrefix(std::uint16_t offset, std::uint8_t count) {
    OrvComUrdo* bridge = urdo::currentBridge();
    return bridge ? bridge->setPrefix(offset, count) : 1;
}

int cbRunState(int running) {
    OrvComUrdo* bridge = urdo::currentBridge();
    return bridge ? bridge->runState(running) : 1;
}

} // namespace

// The order must match the members of UrdoScanCallbacks. cbScan13 and cbScan11 have the same
// signature, so the compiler would not notice if they were swapped. The table is static, so its
// address stays valid for the life of the process.
const UrdoScanCallbacks& urdoScanCallbacks() {
    static const UrdoScanCallbacks callbacks = {cbRegisterWrite, cbRegisterRead, cbRegisterAccess, cbScan13,
                                                cbScan12,        cbScan10,       cbScan11,         cbCommand6,
                                                cbSetPrefix,     cbRunState};
    return callbacks;
}

// Allocates the buffer on first use and starts it empty; later calls find the full size and leave
// the gathered bytes alone. Running out of memory is reported as false instead of an exception.
bool OrvComUrdo::bufferReady() {
    if (buffer_.size() == COMMAND_BUFFER_SIZE)
        return true;
    try {
        buffer_.assign(COMMAND_BUFFER_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fill_ = 0;
    return true;
}

void OrvComUrdo::appendBytes(const std::uint8_t* bytes, std::size_t count) {
    if (!bufferReady())
        return;
    // A command that would not fit goes out after what is already gathered, never over it.
    if (fill_ + count > buffer_.size())
        send();
    // After a flush fill_ is 0, so a block of up to COMMAND_BUFFER_SIZE bytes goes in whole, and
    // fill_ never passes the end of the buffer.
    const std::size_t n = std::min(count, buffer_.size() - fill_);
    if (n)
        std::memcpy(buffer_.data() + fill_, bytes, n);
    fill_ += n;
}

void OrvComUrdo::append(std::initializer_list<std::uint8_t> bytes) {
    appendBytes(bytes.begin(), bytes.size());
}

// Words travel low byte first: 0x0280 is gathered as 80 02.
void OrvComUrdo::append16(std::uint16_t value) {
    append({std::uint8_t(value), std::uint8_t(value >> 8)});
}

// An empty buffer counts as success, so callers can flush before their own command without
// checking whether anything is waiting.
int OrvComUrdo::send() {
    if (fill_ == 0 || !comLow_) {
        fill_ = 0;
        return 1;
    }
    const int count = int(fill_);
    // Emptied before the transfer, so commands the link fails to take are dropped and not sent a
    // second time.
    fill_ = 0;
    return comLow_->tx(count, buffer_.data()) == count ? 1 : 0;
}

// Sends all that is gathered in one transfer, with the request as its last command, so earlier
// buffered writes go out ahead of the read that follows them. Success needs the full count of
// reply bytes.
int OrvComUrdo::sendWithReply(std::uint8_t* reply, int count) {
    const int sent = int(fill_);
    fill_ = 0;
    if (!comLow_ || sent == 0)
        return 0;
    return comLow_->txrx(sent, buffer_.data(), count, reply) == count ? 1 : 0;
}

// Writes below 0x8000 are only gathered and go out with the next send, read or scan; writes from
// 0xE000 on are sent at once. With base 0x280, writing 0x1234 to port 0x284 gathers C4 34 12.
// Ports from 0xE000 to 0xEFFF take just the low byte of the value, ports from 0xF000 on the whole
// word.
int OrvComUrdo::portWrite(std::uint16_t port, std::uint16_t value) {
    if (port < 0x8000) {
        const std::uint16_t reg = registerByte(std::uint32_t(port - baseAddress_));
        if (reg == NO_REGISTER)
            return 1;
        append({std::uint8_t(0xC0 | reg)});
        append16(value);
        return 1;
    }
    if (port < 0xE000)
        return 1;
    if (port < 0xF000) {
        append({0x11});
        append16(port & 0xFFF);
        append({std::uint8_t(value)});
    } else {
        append({0x13});
        append16(port & 0xFFF);
        append16(value);
    }
    return send();
}

// Uses the same port ranges as portWrite(), but each read that reaches the emulator flushes the
// buffer, because its answer is needed now. Ports from 0x8000 to 0xDFFF read as 0 without any
// traffic.
std::uint16_t OrvComUrdo::portRead(std::uint16_t port) {
    std::uint8_t reply[2] = {};
    if (port < 0x8000) {
        const std::uint16_t reg = registerByte(std::uint32_t(port - baseAddress_));
        if (reg == NO_REGISTER)
            return 0xC0;
        append({std::uint8_t(0x80 | reg)});
        sendWithReply(reply, 2);
        return std::uint16_t(reply[0] | reply[1] << 8);
    }
    if (port < 0xE000)
        return 0;
    if (port < 0xF000) {
        append({0x10});
        append16(port & 0xFFF);
        sendWithReply(reply, 1);
        return reply[0];
    }
    append({0x12});
    append16(port & 0xFFF);
    sendWithReply(reply, 2);
    return std::uint16_t(reply[0] | reply[1] << 8);
}

std::uint16_t OrvComUrdo::registerAccess(std::uint16_t port, std::uint16_t offset, std::uint16_t value,
                                         int flag) {
    const std::uint16_t reg = registerByte(std::uint32_t(port - baseAddress_) + offset);
    if (reg == NO_REGISTER)
        return 0xC0;
    // The top bit of the register byte carries the flag: register 4 is sent as 0x84 when the flag
    // is set and as 0x04 when it is not.
    append({20, std::uint8_t(reg | (flag ? 0x80 : 0))});
    append16(value);
    std::uint8_t reply[2] = {};
    sendWithReply(reply, 2);
    return std::uint16_t(reply[0] | reply[1] << 8);
}

// Gathers the command byte, the four words and any input data, then sends them; abcn[3] is the
// length in bits. Returns 1 on success, which scanResult() turns into the driver's 0.
int OrvComUrdo::scan(std::uint8_t command, const std::uint16_t abcn[4], const std::uint8_t* in,
                     std::uint8_t* out) {
    // Starting from an empty buffer keeps the command in one piece: 65535 bits make 8192 data
    // bytes, which with the 9 bytes of command and words stay well below 16384.
    if (!send())
        return 0;
    const std::size_t bytes = scanBytes(abcn[3]);
    std::size_t replyBytes = bytes, at = 0;
    // A prefix set by setPrefix() narrows one command 11 scan and is then used up; other scans
    // leave it waiting. With offset 4 and count 2 only two bytes are answered, and they land in
    // out[4] and out[5].
    if (command == 11 && prefix_.pending) {
        append({21});
        append16(prefix_.offset);
        append({prefix_.count});
        replyBytes = prefix_.count;
        at = prefix_.offset;
        prefix_.pending = false;
    }
    append({command});
    for (int i = 0; i < 4; ++i)
        append16(abcn[i]);
    if (in)
        appendBytes(in, bytes);
    // Command 10 has no answer, so waiting for one here would fail a good scan.
    if (command == 10)
        return send();
    if (!out)
        return 0;
    return sendWithReply(out + at, int(replyBytes));
}

int OrvComUrdo::command6(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    if (!send())
        return 0;
    append({6});
    for (std::uint16_t word : {a, b, c, d})
        append16(word);
    return send();
}

// Nothing about the prefix is sent yet; it is kept until the next command 11 scan, and a second
// call before that replaces the first.
int OrvComUrdo::setPrefix(std::uint16_t offset, std::uint8_t count) {
    const int sent = send();
    prefix_ = {offset, count, true};
    return sent;
}

// Flushes first, so the commands that start or stop the target are not held back in the buffer;
// the LED follows the run state only when bit 1 of flags_ is set.
int OrvComUrdo::runState(int running) {
    const int sent = send();
    if (flags_ & 2)
        setLed(running != 0);
    return sent;
}

// Bridges that do not use the network link have nothing to ask and count as connected. Otherwise
// the emulator must answer the question byte 29 with 30.
bool OrvComUrdo::checkConnection() {
    if (!networkLink())
        return true;
    append({CHECK, CHECK_QUESTION});
    std::uint8_t answer = 0;
    return sendWithReply(&answer, 1) && answer == CHECK_ANSWER;
}

void OrvComUrdo::setLed(bool on) {
    if (!networkLink() || !led_ || on == ledOn_ || !comLow_)
        return;
    // The LED frame bypasses the command buffer, so gathered commands must go first to keep their
    // order.
    send();
    std::uint8_t reply[5] = {};
    // The new state is noted only after a full answer, so a failed switch is tried again on the
    // next call.
    if (comLow_->txrx(6, on ? LED_ON : LED_OFF, 5, reply) == 5)
        ledOn_ = on;
}

// The whole table is searched for this link before a free slot is taken. If slot 0 is free and
// slot 1 holds the link, taking slot 0 would list the link twice and repeat the start-up exchange.
// False means that other links fill the table.
bool OrvComUrdo::joinConnection() {
    urdo::Connection* table = urdo::connectionTable();
    for (int i = 0; i < CONNECTION_SLOTS; ++i)
        if (table[i].useCount > 0 && table[i].link == comLow_) {
            ++table[i].useCount;
            slot_ = i;
            return true;
        }
    for (int i = 0; i < CONNECTION_SLOTS; ++i)
        if (table[i].useCount == 0) {
            table[i] = {1, comLow_, 0};
            slot_ = i;
            return true;
        }
    return false;
}

void OrvComUrdo::leaveConnection() {
    if (slot_ < 0)
        return;
    urdo::Connection& entry = urdo::connectionTable()[slot_];
    // The last user clears the entry, which frees the slot and forgets its link and firmware.
    if (--entry.useCount <= 0)
        entry = {};
    // With the slot forgotten, a second call does not lower the count again.
    slot_ = -1;
}

bool OrvComUrdo::connect() {
    if (networkDriver_) {
        if (!joinConnection()) {
            setErrorOnce("No connection with QVTnet emulator.");
            return false;
        }
        const bool joined = urdo::connectionTable()[slot_].useCount > 1;
        if (!connectNetwork()) {
            setErrorOnce(joined ? "No connection with QVT net emulator."
                                : "No connection with QVTnet emulator.");
            return false;
        }
        return true;
    }
    if (strovik_) {
        if (c3xStrovik_)
            driver_.entry().InitCom(nullptr, comLow_);
        return true;
    }
    // The drivers without the network emulator drive a controller card on processor I/O ports, which
    // this system, like the later Windows family, does not let a program reach.
    setErrorText("NT is not supported");
    return false;
}

bool OrvComUrdo::connectNetwork() {
    // A network driver gets the callbacks and no link, whereas connect() gives the other kind the
    // link and no callbacks. This comes before the shared-connection shortcut because each bridge
    // has its own driver to prepare.
    driver_.entry().InitCom(&urdoScanCallbacks(), nullptr);
    if (!bufferReady())
        return false;
    urdo::Connection& entry = urdo::connectionTable()[slot_];
    // Another bridge has already started the emulator on this link, so its firmware number is
    // taken over and the exchange below is skipped.
    if (entry.useCount > 1) {
        firmware_ = entry.firmware;
        return true;
    }

    std::uint8_t answer = 0;
    if (comLow_->txrx(int(sizeof FIRMWARE_QUERY), FIRMWARE_QUERY, 1, &answer) != 1) {
        setErrorText("Cannot read firmware version");
        return false;
    }
    option_ = false;
    optionByte_ = 0;
    if (answer == '-' || answer == '#') {
        std::uint8_t length[2] = {};
        const bool lengthRead = comLow_->rx(2, length) == 2;
        // The length comes low byte first, and two more bytes follow the data: 02 00 means 4 bytes
        // are still to be read. They are read for '-' too, so that they are not taken for the
        // answer to a later command.
        const std::size_t rest = std::size_t(length[0] | length[1] << 8) + 2;
        std::vector<std::uint8_t> data(rest);
        const bool dataRead = lengthRead && comLow_->rx(int(rest), data.data()) == int(rest);
        if (answer == '#') {
            if (!dataRead || rest < 4) {
                setErrorText("Cannot read firmware version");
                return false;
            }
            firmware_ = std::uint16_t(data[0] | data[1] << 8);
            // Overrides the LED parameter, after which setLed() does nothing for this bridge.
            if (firmware_ < 13)
                led_ = false;
            if (firmware_ >= 19) {
                option_ = true;
                optionByte_ = family_ == C3X ? 0 : 1;
            }
        }
    }

    if (comLow_->tx(int(sizeof START_FRAME), START_FRAME) != int(sizeof START_FRAME)) {
        setErrorText("Cannot communicate with QVTNet");
        return false;
    }
    pause(delay_);
    if (!checkConnection()) {
        setErrorText("QVTNet does not respond correctly");
        return false;
    }
    append({14});
    for (std::uint16_t word : {baseAddress_, std::uint16_t(1000), std::uint16_t(0), std::uint16_t(0)})
        append16(word);
    if (option_)
        append({5, optionByte_});
    send();

    // Ports from 0xF000 on are sent at once, so the pause really falls between the two writes to
    // 0xF200 instead of between bytes still in the buffer.
    portWrite(0xF204, 3);
    portWrite(0xF200, 0xC1);
    pause(1);
    portWrite(0xF200, 1);
    static constexpr std::uint16_t OFFSETS[11] = {20, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    static constexpr std::uint16_t VALUES[11] = {0x7001, 0, 0, 1, 0, 0, 0x780, 0x808, 0, 0, 0};
    // Setting the top four bits selects the word-write command: base 0x280 with offset 20 gives
    // port 0xF294, sent as address 0x294 with value 0x7001. The order of the offsets is the order
    // on the link.
    for (int k = 0; k < 11; ++k)
        portWrite(std::uint16_t((baseAddress_ + OFFSETS[k]) | 0xF000), VALUES[k]);
    send();
    // Kept for bridges that join this link later and skip the query.
    entry.firmware = firmware_;
    return true;
}
