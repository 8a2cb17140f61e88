/*
 * Performs TAP operations by writing commands to the controller behind low_. A scan starts and
 * ends in Run-Test/Idle, and in between gives the bit count, the mode and the data and takes the
 * reply. SetClock remembers its result in clockKHz_, which answers later queries.
 */
#include "WiglerJtagAcc.h"

#include "SetJtagClock.h"

#include <vector>

int WiglerJtagAcc::Initialize() {
    low_->Begin();
    low_->Cmd1(0x1A, 5);
    low_->Tms(1, 1);
    low_->Cmd1(0x1A, 0x88);
    low_->Cmd1(0x1A, 0x82);
    // Five clocks with TMS high reach Test-Logic-Reset from any state; the next two end in
    // Run-Test/Idle.
    low_->Tms5(0x1F);
    low_->Tms(2, 1);
    return 0;
}

int WiglerJtagAcc::Flush() {
    return low_->Execute();
}

void WiglerJtagAcc::scanCount(IOrvJtagLow& low, int n) {
    if (n < 63) {
        low.Cnt1(n);
        return;
    }
    // From 63 bits on the count takes two parts: n = 300 gives Cnt1(0x41), then the byte 0x2C.
    low.Cnt1(0x40 | ((n >> 8) & 0x1F));
    const unsigned char lowByte = static_cast<unsigned char>(n & 0xFF);
    low.Write(1, &lowByte);
}

int WiglerJtagAcc::scan(bool instruction, int n, int mode, const unsigned char* in, unsigned char* out) {
    if (instruction)
        low_->Tms(4, 3); // Select-DR, Select-IR, Capture-IR, Shift-IR
    else
        low_->Tms(3, 1); // Select-DR, Capture-DR, Shift-DR
    scanCount(*low_, n);
    low_->Scan(mode);
    const int bytes = (n + 7) / 8;
    if ((mode & 6) == JLOW_SCAN_TDI_GIVEN && in)
        low_->Write(bytes, in);
    if (mode & JLOW_SCAN_GET_TDO) {
        // The replies are taken even when the caller does not want them, or the next read would get them.
        std::vector<unsigned char> discard(out ? 0 : std::size_t(bytes));
        low_->Read(bytes, out ? out : discard.data());
    }
    return low_->Tms(2, 1); // Update, Run-Test/Idle
}

int WiglerJtagAcc::GetXPins() {
    low_->Cmd0(0x13);
    return low_->ReadByte();
}

int WiglerJtagAcc::ChangeXPins(int value) {
    return low_->Cmd1(0x1B, value);
}

int WiglerJtagAcc::GetXPinsDelta() {
    low_->Cmd0(0x11);
    return low_->ReadByte();
}

int WiglerJtagAcc::SetClock(int kHz) {
    // 0 only asks for the clock; a known one is returned without contacting the controller.
    if (kHz == 0 && clockKHz_ >= 0)
        return clockKHz_;
    const int v = queryControllerVersion(*low_);
    if (v <= 1 || v == 15) {
        const int f = v == 15 ? 600 : 40000, l = v == 15 ? 0 : 1, e = v == 15 ? 0 : 1;
        // Versions 0 and 1 give 40004 / 5 = 8000, version 15 gives 601 / 2 = 300.
        if (kHz == 0)
            return clockKHz_ = (l + 2 * e + f + 1) / (l + 2 * e + 2);
        const JtagDivider chosen =
            v <= 1 ? jtagDividerOdd(f, l, 254, kHz) : jtagDividerHalf(f, 254, false, kHz, v, false);
        low_->Cmd1(0x18, 0);
        low_->Cmd1(0x19, chosen.divider);
        return clockKHz_ = chosen.kHz;
    }
    if (kHz == 0)
        return clockKHz_ = (2 + 60000 + 1) / (2 + 2);
    const JtagDivider chosen = jtagDividerHalf(60000, 127, true, kHz, v, false);
    low_->Cmd1(0x18, 0);
    low_->Cmd1(0x19, chosen.divider);
    return clockKHz_ = chosen.kHz;
}
