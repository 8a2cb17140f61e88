#pragma once
// Direct access to the emulator box: its mode of the link and its registers.

class IEmuHardware {
public:
    virtual int SetMode(const char* name) = 0;          // 0: "raw", "wig", anything else: neither
    virtual void WriteWord(int address, int value) = 0; // 1
    virtual int ReadWord(int address) = 0;              // 2: 16 bits
    virtual void WriteByte(int address, int value) = 0; // 3
    virtual int ReadByte(int address) = 0;              // 4: 8 bits

protected:
    ~IEmuHardware() = default;
};
