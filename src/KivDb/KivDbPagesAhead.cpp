#include "KivDb/KivDbPagesAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kivDbPagesAhead {
namespace {

// A large page at a time, so that memory about to move waits for no more than one.
constexpr std::size_t Step = std::size_t(2) << 20;

struct Range {
    std::uint8_t* from;
    std::uint8_t* to;
};

class Maker {
public:
    void ask(std::uint8_t* from, std::size_t length) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!started_) {
                // Lives as long as the process: tables may be built at any time, and it waits for work
                // without cost. Where the system gives no thread, the pages come one fault at a time.
                try {
                    std::thread([this] { run(); }).detach();
                } catch (const std::system_error&) {
                    return;
                }
                started_ = true;
            }
            asked_.push_back({from, from + length});
        }
        wake_.notify_one();
    }

    void forget(const std::uint8_t* start, std::size_t length) {
        const std::uint8_t* const end = start + length;
        const auto within = [&](const Range& range) { return range.from < end && range.to > start; };
        std::unique_lock<std::mutex> guard(lock_);
        asked_.erase(std::remove_if(asked_.begin(), asked_.end(), within), asked_.end());
        done_.wait(guard, [&] { return !busy_ || !within(making_); });
    }

private:
    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return !asked_.empty(); });
            Range& next = asked_.front();
            making_ = {next.from, std::min(next.to, next.from + Step)};
            next.from = making_.to;
            if (next.from >= next.to)
                asked_.pop_front();
            busy_ = true;
            guard.unlock();
#ifdef MADV_POPULATE_WRITE
            ::madvise(making_.from, std::size_t(making_.to - making_.from), MADV_POPULATE_WRITE);
#endif
            guard.lock();
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Range> asked_;
    Range making_{};
    bool busy_ = false;
    bool started_ = false;
};

Maker& maker() {
    // Never destroyed: its thread may still wait on it while the process ends.
    static Maker* const instance = new Maker;
    return *instance;
}

} // namespace

void ask(std::uint8_t* from, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    if (length > 0)
        maker().ask(from, length);
#endif
}

void forget(const std::uint8_t* start, std::size_t length) {
    maker().forget(start, length);
}

} // namespace kivDbPagesAhead
