#pragma once
// Working lists of a conversion (sort keys, row maps) are written once from end to end. On the machines
// we build on, a page fault costs more than the writes into its page; making the pages of a list present
// in one call costs a third of that, and calls side by side for pieces of it take less time again. Only
// a hint: without it the list works the same.

#include "KivDb/KivDbParallel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kivDbPresent {

inline std::size_t pageSize() {
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return page;
}

// Below this a list is not worth it; pieces of a list side by side are no smaller than a quarter of it.
constexpr std::size_t worthIt = std::size_t(256) << 10;
inline std::size_t leastPages() {
    return worthIt / 4 / pageSize();
}

// The whole pages of [data, data + bytes): where the first begins and how many there are, none where
// the list is too small to be worth it.
inline std::pair<std::uintptr_t, std::size_t> pagesOf(const void* data, std::size_t bytes) {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + page - 1) / page * page;
    const std::uintptr_t to = (start + bytes) / page * page;
    return {from, bytes >= worthIt && to > from ? (to - from) / page : 0};
}

// Pages [first, last) of those from `from` on.
inline void populate(std::uintptr_t from, std::size_t first, std::size_t last) {
#ifdef MADV_POPULATE_WRITE
    ::madvise(reinterpret_cast<void*>(from + first * pageSize()), (last - first) * pageSize(),
              MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)first;
    (void)last;
#endif
}

} // namespace kivDbPresent

// The whole pages of [data, data + bytes), on up to the given number of threads.
inline void kivDbMakePresent(const void* data, std::size_t bytes, unsigned threads = 1) {
    const auto [from, pages] = kivDbPresent::pagesOf(data, bytes);
    if (pages > 0)
        kivDbParallelFor(pages, threads, kivDbPresent::leastPages(),
                         [from = from](std::size_t first, std::size_t last) {
                             kivDbPresent::populate(from, first, last);
                         });
}

// The same on threads kept for the work that follows, rather than threads started for it.
inline void kivDbMakePresent(const void* data, std::size_t bytes, KivDbWorkers& workers) {
    const auto [from, pages] = kivDbPresent::pagesOf(data, bytes);
    const std::size_t threads = workers.threads();
    workers.forRanges(
        pages, std::max(kivDbPresent::leastPages(), (pages + threads - 1) / threads),
        [from = from](std::size_t first, std::size_t last) { kivDbPresent::populate(from, first, last); });
}

template <class T> void kivDbMakePresent(std::vector<T>& list) {
    kivDbMakePresent(list.data(), list.capacity() * sizeof(T));
}
