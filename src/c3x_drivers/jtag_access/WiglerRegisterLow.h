#pragma once
// The controller's command stream through the box's registers: the status/control word register 2
// says when the controller takes a byte (bit 15) and when a reply byte waits (bit 14), the byte
// register 0 carries the data. Reply bytes that arrive while writing are kept for the next read.

#include "JtagLowBase.h"

#include <deque>
#include <ostream>

class IEmuHardware;
class QvtEmulator;

class WiglerRegisterLow : public JtagLowBase {
public:
    // Polls of an unchanged status word after which the controller counts as gone.
    static constexpr int POLL_LIMIT = 2000;

    void Attach(QvtEmulator* emulator);
    void setTraceStream(std::ostream* trace) { trace_ = trace; }

    int Begin() override;
    int Execute() override;
    int Write(int count, const void* data) override;
    int Read(int count, void* out) override;
    int Cnt1(int n) override;
    int Scan(int mode) override;
    int Cnt2(int high, int low) override;

    std::size_t readAhead() const { return readAhead_.size(); }

private:
    // Polls until the controller is ready for a byte, keeping reply bytes that wait; false when the
    // status stays unchanged and not ready for the poll limit.
    bool waitReady();
    int pollStatus();
    void traceStatus(int status);
    void traceByte(const char* name, int byte);
    void traceFailure(int status);

    std::ostream* trace_ = nullptr;
    bool started_ = false;
    bool error_ = false;
    QvtEmulator* emulator_ = nullptr;
    IEmuHardware* hardware_ = nullptr;
    std::deque<unsigned char> readAhead_;
    int lastStatus_ = -1;
};
