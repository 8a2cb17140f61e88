/*
 * Turns register scans, TAP moves and pin changes into commands for the low-level link. Each
 * register operation runs the same path: prepare enters the shift state and pads for the other
 * devices, scan sends the bits in chunks, finish moves to the end state, and readLast fetches the
 * remaining answer. The TAP state, clock and SWD mode live in the shared state, so several objects
 * can work on one probe. pending_ decides whether Initialize does anything: failures, power
 * problems and a change of mode set it.
 */
#include "JtagAccess.h"

#include "JtagClock.h"
#include "JtagErrorText.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int ADAPTIVE_OFF = 0x20, ADAPTIVE_ON_OLD = 0x40, ADAPTIVE_ON = 0x60;
constexpr int CLOCK_ADDRESS = 0x300;
// Stands in the probe's memory for an adaptive clock, because 0 and 0xFFFF there are read as no
// stored clock.
constexpr int STORED_ADAPTIVE = 0xFFFE;
// The test pattern a chain check sends through the data registers, between words of ones.
constexpr std::uint32_t PATH_PATTERN = 0x57BB4225;

bool storesClock(int version) {
    return version >= 8 && version <= 19;
}

int bytesFor(int bits) {
    // Rounds up: 8 bits take 1 byte, 9 take 2.
    return (bits + 7) / 8;
}

} // namespace

JtagAccess::JtagAccess(IOrvJtagLow* low, JtagSharedState* shared, JtagAccessOwner* owner,
                       const char* initScript)
    : low_(low), shared_(shared ? shared : &ownState_), owner_(owner),
      initScript_(initScript ? initScript : "") {
    // A clock already in the shared state means the probe has been set up, so only the local
    // limits are derived from it.
    const int sharedClock = shared_->get(JtagSharedState::CLOCK);
    if (sharedClock >= 0)
        useClock(sharedClock);
    else if (low_) {
        // The inner call finds the clock to use, stored or default, without programming it; the
        // outer call programs it and gives the value really reached.
        const int clock = SetClock(SetClock(-1));
        shared_->set(JtagSharedState::CLOCK, clock);
    } else
        useClock(jtagClockFamily(3).defaultClock());
}

// ---- clock

void JtagAccess::useClock(int kHz) {
    clock_ = kHz;
    // An adaptive clock is 0 and has no rate to reckon with, so 3750 kHz stands in for it.
    const long long c = kHz > 0 ? kHz : 3750;
    // The number of clocks in about one second: 10000 kHz gives 10,000,000. It is computed in long
    // long and capped, since from 2,147,484 kHz on the product no longer fits an int.
    budget_ = int(std::min<long long>(std::max<long long>(c * 1000, 32), 0x7FFFFFFF));
    chunk_ = std::min(budget_, MAX_CHUNK);
}

// Asked once and then kept. Without a link it stays -1, which callers see as a version below every
// limit they test.
int JtagAccess::version() {
    if (version_ < 0 && low_) {
        low_->Cmd0(CMD0_GET_STATUS);
        int v = low_->ReadByte() & 0x0F;
        // The status has only four bits for the version, so above 12 the full number is fetched as
        // parameter 4.
        if (v > 12) {
            low_->Cmd1(CMD1_PARAM_SELECT, 4);
            low_->Cmd0(CMD0_PARAM_GET);
            v = low_->ReadByte();
        }
        version_ = v;
    }
    return version_;
}

void JtagAccess::beginAuxExchange() {
    static const unsigned char select[] = {0x03, 0x30, 0x01};
    low_->Cmd0(CMD0_AUX_MEMORY);
    low_->Write(3, select);
    low_->Execute();
    unsigned char ignored[2];
    // The two bytes must be taken out although nobody needs them; otherwise the next Read would
    // get them in place of its own answer.
    low_->Read(2, ignored);
}

int JtagAccess::storedClock() {
    beginAuxExchange();
    // The address goes out in two parts: 0x300 gives (3 + 8) << 2 = 0x2C and the low byte 0x00.
    // storeClock uses the same form.
    const unsigned char read[] = {
        0x02, ((CLOCK_ADDRESS >> 8) + 8) << 2, 0x01, CLOCK_ADDRESS & 0xFF, 0x03, 0x30, 0x02};
    low_->Write(7, read);
    unsigned char word[2] = {};
    low_->Read(2, word);
    low_->WriteByte(0x01);
    low_->Execute();
    // Low byte first: 0x10, 0x27 make 0x2710, which is 10000 kHz.
    const int value = word[0] | word[1] << 8;
    if (value == 0 || value == 0xFFFF)
        return 10000;
    return value == STORED_ADAPTIVE ? 0 : value;
}

void JtagAccess::storeClock(int kHz) {
    int value = kHz & 0xFFFF;
    if (value == 0 || value == 0xFFFF)
        value = STORED_ADAPTIVE;
    beginAuxExchange();
    const unsigned char write[] = {0x02,
                                   ((CLOCK_ADDRESS >> 8) + 8) << 2,
                                   0x01,
                                   CLOCK_ADDRESS & 0xFF,
                                   0x02,
                                   0x30,
                                   0x02,
                                   static_cast<unsigned char>(value),
                                   static_cast<unsigned char>(value >> 8),
                                   0x01};
    low_->Write(10, write);
    low_->Execute();
}

// Negative requests are questions: -2 gives the default, -3 the lowest and -4 the highest clock,
// any other the current one. 0 asks for adaptive clocking, a positive value for kHz. The result is
// the clock chosen, which may differ from the request.
int JtagAccess::SetClock(int request) {
    if (!low_)
        return -1;
    if (request < 0) {
        const JtagClockFamily family = jtagClockFamily(version());
        // Only the first question, before any clock is known, goes to the probe's memory. The
        // answer is not kept here; it counts once it is passed back as a request.
        if (request == -1 && clock_ < 0 && storesClock(version()))
            return storedClock();
        if (request == -2) {
            clock_ = family.defaultClock();
            return clock_;
        }
        if (request == -3)
            return family.lowestClock();
        if (request == -4)
            return family.highestClock();
        if (clock_ < 0)
            clock_ = family.defaultClock();
        return clock_;
    }
    const int v = version();
    bool adaptive = false;
    if (request == 0) {
        // Adaptive clocking needs version 4. Below that the request becomes a fixed 3750 kHz; from
        // 4 on the probe also gets a base clock chosen for 1 kHz.
        adaptive = v >= 4;
        request = adaptive ? 1 : 3750;
    } else if (v >= 4)
        low_->Cmd1(CMD1_EXT_OPER, ADAPTIVE_OFF);
    const JtagClockChoice choice = jtagClockChoice(v, request);
    // The parameter number must be selected before its value is set.
    low_->Cmd1(CMD1_PARAM_SELECT, 0);
    low_->Cmd1(CMD1_PARAM_SET, choice.code);
    int clock = choice.kHz;
    if (adaptive) {
        low_->Cmd1(CMD1_EXT_OPER, v <= 5 ? ADAPTIVE_ON_OLD : ADAPTIVE_ON);
        clock = 0;
    }
    low_->Execute();
    if (storesClock(v))
        storeClock(clock);
    // Other objects on the same state pick the new clock up in their next GotoState.
    shared_->set(JtagSharedState::CLOCK, clock);
    useClock(clock);
    return clock;
}

// ---- parameters and options

int JtagAccess::SetParam(int number, int value) {
    switch (number) {
    case 0:
        return 16;
    case 1:
    case 3:
        return params_[number] = value;
    case 2:
        // At most 32 bits, because prepare takes them from one 32-bit word. The value actually
        // kept is returned.
        return params_[2] = std::clamp(value, 0, 32);
    case 11:
        if (value != shared_->get(JtagSharedState::SWD_MODE)) {
            shared_->set(JtagSharedState::SWD_MODE, value);
            // The line has to be switched over, so the next Initialize must do its work again.
            pending_ = 1;
        }
        return value;
    case 13:
    case 14:
    case 15:
    case 16:
        // A negative value gives the padding back to the chain geometry; 0 is a real override
        // meaning no padding.
        return overrides_[number - 13] = value;
    default:
        return -1;
    }
}

int JtagAccess::GetParam(int number) {
    switch (number) {
    case 0:
        return 16;
    case 1:
    case 2:
    case 3:
        return params_[number];
    case 10:
        return version();
    case 11:
        return shared_->get(JtagSharedState::SWD_MODE);
    case 12:
        return dpIdcode_;
    case 13:
    case 14:
    case 15:
    case 16:
        return overrides_[number - 13];
    default:
        return -1;
    }
}

// Values from 0 up are option bits. -1 makes the next Initialize run, -2 marks it as done, and
// other negative values change nothing.
int JtagAccess::SetScanOptions(int value) {
    if (value >= 0)
        options_ = value;
    else if (value == -1)
        pending_ = 1;
    else if (value == -2)
        pending_ = 0;
    return 0;
}

int JtagAccess::SetEndState(int state) {
    endState_ = state & 15;
    return 0;
}

void JtagAccess::selectDevice(int index) {
    // What is queued was built for the old device and is sent before the geometry changes.
    if (low_)
        low_->Execute();
    geometry_.select(index);
}

// ---- TAP moves

int JtagAccess::GotoState(int state) {
    // Another object may have changed the clock. The probe already runs at it, so only the budget
    // and chunk size are adjusted here.
    const int sharedClock = shared_->get(JtagSharedState::CLOCK);
    if (sharedClock >= 0 && sharedClock != clock_)
        useClock(sharedClock);
    if (low_)
        paths_.queue(*low_, GetState(), state & 15);
    shared_->set(JtagSharedState::TAP_STATE, state & 15);
    return 0;
}

// Only records the state and sends nothing; for use when a scan or TMS clocks have already moved
// the TAP.
int JtagAccess::SetState(int state) {
    shared_->set(JtagSharedState::TAP_STATE, state & 15);
    return 0;
}

int JtagAccess::Flush() {
    return low_ && low_->Execute() ? JTAG_ERR_LINK_LOST : 0;
}

// ---- scans

JtagAccess::Register JtagAccess::irRegister() const {
    // Padding in the instruction register is counted in bits of the other devices' instructions.
    // An override applies when it is not negative.
    return {JTAG_SHIFT_IR, JTAG_EXIT1_IR, overrides_[0] >= 0 ? overrides_[0] : geometry_.irAfter(),
            overrides_[1] >= 0 ? overrides_[1] : geometry_.irBefore()};
}

JtagAccess::Register JtagAccess::drRegister() const {
    // Devices in BYPASS have a data register of one bit, so here the number of devices is the
    // number of padding bits.
    return {JTAG_SHIFT_DR, JTAG_EXIT1_DR, overrides_[2] >= 0 ? overrides_[2] : geometry_.devicesAfter(),
            overrides_[3] >= 0 ? overrides_[3] : geometry_.devicesBefore()};
}

void JtagAccess::poll() {
    low_->Cmd0(CMD0_PINS_GET);
    low_->ReadByte();
}

void JtagAccess::count(int n) {
    if (!readsOn())
        return;
    counted_ += n;
    // Scans without capture bring no answer, so a pin query is put in whenever a budget of clocks
    // has gone out. The remainder carries over, and after the clock was lowered it may hold
    // several budgets.
    while (counted_ >= budget_) {
        counted_ -= budget_;
        poll();
    }
}

// Sends n bits in chunks. Answers of all chunks but the last are read on the way; the last is left
// waiting, its size in lastChunk, so that the caller can queue its closing moves before readLast
// fetches it.
void JtagAccess::scan(int n, int mode, const unsigned char* tdi, unsigned char* tdo, bool partial,
                      int& lastChunk) {
    lastChunk = 0;
    const bool given = (mode & 6) == JLOW_SCAN_TDI_GIVEN;
    const bool capture = mode & JLOW_SCAN_GET_TDO;
    for (int done = 0; done < n;) {
        const int k = std::min(chunk_, n - done);
        const bool last = done + k == n;
        if (k < 63)
            low_->Cnt1(k);
        else
            low_->Cnt2(k >> 8, k & 0xFF);
        // A chunk marked partial keeps the TAP shifting. The last one loses the mark unless the
        // caller has more bits to follow; its final bit then leaves the shift state.
        low_->Scan((mode & ~JLOW_SCAN_PARTIAL) | (!last || partial ? JLOW_SCAN_PARTIAL : 0));
        if (given) {
            // Stepping by done / 8 needs whole bytes in each chunk but the last. A budget of kHz *
            // 1000 is divisible by 8, and MAX_CHUNK has to be as well.
            if (tdi)
                low_->Write(bytesFor(k), tdi + done / 8);
            else {
                // The probe expects data after this command, so null input is sent as zeros.
                const std::string zeros(std::size_t(bytesFor(k)), '\0');
                low_->Write(bytesFor(k), zeros.data());
            }
        }
        if (!capture)
            count(k);
        else if (!last && readsOn()) {
            unsigned char scratch[MAX_CHUNK / 8];
            low_->Read(k / 8, tdo ? tdo + done / 8 : scratch);
        }
        if (last)
            lastChunk = k;
        done += k;
    }
}

void JtagAccess::scanOnes(int n, bool partial) {
    int ignored;
    scan(n, JLOW_SCAN_TDI_ONE, nullptr, nullptr, partial, ignored);
}

void JtagAccess::prepare(const Register& r, bool ir) {
    // An earlier operation that ended in the shift state has sent the leading padding already;
    // this one carries on with the same register.
    if (GetState() == r.shift)
        return;
    GotoState(r.shift);
    if (r.pre > 0)
        scanOnes(r.pre, true);
    const int k = params_[2];
    if (!ir || k <= 0)
        return;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. With 4 bits and the
    // value 0x1A the mask is 0xF and 0xA is sent.
    const std::uint32_t mask = k >= 32 ? 0xFFFFFFFFu : (1u << k) - 1;
    const std::uint32_t value = std::uint32_t(params_[3]) & mask;
    int ignored;
    // Bits that are all equal need no data bytes, only a scan mode.
    if (value == 0)
        scan(k, JLOW_SCAN_TDI_ZERO, nullptr, nullptr, true, ignored);
    else if (value == mask)
        scanOnes(k, true);
    else {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        scan(k, JLOW_SCAN_TDI_GIVEN, bytes, nullptr, true, ignored);
    }
}

void JtagAccess::finish(const Register& r) {
    // With the shift state as end state the last scan was partial and the TAP never left.
    // Otherwise its final bit went to Exit1, which is recorded so that GotoState starts from the
    // right place.
    if (endState_ == r.shift)
        SetState(r.shift);
    else {
        SetState(r.exit1);
        if (options_ & OPTION_VIA_IDLE)
            GotoState(JTAG_RUN_TEST_IDLE);
    }
    GotoState(endState_);
}

int JtagAccess::readLast(int n, int lastChunk, unsigned char* out) {
    if (lastChunk <= 0 || !readsOn())
        return 0;
    const int bytes = bytesFor(lastChunk);
    // The last chunk starts at bit n - lastChunk, behind the chunks that scan has stored.
    if (out)
        return low_->Read(bytes, out + (n - lastChunk) / 8);
    // Without a buffer the answer is still read, or it would be taken for that of the next
    // command.
    std::string scratch(std::size_t(bytes), '\0');
    return low_->Read(bytes, scratch.data());
}

int JtagAccess::registerOperation(bool ir, int mode, int n, const unsigned char* in, unsigned char* out) {
    if (!low_ || n <= 0)
        return 0;
    const Register r = ir ? irRegister() : drRegister();
    prepare(r, ir);
    // If the operation is to end in the shift state the trailing padding is left out, since a
    // later operation goes on with the same register and closes it.
    const bool endShift = endState_ == r.shift;
    int lastChunk = 0;
    if (endShift || r.post <= 0)
        scan(n, mode, in, out, endShift, lastChunk);
    else {
        // The data stays partial so that the last padding bit, not the last data bit, leaves the
        // shift state.
        scan(n, mode, in, out, true, lastChunk);
        scanOnes(r.post, false);
    }
    finish(r);
    return mode & JLOW_SCAN_GET_TDO ? readLast(n, lastChunk, out) : 0;
}

int JtagAccess::WriteIR(int n, const unsigned char* data) {
    // Nothing is read back, so 0 says only that the scan was queued; Flush shows a lost link.
    registerOperation(true, JLOW_SCAN_TDI_GIVEN, n, data, nullptr);
    return 0;
}

int JtagAccess::TransferIR(int n, const unsigned char* in, unsigned char* out) {
    return registerOperation(true, JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO, n, in, out);
}

int JtagAccess::ReadIR(int n, unsigned char* out) {
    // Ones are shifted in while reading, which leaves the BYPASS instruction in the device.
    return registerOperation(true, JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO, n, nullptr, out);
}

int JtagAccess::WriteDR(int n, const unsigned char* data) {
    registerOperation(false, JLOW_SCAN_TDI_GIVEN, n, data, nullptr);
    return 0;
}

int JtagAccess::TransferDR(int n, const unsigned char* in, unsigned char* out) {
    return registerOperation(false, JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO, n, in, out);
}

int JtagAccess::ReadDR(int n, unsigned char* out) {
    return registerOperation(false, JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO, n, nullptr, out);
}

int JtagAccess::recirculate(bool ir, int n, unsigned char* out) {
    if (!low_ || n <= 0)
        return 0;
    const Register r = ir ? irRegister() : drRegister();
    prepare(r, ir);
    const bool endShift = endState_ == r.shift;
    int lastChunk = 0;
    // All n captured bits are partial; one more bit in the same mode, not captured, follows and
    // ends the scan if there is no padding.
    scan(n, JLOW_SCAN_CYCLE | JLOW_SCAN_GET_TDO, nullptr, out, true, lastChunk);
    int ignored;
    scan(1, JLOW_SCAN_CYCLE, nullptr, nullptr, endShift || r.post > 0, ignored);
    if (!endShift && r.post > 0)
        scanOnes(r.post, false);
    finish(r);
    return readLast(n, lastChunk, out);
}

int JtagAccess::RecirculateIR(int n, unsigned char* out) {
    return recirculate(true, n, out);
}

int JtagAccess::RecirculateDR(int n, unsigned char* out) {
    return recirculate(false, n, out);
}

int JtagAccess::shiftConstant(bool ir, int n, bool ones) {
    if (!low_ || n < 0)
        return 0;
    const Register r = ir ? irRegister() : drRegister();
    prepare(r, ir);
    const bool endShift = endState_ == r.shift;
    const int mode = ones ? JLOW_SCAN_TDI_ONE : JLOW_SCAN_TDI_ZERO;
    int ignored;
    if (endShift || r.post <= 0)
        scan(n, mode, nullptr, nullptr, endShift, ignored);
    else if (ones)
        scanOnes(n + r.post, false);
    else {
        scan(n, mode, nullptr, nullptr, true, ignored);
        scanOnes(r.post, false);
    }
    finish(r);
    return 0;
}

int JtagAccess::ScanCycles(int n, const unsigned char* data, int cycles) {
    if (!low_)
        return 0;
    const Register r = drRegister();
    prepare(r, false);
    int ignored;
    if (endState_ == r.shift || r.post <= 0)
        scan(n, JLOW_SCAN_TDI_GIVEN, data, nullptr, endState_ == r.shift, ignored);
    else {
        scan(n, JLOW_SCAN_TDI_GIVEN, data, nullptr, true, ignored);
        scanOnes(r.post, false);
    }
    // The cycles belong to Run-Test/Idle, which is not visited when the TAP stays in the shift
    // state, so they are dropped.
    if (endState_ == r.shift) {
        SetState(r.shift);
        return 0;
    }
    // Exit1-DR, Update-DR, Run-Test/Idle: the first cycle in Run-Test/Idle; the rest stay there.
    low_->Tms(2, 0x1);
    // One cycle is spent on entering the state. For 13 cycles 12 remain: two groups of five and
    // one of two.
    int rest = cycles - 1;
    for (; rest >= 5; rest -= 5)
        low_->Tms5(0);
    if (rest > 0)
        low_->Tms(rest, 0);
    SetState(JTAG_RUN_TEST_IDLE);
    GotoState(endState_);
    return 0;
}

int JtagAccess::ClockTCK(int n) {
    if (!low_ || n == 0)
        return 0;
    // Widened before the sign is turned, since the lowest int has no positive counterpart.
    const long long total = n < 0 ? -(long long)n : n;
    // The number of chunks that make up one budget, at least 1, so long clocking is polled about
    // as often as count does it.
    const long long perPoll = std::max(1, budget_ / chunk_);
    long long chunks = 0;
    for (long long done = 0; done < total;) {
        const int k = int(std::min<long long>(chunk_, total - done));
        if (k < 63)
            low_->Cnt1(k);
        else
            low_->Cnt2(k >> 8, k & 0xFF);
        low_->Scan(n > 0 ? 0x0C : 0x0E);
        done += k;
        if (++chunks % perPoll == 0 && readsOn())
            poll();
    }
    return 0;
}

// ---- pins and status

int JtagAccess::ChangeXPins(int value) {
    return low_ ? low_->Cmd1(CMD1_XPINS_CHANGE, value) : 0;
}

int JtagAccess::ChangePins(int value) {
    return low_ ? low_->Cmd1(CMD1_PINS_CHANGE, value) : 0;
}

int JtagAccess::LowCommand(int n, void* buffer) {
    return low_ ? low_->Read(n, buffer) : 0;
}

int JtagAccess::GetStatus(int flags, unsigned char* out) {
    // Only these four flags are known; the result names them even when nothing was read. The
    // buffer needs one byte for each.
    const int known = flags & 0x131;
    if (!out || !known || !low_ || !readsOn())
        return known;
    static const struct {
        int flag, command;
    } queries[] = {
        {0x1, CMD0_GET_STATUS}, {0x10, CMD0_XPINS_GET}, {0x20, CMD0_XPINS_DELTA}, {0x100, CMD0_PINS_GET}};
    int count = 0;
    for (const auto& q : queries)
        if (known & q.flag) {
            // All queries go out before the answers are read together, which saves a round trip
            // for each.
            low_->Cmd0(q.command);
            ++count;
        }
    unsigned char reply[4] = {};
    low_->Read(count, reply);
    int i = 0;
    bool powerProblem = false;
    for (const auto& q : queries)
        if (known & q.flag) {
            // Answers are packed in the order of the table: for flags 0x21 out[0] belongs to 0x1
            // and out[1] to 0x20.
            out[i] = reply[i];
            if ((q.flag == 0x1 || q.flag == 0x10) && !(reply[i] & 0x80))
                powerProblem = true;
            if (q.flag == 0x20 && (reply[i] & 0x80))
                powerProblem = true;
            ++i;
        }
    if (powerProblem)
        pending_ = 2;
    return known;
}

// Takes a single flag, as there is room for one answer; 0 if nothing could be read.
int JtagAccess::statusByte(int flag) {
    unsigned char b = 0;
    GetStatus(flag, &b);
    return b;
}

const char* JtagAccess::ErrorText(int code, int longText) {
    return JtagErrorText(code, longText);
}

// ---- initialisation and the chain check

void JtagAccess::pause10ms() {
    // Sends the queued pin changes first; otherwise the time would pass before they took effect.
    low_->Execute();
    if (pause_)
        pause_(10);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void JtagAccess::trstClocking(bool check) {
    // With the check, a pin bit 0x08 that is already set makes the clocking needless.
    if (check) {
        low_->Cmd0(CMD0_PINS_GET);
        if (low_->ReadByte() & 0x08)
            return;
    }
    for (int i = 0; i < 3; ++i) {
        low_->Cmd1(CMD1_PINS_CHANGE, 0x44);
        // Each pin change is sent on its own instead of being gathered with the next one.
        low_->Execute();
        low_->Cmd1(CMD1_PINS_CHANGE, 0x44);
        low_->Execute();
    }
}

// Reads the debug port's identification over SWD and tells a dead line from a bad answer. Returns
// 0 or an error code.
int JtagAccess::swdCheck() {
    low_->Cnt1(8);
    low_->Scan(0x0C);
    low_->Cmd1(CMD1_PINS_CHANGE, 0x82);
    low_->Cmd1(CMD1_XPINS_CHANGE, 0x81);
    low_->Cnt1(8);
    low_->Scan(0x08);
    low_->WriteByte(0xA5);
    low_->Cnt1(4);
    low_->Scan(0x07);
    const int r = low_->ReadByte();
    // The four bits are one turnaround bit and the three bits of the acknowledge; 1 means OK, and
    // 7 means that nobody pulled the line down.
    const int ack = r >> 1;
    if (ack != 1) {
        dpIdcode_ = 0;
        if (ack == 7)
            return JTAG_ERR_TDO_HIGH;
        return r == 0 || r == 1 ? JTAG_ERR_TDO_LOW : JTAG_ERR_SWD_PARITY;
    }
    // 32 data bits and their parity fill five bytes, low byte first; the single clock after them
    // turns the line round again.
    low_->Cnt1(33);
    low_->Scan(0x07);
    low_->Cnt1(1);
    low_->Scan(0x06);
    unsigned char reply[5] = {};
    low_->Read(5, reply);
    const std::uint32_t id = std::uint32_t(reply[0]) | std::uint32_t(reply[1]) << 8 |
                             std::uint32_t(reply[2]) << 16 | std::uint32_t(reply[3]) << 24;
    const int parity = reply[4] & 1;
    // Kept before the checks, so GetParam(12) also shows an identification that is then refused.
    dpIdcode_ = int(id);
    if (id == 0 && parity == 0)
        return JTAG_ERR_TDO_LOW;
    // 32 ones have parity 0, so a parity bit of 1 here shows a line stuck high. Tested before the
    // parity so that the more exact error is given.
    if (id == 0xFFFFFFFFu && parity == 1)
        return JTAG_ERR_TDO_HIGH;
    if (parity != __builtin_parity(id))
        return JTAG_ERR_SWD_PARITY;
    if ((id & 0xFFF) != 0x477)
        return JTAG_ERR_DP_IDCODE;
    // The top four bits may vary, the next four must be 0xB: 0x2BA01477 passes.
    if ((id & 0x0F000FFF) != 0x0B000477)
        return JTAG_ERR_DP_UNSUPPORTED;
    return 0;
}

int JtagAccess::finishInitialize(int result) {
    // An error stays pending, so the next Initialize tries again; 0 turns later calls into no-ops.
    pending_ = result;
    return result;
}

int JtagAccess::Initialize() {
    ErrorText(0, 0);
    if (pending_ == 0)
        return 0;
    // Cleared before the work, so that a call made from within the init script returns at once.
    pending_ = 0;
    if (!low_)
        return finishInitialize(JTAG_ERR_NO_ACCESS);
    const char* fromEnvironment = std::getenv("ORVANE_JTAGINIT");
    // The environment wins over the constructor's script even when it is set but empty, which
    // means no script.
    const std::string script = fromEnvironment ? fromEnvironment : initScript_;
    const int probe = owner_ ? owner_->ProbeKind() : 0;
    if (probe == 2 || probe == 5 || probe == 6) {
        low_->Cmd1(CMD1_PINS_CHANGE, 0x82);
        low_->Cmd1(CMD1_XPINS_CHANGE, 0xFE);
    }
    const bool swd = shared_->get(JtagSharedState::SWD_MODE) != 0;
    if (swd && version() < 13)
        return finishInitialize(JTAG_ERR_SWD_FIRMWARE);
    if (swd && probe != 5 && probe != 6)
        return finishInitialize(JTAG_ERR_SWD_PROBE);
    if (version() >= 13) {
        if (swd) {
            low_->Cmd1(CMD1_PINS_CHANGE, params_[1] == INIT_TRST_LOW ? 0xF7 : 0x88);
            low_->Cmd1(CMD1_LINE_MODE, 0x03);
            low_->Cmd1(CMD1_LINE_MODE, 0x0C);
            static const unsigned char toSwd[] = {0xE1, 0x0A, 0x2B};
            low_->Write(3, toSwd);
            // SWD asks for at least 50 clocks with the line high on both sides of the switch
            // sequence; 60 cover that.
            low_->Cnt1(60);
            low_->Scan(0x0E);
            // The debug interface's JTAG-to-SWD sequence 0xE79E, lowest bit first.
            static const unsigned char sequence[] = {0x9E, 0xE7};
            low_->Cnt1(16);
            low_->Scan(0x08);
            low_->Write(2, sequence);
            low_->Cnt1(60);
            low_->Scan(0x0E);
            return finishInitialize(swdCheck());
        }
        low_->Cmd1(CMD1_LINE_MODE, 0x02);
        low_->Cmd1(CMD1_LINE_MODE, 0x08);
        static const unsigned char toJtag[] = {0xE1, 0x0A, 0x2A};
        low_->Write(3, toJtag);
        // Twelve times five TMS ones, 60 clocks, before and after the sequence bring back JTAG if
        // the target was left in SWD mode.
        for (int i = 0; i < 12; ++i)
            low_->Tms5(0x1F);
        // The SWD-to-JTAG sequence 0xE73C on TMS, lowest nibble first.
        for (int nibble : {0xC, 0x3, 0x7, 0xE})
            low_->Tms(4, nibble);
        for (int i = 0; i < 12; ++i)
            low_->Tms5(0x1F);
    }
    // The parameter holds a flag and a mode; the flag is taken off so that the mode can be
    // compared as a whole.
    const bool noTrst = params_[1] & INIT_NO_TRST;
    const int m = params_[1] & ~INIT_NO_TRST;
    if (!script.empty()) {
        if (m == INIT_TRST_LOW)
            low_->Cmd1(CMD1_PINS_CHANGE, 0xF7);
        else {
            if (!noTrst)
                trstClocking(true);
            low_->Cmd1(CMD1_PINS_CHANGE, 0x88);
        }
        pause10ms();
        const char* error =
            owner_ ? owner_->RunInitScript(script.c_str()) : "no chain object to run the script";
        // The script has set up the chain itself, so the TAP reset below is skipped and the state
        // it left stands.
        if (!error)
            return 0;
        // An error with text is a failed run, an empty one a script that could not be understood.
        return finishInitialize(*error ? JTAG_ERR_INIT_FAILED : JTAG_ERR_INIT_SYNTAX);
    }
    if (m == 0 || m == INIT_NO_TMS_RESET) {
        low_->Cmd1(CMD1_PINS_CHANGE, 0x07);
        low_->Execute();
        low_->Cmd1(CMD1_PINS_CHANGE, 0x07);
        if (!noTrst)
            trstClocking(false);
        low_->Cmd1(CMD1_PINS_CHANGE, 0x88);
    } else if (m == INIT_TRST_LOW)
        low_->Cmd1(CMD1_PINS_CHANGE, 0x07);
    else {
        if (!noTrst)
            trstClocking(true);
        low_->Cmd1(CMD1_PINS_CHANGE, 0x0F);
    }
    pause10ms();
    if (m != INIT_NO_TMS_RESET) {
        // Five clocks with TMS high reach Test-Logic-Reset from any state.
        low_->Tms5(0x1F);
        low_->Execute();
        low_->Tms5(0x1F);
        low_->Execute();
    }
    SetState(JTAG_TEST_LOGIC_RESET);
    GotoState(endState_);
    return finishInitialize(low_->Execute() ? JTAG_ERR_LINK_LOST : 0);
}

int JtagAccess::CheckScanPath() {
    if (!low_)
        return JTAG_ERR_NO_ACCESS;
    if (shared_->get(JtagSharedState::SWD_MODE)) {
        const int probe = owner_ ? owner_->ProbeKind() : 0;
        int result;
        if (version() <= 12)
            result = JTAG_ERR_SWD_FIRMWARE;
        else if (probe != 5 && probe != 6)
            result = JTAG_ERR_SWD_PROBE;
        else
            result = swdCheck();
        // Set on success too, so a good check also clears a pending initialisation; the JTAG check
        // below sets it only on failure.
        pending_ = result;
        return result;
    }
    const Register ir{JTAG_SHIFT_IR, JTAG_EXIT1_IR, 0, 0};
    GotoState(JTAG_SHIFT_IR);
    // Ones put every device into BYPASS, leaving one data bit each. At least 511 are sent, in case
    // the chain is longer than the geometry says.
    scanOnes(std::max(geometry_.totalIrLength(), 511), endState_ == JTAG_SHIFT_IR);
    finish(ir);

    const Register dr{JTAG_SHIFT_DR, JTAG_EXIT1_DR, 0, 0};
    GotoState(JTAG_SHIFT_DR);
    unsigned char sent[16];
    const std::uint32_t words[4] = {0xFFFFFFFF, PATH_PATTERN, 0xFFFFFFFF, 0xFFFFFFFF};
    // Low byte first, so the bits leave as 32 ones, the pattern and 64 ones.
    for (int i = 0; i < 16; ++i)
        sent[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    unsigned char received[16] = {};
    int lastChunk = 0;
    scan(128, JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO, sent, received, endState_ == JTAG_SHIFT_DR, lastChunk);
    finish(dr);
    // Read before the status query, because answers come back in the order of the commands.
    readLast(128, lastChunk, received);
    low_->Cmd0(CMD0_GET_STATUS);
    const int status = low_->ReadByte();

    int result = 0;
    const auto bit = [&](int i) { return (received[i / 8] >> (i % 8)) & 1; };
    bool allZero = true, allOnes = true;
    for (unsigned char b : received) {
        allZero = allZero && b == 0;
        allOnes = allOnes && b == 0xFF;
    }
    // BYPASS delays the data by one bit for each device. The pattern's top bit is 0 and ones
    // follow it, so the highest zero received is that bit, at 63 plus the number of devices.
    int j = 127;
    while (j >= 0 && bit(j))
        --j;
    if (status & 0x40)
        result = JTAG_ERR_RTCK;
    else if (allZero)
        result = JTAG_ERR_TDO_LOW;
    else if (allOnes)
        result = JTAG_ERR_TDO_HIGH;
    else if (j < 64)
        result = JTAG_ERR_PATTERN;
    else {
        for (int i = 0; i < 32 && result == 0; ++i)
            if (bit(j - i) != int((PATH_PATTERN >> (31 - i)) & 1))
                result = JTAG_ERR_PATTERN;
        // The 32 bits below the pattern are the ones sent ahead of it.
        for (int i = 32; i < 64 && result == 0; ++i)
            if (!bit(j - i))
                result = JTAG_ERR_PATTERN;
        // Three devices put the top bit at 66, and 66 - 63 = 3. Without a configured chain there
        // is no count to compare.
        if (result == 0 && geometry_.deviceCount() > 0 && geometry_.deviceCount() != j - 63)
            result = JTAG_ERR_DEVICE_COUNT;
    }
    if (result != 0)
        pending_ = result;
    return result;
}
