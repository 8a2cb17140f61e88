/*
 * Most overrides build a line of text and a lambda holding the inner call, and hand both to one of
 * two private helpers. The helper appends the line to a public list, then decides whether the
 * lambda runs. Scans that fill an output buffer go through transfer, the other recorded calls
 * through pass, and a few plain queries skip both and leave no line. Lines stay in call order, so
 * a test can compare whole sequences. The last state asked for is kept as well, so that the state
 * can be told without an inner access.
 */
#pragma once
// An access that writes down the calls it gets, for the steps a chain cannot show (how clocks are cut
// and flushed, which clock was asked for). With an inner access it passes every call on; without one
// it does no scan work at all and reads back zeros.

#include "interfaces/IOrvJtagAcc.h"

#include <cstring>
#include <string>
#include <vector>

class RecordingJtagAcc final : public IOrvJtagAcc {
public:
    // The inner access is borrowed: nothing here deletes it, so it must outlive the calls made
    // through this object.
    explicit RecordingJtagAcc(IOrvJtagAcc* inner = nullptr) : inner_(inner) {}
    std::vector<std::string> calls;
    // Switching this off stops new lines only. Calls are still forwarded, buffers still zeroed and
    // the state still tracked, so a test can keep its setup out of the list.
    bool recording = true;

    int Initialize() override {
        return pass("Initialize", [&] { return inner_->Initialize(); });
    }
    int Flush() override {
        return pass("Flush", [&] { return inner_->Flush(); });
    }
    // Only the bit count enters the line, so 4 bits give "WriteIR 4" whatever the data was.
    int WriteIR(int n, const unsigned char* d) override {
        return pass("WriteIR " + std::to_string(n), [&] { return inner_->WriteIR(n, d); });
    }
    int TransferIR(int n, const unsigned char* in, unsigned char* out) override {
        return transfer("TransferIR", n, out, [&] { return inner_->TransferIR(n, in, out); });
    }
    int ReadIR(int n, unsigned char* out) override {
        return transfer("ReadIR", n, out, [&] { return inner_->ReadIR(n, out); });
    }
    int RecirculateIR(int n, unsigned char* out) override {
        return transfer("RecirculateIR", n, out, [&] { return inner_->RecirculateIR(n, out); });
    }
    int WriteDR(int n, const unsigned char* d) override {
        return pass("WriteDR " + std::to_string(n), [&] { return inner_->WriteDR(n, d); });
    }
    int TransferDR(int n, const unsigned char* in, unsigned char* out) override {
        return transfer("TransferDR", n, out, [&] { return inner_->TransferDR(n, in, out); });
    }
    int ReadDR(int n, unsigned char* out) override {
        return transfer("ReadDR", n, out, [&] { return inner_->ReadDR(n, out); });
    }
    int RecirculateDR(int n, unsigned char* out) override {
        return transfer("RecirculateDR", n, out, [&] { return inner_->RecirculateDR(n, out); });
    }
    int GetXPins() override {
        return pass("GetXPins", [&] { return inner_->GetXPins(); });
    }
    // The value is left out of the line, so two calls with different pins read the same in the
    // list.
    int ChangeXPins(int v) override {
        return pass("ChangeXPins", [&] { return inner_->ChangeXPins(v); });
    }
    int GetXPinsDelta() override {
        return pass("GetXPinsDelta", [&] { return inner_->GetXPinsDelta(); });
    }
    // The clock is also passed as the answer to give without an inner access: SetClock(1000) then
    // records "SetClock 1000" and returns 1000, where the other calls through pass return 0.
    int SetClock(int kHz) override {
        return pass(
            "SetClock " + std::to_string(kHz), [&] { return inner_->SetClock(kHz); }, kHz);
    }
    int SetScanOptions(int v) override {
        return pass("SetScanOptions", [&] { return inner_->SetScanOptions(v); });
    }
    int GetScanOptions() override {
        return pass("GetScanOptions", [&] { return inner_->GetScanOptions(); });
    }
    int ScanCycles(int n, const unsigned char* d, int c) override {
        return pass("ScanCycles", [&] { return inner_->ScanCycles(n, d, c); });
    }
    int SetParam(int n, int v) override {
        return pass("SetParam", [&] { return inner_->SetParam(n, v); });
    }
    int GetParam(int n) override {
        return pass("GetParam", [&] { return inner_->GetParam(n); });
    }
    int SetEndState(int s) override {
        return pass("SetEndState " + std::to_string(s), [&] { return inner_->SetEndState(s); });
    }
    int GetEndState() override {
        return pass("GetEndState", [&] { return inner_->GetEndState(); });
    }
    // The state is noted before forwarding and whatever the inner call returns. That copy matters
    // only without an inner access, since GetState otherwise asks the inner one.
    int GotoState(int s) override {
        state_ = s;
        return pass("GotoState " + std::to_string(s), [&] { return inner_->GotoState(s); });
    }
    int SetState(int s) override {
        state_ = s;
        return pass("SetState " + std::to_string(s), [&] { return inner_->SetState(s); });
    }
    // Leaves no line, so a caller that polls the state does not disturb the recorded sequence.
    int GetState() override { return inner_ ? inner_->GetState() : state_; }
    int ClockTCK(int n) override {
        return pass("ClockTCK " + std::to_string(n), [&] { return inner_->ClockTCK(n); });
    }
    // Null without an inner access, so a caller must check before using it.
    IOrvJtagLow* GetLow() override { return inner_ ? inner_->GetLow() : nullptr; }
    void Reserved26() override {
        if (inner_)
            inner_->Reserved26();
    }
    int CheckScanPath() override {
        return pass("CheckScanPath", [&] { return inner_->CheckScanPath(); });
    }
    int LowCommand(int n, void* b) override {
        return pass("LowCommand", [&] { return inner_->LowCommand(n, b); });
    }
    int GetPins() override {
        return pass("GetPins", [&] { return inner_->GetPins(); });
    }
    int ChangePins(int v) override {
        return pass("ChangePins", [&] { return inner_->ChangePins(v); });
    }
    int GetStatus(int f, unsigned char* out) override {
        return pass("GetStatus", [&] { return inner_->GetStatus(f, out); });
    }
    const char* ErrorText(int code, int l) override { return inner_ ? inner_->ErrorText(code, l) : ""; }
    int ShiftIR(int n, int ones) override {
        return pass("ShiftIR", [&] { return inner_->ShiftIR(n, ones); });
    }
    int ShiftDR(int n, int ones) override {
        return pass("ShiftDR", [&] { return inner_->ShiftDR(n, ones); });
    }

private:
    // The lambdas dereference inner_ unchecked, so forward may run only behind the test for null.
    // The line is added first and therefore stands even when the inner call fails.
    template <class F> int pass(const std::string& call, F forward, int own = 0) {
        if (recording)
            calls.push_back(call);
        return inner_ ? forward() : own;
    }
    template <class F> int transfer(const std::string& call, int n, unsigned char* out, F forward) {
        if (recording)
            calls.push_back(call + " " + std::to_string(n));
        if (inner_)
            return forward();
        // Bits are rounded up to whole bytes: 9 bits clear (9 + 7) / 8 = 2 bytes, 8 bits clear
        // one. The buffer must hold that many; a null buffer or a count of zero or less writes
        // nothing.
        if (out && n > 0)
            std::memset(out, 0, static_cast<std::size_t>((n + 7) / 8));
        // A scan without an inner access answers 1, unlike the default 0 of pass.
        return 1;
    }

    IOrvJtagAcc* inner_;
    int state_ = 0;
};
