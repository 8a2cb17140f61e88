// The interpreter's j. commands on the chain itself: TAP resets and states, status, the geometry and the
// selected device, and the clock. The scans and compares are in OrvJtagCmdScan.cpp, the pins in
// OrvJtagCmdPins.cpp.
#include "OrvJtagCmdExec.h"

#include "JtagCmdText.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using jtagcmd::abbreviation;
using jtagcmd::decimal;
using jtagcmd::format;
using jtagcmd::itemsEnd;
using jtagcmd::keyword;
using jtagcmd::skipBlanks;
using jtagcmd::skipSegment;
using jtagcmd::STATE_NAMES;

namespace {

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// ---- JTAG commands

const char* OrvJtagCmdExec::jtagCommand(const char*& p) {
    // The echo walks a copy of the pointer, so p still stands at the command for the parsing
    // below.
    if (display_) {
        const char* end = p;
        skipSegment(end);
        *display_ << "Exec: j." << std::string(p, end) << "\n";
    }
    if (*p == '?') {
        if (display_)
            printJtagHelp(*display_);
        skipSegment(p);
        return nullptr;
    }
    if (*p == '=') {
        ++p;
        return compare(p);
    }
    // This test must stay ahead of the scan branch, which claims every command starting with c and
    // would reject "clk" for having l where i or d belongs.
    if (keyword(p, "clk"))
        return clock(p);
    const char kind = char(std::tolower(static_cast<unsigned char>(*p)));
    // A new command starting with w, t, r or c has to be tested before this point, since this
    // branch always returns.
    if (kind == 'w' || kind == 't' || kind == 'r' || kind == 'c') {
        const char reg = char(std::tolower(static_cast<unsigned char>(p[1])));
        if (reg != 'i' && reg != 'd')
            return "I or D expected (for IR or DR scan).";
        p += 2;
        skipBlanks(p);
        return scan(p, kind, reg == 'i');
    }
    if (keyword(p, "i"))
        return initialize(p);
    if (keyword(p, "stat"))
        return status();
    if (keyword(p, "show")) {
        show();
        return nullptr;
    }
    // The first letter tells stateCommand which one it is: g moves the chain, s only records a
    // state, e sets the end state for later scans.
    for (const char* word : {"gs", "ss", "es"})
        if (keyword(p, word))
            return stateCommand(p, word[0]);
    if (keyword(p, "geo"))
        return geometry(p);
    if (keyword(p, "sel"))
        return select(p);
    if (keyword(p, "pin"))
        return pins(p);
    if (keyword(p, "pause")) {
        long long ms = 500;
        if (!itemsEnd(p) && (!decimal(p, ms) || ms < 0 || ms > 5000))
            return "Pause must be positive decimal (<= 5000) number.";
        skipBlanks(p);
        if (!itemsEnd(p))
            return "Only time (in ms) is allowed in j.pause";
        // Queued work is sent before the wait; otherwise it would reach the chain after the pause
        // it was meant to precede.
        flush();
        pause(int(ms));
        return nullptr;
    }
    if (keyword(p, "flush")) {
        // Turning it on also sends what was queued while it was off. A bare j.flush sends once and
        // leaves the setting alone.
        if (keyword(p, "on")) {
            flush_ = true;
            flush();
        } else if (keyword(p, "off"))
            flush_ = false;
        else if (itemsEnd(p))
            flush();
        else
            return "Only on|off is allowed in j.flush";
        return nullptr;
    }
    // Both pointers change, so the setting holds for the rest of this line and for later ones.
    // With no out_ the display stays off even after "on".
    if (keyword(p, "disp")) {
        if (keyword(p, "on"))
            defaultDisplay_ = display_ = out_;
        else if (keyword(p, "off"))
            defaultDisplay_ = display_ = nullptr;
        else if (itemsEnd(p)) {
            if (out_)
                *out_ << (defaultDisplay_ ? "disp is on\n" : "disp is off\n");
        } else
            return "Only on|off is allowed in j.disp";
        return nullptr;
    }
    return "Unknown j. sub-command";
}

// Items are carried out as they are read, so an error in a later item does not undo the pulses
// before it.
const char* OrvJtagCmdExec::initialize(const char*& p) {
    const auto tmsPulses = [&](long long n) {
        // Five clocks with TMS high take a TAP to Test-Logic-Reset from any state, so this first
        // group ensures the reset whatever n is. The n pulses come on top: n = 12 sends 5, then
        // two groups of 5, then 2, which makes 17. The mask 0x0F covers the largest remainder, 4.
        low_->Tms5(0x1F);
        for (long long i = 0; i < n / 5; ++i)
            low_->Tms5(0x1F);
        if (n % 5)
            low_->Tms(int(n % 5), 0x0F);
        // The pulses go through low_, past the access object, so its recorded state has to be set
        // by hand.
        if (access_)
            access_->SetState(JTAG_TEST_LOGIC_RESET);
    };
    if (itemsEnd(p)) {
        tmsPulses(5);
        return nullptr;
    }
    while (!itemsEnd(p)) {
        long long n = 0;
        if (*p == '*') {
            ++p;
            if (!decimal(p, n) || n < 1)
                return "Number of TMS pulses expected.";
            if (n > 500)
                return "Number of TMS pulses cannot be bigger than 500";
            tmsPulses(n);
        } else {
            if (!decimal(p, n) || n < 0)
                return "TRST pulse duration or * for TMS pulses expected.";
            if (n > 2000)
                return "TRST pulse duration cannot be bigger than 2000 ms";
            // The first pin change is executed before the wait so that the pulse really lasts n
            // ms. The second has no Execute of its own here and goes out with a later one.
            low_->Cmd1(CMD1_PINS_CHANGE, 0xF7);
            low_->Execute();
            pause(int(n));
            low_->Cmd1(CMD1_PINS_CHANGE, 0x88);
            if (access_)
                access_->SetState(JTAG_TEST_LOGIC_RESET);
        }
        skipBlanks(p);
    }
    return nullptr;
}

const char* OrvJtagCmdExec::status() {
    // The command is sent and its reply byte read before the display is checked, so a silent
    // j.stat leaves no unread reply behind.
    low_->Cmd0(CMD0_GET_STATUS);
    const int s = low_->ReadByte();
    if (!display_)
        return nullptr;
    // The version is in hundredths: 207 prints as 2.07.
    const int version = jtag_ ? jtag_->Version() : 0;
    std::ostream& d = *display_;
    d << "  JTAG SW Version    = " << format("%lld.%02lld", version / 100, version % 100) << "\n";
    d << "  Status Read        = " << format("0x%02llX", s) << "\n";
    // The low four bits are the hardware version and the upper flags are tested one by one: 0xC3
    // means version 3, power present, RTCK lost and no input change.
    d << "    JTAG HW Version  = " << (s & 0x0F) << "\n";
    d << (s & 0x80 ? "    PD/vSupply Pin   = High  (target power present)\n"
                   : "    PD/vSupply Pin   = Low   (no power on target)\n");
    d << (s & 0x20 ? "    Input Pin Change = Yes   (one of extra input pins change detected)\n"
                   : "    Input Pin Change = No    (no change on extra input pins)\n");
    d << (s & 0x40 ? "    RTCK Error Latch = Yes   (RTCK clock was lost)\n"
                   : "    RTCK Error Latch = No    (RTCK OK or not used)\n");
    return nullptr;
}

void OrvJtagCmdExec::show() {
    // The output goes to out_ and not display_, so j.show answers even while the display is off.
    if (!out_)
        return;
    std::ostream& o = *out_;
    const auto stateName = [](int s) { return s >= 0 && s < 16 ? STATE_NAMES[s] : "Unknown"; };
    if (!access_)
        o << "No access to JTAGacc (some details skipped)\n";
    else {
        // SetClock with -1 serves as a query here and in clock(); the result is in kHz, with 0 for
        // adaptive.
        const int clock = access_->SetClock(-1);
        if (clock == 0)
            o << "  Clock    = Adaptive/RTCK\n";
        else
            o << "  Clock    = " << clock << " KHz\n";
        o << "  Geometry =";
        const int n = jtag_ ? jtag_->GetDeviceCount() : 0;
        if (n <= 0)
            o << " none";
        for (int i = 0; i < n; ++i)
            o << " " << jtag_->GetIRLength(i);
        o << "\n";
        o << "  Selected = ";
        if (selected_ < 0 || n <= 0)
            o << "none\n";
        else
            o << selected_ << "\n";
        o << "  State    = " << stateName(access_->GetState()) << "\n";
        o << "  EndState = " << stateName(access_->GetEndState()) << "\n";
    }
    o << "  Flush    = " << (flush_ ? "on" : "off") << "\n";
    o << "  Disp     = " << (defaultDisplay_ ? "on" : "off") << "\n";
}

const char* OrvJtagCmdExec::stateCommand(const char*& p, char which) {
    int state = -1;
    // A star not followed by a digit stands for the current state, so "gs * *10" stays where it is
    // and runs ten clocks.
    if (which == 'g' && *p == '*' && !std::isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        skipBlanks(p);
        state = access_ ? access_->GetState() : 0;
    } else {
        for (int s = 0; s < 16 && state < 0; ++s)
            if (keyword(p, STATE_NAMES[s]) || keyword(p, abbreviation(STATE_NAMES[s]).c_str()))
                state = s;
        if (state < 0)
            return "Unknown name of JTAG state";
    }
    long long loops = 0;
    if (which == 'g' && *p == '*') {
        ++p;
        if (!decimal(p, loops))
            return "Decimal number expected";
        skipBlanks(p);
    }
    if (!itemsEnd(p))
        return which == 'g' ? "Name of state and|or loop counter is expected." : "Name of state is expected.";
    // The command has been checked in full by now; without an access object it succeeds and does
    // nothing.
    if (!access_)
        return nullptr;
    if (which == 'e')
        access_->SetEndState(state);
    else if (which == 's')
        access_->SetState(state);
    else {
        access_->GotoState(state);
        if (loops > 0) {
            // Test-Logic-Reset is held only while TMS is high, so the loop clocks there are sent
            // as TMS ones: 12 loops are two groups of 5 and one of 2. In other states ClockTCK
            // does the looping.
            if (access_->GetState() == JTAG_TEST_LOGIC_RESET) {
                for (long long i = 0; i < loops / 5; ++i)
                    low_->Tms5(0x1F);
                if (loops % 5)
                    low_->Tms(int(loops % 5), 0x0F);
            } else
                access_->ClockTCK(int(loops));
        }
    }
    return nullptr;
}

const char* OrvJtagCmdExec::geometry(const char*& p) {
    // Scans queued under the old geometry go out before it changes.
    flush();
    std::vector<int> lengths;
    while (!itemsEnd(p)) {
        long long n = 0;
        if (!decimal(p, n) || n <= 0)
            return "IR length must be positive decimal number";
        lengths.push_back(int(n));
        skipBlanks(p);
    }
    // The list is read completely first, so a bad length leaves the old geometry in place. An
    // empty list passes a count of 0 and null, which removes the geometry.
    if (jtag_)
        jtag_->SetGeometry(int(lengths.size()), lengths.empty() ? nullptr : lengths.data());
    // A device access that was open is gone with the old geometry: the whole chain is used again.
    if (selected_ >= 0 && jtag_) {
        access_ = jtag_->JtagOpen();
        if (!access_)
            access_ = reinterpret_cast<IOrvJtagAcc*>(jtag_->AcquireInterface("IOrvJtagAcc"));
    }
    selected_ = -1;
    return nullptr;
}

const char* OrvJtagCmdExec::select(const char*& p) {
    // An index of -1 means the whole chain. The argument is checked before anything is closed, so
    // a wrong one keeps the present selection.
    long long index = -1;
    if (!itemsEnd(p)) {
        if (!decimal(p, index) || index < 0)
            return "Decimal number required.";
        skipBlanks(p);
        if (!itemsEnd(p))
            return "Decimal number required.";
        if (!jtag_ || index >= jtag_->GetDeviceCount())
            return "Wrong index of device to select (0 is first one).";
    }
    if (!jtag_)
        return "Cannot get access to whole JTAG";
    if (access_) {
        // Pending scans belong to the access about to be closed and must go out first.
        access_->Flush();
        if (selected_ >= 0)
            jtag_->DeviceClose(selected_);
        else
            jtag_->JtagClose();
        // Cleared before the new open, so a failure below cannot leave a pointer to the closed
        // access; selected_ is likewise set only after DeviceOpen has succeeded.
        access_ = nullptr;
    }
    selected_ = -1;
    if (index >= 0) {
        access_ = jtag_->DeviceOpen(int(index));
        if (!access_)
            return "Cannot open single device";
        selected_ = int(index);
    } else {
        access_ = jtag_->JtagOpen();
        if (!access_)
            return "Cannot get access to whole JTAG";
    }
    return nullptr;
}

const char* OrvJtagCmdExec::clock(const char*& p) {
    if (!access_)
        return "Cannot get access to whole JTAG";
    int result;
    if (itemsEnd(p))
        result = access_->SetClock(-1);
    else if (keyword(p, "restore"))
        result = access_->SetClock(savedClock_);
    else if (keyword(p, "save")) {
        savedClock_ = access_->SetClock(-1);
        result = access_->SetClock(savedClock_);
    } else if (keyword(p, "adaptive") || keyword(p, "rtck"))
        result = access_->SetClock(0);
    else {
        long long whole = 0;
        if (!decimal(p, whole) || whole < 0)
            return "Clock frequency expected.";
        double value = double(whole);
        if (*p == '.') {
            const char* start = p;
            // The whole part has been consumed, so it is put back in front of the rest: for
            // "1.5MHz" strtod reads "1.5MHz" up to the M and gives 1.5, which the unit turns into
            // 1500. The loop below then moves p over the digits.
            value = std::strtod(std::to_string(whole).append(start).c_str(), nullptr);
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        skipBlanks(p);
        if (keyword(p, "MHz"))
            value *= 1000;
        else
            keyword(p, "KHz");
        if (!itemsEnd(p))
            return "Invalid clock specified";
        // The fraction of a kHz is cut off. A typed 0 selects the adaptive clock, just as rtck
        // does.
        result = access_->SetClock(int(value));
    }
    // What is printed is the value SetClock returned, not the one typed.
    if (display_) {
        if (result == 0)
            *display_ << "clk adaptive\n";
        else
            *display_ << "clk " << result << " KHz\n";
    }
    return nullptr;
}
