/*
 * Plays a parallel-port driver with plain files. open() turns the first word of the port's file
 * into a result and, for "free", keeps the file open and locked; path_ is set only then. write()
 * rereads that file each time and appends the bytes to the .cable file beside it.
 */
#include "platform/ParallelPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace platform {

ParallelOpen ParallelPortDevice::open(int number, std::string* error) {
    close();
    const char* folder = std::getenv(PARALLEL_DEVICES_VARIABLE);
    if (!folder || !*folder || number < 1)
        return ParallelOpen::NotFound;
    std::string path = std::string(folder) + "/LPTWEX" + std::to_string(number);
    std::ifstream device(path);
    if (!device)
        return ParallelOpen::NotFound;
    std::string answer;
    device >> answer;
    if (answer == "busy")
        return ParallelOpen::Busy;
    if (answer == "orvane")
        return ParallelOpen::InUseByOrvane;
    if (answer == "noslots")
        return ParallelOpen::NoSlots;
    // An empty file gives an empty answer and so ends as Failed.
    if (answer != "free") {
        if (error)
            *error = answer;
        return ParallelOpen::Failed;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return ParallelOpen::NotFound;
    // Nothing here rewrites "free" while the port is held, so only the lock stops a second opener,
    // even within this process.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close();
        return ParallelOpen::Busy;
    }
    path_ = path;
    return ParallelOpen::Opened;
}

void ParallelPortDevice::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

int ParallelPortDevice::write(const unsigned char* bytes, int count) {
    if (fd_ < 0 || count < 0 || (bytes == nullptr && count > 0))
        return -1;
    std::string state;
    std::ifstream(path_) >> state;
    if (state == "off")
        return -1;
    const int cable = ::open((path_ + ".cable").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (cable < 0)
        return -1;
    const ssize_t written = ::write(cable, bytes, static_cast<std::size_t>(count));
    ::close(cable);
    // A partial write also counts as failure, so the result is count or -1.
    return written == count ? count : -1;
}

} // namespace platform
