/*
 * Declares an abstract interface one level above scans: callers name addresses and values instead
 * of shifting bits. Single accesses pass a 32-bit value, while block and I/O-client transfers use
 * caller-supplied byte buffers. Since the return value carries the status, data that is read comes
 * back through pointers.
 */
#pragma once
// Word-oriented memory and I/O-client access over JTAG. Results are 0 for success unless said
// otherwise. Data and buffers are bytes, least significant first.

#include <cstdint>

class IOrvJtagTri {
public:
    virtual int Initialize() = 0;                                                   // 0
    virtual int GetError() = 0;                                                     // 1
    virtual int Version() = 0;                                                      // 2
    // Returning the old value lets a caller change a setting for a while and put it back
    // afterwards.
    virtual int SetParam(int index, int value) = 0;                                 // 3: the old value
    virtual int Reset(int a, int b) = 0;                                            // 4
    virtual int CheckBypass(int n, std::uint32_t in, std::uint32_t* out) = 0;       // 5
    virtual int WriteIR(int n, std::uint32_t data) = 0;                             // 6
    virtual int Connect(int x) = 0;                                                 // 7
    virtual int Start(int a, int b) = 0;                                            // 8
    virtual int ReadIO(int mode, unsigned char* buffer, int n) = 0;                 // 9
    virtual int WriteIO(int mode, const unsigned char* data, int n) = 0;            // 10
    virtual int SetAddress(std::uint32_t address) = 0;                              // 11
    virtual int ReadMem(std::uint32_t address, std::uint32_t* value, int size) = 0; // 12
    virtual int WriteMem(std::uint32_t address, std::uint32_t value, int size) = 0; // 13
    // The buffer has a fixed byte order whatever the host's: the word 0x12345678 is held as 78 56
    // 34 12.
    virtual int ReadBlock(std::uint32_t address, std::uint32_t count, unsigned char* buffer) = 0;        // 14
    virtual int WriteBlock(std::uint32_t address, std::uint32_t count, const unsigned char* buffer) = 0; // 15
    virtual int SetCommFlag(int on) = 0;                                                                 // 16

protected:
    // Holders cannot delete through this type; the object's lifetime stays with its creator.
    ~IOrvJtagTri() = default;
};
