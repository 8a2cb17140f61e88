/*
 * Replaces a file by writing a temporary one in the same folder and renaming it over the target.
 * Each step runs only if those before it succeeded, and a failure after the temporary file is
 * created removes it again.
 */
#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool refuse(std::string* why, const std::string& reason) {
    if (why != nullptr)
        *why = reason;
    return false;
}

} // namespace

bool replaceFile(const std::string& path, std::string_view text, mode_t mode, std::string* why) {
    std::string target = path;
    struct stat info {};
    // Renaming onto a link would replace the link itself, so the path is resolved first; the
    // temporary file then also lies beside the real file, on the side of the link where the rename
    // happens.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            return refuse(why, LINK_TO_NOTHING);
        target = resolved;
    }
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return refuse(why, NOT_A_REGULAR_FILE);

    // Process id and counter keep simultaneous writers apart, as in "a.txt.tmp4711-0" and
    // "a.txt.tmp4711-1".
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return refuse(why, std::strerror(errno));
    bool ok = !exists || ::fchmod(fd, info.st_mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        done += ok ? static_cast<std::size_t>(written) : 0;
    }
    // The data is flushed before the rename, so the name does not come to stand for contents not
    // yet on disk.
    ok = ok && ::fsync(fd) == 0;
    // Saved now because close() and unlink() may overwrite errno.
    const int error = ok ? 0 : errno;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int cause = error != 0 ? error : errno;
        ::unlink(temporary.c_str());
        return refuse(why, std::strerror(cause));
    }
    return true;
}

} // namespace platform
