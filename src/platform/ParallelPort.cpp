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
    if (answer != "free") {
        if (error)
            *error = answer;
        return ParallelOpen::Failed;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return ParallelOpen::NotFound;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close();
        return ParallelOpen::Busy;
    }
    return ParallelOpen::Opened;
}

void ParallelPortDevice::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace platform
