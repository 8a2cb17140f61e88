/*
 * Turns register writes into command bytes for a JTAG interface and keeps its own record of the
 * TAP state. A scan request goes from call to programScan, which loads the registers; the last
 * write, to MINOR_CMD, starts runScan. Below LONG_SCAN bits runScan sends the header and scan
 * command and QVTTransfer moves the data; a longer scan is only brought to its shift state, and
 * QVTTransfer does the rest. Both work from length_ and mode_, so a transfer must directly follow
 * its own scan. Link failures gather in error_, which programScan clears and takeError reports.
 */
#include "QvtEmu8990.h"

#include "SetJtagClock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// This is 8176 bits, exactly 1022 bytes, so each full stretch ends on a byte boundary and the next
// one starts at a whole byte of the buffers.
constexpr int STRETCH_BITS = 0x1FF0;
// The first length whose high part (0x2000 >> 8 = 0x20) no longer fits the five bits that
// writeHeader has for it.
constexpr int LONG_SCAN = 0x2000;

// Indexed by the low three bits of the scan mode: bit 0 adds reading TDO, bits 1 and 2 pick what
// goes to TDI.
const char* const MODE_NAMES[8] = {" JLOW_SCAN_TDI_GIVEN", " JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO",
                                   " JLOW_SCAN_CYCLE",     " JLOW_SCAN_CYCLE | JLOW_SCAN_GET_TDO",
                                   " JLOW_SCAN_TDI_ZERO",  " JLOW_SCAN_TDI_ZERO | JLOW_SCAN_GET_TDO",
                                   " JLOW_SCAN_TDI_ONE",   " JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO"};

bool recirculating(int mode) {
    return (mode & 6) == 2;
}

// Words of scan memory as the controller shifts them: lowest byte first.
std::vector<std::uint8_t> bytesOf(const std::uint16_t* words, int count) {
    std::vector<std::uint8_t> bytes(std::size_t(count) + 1, 0);
    // The word 0x1234 becomes the bytes 0x34, 0x12; storeBytes does the reverse.
    for (int i = 0; i < count; ++i)
        bytes[std::size_t(i)] = std::uint8_t(words[i / 2] >> (8 * (i & 1)));
    return bytes;
}

// With an odd count the last word changes in its low half and keeps its high half, so the caller
// clears the words first.
void storeBytes(std::uint16_t* words, const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        std::uint16_t& w = words[i / 2];
        w = (i & 1) ? std::uint16_t((w & 0x00FF) | bytes[i] << 8) : std::uint16_t((w & 0xFF00) | bytes[i]);
    }
}

} // namespace

// Rows are the state left, columns the state entered. From reset to shift-DR the entry is 0x0042,
// one byte with four TMS bits 0, 1, 0, 0. From reset to pause-IR it is 0x3650: 0x36 gives five
// bits 0, 1, 1, 0, 1 up to exit1-IR, then 0x50 gives a single 0. The columns for the exit1 states
// are zero because a scan gets there by itself.
std::uint16_t tmsMove(int from, int to) {
    static constexpr std::uint16_t table[10][10] = {
        {0x0000, 0x0000, 0x0050, 0x0050, 0x0042, 0x0026, 0x002a, 0x3650, 0x0000, 0x0000},
        {0x0000, 0x0000, 0x0050, 0x0050, 0x0042, 0x0026, 0x002a, 0x3650, 0x0000, 0x0000},
        {0x0077, 0x0077, 0x0000, 0x0000, 0x0071, 0x0043, 0x0045, 0x002b, 0x0000, 0x0000},
        {0x0077, 0x0077, 0x0000, 0x0000, 0x0071, 0x0043, 0x0045, 0x002b, 0x0000, 0x0000},
        {0x003f, 0x003f, 0x0073, 0x0073, 0x0027, 0x2f50, 0x0061, 0x2f61, 0x0000, 0x0000},
        {0x003f, 0x003f, 0x0073, 0x0073, 0x0027, 0x2f50, 0x3750, 0x0061, 0x0000, 0x0000},
        {0x003f, 0x003f, 0x0073, 0x0073, 0x0061, 0x2f50, 0x3750, 0x2f61, 0x0000, 0x0000},
        {0x003f, 0x003f, 0x0073, 0x0073, 0x0027, 0x0061, 0x3750, 0x2f61, 0x0000, 0x0000},
        {0x004f, 0x004f, 0x0061, 0x0061, 0x0072, 0x0027, 0x0050, 0x3750, 0x0000, 0x0000},
        {0x004f, 0x004f, 0x0061, 0x0061, 0x0043, 0x0027, 0x002b, 0x0050, 0x0000, 0x0000}};
    if (from < 0 || from > 9 || to < 0 || to > 9)
        return 0;
    return table[from][to];
}

// Writes a line when a log is set and the trace level is at least the line's level. Text beyond
// 511 characters is cut.
void QvtEmu8990::trace(int level, const char* format, ...) {
    if (!log_ || trace_ < level)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *log_ << line;
    log_->flush();
}

// This and the two helpers below note a failure in error_ and carry on, so a scan runs to its end
// and its caller learns of the failure from takeError.
void QvtEmu8990::execute() {
    if (low_->Execute())
        error_ = true;
}

void QvtEmu8990::sendBytes(int count, const std::uint8_t* bytes) {
    if (low_->Write(count, bytes) < count)
        error_ = true;
}

void QvtEmu8990::receiveBytes(int count, std::uint8_t* bytes) {
    if (low_->Read(count, bytes) < count)
        error_ = true;
}

bool QvtEmu8990::takeError() {
    const bool error = error_;
    error_ = false;
    return error;
}

// Sends the TMS bytes and feeds the same bytes to the tracker, so that both stay in step. From a
// shift or pause state to itself the move is not empty: shift-DR to shift-DR is 0x27, TMS 1, 1, 1,
// 0, 0, which passes through update and capture again.
void QvtEmu8990::moveTo(int state) {
    const std::uint16_t move = tmsMove(state_, state);
    for (int byte : {move >> 8, move & 0xFF}) {
        if (!byte)
            continue;
        low_->WriteByte(byte);
        tracker_.TapStateTrack(byte);
    }
    // An empty move still counts between codes that share a table row, such as 2 and 3. An exit1
    // state cannot be reached this way, so asking for one leaves state_ as it was.
    if (move || state_ == state || state < EMU_EXIT1_DR)
        state_ = state;
}

void QvtEmu8990::QvtEmu8990_WriteReg(int number, std::uint16_t value) {
    if (number >= 0 && number <= 9) {
        trace(1, "CNTL%d=0x%x\n", number, value);
        cntl_[number] = value;
        // The scan mode is derived on each write of CNTL4: bit 10 asks for TDO, bits 8 and 9
        // select the TDI source. With 0x0700 set the result is 1 | source[3] = 1, given data with
        // TDO read; with those bits clear it is source[0] = 4, zeros.
        if (number == CNTL4) {
            static constexpr std::uint16_t source[4] = {4, 6, 2, 0};
            mode_ = std::uint16_t((value & 0x400 ? 1 : 0) | source[(value >> 8) & 3]);
        }
        return;
    }
    switch (number) {
    case MINOR_CMD:
        trace(1, "MINOR_CMD=0x%x\n", value);
        minor_ = value;
        // A minor command of the form 0x4xxx with bit 7 set starts the work, so the major command,
        // CNTL4 and the counter must be written before it. A top digit of 1 in the major command
        // means a plain state move, 3 a scan; other values of either register are just stored.
        if ((value >> 12) == 4 && (value & 0x80)) {
            if ((major_ >> 12) == 1)
                moveTo(major_ & 7);
            else if ((major_ >> 12) == 3)
                runScan();
        }
        break;
    case MAJOR_CMD:
        trace(1, "MAJOR_CMD=0x%x\n", value);
        major_ = value;
        break;
    case CNT1_LOW:
        trace(1, "CNT1_LOW=0x%x\n", value);
        counter1_ = (counter1_ & 0xFFFF0000u) | value;
        break;
    case CNT1_HIGH:
        trace(1, "CNT1_HIGH=0x%x\n", value);
        counter1_ = (counter1_ & 0xFFFFu) | std::uint32_t(value) << 16;
        break;
    case CNT2_LOW:
        trace(1, "CNT2_LOW=0x%x\n", value);
        break;
    case CNT2_HIGH:
        trace(1, "CNT2_HIGH=0x%x\n", value);
        break;
    case STAT0:
        trace(1, "STAT0=0x%x\n", value);
        break;
    default:
        trace(1, "OTHER_REG(0x%x)=0x%x\n", number, value);
        break;
    }
}

std::uint16_t QvtEmu8990::QvtEmu8990_ReadReg(int number) {
    std::uint16_t value = 0;
    if (number >= 0 && number <= 9) {
        value = cntl_[number];
        trace(5, "0x%x = CNTL%d\n", value, number);
    } else if (number == MINOR_CMD) {
        value = minor_;
        trace(5, "0x%x = MINOR_CMD\n", value);
    } else if (number == MAJOR_CMD) {
        value = major_;
        trace(5, "0x%x = MAJOR_CMD\n", value);
    } else {
        trace(5, "0x%x = OTHER_REG(0x%x)\n", value, number);
    }
    return value;
}

// Up to 62 bits the length goes in one byte. From 63 on it takes two, the high part marked with
// 0x40: 300 bits (0x12C) go out as 0x41, 0x2C.
void QvtEmu8990::writeHeader(int length) {
    if (length < 63) {
        low_->Cnt1(length);
        trace(2, "Cnt(0x%x)\n", 0x80 | length);
    } else {
        low_->Cnt1(0x40 | length >> 8);
        low_->WriteByte(length & 0xFF);
        trace(2, "Cnt(0x%x), Out(0x%x)\n", 0xC0 | length >> 8, length & 0xFF);
    }
}

// Bit 3 of the major command selects the instruction register, its low three bits the end state.
void QvtEmu8990::runScan() {
    moveTo(major_ & 8 ? EMU_SHIFT_IR : EMU_SHIFT_DR);
    const int mode = mode_ & 0xFF;
    // The counter holds the length less one. A recirculating scan is clocked one bit longer than
    // asked, and receiveShortScan takes that bit out of the answer again.
    length_ = int(counter1_ + 1);
    if (recirculating(mode))
        ++length_;
    trace(2, "Scan - begin ------------------------\n");
    trace(2, "FlushBuffer = %d\n", 0);
    trace(2, "Scan%s TBCCounter1=0x%x, QVTCounter=0x%x\n", MODE_NAMES[mode & 7], counter1_,
          unsigned(length_));
    if (length_ < LONG_SCAN) {
        writeHeader(length_);
        low_->Scan(mode);
        trace(2, "Scan(0x%x)\n", mode);
        // 0x51 is a single TMS bit of 1: the scan leaves the shift state with its last bit, and
        // the tracker has to follow although no TMS byte was sent.
        tracker_.TapStateTrack(0x51);
    }
    state_ = major_ & 8 ? EMU_EXIT1_IR : EMU_EXIT1_DR;
    // Constant TDI without TDO has no data to wait for, so the end state can be entered at once.
    // With data to come, the move must wait until QVTTransfer has sent it.
    if (length_ < LONG_SCAN && (mode == JLOW_SCAN_TDI_ZERO || mode == JLOW_SCAN_TDI_ONE)) {
        moveTo(major_ & 7);
        if (state_ == EMU_IDLE || state_ == EMU_IDLE + 1) {
            low_->WriteByte(0x20);
            low_->WriteByte(0x20);
        }
    }
    trace(2, "Scan - end   ------------------------\n");
}

// What the steps of one transfer share: its shape from the mode word and the scan set up before, and the
// bytes going out and coming in.
struct QvtEmu8990::Transfer {
    int words;
    int direction;
    int scanMode;
    int length;
    int bytes;
    bool sending;
    bool receiving;
    const std::uint16_t* send;
    std::uint16_t* receive;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> in;
};

int QvtEmu8990::QVTTransfer(int mode, int& sendCounter, int& receiveCounter, const std::uint16_t* send,
                            std::uint16_t* receive) {
    trace(2, "QVTTransfer - begin -----------------\n");
    // The low 12 bits hold the word count less one. A 16-bit length needs at most (65535 + 15) /
    // 16 = 4096 words, which is stored as 0xFFF.
    const int words = (mode & 0xFFF) + 1;
    const int direction = mode & XFER_BOTH;
    const int length = length_;
    Transfer t{words,
               direction,
               mode_ & 0xFF,
               length,
               (length + 7) / 8,
               bool(direction & XFER_SEND),
               bool(direction & XFER_RECV),
               send,
               receive,
               {},
               {}};
    if (direction == XFER_SEND)
        trace(1, " SC_XFER_DATA_SEND count=%x, QVTCounter=%x, Write(at=%x)=%.4x,%.4x,%.4x,%.4x\n",
              unsigned(words), unsigned(t.bytes), memoryOffset(send), transferWord(t, send, 0),
              transferWord(t, send, 1), transferWord(t, send, 2), transferWord(t, send, 3));
    // The data are copied before anything is received, since scanFromHost passes one buffer for
    // both directions. The padding with zeros covers a scan that has more bytes than the caller
    // gave words, as the extra recirculating bit can cause.
    t.out = t.sending && send ? bytesOf(send, 2 * words) : std::vector<std::uint8_t>();
    t.out.resize(std::size_t(t.bytes) + 2 * std::size_t(words) + 2, 0);
    t.in.assign(std::size_t(t.bytes) + 2 * std::size_t(words) + 2, 0);

    // For a short scan the link already has the header and scan command from runScan and now
    // expects the data bytes.
    if (length < LONG_SCAN) {
        if (t.sending)
            sendBytes(t.bytes, t.out.data());
    } else {
        scanInStretches(t);
    }
    // The scan ended in an exit1 state, from which the move is 0x61: TMS 1, 0, through update to
    // idle.
    moveTo(EMU_IDLE);
    state_ = EMU_IDLE;
    low_->WriteByte(0x20);
    low_->WriteByte(0x20);
    if (length < LONG_SCAN && t.receiving)
        receiveShortScan(t);
    if (t.receiving && receive)
        storeReceived(t);
    if (t.sending)
        sendCounter += words;
    if (t.receiving)
        receiveCounter += words;
    trace(2, "QVTTransfer - end -------------------\n");
    return 0;
}

unsigned QvtEmu8990::memoryOffset(const std::uint16_t* p) const {
    return memory_ && p >= memory_ && p < memory_ + SC_SCAN_MEMORY_WORDS ? unsigned(p - memory_) : 0u;
}

// Words past the end of the transfer show as 0, so a trace line does not read beyond a short
// buffer.
unsigned QvtEmu8990::transferWord(const Transfer& t, const std::uint16_t* p, int i) {
    return p && i < t.words ? p[i] : 0u;
}

// A long scan goes out in stretches, each but the last a partial scan of its own.
void QvtEmu8990::scanInStretches(Transfer& t) {
    // Runs until all bits are out: 10000 bits make one partial scan of 8176 bits and a last one of
    // 1824 bits, whose 228 bytes start at offset 1022.
    int offset = 0;
    int left = t.length;
    while (left > 0) {
        const bool last = left <= STRETCH_BITS;
        const int stretch = last ? left : STRETCH_BITS;
        if (!last) {
            // These two bytes are the long header form of STRETCH_BITS: 0x40 | 0x1F, then 0xF0.
            low_->Cnt1(0x5F);
            low_->WriteByte(0xF0);
            low_->Scan(t.scanMode | JLOW_SCAN_PARTIAL);
        } else {
            // Only the last stretch leaves the shift state, so only here is the tracker moved on.
            writeHeader(stretch);
            low_->Scan(t.scanMode);
            tracker_.TapStateTrack(0x51);
        }
        const int stretchBytes = (stretch + 7) / 8;
        if (t.sending)
            sendBytes(stretchBytes, t.out.data() + offset);
        // Each stretch is read back before the next header goes out, unlike a short scan, which is
        // read after the return to idle.
        if (t.receiving) {
            std::memset(t.in.data() + offset, 0, std::size_t(stretchBytes));
            receiveBytes(stretchBytes, t.in.data() + offset);
        }
        offset += stretchBytes;
        left -= stretch;
    }
}

void QvtEmu8990::receiveShortScan(Transfer& t) {
    const int length = t.length;
    // Here the length includes the extra recirculating bit. With 33 bits, 32 are wanted: four
    // bytes are kept and the fifth, which holds just the extra bit, is read and dropped so that it
    // does not stay in the link. With 13 bits, two bytes are read and bit 4 of the second, the
    // extra one, is set to 1.
    if (t.scanMode == (JLOW_SCAN_CYCLE | JLOW_SCAN_GET_TDO)) {
        const int count = (length + 6) / 8;
        receiveBytes(count, t.in.data());
        if ((length - 1) % 8 == 0) {
            std::uint8_t dropped = 0;
            receiveBytes(1, &dropped);
        } else if (count > 0) {
            t.in[std::size_t(count) - 1] |= std::uint8_t(1u << ((length - 1) % 8));
        }
    } else {
        receiveBytes(t.bytes, t.in.data());
    }
}

void QvtEmu8990::storeReceived(const Transfer& t) {
    const int words = t.words;
    const std::uint16_t* send = t.send;
    std::uint16_t* receive = t.receive;
    // Clearing first leaves zeros in words the scan did not fill. The copy stops at the smaller of
    // the two sizes, so a surplus byte cannot run past the caller's buffer.
    std::memset(receive, 0, 2 * std::size_t(words));
    storeBytes(receive, t.in.data(), std::min(t.bytes, 2 * words));
    if (t.direction == XFER_RECV)
        trace(1, " SC_XFER_DATA_RECV count=%x, QVTCounter=%x, Read(at=%x)=%.4x,%.4x,%.4x,%.4x\n",
              unsigned(words), unsigned(t.bytes), memoryOffset(receive), transferWord(t, receive, 0),
              transferWord(t, receive, 1), transferWord(t, receive, 2), transferWord(t, receive, 3));
    else
        trace(1,
              " SC_XFER_DATA_BOTH count=%x, QVTCounter=%x, Write(at=%x)=%.4x,%.4x,%.4x,%.4x "
              "Read(at=%x)=%.4x,%.4x,%.4x,%.4x\n",
              unsigned(words), unsigned(t.bytes), memoryOffset(send), transferWord(t, send, 0),
              transferWord(t, send, 1), transferWord(t, send, 2), transferWord(t, send, 3),
              memoryOffset(receive), transferWord(t, receive, 0), transferWord(t, receive, 1),
              transferWord(t, receive, 2), transferWord(t, receive, 3));
    if (log_ && trace_ >= 3) {
        for (int i = 0; i < t.bytes; ++i) {
            trace(3, "%.2x", t.in[std::size_t(i)]);
            if ((i + 1) % 40 == 0)
                trace(3, "\n");
        }
        trace(3, "\n");
    }
}

int QvtEmu8990::QvtEmu8990_IsPower() {
    low_->Cmd0(0x13);
    const int status = low_->ReadByte();
    // Bit 7 of the status byte is the power flag; the other bits are ignored.
    const int power = status & 0x80 ? 1 : 0;
    trace(1, "QvtEmu8990_IsPower() = %d\n", power);
    return power;
}

// Both directions end with the tracker and state_ in reset, so the next moveTo starts from a known
// place.
void QvtEmu8990::QvtEmu8990_AssertTrst(int on) {
    trace(1, "QvtEmu8990_AssertTrst(%d)\n", on);
    low_->Cmd1(0x1B, 3);
    execute();
    if (on) {
        low_->Cmd1(0x1A, 0x07);
        execute();
        low_->Tms(1, 1);
    } else {
        low_->Cmd1(0x1A, 0x88);
        execute();
        tracker_.TapStateReset(TAP_RESET);
        // Five TMS ones bring a TAP to reset from any state.
        low_->Tms5(0x1F);
    }
    execute();
    tracker_.TapStateReset(TAP_RESET);
    state_ = EMU_RESET;
}

// Keeps the speed that SetJtagClock returned, not the one asked for. A request of 0 makes a second
// call with the value the first one returned.
int QvtEmu8990::QvtEmu8990_SetClock(int speed) {
    const int result = SetJtagClock(low_, speed);
    speed_ = result;
    if (speed == 0)
        speed_ = SetJtagClock(low_, result);
    return speed_;
}

// Uses the speed stored by setSpeed and needs setLow first. It answers 1 without target power too:
// power_ then carries the news, and function 5 of call passes it on.
int QvtEmu8990::QvtEmu8990_Start() {
    error_ = false;
    QvtEmu8990_SetClock(speed_);
    low_->Cmd1(0x1A, 0x82);
    QvtEmu8990_AssertTrst(1);
    QvtEmu8990_AssertTrst(0);
    power_ = QvtEmu8990_IsPower() != 0;
    if (!power_)
        return 1;
    moveTo(EMU_SHIFT_IR);
    // The header 0x50, 0x00 means 0x1000 = 4096 bits. That many ones in the instruction registers
    // put the devices of the chain in BYPASS before the 32-bit data scan.
    low_->Cnt1(0x50);
    low_->WriteByte(0x00);
    low_->Scan(JLOW_SCAN_TDI_ONE);
    tracker_.TapStateTrack(0x51);
    state_ = EMU_EXIT1_IR;
    moveTo(EMU_PAUSE_IR);
    moveTo(EMU_SHIFT_DR);
    low_->Cnt1(32);
    low_->Scan(JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO);
    tracker_.TapStateTrack(0x51);
    state_ = EMU_EXIT1_DR;
    static constexpr std::uint8_t pattern[4] = {0x3C, 0x5A, 0xC3, 0xA5};
    sendBytes(4, pattern);
    std::uint8_t echo[4] = {};
    receiveBytes(4, echo);
    moveTo(EMU_PAUSE_DR);
    execute();
    return 1;
}

// The registers go through QvtEmu8990_WriteReg rather than straight into cntl_, so that the write
// of CNTL4 also sets mode_.
int QvtEmu8990::portInit() {
    static constexpr std::uint16_t values[10] = {0, 0, 1, 0, 0x780, 0x808, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        QvtEmu8990_WriteReg(i, values[i]);
    return 0;
}

// Refuses an invalid direction before any register changes. Otherwise a short scan's header is
// already on its way when this returns, and the caller must follow with the transfer if there are
// data.
int QvtEmu8990::programScan(const ScRequest& request) {
    const int direction = request.flags & SC_DIRECTION;
    if (direction == SC_INVALID_DIRECTION)
        return SC_ERR_UNASSIGNED;
    // Cleared before the first command, so that takeError speaks for this scan alone.
    error_ = false;
    QvtEmu8990_WriteReg(MAJOR_CMD, std::uint16_t(request.flags | 0x3000));
    // Replaces just bits 8 to 10, the mode bits, and keeps the rest of CNTL4.
    QvtEmu8990_WriteReg(CNTL4, std::uint16_t((QvtEmu8990_ReadReg(CNTL4) & 0xF8FF) | direction));
    QvtEmu8990_WriteReg(CNT1_HIGH, 0);
    QvtEmu8990_WriteReg(CNT1_LOW, std::uint16_t(request.length - 1));
    QvtEmu8990_WriteReg(MINOR_CMD, 0x6001);
    // 0x6001 is only stored; 0x4080 is the value that starts the scan, so it comes last.
    QvtEmu8990_WriteReg(MINOR_CMD, 0x4080);
    return 0;
}

namespace {

// A result of 0 means that no data move, and a short scan is then complete after programScan.
int transferDirection(int direction) {
    switch (direction) {
    case SC_SEND:
        return XFER_SEND;
    case SC_RECEIVE_ONES:
    case SC_RECEIVE_RECIRCULATE:
        return XFER_RECV;
    case SC_SEND_RECEIVE:
        return XFER_BOTH;
    default:
        return 0;
    }
}

} // namespace

// The range check comes before programScan, so a refused request sends nothing. The sum is taken
// in 64 bits because it could wrap in 32; a block that ends exactly at the end of the memory is
// accepted.
int QvtEmu8990::scanFromMemory(const ScRequest& request, std::uint16_t* memory) {
    const int direction = transferDirection(request.flags & SC_DIRECTION);
    const int words = (std::uint16_t(request.length) + 15) / 16;
    // Data of a scan stay inside the port's scan memory, which other processes share.
    if (((direction & XFER_SEND) &&
         std::uint64_t(request.source) + std::uint64_t(words) > SC_SCAN_MEMORY_WORDS) ||
        ((direction & XFER_RECV) &&
         std::uint64_t(request.destination) + std::uint64_t(words) > SC_SCAN_MEMORY_WORDS))
        return SC_ERR_MEMORY;
    if (const int result = programScan(request))
        return result;
    memory_ = memory;
    // A long scan gets its headers from the transfer, so one without data still needs it to run.
    if (words > 0 && (direction || length_ >= LONG_SCAN)) {
        int sent = 0, received = 0;
        QVTTransfer((words - 1) | direction, sent, received, memory + request.source,
                    memory + request.destination);
    }
    return takeError() ? SC_ERR_NOT_READY : 0;
}

int QvtEmu8990::scanFromHost(const ScRequest& request) {
    const int direction = transferDirection(request.flags & SC_DIRECTION);
    const int words = (std::uint16_t(request.length) + 15) / 16;
    if (direction && !request.host)
        return SC_ERR_MEMORY;
    if (const int result = programScan(request))
        return result;
    if (words > 0 && (direction || length_ >= LONG_SCAN)) {
        int sent = 0, received = 0;
        auto* data = static_cast<std::uint16_t*>(request.host);
        QVTTransfer((words - 1) | direction, sent, received, data, data);
    }
    return takeError() ? SC_ERR_NOT_READY : 0;
}

// Functions 1 and 23 scan from the shared memory and from a host buffer, and 3 moves the TAP.
// Function numbers without a case answer 0 and do nothing.
int QvtEmu8990::call(int function, int, ScRequest& request, std::uint16_t* memory, std::uint16_t) {
    if (!low_)
        return SC_ERR_NOT_READY;
    switch (function) {
    case 0:
        QvtEmu8990_WriteReg(CNTL2, 1);
        QvtEmu8990_WriteReg(CNTL3, 16);
        QvtEmu8990_WriteReg(CNTL4, 0x2080);
        return 0;
    case 1:
        return scanFromMemory(request, memory);
    case 3:
        // The 1 in the top digit makes the minor command a state move to the code in the low three
        // bits of the flags.
        QvtEmu8990_WriteReg(MAJOR_CMD, std::uint16_t(request.flags | 0x1000));
        QvtEmu8990_WriteReg(MINOR_CMD, 0x4080);
        return 0;
    case 5:
        // Bit 4 says the target has power; without it the target library answers "no target".
        if (request.host)
            *static_cast<std::uint16_t*>(request.host) = power_ ? 16 : 0;
        return 0;
    case 21:
        if (request.kind == 0 && request.host)
            *static_cast<std::uint16_t*>(request.host) = 2;
        return 0;
    case 23:
        return scanFromHost(request);
    default:
        return 0;
    }
}
