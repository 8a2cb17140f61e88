#pragma once
// The listing cursor's reader of one source file of the symbol database, through the source server.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KivCode;

class KivCodeSource {
public:
    explicit KivCodeSource(KivCode& servers) : servers_(servers) {}

    // -1 when the source server is connected and has no text for the file's first line, else 0.
    int open(int file);
    void close() { fileIndex = -1; }
    // -1 for an unknown file, 0 without a source server.
    int getLineCount();
    // Line counted from 0; classes, when given, receives one syntax class per character (or nothing).
    bool getLineText(int line, std::string& text, std::vector<std::uint8_t>* classes);
    // The name the symbols record for the file; nothing for an unknown file.
    std::optional<std::string> getFileName();

    int fileIndex = -1;

private:
    KivCode& servers_;
};

class KivSymBase;
// The name the symbol database records for a source file, nothing when it has no such file.
std::optional<std::string> recordedSourceName(KivSymBase* symbols, int file);
