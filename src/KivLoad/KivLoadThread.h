#pragma once
// Runs the second half of a load, the worker, on a thread of its own, so that the load window and the
// LOAD command stay responsive while code goes into the target. The worker reads a copy of the settings
// taken at the start; window and command may change theirs meanwhile.
//
//     KivLoadThread thread;   // declared after the view and the servers it is given: it joins first
//     thread.start(settings, run, view, servers);
//     ...
//     run.stop = KivLoadRunState::Closing;   // a closing window; the worker sets it back to 0 when done

#include <atomic>
#include <memory>
#include <thread>

#include "KivLoad/KivLoadWorker.h"

class KivLoadThread {
public:
    KivLoadThread() = default;
    // Waits for a worker that still runs.
    ~KivLoadThread();
    KivLoadThread(const KivLoadThread&) = delete;
    KivLoadThread& operator=(const KivLoadThread&) = delete;

    // False, starting nothing, while the previous worker runs. View and target must outlive the worker.
    bool start(const KivLoadSettings& settings, KivLoadRunState& run, IKivLoadWorkerView& view,
               IKivLoadWorkerTarget& target, KivLoadWorker::Clock clock = &KivLoadWorker::steadyMilliseconds);
    bool running() const { return thread_.joinable() && !finished_; }
    void join();

    // The thread's body; its argument is the worker to run.
    static int loadThread(KivLoadThread* self);

private:
    KivLoadSettings settings_;
    std::unique_ptr<KivLoadWorker> worker_;
    std::atomic<bool> finished_{true};
    std::thread thread_;
};
