#pragma once
// The input side of a command, handed down the chain with every line: a waiting command polls it for
// the user's interrupt, and a multi-line command reads further lines through it. The base stands on
// no stream buffer, so it reads nothing; concrete sources (the shell's input) bring their own stream.

#include <cstdint>
#include <istream>
#include <string>

#include "core/PathFunctions.h"

class KivCommandInput : public virtual std::istream {
public:
    // The most derived class builds the stream base; this one gives it no buffer.
    KivCommandInput() : std::istream(nullptr) {}
    ~KivCommandInput() override = default;

    // Non-zero when the user asked to stop.
    virtual std::int32_t isBreak() { return 0; }
    // Non-zero when no further line can be read.
    virtual std::int32_t atEnd() { return 1; }
    // Reads the next line into buffer (size bytes, terminator included); 0 when none was read.
    virtual std::int32_t getLine(char* buffer, std::int32_t size) {
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
        return 0;
    }
    // The shell behind this input, or null; it lives inside this process only.
    virtual void* getShell() { return nullptr; }
    // The folder that relative file names of this input's commands start from; empty for the process's
    // own working folder. Shells keep one each, so no command ever changes the process's folder.
    virtual std::string currentFolder() { return {}; }
    // Makes folder (absolute) the one that currentFolder gives; false when this input has no folder of
    // its own to change.
    virtual bool setCurrentFolder(const std::string& folder) {
        (void)folder;
        return false;
    }
    // The name as a file command of this input opens it: a relative name from this input's folder.
    std::string resolvePath(const std::string& name) {
        const std::string folder = name.empty() ? std::string() : currentFolder();
        return folder.empty() ? name : joinPath(folder.c_str(), name.c_str());
    }
};
