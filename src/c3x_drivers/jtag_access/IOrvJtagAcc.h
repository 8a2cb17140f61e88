/*
 * Declares a purely abstract interface, so a caller works at the level of whole scans and the
 * implementing object turns them into controller commands. Instruction- and data-register scans
 * come in matching groups of four that share one buffer convention. GetLow leads down to the
 * command-stream object. That type is merely forward-declared here, so code that calls through the
 * result must include its header as well.
 */
#pragma once
// TAP-level JTAG access: initialisation, instruction- and data-register scans, extra pins and clock.
// Scan data is (n + 7) / 8 bytes, least significant bit first.

class IOrvJtagLow;

// The trailing numbers are slot positions in declaration order. Inserting, removing or moving a
// method shifts the later slots, so implementers and callers must be rebuilt together.
class IOrvJtagAcc {
public:
    virtual int Initialize() = 0;                                                   // 0
    virtual int Flush() = 0;                                                        // 1
    virtual int WriteIR(int n, const unsigned char* data) = 0;                      // 2
    // `n` counts bits, not bytes: for n = 10 both buffers need (10 + 7) / 8 = 2 bytes, and bits 8
    // and 9 of the input sit in bits 0 and 1 of the second byte.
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
    virtual int SetFlushMode(int mode) = 0;                                         // 14
    virtual int GetFlushMode() = 0;                                                 // 15
    virtual int ScanCycles(int n, const unsigned char* data, int cycles) = 0;       // 16
    virtual int SetParam(int index, int value) = 0;                                 // 17
    virtual int GetParam(int index) = 0;                                            // 18
    virtual int SetEndState(int state) = 0;                                         // 19
    virtual int GetEndState() = 0;                                                  // 20
    virtual int GotoState(int state) = 0;                                           // 21
    virtual int SetState(int state) = 0;                                            // 22
    virtual int GetState() = 0;                                                     // 23
    virtual int ClockTCK(int cycles) = 0;                                           // 24
    virtual IOrvJtagLow* GetLow() = 0;                                              // 25
    virtual void Reserved() = 0;                                                    // 26

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile;
    // whoever made the concrete object has to end its life.
    ~IOrvJtagAcc() = default;
};
