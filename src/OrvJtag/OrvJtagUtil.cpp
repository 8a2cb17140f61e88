/*
 * Checks a JTAG chain by sending known bit patterns through it with all devices in BYPASS and
 * measuring how many bits late they return, which is the number of devices. A quick scan resets
 * the chain and determines that delay, and a stress check then repeats the patterns, relying on
 * the BYPASS state the scan left behind. The clock test uses the pair to accept a clock or search
 * for a fast one; the pin test uses it as a reference while pins are toggled. Positive results of
 * these checks are device counts. The pause function and the time counter are process-wide and
 * replaceable.
 */
#include "OrvJtagUtil.h"

#include "JtagErrorText.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagLow.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::uint32_t PATTERNS[] = {0x37BB4225, 0xAAA00AAA, 0x555FF555, 0x80402010,
                                      0xFEFCF8F0, 0xABBAABBA, 0xFE03E0E2, 0x5533CCAA};

void sleepFor(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns the stored pointer by reference, so setPause() can assign through it.
void (*&pauseFunction())(int) {
    static void (*pause)(int) = sleepFor;
    return pause;
}

// Counter and frequency belong together and are replaced as a pair; the default counts
// nanoseconds, hence 1000000000 ticks per second.
struct CounterChoice {
    StopWatch::Counter counter = &StopWatch::monotonicNanoseconds;
    std::int64_t frequency = 1000000000;
};

CounterChoice& counterChoice() {
    static CounterChoice choice;
    return choice;
}

int bitAt(const std::vector<unsigned char>& bytes, int i) {
    return (bytes[std::size_t(i / 8)] >> (i % 8)) & 1;
}

// The pattern word repeated over `bits` bits goes through the data registers from Run-Test/Idle and
// back; the TDO bits come back in `tdo`.
void transferPattern(IOrvJtagLow* low, std::uint32_t word, int bits, std::vector<unsigned char>& tdo) {
    std::vector<unsigned char> tdi(std::size_t(bits / 8));
    for (std::size_t i = 0; i < tdi.size(); ++i)
        tdi[i] = static_cast<unsigned char>(word >> (8 * (i % 4)));
    tdo.assign(tdi.size(), 0);
    low->Tms(3, 0x1); // 1,0,0: Shift-DR
    // The count is split into a high and a low byte: 128 bits are 0 and 128, while the 4 and 0 in
    // scanPath() mean 1024.
    low->Cnt2(bits >> 8, bits & 0xFF);
    low->Scan(JLOW_SCAN_GET_TDO | JLOW_SCAN_TDI_GIVEN);
    low->Write(int(tdi.size()), tdi.data());
    low->Tms(2, 0x1); // 1,0: Run-Test/Idle
    low->Read(int(tdo.size()), tdo.data());
}

// Whether the TDO bits from `delay` on repeat the pattern bits from bit 0 on.
bool showsDelay(const std::vector<unsigned char>& tdo, std::uint32_t word, int delay) {
    const int bits = int(tdo.size()) * 8;
    for (int k = 0; k + delay < bits; ++k) {
        if (bitAt(tdo, k + delay) != int((word >> (k % 32)) & 1))
            return false;
    }
    return true;
}

} // namespace

// Null brings back the real sleep.
void OrvJtagUtil::setPause(void (*pause)(int ms)) {
    pauseFunction() = pause ? pause : sleepFor;
}

// A null counter restores the default pair, and `frequency` is then ignored.
void OrvJtagUtil::setCounter(StopWatch::Counter counter, std::int64_t frequency) {
    counterChoice() = counter ? CounterChoice{counter, frequency} : CounterChoice{};
}

OrvJtagUtil::OrvJtagUtil() : devices_(jtagBuiltInDevices()) {
    setInterface(IORV_JTAG_UTIL_NAME, IORV_JTAG_UTIL_VERSION);
    setName("OrvJtagUtil");
    setVersion(121);
}

int OrvJtagUtil::SetOutputEnable(int flag) {
    const int previous = outputEnable_;
    outputEnable_ = flag;
    return previous;
}

void* OrvJtagUtil::SetOutput(void* target) {
    void* previous = output_;
    output_ = target;
    return previous;
}

// ---- the scan-path and stress checks

int OrvJtagUtil::scanPath(const Chain& chain, int flags) {
    IOrvJtagLow* low = chain.low;
    low->Cmd0(CMD0_GET_STATUS);
    low->ReadByte();
    if (chain.access) {
        // Flag 2 is looked at first and flag 1 modifies it: 3 gives mode 0 and 2 gives 0x10000. Of
        // the others, the first one set in the order 1, 4, 8 decides.
        int mode = 0;
        if (flags & 2)
            mode = flags & 1 ? 0 : 0x10000;
        else if (flags & 1)
            mode = 0x20000;
        else if (flags & 4)
            mode = 0x30000;
        else if (flags & 8)
            mode = 0x40000;
        chain.access->SetParam(1, mode);
        chain.access->SetScanOptions(-1);
        chain.access->SetEndState(JTAG_RUN_TEST_IDLE);
        chain.access->Initialize();
    } else {
        // At least five ones on TMS reach Test-Logic-Reset from any state; the single zero then
        // enters Run-Test/Idle.
        low->Tms5(0x1F);
        low->Tms5(0x1F);
        low->Tms(1, 0);
    }
    // Every instruction register full of ones: BYPASS everywhere.
    low->Tms(4, 0x3); // 1,1,0,0: Shift-IR
    low->Cnt2(4, 0);
    low->Scan(JLOW_SCAN_TDI_ONE);
    low->Tms(2, 0x1);

    std::vector<unsigned char> tdo;
    transferPattern(low, PATTERNS[0], 64, tdo);
    low->Cmd0(CMD0_GET_STATUS);
    if (low->ReadByte() & 0x40)
        return JTAG_ERR_RTCK;
    // Bytes of only 00 or FF carry no pattern, so the line is reported as low or high by its first
    // byte, before a delay is searched for.
    if (std::all_of(tdo.begin(), tdo.end(), [](unsigned char b) { return b == 0x00 || b == 0xFF; }))
        return tdo[0] == 0x00 ? JTAG_ERR_TDO_LOW : JTAG_ERR_TDO_HIGH;
    // The smallest matching delay counts as the number of devices. The search ends at 32, the
    // length after which the pattern word repeats.
    int delay = 1;
    while (delay <= 32 && !showsDelay(tdo, PATTERNS[0], delay))
        ++delay;
    if (delay > 32)
        return JTAG_ERR_PATTERN;
    // One word could match by accident or hide a fault between lines, so all words must show the
    // same delay.
    for (std::uint32_t word : PATTERNS) {
        transferPattern(low, word, 64, tdo);
        if (!showsDelay(tdo, word, delay))
            return JTAG_ERR_PATTERN;
    }
    return delay;
}

// Sends longer patterns without loading instructions, so scanPath() must have succeeded just
// before. The time limit is checked after a full round of words, so a round is never cut short by
// it.
int OrvJtagUtil::stress(const Chain& chain, int devices) {
    const CounterChoice& choice = counterChoice();
    StopWatch watch(choice.counter, choice.frequency);
    watch.start();
    std::vector<unsigned char> tdo;
    for (int pass = 0; pass < STRESS_PASSES; ++pass) {
        for (std::uint32_t word : PATTERNS) {
            transferPattern(chain.low, word, 128, tdo);
            if (!showsDelay(tdo, word, devices))
                return JTAG_ERR_OCCASIONAL;
        }
        if (watch.elapsedMicroseconds() > STRESS_MICROSECONDS)
            break;
    }
    return devices;
}

// ---- the clock test

OrvJtagUtil::Chain OrvJtagUtil::openChain(IOrvJtag* jtag) {
    IOrvJtagAcc* access = jtag ? jtag->JtagOpen() : nullptr;
    IOrvJtagLow* low = access ? access->GetLow() : nullptr;
    if (access && !low)
        jtag->JtagClose();
    return {low ? access : nullptr, low};
}

// Sets `found` only on the paths that report a tested clock. The caller puts the old clock back
// when the result is not positive.
int OrvJtagUtil::clockSearch(const Chain& chain, int start, int max, int flags, int& found) {
    IOrvJtagAcc* access = chain.access;
    // Downwards in coarse steps until the chain answers.
    int clock = start;
    int result;
    for (;;) {
        access->SetClock(clock);
        result = scanPath(chain, flags);
        if (result > 0)
            break;
        if (clock < 2)
            return result;
        // From 5000 the steps are 1000, 100, 20 and 1; a failure at 1 ends the search with that
        // scan's error.
        clock = clock > 1000 ? 1000 : clock > 100 ? 100 : clock > 20 ? 20 : 1;
    }
    clock = std::min(clock, max);
    // Doubling would never leave 0, so this clock is checked by itself.
    if (clock == 0) {
        access->SetClock(0);
        result = scanPath(chain, flags);
        if (result > 0)
            result = stress(chain, result);
        found = 0;
        return result;
    }
    // Upwards, doubling, until the chain fails or the highest clock passes the stress check too.
    int tried = clock;
    for (;;) {
        const int previous = tried;
        // From 1000 with a limit of 10000 the clocks are 2000, 4000 and 8000; 16000 would exceed
        // it, so 10000 comes next and is the last.
        bool atMax = previous * 2 > max || previous == max;
        tried = access->SetClock(atMax ? max : previous * 2);
        // A controller that goes no higher has reached its highest clock.
        atMax = atMax || tried <= previous;
        // The limit is replaced by the clock the controller reported, which may be below the one
        // asked for.
        if (atMax)
            max = tried;
        result = scanPath(chain, flags);
        if (result <= 0)
            break;
        if (atMax) {
            result = stress(chain, result);
            if (result > 0) {
                found = tried;
                return result;
            }
            break;
        }
    }
    // Downwards from just below the last clock tried, now with the stress check.
    int lastFailure = JTAG_ERR_PATTERN;
    bool any = false;
    for (int next = tried - 1; next > 0;) {
        const int set = access->SetClock(next);
        result = scanPath(chain, flags);
        if (result > 0)
            result = stress(chain, result);
        if (result > 0) {
            found = set;
            return result;
        }
        lastFailure = result;
        any = true;
        // Above 1500 kHz the controller's next lower divider; below, half the clock.
        next = next > 1500 ? std::min(set, next) - 1 : next / 2;
    }
    return any ? lastFailure : JTAG_ERR_PATTERN;
}

// A negative *clock starts a search from its absolute value, another value is tested as it stands,
// and null tests the current clock. *clock is written only on success; on failure the former clock
// is set again.
int OrvJtagUtil::ClockTest(IOrvJtag* jtag, int* clock, int flags) {
    const Chain chain = openChain(jtag);
    if (!chain.low)
        return JTAG_ERR_NO_ACCESS;
    IOrvJtagAcc* access = chain.access;
    // Drops the pin changes collected so far, so that the later call reports those from the test
    // itself.
    access->GetXPinsDelta();
    int result = JTAG_ERR_NO_POWER;
    if (access->GetXPins() & 0x80) {
        const int saved = access->SetClock(-1);
        const int max = std::min(access->SetClock(-4), 10000);
        int worked = -1;
        if (clock && *clock < 0) {
            result = clockSearch(chain, std::abs(*clock), max, flags, worked);
        } else {
            worked = clock ? access->SetClock(*clock) : saved;
            result = scanPath(chain, flags);
            if (result > 0)
                result = stress(chain, result);
        }
        const int pins = access->GetXPins();
        const int latch = access->GetXPinsDelta();
        // Bit 0x80 must be high now and must not have changed meanwhile; a brief loss of power
        // therefore overrides a good scan result.
        if (!(pins & 0x80) || (latch & 0x80)) {
            access->SetClock(saved);
            result = JTAG_ERR_POWER_LOST;
        } else if (result <= 0) {
            access->SetClock(saved);
        } else if (clock) {
            *clock = worked;
        }
    }
    access->Flush();
    jtag->JtagClose();
    return result;
}

// ---- the pin-interference test

int OrvJtagUtil::baseline(const Chain& chain) {
    const int result = scanPath(chain, 4);
    return result > 0 ? stress(chain, result) : result;
}

// Pass 1 pulses pins from the low byte of masks and pass 2 pins from the second byte; passes 0 and
// 3 change nothing and check the chain before and after them. Returns 0, the pass number when the
// pulse disturbed the chain, or an error.
int OrvJtagUtil::scanTestPass(const Chain& chain, int pass, int masks, int devices) {
    IOrvJtagLow* low = chain.low;
    const int again = baseline(chain);
    if (again < 0)
        return again;
    if (again != devices)
        return JTAG_UTIL_CHAIN_CHANGED;
    low->Tms(3, 0x1); // 1,0,0: Shift-DR
    if (pass == 1 || pass == 2) {
        const int get = pass == 1 ? CMD0_PINS_GET : CMD0_XPINS_GET;
        const int change = pass == 1 ? CMD1_PINS_CHANGE : CMD1_XPINS_CHANGE;
        const int mask = (pass == 1 ? masks : masks >> 8) & 0x3F;
        low->Cmd0(get);
        const int pins = low->ReadByte();
        // The masked pins go low and then high while the chain stays in Shift-DR. Execute() comes
        // before the pause so that the low level is sent before the wait begins.
        low->Cmd1(change, pins & ~mask & 0x3F);
        low->Execute();
        pauseFunction()(10);
        low->Cmd1(change, (pins | mask) & 0x3F);
        low->Execute();
        bool high = false;
        // Waits up to 100 reads with 10 ms between them, about a second; one masked pin reading
        // high is enough.
        for (int read = 0; read < 100 && !high; ++read) {
            low->Cmd0(get);
            high = (low->ReadByte() & mask) != 0;
            if (!high)
                pauseFunction()(10);
        }
        if (!high)
            return pass == 1 ? JTAG_UTIL_PIN_STUCK : JTAG_UTIL_XPIN_STUCK;
        if (pass == 2)
            pauseFunction()(100);
    }
    // The pattern straight from Shift-DR: a disturbed chain shows another delay.
    std::vector<unsigned char> tdi(8), tdo(8);
    for (std::size_t i = 0; i < tdi.size(); ++i)
        tdi[i] = static_cast<unsigned char>(PATTERNS[3] >> (8 * (i % 4)));
    // transferPattern() is not used here because it would first leave the state in which the pins
    // were pulsed.
    low->Cnt2(0, 64);
    low->Scan(JLOW_SCAN_GET_TDO | JLOW_SCAN_TDI_GIVEN);
    low->Write(8, tdi.data());
    low->Read(8, tdo.data());
    if (showsDelay(tdo, PATTERNS[3], devices)) {
        low->Tms(2, 0x1);
        return 0;
    }
    low->Tms(2, 0x1);
    return pass == 1 || pass == 2 ? pass : JTAG_UTIL_CHAIN_CHANGED;
}

// 0 means no disturbance, 1 or 2 that the pins of that pass disturbed the chain, and 3 that both
// did, since the outcomes are ORed. A negative outcome replaces them and ends the test.
int OrvJtagUtil::ScanTest(IOrvJtag* jtag, int masks) {
    const Chain chain = openChain(jtag);
    if (!chain.low)
        return JTAG_ERR_NO_ACCESS;
    IOrvJtagAcc* access = chain.access;
    const int devices = baseline(chain);
    int result = devices;
    if (devices > 0) {
        result = 0;
        for (int pass = 0; pass < 4; ++pass) {
            if ((pass == 1 && !(masks & 0xFF)) || (pass == 2 && !(masks & 0xFF00)))
                continue;
            const int outcome = scanTestPass(chain, pass, masks, devices);
            if (outcome < 0) {
                result = outcome;
                break;
            }
            result |= outcome;
        }
        if (result < 0)
            baseline(chain);
    }
    access->Flush();
    jtag->JtagClose();
    return result;
}
