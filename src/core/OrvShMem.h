#pragma once
// A named block of shared memory guarded by a named mutex (the block's name followed by "-mutex").
// Start-up uses one to refuse a second instance of a configuration and to hand a command to the
// running instance; the instance registry keeps its records in one.
//
// Layout of the mapping: a little-endian 32-bit data size N written by the creator, then N data bytes.

#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <cstdint>

class OrvShMem {
public:
    // size > 0 creates the block and returns it locked by the calling thread; size <= 0 opens an
    // existing block, not locked. Null when creating a block that exists, opening one that does not, or
    // when the mapping cannot be made; no handle stays open then.
    static OrvShMem* Open(const char* name, int32_t size);
    static void* Data(OrvShMem* block);
    static int32_t Size(OrvShMem* block);
    // Waits for the mutex (negative time-out: without limit) and returns the data; null on time-out, on
    // failure, and when the previous owner died holding it.
    static void* Lock(OrvShMem* block, int32_t timeoutMs);
    static void Unlock(OrvShMem* block);
    static void Close(OrvShMem* block);

private:
    OrvShMem() = default;

    platform::NamedMutex mutex_;
    platform::SharedMemory mapping_;
    int32_t size_ = 0;
};
