#pragma once
// What a target needs of the virtual-I/O service that serves the target program's console and file
// requests: its partners, start and stop, and commands. The scripts and terminals layer provides it;
// until one is installed, targets run without it.

#include <memory>

class IOrvInterface;
class IOrvTerminal;

class KivVioService {
public:
    virtual ~KivVioService() = default;
    // Partners by name: "IOrvSym", "IOrvEmu", "IOrvTerminal"; null unlinks.
    virtual void link(const char* name, IOrvInterface* partner) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Runs a command line; its output goes to out. 0 on success.
    virtual int execute(const char* command, IOrvTerminal* out) = 0;
};

using KivVioFactory = std::unique_ptr<KivVioService> (*)();
