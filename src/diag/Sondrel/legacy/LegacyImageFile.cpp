#include "diag/Sondrel/legacy/LegacyImageFile.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace sondrel {

namespace {

// The value after the first occurrence of key, read as "%lX-%lX"; ranges are 32-bit addresses.
bool parseRange(const char* header, const char* key, std::uint32_t& from, std::uint32_t& to) {
    const char* at = std::strstr(header, key);
    if (!at)
        return false;
    unsigned long a = 0, b = 0;
    if (std::sscanf(at + std::strlen(key), "%lX-%lX", &a, &b) != 2)
        return false;
    // A start above its end would make every length below wrap round.
    if (a > 0xFFFFFFFFul || b > 0xFFFFFFFFul || a > b)
        return false;
    from = std::uint32_t(a);
    to = std::uint32_t(b);
    return true;
}

} // namespace

int LegacyImageFile::open(const char* path) {
    close();
    // Only a file: a FIFO would hold the update until something wrote to it.
    std::FILE* file = platform::openFileStream(path != nullptr ? path : "", "rb");
    if (!file)
        return -1;
    char header[HeaderSize + 1] = {};
    struct stat info {};
    if (std::fread(header, 1, HeaderSize, file) != HeaderSize || ::fstat(::fileno(file), &info) != 0) {
        std::fclose(file);
        return -2;
    }
    int format = 0;
    const char* formatKey = std::strstr(header, "F=");
    if (!formatKey || std::sscanf(formatKey + 2, "%d", &format) != 1 ||
        !parseRange(header, "A=", imageStart_, imageEnd_) ||
        !parseRange(header, "B=", bootStart_, bootEnd_) || !parseRange(header, "ID=", idStart_, idEnd_) ||
        std::fseek(file, long(HeaderSize), SEEK_SET) != 0) {
        std::fclose(file);
        return -2;
    }
    file_ = file;
    format_ = format;
    dataSize_ = std::uint64_t(info.st_size) - HeaderSize;
    state_ = 0;
    lastEnd_ = 0;
    return 0;
}

int LegacyImageFile::close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    return 0;
}

int LegacyImageFile::readAt(std::uint32_t from, std::uint64_t length, std::uint8_t* buffer) {
    // Only what lies inside the file's image is read; an address below the image has no place in it.
    if (from < imageStart_)
        return -2;
    const std::uint64_t offset = std::uint64_t(from - imageStart_);
    if (std::fseek(file_, long(HeaderSize + offset), SEEK_SET) != 0)
        return -2;
    if (offset + length > dataSize_ || std::fread(buffer, 1, std::size_t(length), file_) != length)
        return -3;
    return int(length);
}

int LegacyImageFile::readRange(std::uint32_t from, std::uint32_t to, std::uint8_t* buffer, std::size_t size,
                               std::uint32_t* start) {
    const std::uint64_t length = std::uint64_t(to) - from + 1;
    if (!file_ || !buffer || length > size || length > std::uint64_t(INT_MAX))
        return -1;
    const int got = readAt(from, length, buffer);
    if (got >= 0 && start)
        *start = from;
    return got;
}

int LegacyImageFile::readIdArea(std::uint8_t* buffer, std::size_t size, std::uint32_t* start) {
    return readRange(idStart_, idEnd_, buffer, size, start);
}

int LegacyImageFile::readBootBlock(std::uint8_t* buffer, std::size_t size, std::uint32_t* start) {
    const int got = readRange(bootStart_, bootEnd_, buffer, size, start);
    if (got >= 0)
        state_ = 1;
    return got;
}

int LegacyImageFile::readNextBlock(std::uint8_t* buffer, std::size_t size, std::uint32_t* start, bool* last) {
    if (!file_ || state_ == 0 || !buffer || size == 0)
        return -1;
    std::uint32_t from = 0;
    if (state_ == 1) {
        from = imageStart_;
    } else {
        if (lastEnd_ >= imageEnd_)
            return 0;
        from = lastEnd_ + 1;
    }
    if (state_ < INT_MAX)
        ++state_;
    std::uint32_t to = imageEnd_;
    if (from >= bootStart_) {
        if (imageEnd_ <= bootEnd_) {
            // Nothing lies beyond the boot block; a further call must not start again from address 0.
            lastEnd_ = imageEnd_;
            return 0;
        }
        if (from <= bootEnd_)
            from = bootEnd_ + 1;
    } else if (bootStart_ <= to) {
        // Also when the image ends on the boot block's first byte: that byte goes with the boot block.
        to = bootStart_ - 1;
    }
    const std::uint64_t limit = std::min<std::uint64_t>(size, INT_MAX);
    if (std::uint64_t(to) - from + 1 > limit)
        to = std::uint32_t(from + limit - 1);
    if (start)
        *start = from;
    const int got = readAt(from, std::uint64_t(to) - from + 1, buffer);
    if (got < 0)
        return got;
    lastEnd_ = to;
    if (std::uint64_t(to) + 1 == bootStart_)
        lastEnd_ = bootEnd_;
    if (last)
        *last = lastEnd_ >= imageEnd_;
    return got;
}

} // namespace sondrel
