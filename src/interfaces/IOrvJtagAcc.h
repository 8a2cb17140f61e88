/*
 * Declares the calls through which a caller scans, steers and queries a JTAG chain, and the
 * numbers that name TAP states in those calls. An access comes from JtagOpen for the whole chain
 * or from DeviceOpen for one device. SetGeometry closes every device access, so a caller must open
 * its device again afterwards.
 */
#pragma once
// An access to a whole JTAG chain or to one device of it: initialisation, instruction- and
// data-register scans padded for the rest of the chain, TAP moves, pins, clock and result texts.
// Thirty-five slots, none of the common ones. Bit buffers hold the first scanned bit in bit 0 of byte 0.

class IOrvJtagLow;

// There is no IOrvInterface base, so slot 0 is Initialize and not InterfaceName. Treating this
// pointer as a common interface would call the wrong slots.
class IOrvJtagAcc {
public:
    virtual int Initialize() = 0;                                                   // 0
    virtual int Flush() = 0;                                                        // 1
    // With the first bit in bit 0 of byte 0, a 10-bit scan takes two bytes, and its last bit sits
    // in bit 1 of byte 1.
    virtual int WriteIR(int n, const unsigned char* data) = 0;                      // 2
    virtual int TransferIR(int n, const unsigned char* in, unsigned char* out) = 0; // 3
    virtual int ReadIR(int n, unsigned char* out) = 0;                              // 4
    virtual int RecirculateIR(int n, unsigned char* out) = 0;                       // 5
    virtual int WriteDR(int n, const unsigned char* data) = 0;                      // 6
    virtual int TransferDR(int n, const unsigned char* in, unsigned char* out) = 0; // 7
    virtual int ReadDR(int n, unsigned char* out) = 0;                              // 8
    virtual int RecirculateDR(int n, unsigned char* out) = 0;                       // 9
    virtual int GetXPins() = 0;                                                     // 10
    virtual int ChangeXPins(int value) = 0;                                         // 11
    virtual int GetXPinsDelta() = 0;                                                // 12
    virtual int SetClock(int kHz) = 0;                                              // 13
    virtual int SetScanOptions(int value) = 0;                                      // 14
    virtual int GetScanOptions() = 0;                                               // 15
    virtual int ScanCycles(int n, const unsigned char* data, int cycles) = 0;       // 16
    virtual int SetParam(int number, int value) = 0;                                // 17
    virtual int GetParam(int number) = 0;                                           // 18
    virtual int SetEndState(int state) = 0;                                         // 19
    virtual int GetEndState() = 0;                                                  // 20
    virtual int GotoState(int state) = 0;                                           // 21
    virtual int SetState(int state) = 0;                                            // 22
    virtual int GetState() = 0;                                                     // 23
    virtual int ClockTCK(int n) = 0;                                                // 24
    virtual IOrvJtagLow* GetLow() = 0;                                              // 25
    // Holds its place in the table so that CheckScanPath and the slots after it keep their
    // numbers.
    virtual void Reserved26() = 0;                                                  // 26: does nothing
    virtual int CheckScanPath() = 0;                                                // 27
    virtual int LowCommand(int n, void* buffer) = 0;                                // 28
    virtual int GetPins() = 0;                                                      // 29
    virtual int ChangePins(int value) = 0;                                          // 30
    virtual int GetStatus(int flags, unsigned char* out) = 0;                       // 31
    virtual const char* ErrorText(int code, int longText) = 0;                      // 32
    virtual int ShiftIR(int n, int ones) = 0;                                       // 33
    virtual int ShiftDR(int n, int ones) = 0;                                       // 34

protected:
    // Being protected and not virtual, it takes no slot and stops a caller from deleting an access
    // through this pointer.
    ~IOrvJtagAcc() = default;
};

// TAP states, as the shared state and the access slots number them.
enum JtagTapState {
    // Values follow from position, starting at 0, so inserting or moving a state renumbers those
    // after it.
    JTAG_TEST_LOGIC_RESET,
    JTAG_RUN_TEST_IDLE,
    JTAG_SELECT_DR,
    JTAG_CAPTURE_DR,
    // The TAP stays here while TMS is 0. An 8-bit scan clocks seven bits that way and the eighth
    // with TMS 1, which leads to Exit1, unless JLOW_SCAN_PARTIAL holds TMS at 0.
    JTAG_SHIFT_DR,
    JTAG_EXIT1_DR,
    JTAG_PAUSE_DR,
    JTAG_EXIT2_DR,
    JTAG_UPDATE_DR,
    // The IR states repeat the DR order seven higher: JTAG_SHIFT_DR is 4 and JTAG_SHIFT_IR is 11.
    JTAG_SELECT_IR,
    JTAG_CAPTURE_IR,
    JTAG_SHIFT_IR,
    JTAG_EXIT1_IR,
    JTAG_PAUSE_IR,
    JTAG_EXIT2_IR,
    JTAG_UPDATE_IR,
};
