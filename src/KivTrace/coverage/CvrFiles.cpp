#include "KivTrace/coverage/CvrFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* notAFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISFIFO(mode))
        return "it is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    return "it is not a regular file";
}

} // namespace

CvrFile openCoverageFile(const std::string& path, bool write, std::string& reason) {
    // Without waiting: a FIFO with no writer opens at once for reading, and with no reader fails for
    // writing, and either is then refused.
    const int flags = write ? O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        reason = errno == ENXIO ? "it is a FIFO" : errno == EISDIR ? "it is a folder" : std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = notAFile(info.st_mode);
        ::close(fd);
        return nullptr;
    }
    // Emptied only once it is known to be a file of its own.
    if (write && ::ftruncate(fd, 0) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    CvrFile file(::fdopen(fd, write ? "w" : "r"));
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}
