#pragma once
// Work of the database's finishing steps spread over the cores the process may run on. The results
// are the same whatever the number of threads: a range is cut into fixed pieces, each piece's work
// depends only on its own elements, and the pieces are joined in order. With one thread the work runs
// as one piece on the caller's thread, as it did before there were threads.

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <thread>
#include <vector>

// The cores this process may run on (its affinity, which a user or a batch system may have narrowed),
// at least 1.
inline unsigned kivDbThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// Calls work(begin, end) on consecutive pieces of [0, n), one piece per thread, the first on the
// caller's thread. Pieces below `least` elements are not worth a thread: fewer pieces are made.
template <class Work> void kivDbParallelFor(std::size_t n, unsigned threads, std::size_t least, Work work) {
    std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(threads, n / std::max<std::size_t>(1, least)));
    if (pieces <= 1) {
        work(std::size_t(0), n);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(pieces - 1);
    const std::size_t step = n / pieces;
    for (std::size_t p = 1; p < pieces; ++p) {
        const std::size_t begin = p * step, end = p + 1 == pieces ? n : begin + step;
        helpers.emplace_back([&work, begin, end] { work(begin, end); });
    }
    work(std::size_t(0), step);
    for (std::thread& helper : helpers)
        helper.join();
}

// Sorts [first, last) by `less`, which must order any two different elements (a strict total order, as
// a row number as the last key gives): the result is then the one sorted order, on any number of threads.
// The range is split in place at its middle element, as a sorted range would have it, and the halves
// are sorted side by side: no second list, whose fresh memory costs more than the sort saves.
template <class Iterator, class Less>
void kivDbParallelSort(Iterator first, Iterator last, Less less, unsigned threads) {
    constexpr std::ptrdiff_t least = 1 << 15;
    if (threads <= 1 || last - first < 2 * least) {
        std::sort(first, last, less);
        return;
    }
    const Iterator middle = first + (last - first) / 2;
    std::nth_element(first, middle, last, less);
    std::thread upper([=] { kivDbParallelSort(middle, last, less, threads - threads / 2); });
    kivDbParallelSort(first, middle, less, threads / 2);
    upper.join();
}
