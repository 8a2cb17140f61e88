#pragma once
// What one command of the "File I/O" set holds while it runs: the keys of its common start, its output,
// the progress of its transfers and the flash programmer's log.

#include <sstream>
#include <string>

#include "KivCommand/KivComParserFileIO.h"
#include "KivCommand/OrvTerminalOS.h"

struct KivComParserFileIO::Run {
    Run(KivComParserFileIO& set, KivCommandInput* commandInput, std::ostream* stream);
    // Progress of a new transfer: nothing seen, no dot printed.
    void resetProgress();
    // "0x%06X .. 0x%06X" of the last progress notification: where a transfer stopped.
    std::string range() const;

    KivKey<KivCommandEval> eval;
    KivKey<CpuAddressUniverse> universe;
    KivCommandInput* input;
    std::ostream null{nullptr};
    std::ostream& out;
    Clock clock;
    LoadProgress progress;
    std::ostringstream flashLog;
    // The file the command works on, as it was opened.
    std::string fileName;
};

// The flash programmer writes into the command's flash log for the time of one write, and never keeps
// the terminal past it: the terminal lives on the command's stack.
class KivComParserFileIO::FlashTerminal {
public:
    FlashTerminal(KivLoadServers& servers, std::ostream& log) : servers_(servers), terminal_(&log) {
        servers_.bindFlashTerminal(terminal_);
    }
    ~FlashTerminal() { servers_.releaseFlashTerminal(); }
    FlashTerminal(const FlashTerminal&) = delete;
    FlashTerminal& operator=(const FlashTerminal&) = delete;

private:
    KivLoadServers& servers_;
    OrvTerminalOS terminal_;
};
