#pragma once
// Escape records the connection and the activation send to an emulator module that carry an address of
// this process: the main window (0xFE 0x01), the module log sink (0xFF) and the assembler module the
// emulator disassembles its trace with (0x01 0x01). Both sides are in one process, so the addresses are
// pointer-sized here; emulator modules read the records with this same header.

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr std::size_t ORV_ESCAPE_WINDOW_SIZE = 2 + sizeof(void*);
constexpr std::size_t ORV_ESCAPE_LOG_SIZE = 1 + sizeof(void*);
constexpr std::size_t ORV_ESCAPE_DISASSEMBLER_SIZE = 2 + sizeof(void*);

inline void orvEscapeWindow(std::uint8_t (&record)[ORV_ESCAPE_WINDOW_SIZE], void* window) {
    record[0] = 0xFE;
    record[1] = 0x01;
    std::memcpy(record + 2, &window, sizeof window);
}

inline void orvEscapeLog(std::uint8_t (&record)[ORV_ESCAPE_LOG_SIZE], void* sink) {
    record[0] = 0xFF;
    std::memcpy(record + 1, &sink, sizeof sink);
}

inline void orvEscapeDisassembler(std::uint8_t (&record)[ORV_ESCAPE_DISASSEMBLER_SIZE], void* assembler) {
    record[0] = 0x01;
    record[1] = 0x01;
    std::memcpy(record + 2, &assembler, sizeof assembler);
}

// The address a record carries; null when the record is not of the kind or size.
inline void* orvEscapeAddress(const std::uint8_t* record, std::size_t size) {
    void* address = nullptr;
    if (record != nullptr && size == ORV_ESCAPE_WINDOW_SIZE && record[0] == 0xFE && record[1] == 0x01)
        std::memcpy(&address, record + 2, sizeof address);
    else if (record != nullptr && size == ORV_ESCAPE_DISASSEMBLER_SIZE && record[0] == 0x01 &&
             record[1] == 0x01)
        std::memcpy(&address, record + 2, sizeof address);
    else if (record != nullptr && size == ORV_ESCAPE_LOG_SIZE && record[0] == 0xFF)
        std::memcpy(&address, record + 1, sizeof address);
    return address;
}
