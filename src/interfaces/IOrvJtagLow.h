#pragma once
// The JTAG controller's command stream as an object: command bytes gather in one packet that goes to
// the emulator when it is full, on Execute, or together with the request for a reply. Thirteen slots,
// none of the common ones; results are 32-bit integers.

class IOrvJtagLow {
public:
    virtual int Begin() = 0;                         // 0: emits queued TMS bits, clears the error flag; 0
    virtual int Execute() = 0;                       // 1: sends the packet; 1 when a send or read failed
    virtual int Write(int n, const void* bytes) = 0; // 2: n, or the short count of a failed send
    virtual int Read(int n, void* out) = 0;          // 3: reply bytes received
    virtual int WriteByte(int b) = 0;                // 4
    virtual int ReadByte() = 0;                      // 5: one reply byte, 0 when none came
    virtual int Cnt1(int n) = 0;                     // 6: 0x80 | n, a scan count up to 63
    virtual int Tms(int n, int bits) = 0;            // 7: n TMS bits, bit 0 clocked first
    virtual int Tms5(int bits) = 0;                  // 8: five TMS bits
    virtual int Cmd0(int f) = 0;                     // 9: 0x10 | f
    virtual int Cmd1(int f, int value) = 0;          // 10: 0x18 | f and an operand
    virtual int Scan(int mode) = 0;                  // 11: the scan mode byte
    virtual int Cnt2(int high, int low) = 0;         // 12: 0xC0 | high, low: a scan count up to 8191

protected:
    ~IOrvJtagLow() = default;
};

// Scan mode byte bits.
constexpr int JLOW_SCAN_GET_TDO = 0x01;
constexpr int JLOW_SCAN_TDI_GIVEN = 0x00;
constexpr int JLOW_SCAN_CYCLE = 0x02;
constexpr int JLOW_SCAN_TDI_ZERO = 0x04;
constexpr int JLOW_SCAN_TDI_ONE = 0x06;
// TMS stays 0 on the last bit too: the TAP stays in its shift state.
constexpr int JLOW_SCAN_PARTIAL = 0x08;

// CMD0 functions (byte 0x10 | f) and CMD1 functions (byte 0x18 | f, then an operand).
constexpr int CMD0_GET_STATUS = 0x10;
constexpr int CMD0_XPINS_DELTA = 0x11;
constexpr int CMD0_PINS_GET = 0x12;
constexpr int CMD0_XPINS_GET = 0x13;
constexpr int CMD0_WAIT_TDO0 = 0x14;
constexpr int CMD0_AUX_MEMORY = 0x15;
constexpr int CMD0_PARAM_GET = 0x16;
constexpr int CMD0_LINK_CHECK = 0x17;
constexpr int CMD1_PARAM_SELECT = 0x18;
constexpr int CMD1_PARAM_SET = 0x19;
constexpr int CMD1_PINS_CHANGE = 0x1A;
constexpr int CMD1_XPINS_CHANGE = 0x1B;
constexpr int CMD1_EXT_OPER = 0x1C;
constexpr int CMD1_LINE_MODE = 0x1D;
