#pragma once
// The command input a shell hands to the command chain with each line: a command that reads further
// lines reads them from the run that handed it the line.

#include <cstdint>
#include <istream>
#include <ostream>

#include "KivCommand/KivCommandInput.h"
#include "KivTerm/KivIntBus.h"

class KivShell1;
class ShellStateLink;

class ShellIn : public KivCommandInput {
public:
    // Every pointer is process-local and lives for the one command this input is made for.
    ShellIn(KivShell1* shell, std::istream* input, std::ostream* echo, KivIntBus* breakBus,
            ShellStateLink* state, std::int32_t macro, std::ostream* recording);

    // 1 for a break request; a key code is taken and cleared, giving 0.
    std::int32_t isBreak() override;
    std::int32_t atEnd() override;
    std::int32_t getLine(char* buffer, std::int32_t size) override;
    void* getShell() override;
    // The shell's own folder, which CD changes.
    std::string currentFolder() override;
    bool setCurrentFolder(const std::string& folder) override;
    // The target's run state, held for the command.
    ShellStateLink* state() const { return state_; }

    // Lines read through this input; the executor adds them to its own line number.
    std::int32_t lineCount = 0;

private:
    KivShell1* shell_;
    std::istream* input_;
    std::ostream* echo_;
    KivIntBus* breakBus_;
    std::int32_t macro_;
    std::ostream* recording_;
    ShellStateLink* state_;
};
