#pragma once
// The names and line texts of the program's source files as the coverage source writes them into
// coverage files: the target's source-file server.

#include "KivTrace/coverage/KivCoverageParts.h"

class KivSymSourceServer;

class CvrSourceFiles : public KivSourceFiles {
public:
    explicit CvrSourceFiles(KivSymSourceServer* sources) : sources_(sources) {}

    // The path the file was found at, else the name the program recorded; empty without a server.
    std::string fileName(std::uint32_t source) override;
    std::string lineText(std::uint32_t source, std::uint32_t line) override;

private:
    KivSymSourceServer* sources_;
};
