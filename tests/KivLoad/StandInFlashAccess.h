#pragma once
// Stands in for the target's flash access with the members it promises a load, recording their calls:
// before a load it refuses with the text set in refuse (kept as its last error), and while a terminal
// is bound it writes its log there as a flash programmer does.

#include <string>
#include <vector>

#include "interfaces/IOrvTerminal.h"

class StandInFlashAccess {
public:
    bool beforeLoad() {
        calls.push_back("beforeLoad");
        lastError_ = refuse;
        if (terminal_ != nullptr && !log.empty())
            terminal_->Puts(log.c_str());
        return refuse.empty();
    }
    bool afterLoad(bool succeeded) {
        calls.push_back(succeeded ? "afterLoad ok" : "afterLoad failed");
        return !failFlush;
    }
    std::string getLastError() const { return lastError_; }
    void setTerminal(IOrvTerminal* terminal) {
        calls.push_back("setTerminal");
        terminal_ = terminal;
    }
    void clearTerminal() {
        calls.push_back("clearTerminal");
        terminal_ = nullptr;
    }
    bool isFlashLoadActive() const { return intoFlash; }

    std::vector<std::string> calls;
    std::string refuse;
    // Whether a load it prepared goes into flash.
    bool intoFlash = false;
    std::string log;
    bool failFlush = false;

private:
    std::string lastError_;
    IOrvTerminal* terminal_ = nullptr;
};
