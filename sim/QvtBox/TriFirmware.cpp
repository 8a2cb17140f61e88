/*
 * Carries out the commands of a probe firmware by driving a JTAG controller with its own byte
 * stream. run decodes one command and reports how many bytes it took; memory commands go through
 * setAddress, readIO and writeIO down to scan and tms, which encode the stream. writeIR,
 * transferDR, readIO and writeIO each expect the TAP in Run-Test/Idle and bring it back there, so
 * they can follow one another freely. Errors are not put into a command's own reply but are
 * collected by a separate command, while params_ and commFlag_ carry settings from one command to
 * the next.
 */
#include "TriFirmware.h"

namespace sim {

namespace {

// Error numbers passed to fail; 0 means success in the methods that return an error.
constexpr int NOT_READY = 3, BYPASS_WRONG = 5, READY_AT_START = 6;

std::uint64_t valueOf(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return value;
}

// Low byte first, rounded up to whole bytes: 12 bits take two. Bytes past the eighth are zero,
// since shifting a 64-bit value that far is undefined.
std::vector<std::uint8_t> bytesOf(std::uint64_t value, int bits) {
    std::vector<std::uint8_t> bytes(std::size_t(bits + 7) / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i < 8 ? value >> (8 * i) : 0);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> TriFirmware::stream(std::initializer_list<std::uint8_t> bytes) {
    const std::vector<std::uint8_t> all(bytes);
    return controller_.execute(all.data(), all.size());
}

// The count has two bits, so 4 is sent as 0: tms(4, 3) becomes 0x43. Taken low bit first, that is
// TMS 1, 1, 0, 0, the way from Run-Test/Idle to Shift-IR.
void TriFirmware::tms(int count, int bits) {
    stream({std::uint8_t(0x40 | (count & 3) << 4 | (bits & 15))});
}

// Shifts n bits and returns the bits read when mode bit 0 is set, else nothing. Up to 62 bits the
// length fits the one-byte head; from 63 on it takes two, so 100 is sent as 0xC0, 0x64. That long
// form has room for 14 bits of length.
std::vector<std::uint8_t> TriFirmware::scan(int n, int mode, const std::uint8_t* data) {
    if (n <= 0)
        return {};
    std::vector<std::uint8_t> bytes;
    if (n < 63)
        bytes = {std::uint8_t(0x80 | n)};
    else
        bytes = {std::uint8_t(0xC0 | n >> 8), std::uint8_t(n & 0xFF)};
    bytes.push_back(std::uint8_t(mode));
    const int count = (n + 7) / 8;
    // Data follows the head only when mode bits 1 and 2 are both clear; a null pointer then sends
    // zeros. Mode 15, used for reading, sends none.
    if ((mode & 6) == 0)
        for (int i = 0; i < count; ++i)
            bytes.push_back(data ? data[i] : 0);
    auto tdo = controller_.execute(bytes.data(), bytes.size());
    if (!(mode & 1))
        return {};
    // A short answer is filled up with zeros, so callers can rely on the length. The bits of an
    // incomplete last byte arrive at its top and are moved down: 12 bits shift the second byte
    // right by 4.
    tdo.resize(std::size_t(count), 0);
    if (n % 8)
        tdo.back() = std::uint8_t(tdo.back() >> (8 - n % 8));
    return tdo;
}

void TriFirmware::writeIR(int n, std::uint64_t value) {
    tms(4, 3);
    const auto data = bytesOf(value, n);
    scan(n, 0, data.data());
    tms(2, 1);
}

std::uint64_t TriFirmware::transferDR(int n, std::uint64_t value) {
    tms(3, 1);
    const auto data = bytesOf(value, n);
    const auto tdo = scan(n, 1, data.data());
    tms(2, 1);
    return valueOf(tdo);
}

// Bit 0x40 of the status byte means still waiting. No status at all counts as not ready.
bool TriFirmware::waitReady() {
    stream({0x14});
    const auto status = stream({0x10});
    return !status.empty() && !(status[0] & 0x40);
}

// Selects an access with a 5-bit field, 0x10 plus the mode, then reads n bits within the same DR
// scan. Mode bit 3 in the scans goes with leaving by three TMS bits, 1, 1, 0, from Shift-DR; every
// way out sends them, or the next access would start in the wrong state. With n 0 only the field
// is sent, and data stays untouched then and on an error.
int TriFirmware::readIO(int mode, int n, std::vector<std::uint8_t>& data) {
    tms(3, 1);
    const std::uint8_t field = std::uint8_t(0x10 | (mode & 15));
    scan(5, 8, &field);
    if (n == 0) {
        tms(3, 3);
        return 0;
    }
    if (!waitReady()) {
        tms(3, 3);
        return NOT_READY;
    }
    data = scan(n, 15);
    tms(3, 3);
    return 0;
}

int TriFirmware::writeIO(int mode, const std::uint8_t* data, int n) {
    tms(3, 1);
    const std::uint8_t field = std::uint8_t(0x10 | (mode & 15));
    scan(5, 8, &field);
    if (!waitReady()) {
        tms(3, 3);
        return NOT_READY;
    }
    scan(n, 8, data);
    // The TMS path is the same 1, 1, 0 as in the other branch, but split so that the extra
    // controller command falls just before the last step. The flag is used up by this one write.
    if (commFlag_ == 1) {
        commFlag_ = 0;
        tms(2, 3);
        stream({0x1C, 4});
        tms(1, 0);
    } else {
        tms(3, 3);
    }
    return 0;
}

int TriFirmware::setAddress(std::uint32_t address) {
    const auto bytes = bytesOf(address, 32);
    return writeIO(1, bytes.data(), params_[5]);
}

// The value is left alone on an error. On a 16-bit bus a size other than 1 yields the whole 16-bit
// word.
int TriFirmware::readMem(std::uint32_t address, int size, std::uint32_t& value) {
    if (const int error = setAddress(address))
        return error;
    std::vector<std::uint8_t> bytes;
    if (params_[6] == 16) {
        if (const int error = readIO(5, 16, bytes))
            return error;
        value = std::uint32_t(valueOf(bytes));
        if (size == 1)
            value = (address & 1 ? value >> 8 : value) & 0xFF;
    } else if (size == 1 || size == 2) {
        if (const int error = readIO(7, 32, bytes))
            return error;
        const auto word = std::uint32_t(valueOf(bytes));
        // Narrow reads fetch the full word and pick the lane by address: a byte at an address
        // ending in 3 is shifted down by 24, a halfword at one ending in 2 by 16.
        value = size == 1 ? (word >> (8 * (address & 3))) & 0xFF : (word >> (8 * (address & 2))) & 0xFFFF;
    } else {
        if (const int error = readIO(5, 32, bytes))
            return error;
        value = std::uint32_t(valueOf(bytes));
    }
    return 0;
}

// The value is moved to the lane its address selects: byte 0xAB at an address ending in 3 goes out
// as 0xAB000000 on a 32-bit bus and as 0xAB00 on a 16-bit one.
int TriFirmware::writeMem(std::uint32_t address, std::uint32_t value, int size) {
    if (const int error = setAddress(address))
        return error;
    const int width = params_[6];
    int mode = 4;
    std::uint32_t lane = value;
    if (size == 1) {
        mode = 8;
        lane = (value & 0xFF) << (8 * (width == 32 ? address & 3 : address & 1));
    } else if (size == 2 && width == 32) {
        mode = 6;
        lane = (value & 0xFFFF) << (8 * (address & 2));
    }
    // Raised only after setAddress, which also goes through writeIO and would otherwise use the
    // flag up on the address.
    if (commFlag_ == 2)
        commFlag_ = 1;
    const auto bytes = bytesOf(lane, width);
    return writeIO(mode, bytes.data(), width);
}

// Clears the stored error but leaves params_ and commFlag_ as they are.
void TriFirmware::initialize() {
    stream({0x1B, 5});
    tms(1, 1);
    stream({0x1A, 0x88, 0x1A, 0x82});
    stream({0x3F});
    tms(2, 1);
    error_ = 0;
}

// Returns the length of the command at `at`, its two head bytes included, or 0 when it is unknown
// or incomplete; in that case nothing has been sent or added to the reply. The caller must make
// sure that both head bytes are there.
std::size_t TriFirmware::run(const std::vector<unsigned char>& request, std::size_t at,
                             std::vector<unsigned char>& reply) {
    const std::size_t size = request.size();
    const auto has = [&](std::size_t bytes) { return at + 2 + bytes <= size; };
    const auto u8 = [&](std::size_t i) { return request[at + 2 + i]; };
    const auto u16 = [&](std::size_t i) { return std::uint32_t(u8(i) | u8(i + 1) << 8); };
    const auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
    const auto put16 = [&](std::uint32_t value) {
        reply.push_back(std::uint8_t(value));
        reply.push_back(std::uint8_t(value >> 8));
    };
    const int widthBytes = params_[6] / 8;
    switch (request[at + 1]) {
    case 0x00:
        initialize();
        return 2;
    case 0xEE:
        put16(std::uint32_t(error_));
        error_ = 0;
        return 2;
    case 0x12:
        put16(256);
        return 2;
    case 0x0E: {
        if (!has(4))
            return 0;
        // Exchanges a parameter: the old value is answered and the new one stored. An index of 10
        // or more answers 0xFFFF and stores nothing, but takes the same 6 bytes.
        const std::uint32_t index = u16(0);
        put16(index < 10 ? params_[index] : 0xFFFF);
        if (index < 10)
            params_[index] = std::uint16_t(u16(2));
        return 6;
    }
    case 0x01: {
        if (!has(2))
            return 0;
        const int pins = (u8(0) & 1) | (u8(1) & 1) << 1;
        // Bit 2 stays clear for two TMS clocks and is then set, with the two requested pins
        // unchanged: both on gives 3, then 7.
        stream({0x1B, std::uint8_t(pins)});
        tms(1, 0);
        tms(1, 0);
        stream({0x1B, std::uint8_t(pins | 4)});
        tms(1, 0);
        return 4;
    }
    case 0x02:
    case 0x03: {
        if (!has(2))
            return 0;
        const int n = int(u16(0));
        const std::size_t bytes = std::size_t(n + 7) / 8;
        if (n <= 0 || bytes > 4 || !has(2 + bytes))
            return 0;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value |= std::uint32_t(u8(2 + i)) << (8 * i);
        if (request[at + 1] == 0x03) {
            writeIR(n, value);
        } else {
            writeIR(8, 0xFF);
            const std::uint64_t out = transferDR(n, value);
            // The bypass register delays the data by one bit, so 0xA5 over 8 bits must come back
            // as 0x4A. A width of 32 has its own mask because shifting a 32-bit 1 that far is
            // undefined.
            const std::uint64_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
            if ((out & mask) != ((std::uint64_t(value) << 1) & mask))
                fail(BYPASS_WRONG);
            const auto data = bytesOf(out, n);
            reply.insert(reply.end(), data.begin(), data.end());
        }
        return 4 + bytes;
    }
    case 0x04:
        if (!has(1))
            return 0;
        writeIR(8, 0xC0);
        writeIR(8, 0xC1);
        return 3;
    case 0x05: {
        if (!has(2))
            return 0;
        initialize();
        writeIR(8, 0xC0);
        writeIR(8, 0xC1);
        std::vector<std::uint8_t> data;
        readIO(11, 0, data);
        // Here success is the error: the target is expected not to be ready yet, so a not-ready
        // result passes without a record.
        if (readIO(11, 8, data) == 0)
            fail(READY_AT_START);
        const auto control = bytesOf(0xC3, 12);
        if (const int error = writeIO(0, control.data(), 12))
            fail(error);
        return 4;
    }
    case 0x07: {
        if (!has(4))
            return 0;
        std::vector<std::uint8_t> data;
        const int n = int(u16(2));
        if (const int error = readIO(int(u16(0)), n, data))
            fail(error);
        // Keeps the reply at the length the request implies even when the read failed, with zeros
        // for the missing data.
        data.resize(std::size_t(n + 7) / 8, 0);
        reply.insert(reply.end(), data.begin(), data.end());
        return 6;
    }
    case 0x08: {
        if (!has(4))
            return 0;
        const int n = int(u16(2));
        const std::size_t bytes = std::size_t(n + 7) / 8;
        if (!has(4 + bytes))
            return 0;
        if (const int error = writeIO(int(u16(0)), request.data() + at + 6, n))
            fail(error);
        return 6 + bytes;
    }
    case 0x09:
        if (!has(4))
            return 0;
        if (const int error = setAddress(u32(0)))
            fail(error);
        return 6;
    case 0x0A: {
        if (!has(5))
            return 0;
        std::uint32_t value = 0;
        if (const int error = readMem(u32(0), u8(4), value))
            fail(error);
        // Four bytes are answered whatever the size, and zero after an error.
        const auto data = bytesOf(value, 32);
        reply.insert(reply.end(), data.begin(), data.end());
        return 7;
    }
    case 0x0B:
        if (!has(9))
            return 0;
        if (const int error = writeMem(u32(0), u32(4), u8(8)))
            fail(error);
        return 11;
    case 0x0C: {
        if (!has(8))
            return 0;
        const std::uint32_t count = u32(4) & 0xFFFF;
        if (const int error = setAddress(u32(0)))
            fail(error);
        // The address is sent once, before the loop. A failed read does not end it: its word is
        // answered as zeros, so the reply keeps count times the word width.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> word;
            if (const int error = readIO(3, params_[6], word))
                fail(error);
            word.resize(std::size_t(widthBytes), 0);
            reply.insert(reply.end(), word.begin(), word.end());
        }
        return 10;
    }
    case 0x0D: {
        if (!has(8))
            return 0;
        const std::uint32_t count = u32(4);
        // The data starts 10 bytes into the command: three words on a 16-bit bus add 6 bytes, 16
        // in all.
        const std::size_t bytes = std::size_t(count) * std::size_t(widthBytes);
        if (!has(8 + bytes))
            return 0;
        if (const int error = setAddress(u32(0)))
            fail(error);
        for (std::uint32_t i = 0; i < count; ++i)
            if (const int error =
                    writeIO(2, request.data() + at + 10 + i * std::size_t(widthBytes), params_[6]))
                fail(error);
        return 10 + bytes;
    }
    case 0x11:
        if (!has(1))
            return 0;
        // Arms the flag at 2, which ordinary writes ignore; the next writeMem lowers it to 1 for
        // its data write.
        commFlag_ = u8(0) ? 2 : 0;
        return 3;
    default:
        return 0;
    }
}

} // namespace sim
