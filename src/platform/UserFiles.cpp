#include "platform/UserFiles.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

void say(std::string* reason, std::string text) {
    if (reason)
        *reason = std::move(text);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

} // namespace

std::string notAFileReason(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    return "not a file";
}

int openFileForReading(const std::string& path, std::string* reason) {
    // Opened before it is looked at, so that what is looked at is what is read; O_NONBLOCK keeps a FIFO
    // without a writer from holding up the open.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        say(reason, std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        say(reason, std::strerror(errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        say(reason, notAFileReason(info.st_mode));
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return file.release();
}

bool openFileForReading(std::ifstream& stream, const std::string& path, std::ios::openmode mode,
                        std::string* reason) {
    Descriptor file{openFileForReading(path, reason)};
    if (file.fd < 0)
        return false;
    // The stream opens the file the descriptor holds, not whatever the name may lead to by now.
    stream.open("/proc/self/fd/" + std::to_string(file.fd), mode | std::ios::in);
    if (!stream.is_open())
        stream.open(path, mode | std::ios::in);
    if (!stream.is_open())
        say(reason, std::strerror(errno ? errno : EIO));
    return stream.is_open();
}

bool readFileWithin(int fd, std::uint64_t limit, std::string& bytes, std::uint64_t* size) {
    struct stat info {};
    const std::uint64_t known = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const auto tooLarge = [&](std::uint64_t seen) {
        if (size)
            *size = seen;
        return false;
    };
    if (known > limit)
        return tooLarge(known);
    bytes.reserve(bytes.size() + static_cast<std::size_t>(known));
    const std::size_t start = bytes.size();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() - start > limit)
            return tooLarge(bytes.size() - start);
    }
    if (size)
        *size = bytes.size() - start;
    return true;
}

std::string fileReadProblem(const std::string& path) {
    std::string reason;
    Descriptor file{openFileForReading(path, &reason)};
    return file.fd >= 0 ? std::string() : reason;
}

std::optional<std::string> replaceableFile(const std::string& path, std::string* reason) {
    std::string current = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            // Nothing there yet: the new file takes the name (a missing folder fails where it is made).
            if (errno == ENOENT)
                return current;
            say(reason, std::strerror(errno));
            return std::nullopt;
        }
        if (S_ISREG(info.st_mode))
            return current;
        if (!S_ISLNK(info.st_mode)) {
            say(reason, notAFileReason(info.st_mode));
            errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) {
            say(reason, std::strerror(errno));
            return std::nullopt;
        }
        const std::string link(target, static_cast<std::size_t>(length));
        current = !link.empty() && link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    errno = ELOOP;
    say(reason, std::strerror(ELOOP));
    return std::nullopt;
}

namespace {

// The folder refuses a new name to this user, or the file system is mounted read-only: no rename can
// replace the file, though the file itself may still be writable.
bool folderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The content over what the open file held, from its start: room for a longer content is taken first, so
// that a full disk fails the write before any of the old content is lost.
bool rewriteOpenFile(int fd, std::uint64_t size, const ContentWriter& write) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    if (static_cast<off_t>(size) > info.st_size) {
        const int taken = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
        if (taken != 0 && taken != EOPNOTSUPP && taken != EINVAL) {
            errno = taken;
            return false;
        }
    }
    return ::lseek(fd, 0, SEEK_SET) == 0 && write(fd) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
           ::fsync(fd) == 0;
}

// Writes the content over the file where it stands.
bool rewriteInPlace(const std::string& file, std::uint64_t size, const ContentWriter& write, int& error) {
    Descriptor out{::open(file.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW)};
    struct stat info {};
    if (out.fd < 0 || ::fstat(out.fd, &info) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
        return false;
    }
    const bool ok = rewriteOpenFile(out.fd, size, write);
    error = errno;
    if (::close(out.release()) != 0 && ok) {
        error = errno;
        return false;
    }
    return ok;
}

ContentWriter writerOf(std::string_view content) {
    return [content](int fd) { return writeAll(fd, content); };
}

} // namespace

bool writeWholeOpenFile(int fd, std::string_view content) {
    return rewriteOpenFile(fd, content.size(), writerOf(content));
}

bool replaceFileContent(const std::string& path, std::string_view content, mode_t mode, std::string* reason) {
    return replaceFileContent(path, content.size(), writerOf(content), mode, reason);
}

bool replaceFileContent(const std::string& path, std::uint64_t size, const ContentWriter& write, mode_t mode,
                        std::string* reason) {
    const std::optional<std::string> target = replaceableFile(path, reason);
    if (!target)
        return false;
    // An existing file keeps its rights: a file the user made read-only for others stays so.
    struct stat existing {};
    if (::stat(target->c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    const bool fileThere = S_ISREG(existing.st_mode);
    // Where no rename can replace it, the file is written where it stands: a reader may then meet the file
    // half written, which is less harm than every change lost.
    const auto inPlace = [&](int folderError) {
        int error = 0;
        if (rewriteInPlace(*target, size, write, error))
            return true;
        say(reason, "the folder " + folderOf(*target) + " takes no new file (" + std::strerror(folderError) +
                        ") and the file cannot be written (" + std::strerror(error) + ")");
        errno = error;
        return false;
    };
    static std::atomic<unsigned> counter{0};
    // Beside the file it replaces, so that the rename stays within one file system.
    const std::string temporary =
        sidePath(*target, ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)};
    if (file.fd < 0) {
        const int error = errno;
        if (folderRefuses(error) && fileThere)
            return inPlace(error);
        say(reason, folderRefuses(error) ? "the folder " + folderOf(*target) + " takes no new file (" +
                                               std::strerror(error) + ")"
                                         : std::string(std::strerror(error)));
        errno = error;
        return false;
    }
    if (existing.st_mode != 0)
        ::fchmod(file.fd, mode);
    bool ok = write(file.fd) && ::fsync(file.fd) == 0;
    int error = errno;
    if (::close(file.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    bool renamed = false;
    if (ok) {
        renamed = ::rename(temporary.c_str(), target->c_str()) == 0;
        error = errno;
    }
    if (renamed)
        return true;
    ::unlink(temporary.c_str());
    // A folder that lets a file be made but not replaced (sticky, the file another user's).
    if (ok && folderRefuses(error) && fileThere)
        return inPlace(error);
    say(reason, std::strerror(error));
    errno = error;
    return false;
}

int openFileForWriting(const std::string& path, int flags, OtherFiles others, mode_t mode,
                       std::string* reason) {
    struct stat info {};
    // A name that is to lead to a file is looked at before the open, which could touch a device or end
    // a FIFO's reader's wait.
    if (others == OtherFiles::refuse && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        say(reason, notAFileReason(info.st_mode));
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Without O_NONBLOCK an open of a FIFO waits until a reader comes, which may be never.
    Descriptor file{::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode)};
    if (file.fd < 0) {
        const int error = errno;
        // What the name leads to says more than the system's words for it ("Is a directory").
        if ((error == ENXIO || error == EISDIR) && ::stat(path.c_str(), &info) == 0)
            say(reason,
                S_ISFIFO(info.st_mode) ? "a FIFO that no program reads" : notAFileReason(info.st_mode));
        else
            say(reason, std::strerror(error));
        errno = error;
        return -1;
    }
    if (::fstat(file.fd, &info) != 0 || (others == OtherFiles::refuse && !S_ISREG(info.st_mode)) ||
        S_ISDIR(info.st_mode) || S_ISSOCK(info.st_mode)) {
        say(reason, notAFileReason(info.st_mode));
        errno = EINVAL;
        return -1;
    }
    const int status = ::fcntl(file.fd, F_GETFL);
    if (status >= 0)
        ::fcntl(file.fd, F_SETFL, status & ~O_NONBLOCK);
    return file.release();
}

bool openFileForWriting(std::filebuf& buffer, const std::string& path, std::ios::openmode mode,
                        OtherFiles others, std::string* reason) {
    const int flags = O_WRONLY | O_CREAT |
                      ((mode & std::ios::app)     ? O_APPEND
                       : (mode & std::ios::trunc) ? O_TRUNC
                                                  : 0);
    Descriptor file{openFileForWriting(path, flags, others, 0666, reason)};
    if (file.fd < 0)
        return false;
    // The buffer opens what the descriptor holds (a FIFO's reader is there now, so this open does not
    // wait), not whatever the name may lead to by now.
    if (buffer.open("/proc/self/fd/" + std::to_string(file.fd), mode | std::ios::out) == nullptr) {
        say(reason, std::strerror(errno ? errno : EIO));
        return false;
    }
    return true;
}

bool openFileForWriting(std::ofstream& stream, const std::string& path, std::ios::openmode mode,
                        OtherFiles others, std::string* reason) {
    if (stream.is_open() || !openFileForWriting(*stream.rdbuf(), path, mode, others, reason)) {
        stream.setstate(std::ios::failbit);
        return false;
    }
    stream.clear();
    return true;
}

std::FILE* openFileStream(const std::string& path, const char* mode, OtherFiles others, std::string* reason) {
    const std::string_view kind = mode != nullptr ? mode : "";
    const bool update = kind.find('+') != std::string_view::npos;
    int fd = -1;
    if (kind.starts_with('r') && !update) {
        fd = openFileForReading(path, reason);
    } else if (kind.starts_with('r') || kind.starts_with('w') || kind.starts_with('a')) {
        const int access = update ? O_RDWR : O_WRONLY;
        const int flags = kind.starts_with('r')   ? access
                          : kind.starts_with('w') ? access | O_CREAT | O_TRUNC
                                                  : access | O_CREAT | O_APPEND;
        fd = openFileForWriting(path, flags, others, 0666, reason);
    } else {
        say(reason, std::strerror(EINVAL));
        errno = EINVAL;
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        say(reason, std::strerror(error));
        errno = error;
    }
    return stream;
}

} // namespace platform
