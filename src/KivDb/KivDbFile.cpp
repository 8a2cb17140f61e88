/*
 * Wraps one POSIX descriptor and a current position, and can bring the leading bytes of an open
 * file into memory as an image. Opening any file first closes the one held and puts the position
 * at zero. The sequential read and write go through readAt and writeAt at that position and
 * advance it only on success. Those use pread and pwrite, so the descriptor's own offset plays no
 * part. The image uses the descriptor only while it loads and owns its memory from then on.
 */
#include "KivDb/KivDbFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/mman.h>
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

bool KivDbFile::rewrite(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    position_ = 0;
    return fd_ >= 0;
}

bool KivDbFile::cutAt(std::uint64_t size) const {
    std::uint64_t now = 0;
    if (!this->size(now))
        return false;
    // Only a file that is longer is cut: a file cut to the size it has is still written out on close.
    return now <= size || ::ftruncate(fd_, off_t(size)) == 0;
}

// mkostemp makes the file with mode 0600, so the mode is widened afterwards. umask tells the mask
// only by replacing it, hence the pair of calls: with a mask of 022 the file gets 0666 & ~022 =
// 0644.
bool KivDbFile::createBeside(const std::string& path, std::string& made) {
    if (!createUnique(path + ".XXXXXX", made))
        return false;
    // As a file made by create would be: readable by whoever the user's mask lets read it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
}

bool KivDbFile::openUpdate(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    position_ = 0;
    return fd_ >= 0;
}

bool KivDbFile::createTemporary(std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the file would land in the root folder.
    const std::string folder = (dir && *dir) ? dir : "/tmp";
    return createUnique(folder + "/kreXXXXXX", path);
}

bool KivDbFile::createUnique(const std::string& pattern, std::string& made) {
    close();
    // mkostemp writes the chosen letters over the X's in place, so it needs a writable copy that
    // ends in a null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    position_ = 0;
    if (fd_ < 0)
        return false;
    made = name.data();
    return true;
}

// Closing when nothing is open is a success, which lets the openers and the destructor call it
// freely.
bool KivDbFile::close() {
    if (fd_ < 0)
        return true;
    int result = ::close(fd_);
    // The descriptor is given up even when close reports an error: Linux has released the number
    // by then, and a second close could hit a file opened since.
    fd_ = -1;
    position_ = 0;
    return result == 0;
}

bool KivDbFile::readAt(std::uint64_t position, void* buffer, std::size_t size) const {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // off_t is signed: a larger position would turn negative in the cast below.
        if (position > std::uint64_t(std::numeric_limits<off_t>::max()))
            return false;
        ssize_t got = ::pread(fd_, out, size, off_t(position));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file, so a range that runs past it fails: 10 bytes asked at 95
        // of a 100-byte file give 5, then 0, then false, with the buffer partly filled.
        if (got <= 0)
            return false;
        out += got;
        size -= std::size_t(got);
        position += std::uint64_t(got);
    }
    return true;
}

namespace {

// A table of megabytes written straight from where it was built costs the system a first look at every
// page of it, which on a virtual machine that shadows its page tables is several times the copy itself.
// Copied through one small buffer, the system sees the same few pages over and over.
constexpr std::size_t StagedFrom = std::size_t(64) << 10;
constexpr std::size_t StagingSize = std::size_t(256) << 10;

} // namespace

// The staging buffer belongs to the object and is kept between calls, so large writes through one
// object must not overlap in time, although the method is const.
bool KivDbFile::writeAt(std::uint64_t position, const void* buffer, std::size_t size) const {
    if (size < StagedFrom)
        return writeWhole(position, buffer, size);
    if (!staging_) {
        staging_.reset(new (std::nothrow) std::uint8_t[StagingSize]);
        // Without memory for the buffer only speed is lost: the bytes go out directly.
        if (!staging_)
            return writeWhole(position, buffer, size);
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // A write of 600 KiB goes out as pieces of 256, 256 and 88 KiB. A failure midway leaves the
    // earlier pieces in the file.
    for (std::size_t done = 0; done < size;) {
        const std::size_t now = std::min(size - done, StagingSize);
        std::memcpy(staging_.get(), in + done, now);
        if (!writeWhole(position + done, staging_.get(), now))
            return false;
        done += now;
    }
    return true;
}

bool KivDbFile::writeWhole(std::uint64_t position, const void* buffer, std::size_t size) const {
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

// The position is not held against the file's size: past the end a read fails, while a write
// extends the file.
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

// The old image is dropped first, so a failed load leaves none. The size must not exceed the
// file's, since touching a mapped page wholly past the end raises SIGBUS.
bool KivDbImage::load(const KivDbFile& file, std::uint64_t size) {
    reset();
    if (file.fd_ < 0 || size == 0 || size > std::numeric_limits<std::size_t>::max())
        return false;
    // A private mapping may be writable over a descriptor opened only for reading; changes stay in
    // this process, and the mapping outlives the descriptor.
    void* at = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd_, 0);
    if (at != MAP_FAILED) {
        data_ = static_cast<std::uint8_t*>(at);
        size_ = size;
        mapped_ = true;
        return true;
    }
    // A file that cannot be mapped (a pipe, some network folders) is read whole instead.
    data_ = new (std::nothrow) std::uint8_t[std::size_t(size)];
    if (data_ == nullptr)
        return false;
    size_ = size;
    if (!file.readAt(0, data_, std::size_t(size))) {
        reset();
        return false;
    }
    return true;
}

// mapped_ tells which way the memory was obtained and so how it is released; munmap also needs
// size_, so the fields are cleared last.
void KivDbImage::reset() {
    if (data_ != nullptr) {
        if (mapped_)
            ::munmap(data_, std::size_t(size_));
        else
            delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}
