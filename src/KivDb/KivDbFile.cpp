#include "KivDb/KivDbFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

KivDbFile::~KivDbFile() {
    close();
}

bool KivDbFile::openRead(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    position_ = 0;
    return fd_ >= 0;
}

bool KivDbFile::create(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    position_ = 0;
    return fd_ >= 0;
}

bool KivDbFile::openUpdate(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    position_ = 0;
    return fd_ >= 0;
}

bool KivDbFile::createTemporary(std::string& path) {
    close();
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir && *dir) ? dir : "/tmp";
    std::vector<char> name(folder.begin(), folder.end());
    const std::string suffix = "/kreXXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    position_ = 0;
    if (fd_ < 0)
        return false;
    path = name.data();
    return true;
}

bool KivDbFile::close() {
    if (fd_ < 0)
        return true;
    int result = ::close(fd_);
    fd_ = -1;
    position_ = 0;
    return result == 0;
}

bool KivDbFile::readAt(std::uint64_t position, void* buffer, std::size_t size) const {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        if (position > std::uint64_t(std::numeric_limits<off_t>::max()))
            return false;
        ssize_t got = ::pread(fd_, out, size, off_t(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= std::size_t(got);
        position += std::uint64_t(got);
    }
    return true;
}

bool KivDbFile::writeAt(std::uint64_t position, const void* buffer, std::size_t size) const {
    const auto* in = static_cast<const char*>(buffer);
    while (size > 0) {
        if (position > std::uint64_t(std::numeric_limits<off_t>::max()))
            return false;
        ssize_t put = ::pwrite(fd_, in, size, off_t(position));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        in += put;
        size -= std::size_t(put);
        position += std::uint64_t(put);
    }
    return true;
}

bool KivDbFile::read(void* buffer, std::size_t size) {
    if (fd_ < 0 || !readAt(position_, buffer, size))
        return false;
    position_ += size;
    return true;
}

bool KivDbFile::write(const void* buffer, std::size_t size) {
    if (fd_ < 0 || !writeAt(position_, buffer, size))
        return false;
    position_ += size;
    return true;
}

bool KivDbFile::seek(std::uint64_t position) {
    if (fd_ < 0)
        return false;
    position_ = position;
    return true;
}

bool KivDbFile::size(std::uint64_t& result) const {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0)
        return false;
    result = std::uint64_t(info.st_size);
    return true;
}
