#pragma once
// Working lists of a conversion (sort keys, row maps) are written once from end to end. On the machines
// we build on, a page fault costs more than the writes into its page; making the pages of a list present
// in one call costs a third of that. Only a hint: without it the list works the same.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T> void kivDbMakePresent(std::vector<T>& list) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t worthIt = std::size_t(256) << 10;
    const std::size_t bytes = list.capacity() * sizeof(T);
    if (bytes < worthIt)
        return;
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(list.data());
    const std::uintptr_t from = (start + page - 1) / page * page;
    const std::uintptr_t to = (start + bytes) / page * page;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)list;
#endif
}
