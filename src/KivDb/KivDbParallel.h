#pragma once
// Work of the database's finishing steps spread over the cores the process may run on. The results
// are the same whatever the number of threads: a range is cut into fixed pieces, each piece's work
// depends only on its own elements, and the pieces are joined in order. With one thread the work runs
// as one piece on the caller's thread, as it did before there were threads.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Starts a thread running work; false, with nothing started, where the system gives no further thread
// (its limit of threads or of memory for their stacks reached) or the list no room for it. Every caller then
// does the work itself: a conversion is slower with fewer threads, never lost for the want of one.
template <class Work> bool kivDbStartThread(std::vector<std::thread>& threads, Work&& work) {
    try {
        threads.emplace_back(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The first exception of the work a step's threads did, handed to the thread that waits for them: one
// escaping a thread of its own would end the process.
class KivDbFirstFailure {
public:
    template <class Work> void run(Work&& work) noexcept {
        try {
            work();
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock_);
            if (!first_)
                first_ = std::current_exception();
        }
    }
    bool failed() {
        std::lock_guard<std::mutex> guard(lock_);
        return first_ != nullptr;
    }
    // Throws the first exception caught since the last call, if any.
    void rethrow() {
        std::exception_ptr first;
        {
            std::lock_guard<std::mutex> guard(lock_);
            first = std::exchange(first_, nullptr);
        }
        if (first)
            std::rethrow_exception(first);
    }

private:
    std::mutex lock_;
    std::exception_ptr first_;
};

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
    KivDbFirstFailure failure;
    const std::size_t step = n / pieces;
    std::size_t started = 1; // pieces handed to a thread, the caller's first among them
    for (; started < pieces; ++started) {
        const std::size_t begin = started * step, end = started + 1 == pieces ? n : begin + step;
        if (!kivDbStartThread(helpers,
                              [&work, &failure, begin, end] { failure.run([&] { work(begin, end); }); }))
            break;
    }
    failure.run([&] {
        work(std::size_t(0), step);
        // The pieces no thread took, in one range on the caller's thread.
        if (started < pieces)
            work(started * step, n);
    });
    for (std::thread& helper : helpers)
        helper.join();
    failure.rethrow();
}

// Threads kept for the steps of a long piece of work, each step cut into pieces that the threads take
// as they become free, the caller's among them. A step ends when its pieces are done, not when every
// thread has looked in: on a machine shared with other work, a thread that is not given a core for a
// while holds up no more than the piece it took, and one that wakes late finds nothing left to do.
class KivDbWorkers {
public:
    // The caller and threads - 1 helpers.
    // Fewer where the system gives fewer threads.
    explicit KivDbWorkers(unsigned threads) {
        for (unsigned t = 1; t < threads; ++t)
            if (!kivDbStartThread(helpers_, [this] { help(); }))
                break;
    }
    ~KivDbWorkers() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
    }
    KivDbWorkers(const KivDbWorkers&) = delete;
    KivDbWorkers& operator=(const KivDbWorkers&) = delete;

    unsigned threads() const { return unsigned(helpers_.size()) + 1; }

    // Calls work(piece) for every piece in [0, pieces) and returns when all are done. Called by one
    // thread at a time, not from within a piece, and for fewer than 2^32 pieces.
    template <class Work> void forPieces(std::size_t pieces, Work work) {
        if (pieces == 0)
            return;
        if (helpers_.empty() || pieces == 1) {
            for (std::size_t p = 0; p < pieces; ++p)
                work(p);
            return;
        }
        std::uint32_t generation;
        {
            std::lock_guard<std::mutex> guard(lock_);
            call_ = [](void* context, std::size_t piece) { (*static_cast<Work*>(context))(piece); };
            context_ = &work;
            done_ = 0;
            generation = ++generation_;
            // The count before the first piece: a thread still looking at the last step finds one or
            // the other of the new step's, and takes nothing.
            limit_ = std::uint64_t(generation) << 32 | std::uint32_t(pieces);
            next_ = std::uint64_t(generation) << 32;
        }
        wake_.notify_all();
        run(generation);
        {
            std::unique_lock<std::mutex> guard(lock_);
            finished_.wait(guard, [&] { return done_.load() == pieces; });
        }
        failure_.rethrow();
    }

    // work(begin, end) for consecutive ranges of about `size` elements that cover [0, n).
    template <class Work> void forRanges(std::size_t n, std::size_t size, Work work) {
        const std::size_t step = std::max<std::size_t>(1, size);
        forPieces((n + step - 1) / step,
                  [&](std::size_t piece) { work(piece * step, std::min(n, (piece + 1) * step)); });
    }

private:
    // Takes pieces of the given step until none is left. The step's work and size are read only with
    // a piece of it in hand: the step cannot end, nor the next begin, before that piece is done.
    void run(std::uint32_t generation) {
        for (;;) {
            std::uint64_t next = next_.load();
            std::uint64_t limit;
            do {
                limit = limit_.load();
                if (std::uint32_t(next >> 32) != generation || std::uint32_t(limit >> 32) != generation ||
                    std::uint32_t(next) >= std::uint32_t(limit))
                    return;
            } while (!next_.compare_exchange_weak(next, next + 1));
            failure_.run([&] { call_(context_, std::uint32_t(next)); });
            if (done_.fetch_add(1) + 1 == std::uint32_t(limit)) {
                std::lock_guard<std::mutex> guard(lock_);
                finished_.notify_all();
            }
        }
    }

    void help() {
        std::uint32_t seen = 0;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            guard.unlock();
            run(seen);
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> helpers_;
    bool stop_ = false;
    std::uint32_t generation_ = 0;
    // The step's generation above its next piece, and above its count of pieces.
    std::atomic<std::uint64_t> next_{0}, limit_{0};
    std::atomic<std::size_t> done_{0};
    void (*call_)(void*, std::size_t) = nullptr;
    void* context_ = nullptr;
    KivDbFirstFailure failure_; // of the step's pieces, thrown to the caller once the step is done
};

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
    KivDbFirstFailure failure;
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
            failure.run([&] { task(i); });
            {
                std::lock_guard<std::mutex> guard(lock);
                inUse -= need;
                // After a failure no task starts: the caller hears of it once those running are done.
                if (failure.failed())
                    next = count;
            }
            freed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w)
        if (!kivDbStartThread(helpers, work))
            break;
    work();
    for (std::thread& helper : helpers)
        helper.join();
    failure.rethrow();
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
    std::vector<std::thread> upper;
    if (!kivDbStartThread(upper, [=] { kivDbParallelSort(middle, last, less, threads - threads / 2); })) {
        std::sort(first, middle, less);
        std::sort(middle, last, less);
        return;
    }
    kivDbParallelSort(first, middle, less, threads / 2);
    upper.front().join();
}
