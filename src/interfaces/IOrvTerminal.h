#pragma once
// The terminal a target offers for its program's virtual I/O, attached to the link as "VioTerminal".

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_TERMINAL_NAME = "IOrvTerminal";
constexpr int IORV_TERMINAL_VERSION = 100;

class IOrvTerminal : public IOrvInterface {
public:
    virtual int Control(int code) = 0;                     // 7: -1 discards typed input; answers 0
    virtual int PutChar(int character) = 0;                // 8
    virtual int Write(const char* buffer, int length) = 0; // 9: length, -1 short write, -2 no memory
    virtual int Puts(const char* text) = 0;                // 10: length of the text, -1 when nothing shows it
    virtual bool HasInput() = 0;                           // 11
    virtual int GetChar() = 0;                             // 12: the character, -1 without input
    virtual int Read(char* buffer, int count) = 0;         // 13
    virtual int ReadLine(char* buffer, int count) = 0;     // 14: characters before the line feed

protected:
    ~IOrvTerminal() = default;
};
