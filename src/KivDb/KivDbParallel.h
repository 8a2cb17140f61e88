#pragma once
// Work of the database's finishing steps spread over the cores the process may run on. The results
// are the same whatever the number of threads: a range is cut into fixed pieces, each piece's work
// depends only on its own elements, and the pieces are joined in order. With one thread the work runs
// as one piece on the caller's thread, as it did before there were threads.

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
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

// Calls task(i) for every i in [0, count), on up to `threads` threads at once, the caller's among them;
// each thread takes the next task as it becomes free, in index order. For tasks of different sizes
// (the indexes of several tables) whose results do not depend on which thread ran them. A task needs
// bytes(i) of working memory: it starts only while those of the tasks running beside it leave room for
// its own within budget, or when it would run alone, so that the tasks side by side do not hold much
// more memory than the largest alone.
template <class Task, class Bytes>
void kivDbParallelTasks(std::size_t count, unsigned threads, std::size_t budget, Bytes bytes, Task task) {
    const std::size_t workers = std::min<std::size_t>(std::max(1u, threads), count);
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    std::mutex lock;
    std::condition_variable freed;
    std::size_t next = 0, inUse = 0;
    const auto work = [&] {
        for (;;) {
            std::size_t i = 0, need = 0;
            {
                std::unique_lock<std::mutex> guard(lock);
                if (next == count)
                    return;
                i = next++;
                need = bytes(i);
                freed.wait(guard, [&] { return inUse == 0 || inUse + need <= budget; });
                inUse += need;
            }
            task(i);
            {
                std::lock_guard<std::mutex> guard(lock);
                inUse -= need;
            }
            freed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

template <class Task> void kivDbParallelTasks(std::size_t count, unsigned threads, Task task) {
    kivDbParallelTasks(
        count, threads, 0, [](std::size_t) { return std::size_t(0); }, task);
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
