#pragma once
// The smallest terminal: what is written to it is kept in a fixed text area, to be read afterwards.
// It offers no input.
//
//     OrvTerminalBuf<2048> log;
//     flash->setLog(&log);
//     ...
//     if (log.length() > 0)
//         show(log.text());
//
// Both writes go through PutChar, so a derived terminal that replaces it redirects all output.

#include "interfaces/IOrvTerminal.h"

template <int N> class OrvTerminalBuf : public IOrvTerminal {
    static_assert(N >= 1, "the area needs room for its terminating zero");

public:
    OrvTerminalBuf() = default;
    virtual ~OrvTerminalBuf() = default;
    // The write pointer points into the object itself.
    OrvTerminalBuf(const OrvTerminalBuf&) = delete;
    OrvTerminalBuf& operator=(const OrvTerminalBuf&) = delete;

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
    // Offers no input: a true here would send readers after characters that never come.
    bool HasInput() override { return false; }
    int GetChar() override { return -1; }
    int Read(char*, int) override { return -1; }
    int ReadLine(char*, int) override { return -1; }

    // The caller's area, which stays the caller's, with capacity size - 1; null goes back to the
    // built-in one. An area without room for its zero is refused (-1) and the current one kept.
    virtual int setBuffer(char* buffer, int size) {
        if (buffer != nullptr && size < 1)
            return -1;
        start_ = buffer != nullptr ? buffer : builtIn_;
        capacity_ = buffer != nullptr ? size - 1 : N - 1;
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
