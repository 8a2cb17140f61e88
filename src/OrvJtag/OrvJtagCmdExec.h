#pragma once
// The JTAG command language: lines of commands that scan literal bit patterns into the IR and DR, move
// the TAP, reset it, set the clock, the chain geometry and the selected device, and compare what was
// read. The chain layer runs its initialisation scripts with it; front ends feed it typed lines.

#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/IOrvJtagLow.h"

#include <ostream>

class OrvJtagCmdExec {
public:
    OrvJtagCmdExec() = default;
    ~OrvJtagCmdExec() { detach(); }
    OrvJtagCmdExec(const OrvJtagCmdExec&) = delete;
    OrvJtagCmdExec& operator=(const OrvJtagCmdExec&) = delete;

    // Binds the interpreter to a chain object and an output stream (either may be null).
    void attach(IOrvJtag* jtag, std::ostream* stream);
    void detach();
    void flush();
    // Null on success, else a constant error text.
    const char* executeLine(const char* text);
    // Null when at least one line ran without error; "" when no line ran; else the first error.
    const char* executeFile(const char* path, const char* label);
    static void printJtagHelp(std::ostream& out);

private:
    struct Cursor;

    const char* segments(const char*& p, bool& ended);
    const char* jtagCommand(const char*& p);
    const char* initialize(const char*& p);
    const char* status();
    void show();
    const char* stateCommand(const char*& p, char which);
    const char* geometry(const char*& p);
    const char* select(const char*& p);
    const char* clock(const char*& p);
    const char* pins(const char*& p);
    const char* scan(const char*& p, char kind, bool ir);
    const char* compare(const char*& p);
    const char* systemCommand(const char*& p, bool& ended);
    const char* openLog();
    void generalHelp();

    IOrvJtag* jtag_ = nullptr;
    IOrvJtagAcc* access_ = nullptr;
    IOrvJtagLow* low_ = nullptr;
    IOrvJtag* own_ = nullptr;
    std::ostream* out_ = nullptr;
    std::ostream* defaultDisplay_ = nullptr;
    std::ostream* display_ = nullptr;
    int savedClock_ = 10000;
    int selected_ = -1;
    bool flush_ = true;
    // Bit 0 TI names, bit 1 ARM names, bit 2 binary values.
    int pinOptions_ = 3;
};
