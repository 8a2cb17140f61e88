#include "KivFiles/ReplacingFile.h"

#include "KivFiles/FilePaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

ReplacingFile::ReplacingFile(const std::string& finalName) : final_(hostFileName(finalName)) {}

ReplacingFile::~ReplacingFile() {
    if (writeBack_.joinable())
        writeBack_.join();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool ReplacingFile::create() {
    // Beside the final name, so that the rename stays within one file system.
    const std::string stem = final_ + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporary_ = std::move(name);
            return true;
        }
        errno_ = errno;
        if (errno_ != EEXIST)
            return false;
    }
    return false;
}

void ReplacingFile::startWriteBack() {
    // A rename that replaces nothing sends nothing: then the pages are left to the system, as the commit
    // would wait for them.
    if (temporary_.empty() || writeBack_.joinable() || ::access(final_.c_str(), F_OK) != 0)
        return;
    try {
        writeBack_ = std::thread([name = temporary_] {
            const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(fd);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the rename sends the pages, as without asking.
    }
}

bool ReplacingFile::commit() {
    if (writeBack_.joinable())
        writeBack_.join();
    if (temporary_.empty() || std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        errno_ = temporary_.empty() ? ENOENT : errno;
        return false;
    }
    temporary_.clear();
    return true;
}

std::string ReplacingFile::error() const {
    return std::strerror(errno_);
}
