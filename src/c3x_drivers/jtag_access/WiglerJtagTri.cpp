/*
 * Builds memory and I/O-client accesses out of TMS steps and partial scans on the controller
 * stream. An access first writes the address through I/O mode 1, then moves the data through a
 * mode chosen by size and data width. Both steps enter Shift-DR with Tms(3, 1), select the mode in
 * five bits, check for readiness, shift the data and leave with Tms(3, 3). The first failure stays
 * in error_ until GetError reports it or a new start clears it. Parameters and the comm flag sit
 * in one static table, so a change through one object affects the others.
 */
#include "WiglerJtagTri.h"

#include "DelayMs.h"

#include <cstring>
#include <vector>

namespace {

// Indexes as used below: 0 clock, 1 the value coded for command 0x19, 2 and 3 reset delays in ms,
// 4 the I/O check in bit 7, 5 address bits, 6 data width, 8 extra clocks, 9 connect variant.
constexpr std::uint16_t DEFAULTS[WiglerJtagTri::PARAM_COUNT] = {8000, 3000, 100, 500, 1, 32, 32, 2, 0, 2};

// Shared by every object of the process, as the holders expect.
struct ProcessTable {
    std::uint16_t params[WiglerJtagTri::PARAM_COUNT];
    bool ioCheck;
    int commFlag; // 0 off, 2 armed, 1 takes effect at the next data write
    int blockReadMode;
    ProcessTable() { reset(); }
    void reset() {
        std::memcpy(params, DEFAULTS, sizeof params);
        // With the default of 1, bit 7 is clear, so mode selection starts out unchecked.
        ioCheck = DEFAULTS[4] & 0x80;
        commFlag = 0;
        blockReadMode = 0x13;
    }
};

ProcessTable& table() {
    static ProcessTable t;
    return t;
}

constexpr int STAY = JLOW_SCAN_PARTIAL;
constexpr int WRITE_STAY = JLOW_SCAN_TDI_GIVEN | STAY;
constexpr int TRANSFER_STAY = JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO | STAY;
constexpr int READ_STAY = JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO | STAY;

// Lowest byte first, because scans shift the low bit first: 0x12345678 becomes 78 56 34 12.
void bytesOf(std::uint32_t value, unsigned char* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t valueOf(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count && i < 4; ++i)
        value |= std::uint32_t(bytes[i]) << (8 * i);
    return value;
}

// A scan that stays in Shift-DR: count, mode byte, data.
void stayScan(IOrvJtagLow& low, int n, int mode, const unsigned char* in) {
    WiglerJtagAcc::scanCount(low, n);
    low.Scan(mode);
    // Data bytes follow only when TDI is given; the mask ignores the stay flag. Bits round up to
    // whole bytes, so 5 bits take one byte and 12 take two.
    if ((mode & 6) == JLOW_SCAN_TDI_GIVEN && in)
        low.Write((n + 7) / 8, in);
}

} // namespace

int WiglerJtagTri::param(int index) {
    return index >= 0 && index < PARAM_COUNT ? table().params[index] : 0xFFFF;
}

void WiglerJtagTri::resetProcessTable() {
    table().reset();
}

// Only the first error sticks, yet the caller gets the one that just happened.
int WiglerJtagTri::fail(int error) {
    if (!error_)
        error_ = error;
    return error;
}

// The three levels become bits 0 to 2, so (1, 0, 1) is sent as 5. Execute makes them take effect
// now rather than with a later batch.
void WiglerJtagTri::setXPins(int a, int b, int c) {
    low_->Cmd1(0x1B, (a & 1) | (b & 1) << 1 | (c & 1) << 2);
    low_->Execute();
}

int WiglerJtagTri::Initialize() {
    setXPins(1, 0, 1);
    low_->Begin();
    low_->Execute();
    for (const int pins : {5, 0x88, 0x82}) {
        low_->Cmd1(0x1A, pins);
        low_->Execute();
        if (pins == 5) {
            low_->Tms(1, 1);
            low_->Execute();
        }
    }
    // Five clocks with TMS high reach Test-Logic-Reset from any TAP state.
    low_->Tms5(0x1F);
    low_->Execute();
    // TMS 1 then 0: the first clock stays in Test-Logic-Reset, the second enters Run-Test/Idle,
    // where every later scan expects to begin.
    low_->Tms(2, 1);
    low_->Execute();
    error_ = 0;
    return 0;
}

// Pending commands go out first. The sticky error takes precedence over the stream's result and is
// cleared by being read.
int WiglerJtagTri::GetError() {
    const int executed = low_->Execute();
    const int error = error_;
    error_ = 0;
    return error ? error : executed;
}

// Returns the previous value, or 0xFFFF for an index outside the table. Values are stored in 16
// bits.
int WiglerJtagTri::SetParam(int index, int value) {
    if (index < 0 || index >= PARAM_COUNT)
        return 0xFFFF;
    ProcessTable& t = table();
    const int old = t.params[index];
    t.params[index] = static_cast<std::uint16_t>(value);
    // The table keeps what SetClock answers, which may differ from the clock asked for.
    if (index == 0)
        t.params[0] = static_cast<std::uint16_t>(SetClock(value));
    else if (index == 1) {
        low_->Cmd1(0x18, 1);
        // Up to 127 goes out unchanged; larger values are counted in units of 128, rounded up,
        // with bit 7 as marker. 3000 gives 24 units and is sent as 0x98.
        low_->Cmd1(0x19, value <= 127 ? value : 0x80 | ((value + 127) >> 7));
    } else if (index == 4)
        t.ioCheck = value & 0x80;
    return old;
}

// Holds the third pin low for param(2) ms while the other two keep the levels given, then raises
// it.
int WiglerJtagTri::Reset(int a, int b) {
    setXPins(a, b, 0);
    low_->Tms(1, 0);
    // The clock must leave the buffer before the delay, or it would reach the target only
    // afterwards.
    low_->Execute();
    DelayMs(param(2));
    low_->Tms(1, 0);
    setXPins(a, b, 1);
    low_->Tms(1, 0);
    low_->Execute();
    if (param(3))
        DelayMs(param(3));
    else {
        // Without a fixed delay, polls until bit 2 of the reply clears, at most 300 times 10 ms,
        // about three seconds.
        for (int i = 0; i < 300; ++i) {
            low_->Cmd0(0x13);
            if (!(low_->ReadByte() & 0x04))
                break;
            DelayMs(10);
        }
    }
    low_->Tms(1, 0);
    return 0;
}

// n may be at most 32, the size of the local buffers. Callers mask the result to the bits they
// need.
std::uint32_t WiglerJtagTri::transferValue(bool instruction, int n, std::uint32_t in) {
    unsigned char data[4], out[4] = {};
    bytesOf(in, data);
    if (instruction)
        TransferIR(n, data, out);
    else
        TransferDR(n, data, out);
    return valueOf(out, (n + 7) / 8);
}

int WiglerJtagTri::WriteIR(int n, std::uint32_t data) {
    unsigned char bytes[4];
    bytesOf(data, bytes);
    return WiglerJtagAcc::WriteIR(n, bytes);
}

// The bypass register is one bit long and captures 0, so the input returns one place higher: 0xAA
// over 8 bits must read back as 0x54.
int WiglerJtagTri::CheckBypass(int n, std::uint32_t in, std::uint32_t* out) {
    WriteIR(8, 0xFF);
    const std::uint32_t got = transferValue(false, n, in);
    if (out)
        *out = got;
    // Shifting a 32-bit one by 32 is undefined, hence the separate case.
    const std::uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    if ((got & mask) != ((in << 1) & mask))
        return fail(BYPASS_FAILED);
    return 0;
}

int WiglerJtagTri::Connect(int x) {
    const int variant = param(9);
    if (variant == 1) {
        WriteIR(2, 2);
        return 0;
    }
    // This variant is a fixed sequence whose replies are not examined.
    if (variant == 4) {
        WriteIR(8, 4);
        unsigned char id[4];
        ReadDR(32, id);
        transferValue(true, 8, 0x10);
        transferValue(false, 16, 3);
        transferValue(true, 8, 0xC0);
        transferValue(false, 3, 2);
        transferValue(true, 8, 0xC1);
        return 0;
    }
    WriteIR(8, 0xC0);
    if (variant == 2) {
        const std::uint32_t pair = std::uint32_t(x & 3);
        // Repeats the low two bits of x four times and sets bit 8. For x = 2 this is 0x1AA, and
        // the reply must be 0x155: the low byte one place up behind a leading 1.
        const std::uint32_t pattern = 1u << 8 | pair << 6 | pair << 4 | pair << 2 | pair;
        const std::uint32_t got = transferValue(false, 9, pattern) & 0x1FF;
        if (got != (((pattern & 0xFF) << 1) | 1))
            return fail(MODE_NOT_CONFIRMED);
        WriteIR(8, 0xC1);
    }
    return 0;
}

// Bit 4 accompanies the four mode bits. With the check on, the mode must come back one bit late:
// mode 5 sends 0x15 and accepts 0x0A or 0x0B.
int WiglerJtagTri::selectIO(int mode, bool check) {
    const unsigned char field = static_cast<unsigned char>(0x10 | (mode & 15));
    if (!check) {
        stayScan(*low_, 5, WRITE_STAY, &field);
        return 0;
    }
    stayScan(*low_, 5, TRANSFER_STAY, &field);
    unsigned char captured = 0;
    low_->Read(1, &captured);
    if ((captured >> 1 & 15) != (mode & 15))
        return fail(MODE_NOT_CONFIRMED);
    return 0;
}

// Takes a single status reply without looping here; bit 6 set means the client is not ready.
bool WiglerJtagTri::waitReady() {
    low_->Cmd0(0x14);
    low_->Cmd0(0x10);
    return !(low_->ReadByte() & 0x40);
}

// Extra clocks with TMS low, spent in Run-Test/Idle: 12 cycles become two groups of five and one
// of two.
void WiglerJtagTri::extraCycles() {
    const int cycles = param(8);
    for (int i = 0; i < cycles / 5; ++i)
        low_->Tms5(0);
    low_->Tms(cycles % 5, 0);
}

// Every exit, errors included, must send Tms(3, 3), since the next access assumes Run-Test/Idle.
// With n = 0 only the mode is selected.
int WiglerJtagTri::ReadIO(int mode, unsigned char* buffer, int n) {
    low_->Tms(3, 1);
    if (const int error = selectIO(mode, table().ioCheck)) {
        low_->Tms(3, 3);
        return error;
    }
    if (n == 0) {
        low_->Tms(3, 3);
        return 0;
    }
    if (!waitReady()) {
        low_->Tms(3, 3);
        return fail(NOT_READY);
    }
    stayScan(*low_, n, READ_STAY, nullptr);
    // Without a buffer the reply must still be fetched, or the next read would receive these
    // bytes.
    std::vector<unsigned char> discard(buffer ? 0 : std::size_t((n + 7) / 8));
    low_->Read((n + 7) / 8, buffer ? buffer : discard.data());
    low_->Tms(3, 3);
    extraCycles();
    return 0;
}

int WiglerJtagTri::WriteIO(int mode, const unsigned char* data, int n) {
    low_->Tms(3, 1);
    if (const int error = selectIO(mode, table().ioCheck)) {
        low_->Tms(3, 3);
        return error;
    }
    if (!waitReady()) {
        low_->Tms(3, 3);
        return fail(NOT_READY);
    }
    stayScan(*low_, n, WRITE_STAY, data);
    // The flag works once. The TAP pauses in Update-DR for command 0x1C, and the last TMS 0 then
    // enters Run-Test/Idle.
    if (table().commFlag == 1) {
        table().commFlag = 0;
        low_->Tms(2, 3);
        low_->Cmd1(0x1C, 4);
        low_->Tms(1, 0);
    } else
        low_->Tms(3, 3);
    extraCycles();
    return 0;
}

int WiglerJtagTri::SetAddress(std::uint32_t address) {
    unsigned char bytes[4];
    bytesOf(address, bytes);
    return WriteIO(1, bytes, param(5));
}

// A 16-bit width fetches a 16-bit word and picks the byte by address bit 0. Otherwise bytes and
// halfwords come from a 32-bit word: a byte at an address ending in 3 is shifted down by 24.
int WiglerJtagTri::ReadMem(std::uint32_t address, std::uint32_t* value, int size) {
    if (const int error = SetAddress(address))
        return error;
    unsigned char bytes[4] = {};
    std::uint32_t word = 0;
    if (param(6) == 16) {
        if (const int error = ReadIO(5, bytes, 16))
            return error;
        word = valueOf(bytes, 2);
        if (size == 1)
            word = (address & 1 ? word >> 8 : word) & 0xFF;
    } else if (size == 1 || size == 2) {
        if (const int error = ReadIO(7, bytes, 32))
            return error;
        word = valueOf(bytes, 4);
        word = size == 1 ? (word >> (8 * (address & 3))) & 0xFF : (word >> (8 * (address & 2))) & 0xFFFF;
    } else {
        if (const int error = ReadIO(5, bytes, 32))
            return error;
        word = valueOf(bytes, 4);
    }
    if (value)
        *value = word;
    return 0;
}

int WiglerJtagTri::WriteMem(std::uint32_t address, std::uint32_t value, int size) {
    if (const int error = SetAddress(address))
        return error;
    const int width = param(6);
    int mode = 4;
    std::uint32_t lane = value;
    if (size == 1) {
        mode = 8;
        // Moves the value to its byte lane: 0xAB at an address ending in 2 on a 32-bit width
        // becomes 0x00AB0000.
        lane = (value & 0xFF) << (8 * (width == 16 ? address & 1 : address & 3));
    } else if (size == 2 && width != 16) {
        mode = 6;
        lane = (value & 0xFFFF) << (8 * (address & 2));
    }
    // Done after SetAddress, which also uses WriteIO and would otherwise use up the flag.
    if (table().commFlag == 2)
        table().commFlag = 1;
    unsigned char bytes[4];
    bytesOf(lane, bytes);
    return WriteIO(mode, bytes, width);
}

// The address is sent once, and count is in words of param(6) bits. Replies are collected up to
// 1024 bytes before a Read, so 32-bit words arrive 256 at a time, with the rest fetched after the
// loop.
int WiglerJtagTri::ReadBlock(std::uint32_t address, std::uint32_t count, unsigned char* buffer) {
    if (const int error = SetAddress(address))
        return error;
    const int width = param(6);
    const int bytesPerWord = width / 8 > 0 ? width / 8 : 1;
    const std::uint32_t batch = std::uint32_t(1024 / bytesPerWord);
    const unsigned char field = static_cast<unsigned char>(0x10 | (table().blockReadMode & 15));
    std::uint32_t pending = 0;
    unsigned char* into = buffer;
    for (std::uint32_t i = 0; i < count; ++i) {
        low_->Tms(3, 1);
        stayScan(*low_, 5, WRITE_STAY, &field);
        low_->Cmd0(0x14);
        stayScan(*low_, width, READ_STAY, nullptr);
        if (++pending == batch) {
            low_->Read(int(pending) * bytesPerWord, into);
            into += pending * std::uint32_t(bytesPerWord);
            pending = 0;
        }
        low_->Tms(3, 3);
        extraCycles();
    }
    if (pending)
        low_->Read(int(pending) * bytesPerWord, into);
    return 0;
}

int WiglerJtagTri::WriteBlock(std::uint32_t address, std::uint32_t count, const unsigned char* buffer) {
    if (const int error = SetAddress(address))
        return error;
    const int width = param(6);
    const int bytesPerWord = width / 8 > 0 ? width / 8 : 1;
    const unsigned char field = 0x12;
    for (std::uint32_t i = 0; i < count; ++i) {
        low_->Tms(3, 1);
        stayScan(*low_, 5, WRITE_STAY, &field);
        low_->Cmd0(0x14);
        stayScan(*low_, width, WRITE_STAY, buffer + i * std::uint32_t(bytesPerWord));
        low_->Tms(3, 3);
    }
    // Readiness is asked once, after the last word, instead of costing a reply per word.
    low_->Cmd0(0x10);
    if (low_->ReadByte() & 0x40)
        return fail(NOT_READY);
    return 0;
}

// Each step relies on the one before: TAP reset, target reset, bypass check, connect, then the
// client.
int WiglerJtagTri::Start(int a, int b) {
    Initialize();
    if (const int error = Reset(a, b))
        return error;
    if (const int error = CheckBypass(8, 0xAA, nullptr))
        return error;
    const bool variant2 = param(9) == 2;
    if (const int error = Connect(variant2 ? 2 : 1))
        return error;
    if (variant2)
        WriteIR(8, 0xC1);
    if (const int error = ReadIO(11, nullptr, 0))
        return error;
    unsigned char status = 0;
    // The client is expected to have no data yet, so a successful read is the failure: the call
    // returns 1 and GetError later gives 6.
    if (ReadIO(11, &status, 8) == 0) {
        error_ = READY_AT_START;
        return 1;
    }
    error_ = 0; // the not-ready answer was the one wanted
    low_->Execute();
    const unsigned char control[2] = {0xC3, 0x00};
    return WriteIO(0, control, 12);
}

// Arms one write: WriteMem moves 2 to 1, and the WriteIO carrying its data clears it.
int WiglerJtagTri::SetCommFlag(int on) {
    table().commFlag = on ? 2 : 0;
    return 0;
}
