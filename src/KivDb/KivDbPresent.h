#pragma once
// Working lists of a conversion (sort keys, row maps) are written once from end to end. On the machines
// we build on, a page fault costs more than the writes into its page; making the pages of a list present
// in one call costs a third of that, and calls side by side for pieces of it take less time again. Only
// a hint: without it the list works the same.

#include "KivDb/KivDbParallel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The whole pages of [data, data + bytes), on up to the given number of threads.
inline void kivDbMakePresent(const void* data, std::size_t bytes, unsigned threads = 1) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t worthIt = std::size_t(256) << 10;
    if (bytes < worthIt)
        return;
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + page - 1) / page * page;
    const std::uintptr_t to = (start + bytes) / page * page;
    if (to <= from)
        return;
    // Pieces of whole pages, none below a quarter of where it is worth it.
    const std::size_t pages = (to - from) / page;
    kivDbParallelFor(pages, threads, worthIt / 4 / page, [&](std::size_t first, std::size_t last) {
        ::madvise(reinterpret_cast<void*>(from + first * page), (last - first) * page, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
    (void)threads;
#endif
}

template <class T> void kivDbMakePresent(std::vector<T>& list) {
    kivDbMakePresent(list.data(), list.capacity() * sizeof(T));
}
