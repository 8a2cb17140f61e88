/*
 * Turns request records into checksummed frames, sends them over a link and decodes the replies,
 * one exchange at a time under lock_. transact and write first read the replies still owed to
 * earlier writes, then send through sendRecord and read through readReply. record_ holds both the
 * frame being sent and the reply, so its contents last only until the next exchange. Requests and
 * replies are logged, and one server of the process at a time may own the log file. Changing the
 * port settings ends in a reset.
 */
#include "RecordProtocolStack/RSPServer186.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <strings.h>

#include "RecordProtocolStack/CommandCodes186.h"
#include "core/KivConfig.h"
#include "core/KivOStream.h"
#include "core/KivProcessGates.h"
#include "core/OrvComDLL.h"

namespace {

constexpr const char* unknownCommand = "***** CMD UNKNOWN";
constexpr const char* hexDigits = "0123456789ABCDEF";
// An ordinary frame's length field holds 8 bits.
constexpr int longestHexRecord = 255;
// The leading bytes of a split load that are sent as hexadecimal digits; the bytes behind them go
// out raw.
constexpr int splitHeaderLength = 10;

bool isSplitLoad(const std::uint8_t* record, int length) {
    return length >= splitHeaderLength && record[0] == command186::BinaryLoad && record[1] == 0x08;
}

bool isStatusPoll(const std::uint8_t* record, int length) {
    if (length < 1)
        return false;
    if (record[0] == command186::GetStatus || record[0] == command186::DisplayIceConfigInfo)
        return true;
    return length == 4 && record[0] == command186::TechnologicalCommand && record[1] == 0x03 &&
           record[2] == 0x00 && record[3] == 0x01;
}

int hexValue(std::uint8_t digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// The byte of two hexadecimal digits, or -1.
int hexPair(const std::uint8_t* digits) {
    int high = hexValue(digits[0]);
    int low = hexValue(digits[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

void appendHex(std::vector<std::uint8_t>& frame, std::uint8_t byte) {
    frame.push_back(static_cast<std::uint8_t>(hexDigits[byte >> 4]));
    frame.push_back(static_cast<std::uint8_t>(hexDigits[byte & 0x0F]));
}

// The two's complement of the byte sum: the bytes and the result add up to 0 modulo 256. A single
// byte 0xA9 gives 0x57.
std::uint8_t complementOfSum(const std::uint8_t* bytes, int count) {
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(-sum);
}

// " %02X" per byte, a line end and seven blanks before every sixteenth, a final line end.
std::string byteDump(std::string_view prefix, const std::uint8_t* bytes, int count) {
    std::string text(prefix);
    char hex[4];
    for (int i = 0; i < count; ++i) {
        // The seven blanks put continued lines under the first byte, since " TX   =" and "   RX ="
        // are seven characters wide.
        if (i > 0 && i % 16 == 0)
            text += "\n       ";
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    text += '\n';
    return text;
}

std::string localTime(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The protocol log file and the last status byte seen, shared by every server of the process. The
// file belongs to the server that opened it: only that server writes to it, and it is closed when that
// server goes.
struct ProtocolLog {
    std::mutex mutex;
    std::filebuf file;
    // Writes through file, so it is declared after it and destroyed before it.
    std::unique_ptr<KivOStream> stream;
    std::string fileName;
    const RSPServer186* opener = nullptr;
    // Comparison start for logStatusSummary. It is kept when the log is closed, so a later server
    // compares with the last status of an earlier one.
    std::uint8_t lastStatus = 0xFF;
};

ProtocolLog& protocolLog() {
    static ProtocolLog log;
    return log;
}

int commandLogMode() {
    std::int32_t mode = 0;
    if (KivKey<KivConfig> config{kivConfigGate})
        if (!config->readInt(0, "CmdLog", "Mode", mode))
            mode = 0;
    return mode;
}

} // namespace

RSPServer186::RSPServer186(std::string_view name, const char* device) : RSPServer(name) {
    if (device != nullptr) {
        ownedLink_ = std::make_unique<OrvComDLL>(device, nullptr);
        // A library that does not load leaves link_ null, and transact, write and setPort then
        // answer -1 until setComm supplies a link.
        if (!ownedLink_->IsLoaded())
            ownedLink_.reset();
    }
    link_ = ownedLink_.get();
    openProtocolLog();
}

RSPServer186::~RSPServer186() {
    {
        std::lock_guard lock(lock_);
        if (ownedLink_)
            ownedLink_->Close();
        ownedLink_.reset();
        link_ = nullptr;
        recordLength_ = 0;
        outstanding_ = 0;
    }
    closeProtocolLog();
    shutdown();
}

void RSPServer186::openProtocolLog() {
    ProtocolLog& shared = protocolLog();
    std::lock_guard lock(shared.mutex);
    if (shared.opener != nullptr)
        return;
    int mode = commandLogMode();
    if (mode == 0)
        return;
    std::string fileName = "cmd";
    // Mode 2 puts 14 digits of local time in the name, so a later run gets a new file; other
    // non-zero modes overwrite cmd.log.
    if (mode == 2)
        fileName += localTime("%Y%m%d%H%M%S");
    fileName += ".log";
    if (shared.file.open(fileName, std::ios::out | std::ios::trunc) == nullptr)
        return;
    shared.stream = std::make_unique<KivOStream>(&shared.file, "RSPServer186.log");
    shared.fileName = fileName;
    shared.opener = this;
    *shared.stream << "LOG to " << fileName << " started at " << localTime("%m/%d/%Y %H:%M:%S") << '\n';
    shared.stream->flush();
    logGate().connect(shared.stream.get());
}

void RSPServer186::closeProtocolLog() {
    ProtocolLog& shared = protocolLog();
    std::lock_guard lock(shared.mutex);
    if (shared.opener != this)
        return;
    // The gate lets go before the stream is destroyed, and the stream goes before the file it
    // writes to is closed.
    logGate().disconnect();
    *shared.stream << "End of " << shared.fileName << " LOG file at " << localTime("%m/%d/%Y %H:%M:%S")
                   << '\n';
    shared.stream->flush();
    shared.stream.reset();
    shared.file.close();
    shared.fileName.clear();
    shared.opener = nullptr;
}

// The server does not own this link: the caller keeps it alive while the server uses it. Taking
// lock_ keeps the link from changing in the middle of an exchange.
void RSPServer186::setComm(IOrvCom* link) {
    std::lock_guard lock(lock_);
    link_ = link;
}

IOrvCom* RSPServer186::getComm() {
    std::lock_guard lock(lock_);
    return link_;
}

const char* RSPServer186::commandName(std::uint8_t code) {
    for (const command186::Name& entry : command186::NAMES)
        if (entry.code == code)
            return entry.text;
    return unknownCommand;
}

// An empty frame means the record cannot be sent. An ordinary record becomes '?', then length,
// bytes and checksum as hexadecimal digits, then a line end: the one byte A9 gives ?01A957, CR and
// LF, 2 * 1 + 7 = 9 bytes. The length is not part of the checksum.
std::vector<std::uint8_t> RSPServer186::encodeRecord(const std::uint8_t* record, int length) {
    std::vector<std::uint8_t> frame;
    if (length < 0)
        return frame;
    if (isSplitLoad(record, length)) {
        // The 17 extra bytes are '?', 2 length digits, 10 more for the header's doubled size, 2
        // checksum digits, CR and the raw checksum byte.
        if (length + 17 > recordBufferSize)
            return frame;
        frame.reserve(static_cast<std::size_t>(length) + 17);
        frame.push_back('?');
        appendHex(frame, splitHeaderLength);
        for (int i = 0; i < splitHeaderLength; ++i)
            appendHex(frame, record[i]);
        appendHex(frame, complementOfSum(record, splitHeaderLength));
        frame.push_back('\r');
        frame.insert(frame.end(), record + splitHeaderLength, record + length);
        frame.push_back(complementOfSum(record + splitHeaderLength, length - splitHeaderLength));
        return frame;
    }
    if (length > longestHexRecord)
        return frame;
    frame.reserve(static_cast<std::size_t>(length) * 2 + 7);
    frame.push_back('?');
    appendHex(frame, static_cast<std::uint8_t>(length));
    for (int i = 0; i < length; ++i)
        appendHex(frame, record[i]);
    appendHex(frame, complementOfSum(record, length));
    frame.push_back('\r');
    frame.push_back('\n');
    return frame;
}

bool RSPServer186::readExactly(int count, std::uint8_t* buffer) {
    return link_->rx(count, buffer) == count;
}

// Returns the data length, leaving the decoded bytes at the start of record_, or NegativeReply or
// ReplyFailed with recordLength_ at 0. The caller holds lock_.
int RSPServer186::readReply(bool log) {
    recordLength_ = 0;
    if (link_ == nullptr) {
        setErrorFlag();
        return ReplyFailed;
    }
    std::uint8_t start = 0;
    // Whatever precedes the sign, such as a line end left from an earlier reply, is thrown away.
    do {
        if (!readExactly(1, &start)) {
            setErrorFlag();
            return ReplyFailed;
        }
    } while (start != '+' && start != '-');
    if (log)
        logText("   RX =");

    std::uint8_t lengthDigits[2];
    if (!readExactly(2, lengthDigits)) {
        setErrorFlag();
        return ReplyFailed;
    }
    int length = hexPair(lengthDigits);
    if (length < 0) {
        logText("Wrong record format\n");
        setErrorFlag();
        return ReplyFailed;
    }
    // At most 2 * 255 + 2 bytes, well inside the record buffer.
    const int bodyLength = 2 * length + 2;
    if (!readExactly(bodyLength, record_.data())) {
        logText("Read data failed\n");
        setErrorFlag();
        return ReplyFailed;
    }
    // Decodes in place: byte i is written at i after its digits at 2 * i and 2 * i + 1 were read,
    // so no unread digit is overwritten and the checksum digits at 2 * length stay intact.
    std::uint8_t sum = 0;
    bool digitsValid = true;
    for (int i = 0; i < length; ++i) {
        int byte = hexPair(&record_[2 * i]);
        digitsValid = digitsValid && byte >= 0;
        record_[i] = static_cast<std::uint8_t>(byte);
        sum = static_cast<std::uint8_t>(sum + record_[i]);
    }
    // A refusal is tested after its body has been read, so the search for the next reply does not
    // start inside it. Its digits and checksum are not judged, and the error flag stays as it was.
    if (start == '-') {
        logText("Negative response\n");
        return NegativeReply;
    }
    if (!digitsValid) {
        logText("Wrong record format\n");
        setErrorFlag();
        return ReplyFailed;
    }
    // Replies carry the plain sum, not its complement: the one byte 20 needs the checksum 20.
    // Unreadable checksum digits give -1 and never match.
    if (hexPair(&record_[2 * length]) != sum) {
        logText("Wrong checksum\n");
        setErrorFlag();
        return ReplyFailed;
    }
    if (log && logConnected())
        logText(byteDump("", record_.data(), length));
    recordLength_ = length;
    return length;
}

bool RSPServer186::drainOutstanding() {
    // Each reply still owed to an earlier write is read off, a refusal included. A failed read
    // leaves the count, so a later call tries again.
    while (outstanding_ > 0) {
        if (readReply(true) == ReplyFailed)
            return false;
        --outstanding_;
    }
    return true;
}

bool RSPServer186::sendRecord(const std::uint8_t* record, int length) {
    std::vector<std::uint8_t> frame = encodeRecord(record, length);
    if (frame.empty()) {
        error("Record cannot be framed", nullptr, length);
        return false;
    }
    std::memcpy(record_.data(), frame.data(), frame.size());
    recordLength_ = static_cast<int>(frame.size());
    if (link_->tx(recordLength_, record_.data()) != recordLength_) {
        setErrorFlag();
        return false;
    }
    return true;
}

void RSPServer186::logRequest(const std::uint8_t* record, int length) {
    if (!logConnected())
        return;
    std::string text = length > 0 ? commandName(record[0]) : unknownCommand;
    text += ":\n";
    text += byteDump(" TX   =", record, length);
    logText(text);
}

void RSPServer186::logStatusSummary(std::uint8_t status) {
    struct Bit {
        const char* label;
        int bit;
    };
    static constexpr Bit bits[] = {{"DELTA_RUN =", 7}, {"ERROR_FLG =", 6}, {"USER_VCC  =", 5},
                                   {"VCC_SOURCE=", 4}, {"TRACE_RUN =", 1}, {"RUN_STATE =", 0}};
    std::string text(57, ' ');
    text += "*--- STATUS\n";
    ProtocolLog& shared = protocolLog();
    {
        std::lock_guard lock(shared.mutex);
        const std::uint8_t last = shared.lastStatus;
        // An unchanged status logs the heading alone. From 0x21 to 0x20 the difference is 0x01, so
        // all six lines appear and only RUN_STATE gets the X; bits 2 and 3 have no line.
        if (status != last) {
            for (const Bit& line : bits) {
                const bool set = (status >> line.bit) & 1;
                const bool changed = ((status ^ last) >> line.bit) & 1;
                text.append(62, ' ').append(line.label).append(set ? "1" : "0");
                text += changed ? " X\n" : "\n";
            }
        }
        shared.lastStatus = status;
    }
    logText(text);
}

int RSPServer186::transact(const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                           int replyCapacity, int* replyLength) {
    std::lock_guard lock(lock_);
    if (link_ == nullptr || request == nullptr || requestLength < 0)
        return -1;
    // Owed replies come first; otherwise the answer to an earlier write would be taken for the
    // answer to this request.
    if (!drainOutstanding())
        return -1;
    const bool logged = (statusLogOption_.load() & 1) != 0 || !isStatusPoll(request, requestLength);
    if (logged)
        logRequest(request, requestLength);
    if (!sendRecord(request, requestLength))
        return -1;
    const int length = readReply(logged);
    if (length < 0)
        return -1;
    if (length > replyCapacity || (length > 0 && reply == nullptr)) {
        setErrorFlag();
        return -1;
    }
    if (replyLength != nullptr)
        *replyLength = length;
    if (length > 0)
        std::memcpy(reply, record_.data(), static_cast<std::size_t>(length));
    if (logged && request[0] == command186::GetStatus && length > 0)
        logStatusSummary(record_[0]);
    return length;
}

// Returns the length of the record, not of the reply, and only after the emulator has accepted it.
int RSPServer186::write(const std::uint8_t* record, int length) {
    std::lock_guard lock(lock_);
    if (link_ == nullptr || record == nullptr || length < 0)
        return -1;
    logRequest(record, length);
    if (!drainOutstanding() || !sendRecord(record, length))
        return -1;
    // Counted before reading: when the read fails the count stays at 1, and the next transact or
    // write drains it before sending.
    ++outstanding_;
    const int reply = readReply(true);
    if (reply == ReplyFailed)
        return -1; // still owed: the next operation reads it first
    --outstanding_;
    // The emulator refused the record, so nothing of it took effect.
    return reply == NegativeReply ? -1 : length;
}

// The caller holds lock_. Forgetting the owed replies keeps the next operation from waiting for
// answers from before the reset.
int RSPServer186::resetLocked() {
    RSPServer::reset();
    outstanding_ = 0;
    return 1;
}

int RSPServer186::reset() {
    std::lock_guard lock(lock_);
    return resetLocked();
}

int RSPServer186::setPort(const char* port, const char* speedOrAddress) {
    std::lock_guard lock(lock_);
    if (link_ == nullptr)
        return -1;
    const char* linkName = link_->Name();
    const bool parallel = linkName != nullptr && std::strcmp(linkName, "PPORT") == 0;
    // getPort names a serial port "COM" and the link's number, and the serial page hands that text
    // back: the link takes the number alone, as it gave it.
    if (!parallel && port != nullptr && strncasecmp(port, "COM", 3) == 0)
        port += 3;
    link_->ParamSet("port", port);
    link_->ParamSet(parallel ? "addr" : "baud", speedOrAddress);
    return resetLocked();
}

std::string RSPServer186::getPort() {
    std::lock_guard lock(lock_);
    if (link_ == nullptr)
        return {};
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    // The buffer starts zeroed and its last byte is set again, so the text ends even when the link
    // stores nothing or fills it.
    link_->ParamGetValue("port", value);
    value[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
    const char* linkName = link_->Name();
    if (linkName != nullptr && std::strcmp(linkName, "PPORT") == 0) {
        // The link counts parallel ports from 1, the connection pages from 0.
        if (value[0] != '\0')
            --value[0];
        return value;
    }
    return std::string("COM") + value;
}

std::string RSPServer186::getBaudOrAddress() {
    std::lock_guard lock(lock_);
    if (link_ == nullptr)
        return {};
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    const char* linkName = link_->Name();
    const bool parallel = linkName != nullptr && std::strcmp(linkName, "PPORT") == 0;
    link_->ParamGetValue(parallel ? "addr" : "baud", value);
    value[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
    return value;
}

// Answers -1 for another name, 0 when the value holds no number and the old option stays, 1 when
// it is stored. Only bit 0 matters to transact: 3 logs the status polls, 2 does not.
int RSPServer186::setOption(const char* name, const char* value) {
    if (name == nullptr || strcasecmp(name, "Status") != 0)
        return -1;
    int option = 0;
    if (value == nullptr || std::sscanf(value, "%d", &option) != 1)
        return 0;
    statusLogOption_.store(option);
    return 1;
}
