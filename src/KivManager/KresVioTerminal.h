#pragma once
// The terminal through which the target program's virtual I/O reaches the target's ":VIO" window: output
// goes to the window's stream, input is read a line at a time and handed out a character at a time.

#include <mutex>
#include <string>

#include "interfaces/IOrvTerminal.h"
#include "orvemu/OrvServiceBase.h"

class KivTargetOrvEmu;

class KresVioTerminal : public OrvServiceBase<IOrvTerminal> {
public:
    explicit KresVioTerminal(KivTargetOrvEmu* target);

    int Control(int code) override;
    int PutChar(int character) override;
    int Write(const char* buffer, int length) override;
    int Puts(const char* text) override;
    bool HasInput() override;
    int GetChar() override;
    int Read(char* buffer, int count) override;
    int ReadLine(char* buffer, int count) override;

    // The longest line read from the window at once.
    static constexpr std::size_t maxLine = 400;

private:
    void openWindow();
    // Characters up to `count`, or up to a line feed that is stored as 0 and not counted.
    int take(char* buffer, int count, bool toLineFeed);

    KivTargetOrvEmu* target_;
    std::mutex inputLock_;
    std::string pending_;
};
