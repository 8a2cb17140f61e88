#pragma once
// A terminal that keeps what is written to it in a fixed text buffer. Stand-in with the promised
// behaviour until the program-loading layer brings the buffer terminal; OrvTerminalOS derives from it.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

class IOrvTerminal : public IOrvInterface {
public:
    virtual int Control(int code) = 0;
    virtual int PutChar(int c) = 0;
    virtual int Write(const char* buffer, int length) = 0;
    virtual int Puts(const char* text) = 0;
    virtual int HasInput() = 0;
    virtual int GetChar() = 0;
    virtual int Read(char* buffer, int count) = 0;
    virtual int ReadLine(char* buffer, int count) = 0;

protected:
    ~IOrvTerminal() = default;
};

template <int N> class OrvTerminalBuf : public IOrvTerminal {
public:
    OrvTerminalBuf() = default;
    virtual ~OrvTerminalBuf() = default;

    const char* InterfaceName() override { return "IOrvTerminal"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvTerminalBuf"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Control(int) override { return 0; }
    int PutChar(int c) override {
        if (write_ >= start_ + capacity_)
            return 0;
        *write_++ = static_cast<char>(c);
        return 1;
    }
    // Both writes go through PutChar, so a terminal that replaces it redirects all output.
    int Write(const char* buffer, int length) override {
        if (buffer == nullptr || length < 0)
            return -1;
        int taken = 0;
        while (taken < length && PutChar(static_cast<unsigned char>(buffer[taken])) == 1)
            ++taken;
        return taken;
    }
    int Puts(const char* text) override {
        if (text == nullptr)
            return -1;
        int taken = 0;
        while (text[taken] != 0 && PutChar(static_cast<unsigned char>(text[taken])) == 1)
            ++taken;
        return taken;
    }
    int HasInput() override { return -1; }
    int GetChar() override { return -1; }
    int Read(char*, int) override { return -1; }
    int ReadLine(char*, int) override { return -1; }

    // The caller's area with capacity size - 1, or with null the built-in buffer again.
    virtual int setBuffer(char* buffer, int size) {
        if (buffer == nullptr || size < 1) {
            start_ = builtIn_;
            capacity_ = N - 1;
        } else {
            start_ = buffer;
            capacity_ = size - 1;
        }
        write_ = start_;
        return capacity_;
    }
    virtual const char* text() {
        *write_ = 0;
        return start_;
    }
    virtual int length() { return static_cast<int>(write_ - start_); }

private:
    char builtIn_[N] = {};
    char* start_ = builtIn_;
    int capacity_ = N - 1;
    char* write_ = builtIn_;
};
