#pragma once
// Memory and I/O-client access built on the TAP-level scans: every access selects an I/O mode in the
// client's data register, waits for the client and shifts the data, without leaving Shift-DR in
// between. The parameter table is one for the whole process.

#include "IOrvJtagTri.h"
#include "WiglerJtagAcc.h"

#include <cstdint>

class WiglerJtagTri : public WiglerJtagAcc, public IOrvJtagTri {
public:
    static constexpr int PARAM_COUNT = 10;
    // The sticky errors.
    static constexpr int NOT_READY = 3, MODE_NOT_CONFIRMED = 4, BYPASS_FAILED = 5, READY_AT_START = 6;

    explicit WiglerJtagTri(IOrvJtagLow* low) : WiglerJtagAcc(low) {}

    // As IOrvJtagAcc, slots 0 and 1 are the object's own.
    int Initialize() override;
    int Flush() override { return GetError(); }

    int GetError() override;
    int Version() override { return 256; }
    int SetParam(int index, int value) override;
    int Reset(int a, int b) override;
    int CheckBypass(int n, std::uint32_t in, std::uint32_t* out) override;
    int WriteIR(int n, std::uint32_t data) override;
    using WiglerJtagAcc::WriteIR;
    int Connect(int x) override;
    int Start(int a, int b) override;
    int ReadIO(int mode, unsigned char* buffer, int n) override;
    int WriteIO(int mode, const unsigned char* data, int n) override;
    int SetAddress(std::uint32_t address) override;
    int ReadMem(std::uint32_t address, std::uint32_t* value, int size) override;
    int WriteMem(std::uint32_t address, std::uint32_t value, int size) override;
    int ReadBlock(std::uint32_t address, std::uint32_t count, unsigned char* buffer) override;
    int WriteBlock(std::uint32_t address, std::uint32_t count, const unsigned char* buffer) override;
    int SetCommFlag(int on) override;

    // The process-wide table, for holders that look at it; defaults come back with resetProcessTable.
    static int param(int index);
    static void resetProcessTable();

private:
    int fail(int error);
    void setXPins(int a, int b, int c);
    int selectIO(int mode, bool check);
    bool waitReady();
    void extraCycles();
    std::uint32_t transferValue(bool instruction, int n, std::uint32_t in);

    int error_ = 0;
};
