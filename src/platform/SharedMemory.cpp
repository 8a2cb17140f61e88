/*
 * Maps a file, found by the block's name, into memory that processes share. create and open first
 * close what the object holds, then take a guard and ask whether the name is in use, and attach
 * does the mapping under that guard. The reference taken in attach is given back by close, which
 * removes the file when release answers true.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::string_view kind = "shm";
}

bool SharedMemory::attach(std::string_view name, bool fresh, std::size_t size) {
    path_ = namedObjectPath(name, kind, "");
    if (path_.empty() || !reference_.take(name, kind))
        return false;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_TRUNC : 0), 0600);
    bool ok = fd >= 0;
    if (ok && fresh) {
        // O_TRUNC has emptied the file, so the bytes ftruncate adds read as zero, even where an
        // old file was left behind.
        ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    } else if (ok) {
        struct stat st;
        ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
        // An existing block sets the size, not the caller: create with 4096 on a block of 1024
        // maps 1024.
        size = ok ? static_cast<std::size_t>(st.st_size) : 0;
    }
    void* memory = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    // The mapping outlives the descriptor, so no descriptor is kept.
    if (fd >= 0)
        ::close(fd);
    if (memory == MAP_FAILED) {
        if (reference_.release())
            ::unlink(path_.c_str());
        path_.clear();
        return false;
    }
    data_ = static_cast<unsigned char*>(memory);
    size_ = size;
    return true;
}

bool SharedMemory::create(std::string_view name, std::size_t size, bool* existed) {
    close();
    if (size == 0)
        return false;
    NamedObjectGuard guard;
    if (!guard.ok())
        return false;
    bool already = NamedObjectReference::exists(name, kind);
    if (existed)
        *existed = already;
    return attach(name, !already, size);
}

bool SharedMemory::open(std::string_view name) {
    close();
    NamedObjectGuard guard;
    if (!guard.ok() || !NamedObjectReference::exists(name, kind))
        return false;
    return attach(name, false, 0);
}

// `data_` tells whether there is anything to give back, so a second call does nothing. The path is
// cleared last because unlink still needs it.
void SharedMemory::close() {
    if (!data_)
        return;
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    NamedObjectGuard guard;
    if (reference_.release())
        ::unlink(path_.c_str());
    path_.clear();
}

bool SharedMemory::exists(std::string_view name) {
    NamedObjectGuard guard;
    return guard.ok() && NamedObjectReference::exists(name, kind);
}

} // namespace platform
