#include "OxfWriteBehind.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

OxfWriteBehind::~OxfWriteBehind() {
    close();
}

bool OxfWriteBehind::open(const char* path) {
    close();
    // The converter hands over a file it has just made empty. Cutting such a file to nothing once more
    // marks it, on ext4, as a file rewritten in place, whose written pages its close then sends to the
    // disk while the caller waits: a tenth of a second for a large program's text, in the middle of the
    // conversion. Only a file that holds something is cut.
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 ||
        (S_ISREG(info.st_mode) && info.st_size != 0 && ::ftruncate(descriptor, 0) != 0)) {
        ::close(descriptor);
        return false;
    }
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        ::close(descriptor);
        return false;
    }
    // The text is handed over in chunks of its own: through the stream's small buffer each chunk would
    // cost a second system call for the few bytes of the one before.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    // The spare chunks' room, had here where a failure is an answer rather than on the writing thread.
    spare_.reserve(MaxSpare);
    failed_ = false;
    error_ = 0;
    closing_ = false;
    return true;
}

void OxfWriteBehind::fail(int error) {
    if (!failed_)
        error_ = error;
    failed_ = true;
}

void OxfWriteBehind::writeBehind() {
    if (!file_ || thread_.joinable())
        return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the chunks are written as they are handed over, as without asking.
    }
}

std::string OxfWriteBehind::write(std::string chunk) {
    if (!thread_.joinable()) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size())
            fail(errno);
        chunk.clear();
        return chunk;
    }
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return waiting_.size() < MaxWaiting; });
    waiting_.push_back(std::move(chunk));
    std::string next;
    if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
    }
    guard.unlock();
    changed_.notify_all();
    return next;
}

void OxfWriteBehind::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty())
            return;
        std::string chunk = std::move(waiting_.front());
        waiting_.pop_front();
        guard.unlock();
        changed_.notify_all();
        const bool written = std::fwrite(chunk.data(), 1, chunk.size(), file_) == chunk.size();
        const int why = errno;
        chunk.clear();
        guard.lock();
        if (!written)
            fail(why);
        // Keeping the memory is only a saving: without room for it, it goes.
        if (spare_.size() < spare_.capacity())
            spare_.push_back(std::move(chunk));
    }
}

bool OxfWriteBehind::close() {
    if (!file_)
        return true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (std::fclose(file_) != 0)
        fail(errno);
    file_ = nullptr;
    return !failed_;
}
