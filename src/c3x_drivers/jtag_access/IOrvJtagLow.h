#pragma once
// The JTAG controller's command stream as an object: the slots every low-level JTAG object offers, in
// the order its holders call them. Results are 32-bit integers.

class IOrvJtagLow {
public:
    virtual int Begin() = 0;                                      // 0: first-use set-up; 0
    virtual int Execute() = 0;                                    // 1: 0, or 1 when an error was recorded
    virtual int Write(int count, const unsigned char* bytes) = 0; // 2: bytes taken
    virtual int Read(int count, unsigned char* buffer) = 0;       // 3: reply bytes received
    virtual int WriteByte(int byte) = 0;                          // 4
    virtual int ReadByte() = 0;                                   // 5: one reply byte, signed
    virtual int Scan(int n) = 0;               // 6: short count, or high part of a long one
    virtual int Tms(int count, int bits) = 0;  // 7: up to four TMS bits
    virtual int Tms5(int bits) = 0;            // 8: five TMS bits
    virtual int Cmd0(int code) = 0;            // 9: 0x10-0x17
    virtual int Cmd1(int code, int value) = 0; // 10: 0x18-0x1F and an operand
    virtual int WriteScanMode(int mode) = 0;   // 11: the scan mode byte
    virtual int Cnt(int high, int low) = 0;    // 12: a long count

protected:
    ~IOrvJtagLow() = default;
};

// Scan mode byte bits.
constexpr int JLOW_SCAN_GET_TDO = 1;
constexpr int JLOW_SCAN_TDI_GIVEN = 0;
constexpr int JLOW_SCAN_CYCLE = 2;
constexpr int JLOW_SCAN_TDI_ZERO = 4;
constexpr int JLOW_SCAN_TDI_ONE = 6;
constexpr int JLOW_SCAN_STAY = 8;
