#pragma once
// The record with which a target registers its virtual-I/O handler through the emulator's escape:
// the command byte 0x80, a zero byte, then the handler and its context. Both are addresses inside this
// process, so they are pointer-sized here; emulator modules read the record with this same header.

#include <cstddef>
#include <cstdint>
#include <cstring>

// op 0 reads a line into buffer (at most length characters), 1 writes the text, 2 flushes, 3 does
// nothing, 4 cancels typed input; the answer is -1 when virtual I/O cannot serve the request.
using OrvVioHandler = std::int32_t (*)(void* context, std::int32_t op, std::int32_t length, char* buffer);

constexpr std::uint8_t ORV_VIO_REGISTER = 0x80;
constexpr std::size_t ORV_VIO_RECORD_SIZE = 2 + sizeof(OrvVioHandler) + sizeof(void*);

inline void orvVioEncode(std::uint8_t (&record)[ORV_VIO_RECORD_SIZE], OrvVioHandler handler, void* context) {
    record[0] = ORV_VIO_REGISTER;
    record[1] = 0;
    std::memcpy(record + 2, &handler, sizeof handler);
    std::memcpy(record + 2 + sizeof handler, &context, sizeof context);
}

// False unless the record is a registration of the expected size.
inline bool orvVioDecode(const std::uint8_t* record, std::size_t size, OrvVioHandler& handler,
                         void*& context) {
    if (record == nullptr || size != ORV_VIO_RECORD_SIZE || record[0] != ORV_VIO_REGISTER || record[1] != 0)
        return false;
    std::memcpy(&handler, record + 2, sizeof handler);
    std::memcpy(&context, record + 2 + sizeof handler, sizeof context);
    return true;
}
