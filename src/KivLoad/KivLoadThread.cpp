/*
 * Runs a worker to its end on a thread, one at a time, with start joining the finished one before
 * it builds the next.
 */
#include "KivLoad/KivLoadThread.h"

KivLoadThread::~KivLoadThread() {
    join();
}

bool KivLoadThread::start(const KivLoadSettings& settings, KivLoadRunState& run, IKivLoadWorkerView& view,
                          IKivLoadWorkerTarget& target, KivLoadWorker::Clock clock) {
    if (running())
        return false;
    // A finished thread is still joinable, and assigning to it would end the program.
    join();
    settings_ = settings;
    worker_ = std::make_unique<KivLoadWorker>(settings_, run, view, target, clock);
    finished_ = false;
    thread_ = std::thread(&KivLoadThread::loadThread, this);
    return true;
}

void KivLoadThread::join() {
    if (thread_.joinable())
        thread_.join();
}

int KivLoadThread::loadThread(KivLoadThread* self) {
    self->worker_->run();
    self->finished_ = true;
    return 0;
}
