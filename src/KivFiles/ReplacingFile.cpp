#include "KivFiles/ReplacingFile.h"

#include "KivFiles/FilePaths.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// A rename that never replaces a file.
bool renameOntoFreeName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot promise it: looked at just before.
    if (::access(to.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Swaps a regular file of the final name with the new one; false where there is none, or where the
// system cannot swap.
bool exchangeWithRegularFile(const std::string& from, const std::string& to) {
    struct stat info;
    if (::lstat(to.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
}

// The process number after a ".tmp" or ".old" ending ("prog.oxf.tmp4242", "prog.oxf.tmp4242-1"), 0 when
// the name is no such ending of the final name's side stem.
pid_t runOf(const std::string& name, const std::string& finalBase, const char* ending) {
    const std::string stem = finalBase + ending;
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0)
        return 0;
    std::size_t at = stem.size();
    long long pid = 0;
    for (; at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])); ++at) {
        pid = pid * 10 + (name[at] - '0');
        if (pid > 0x7fffffff)
            return 0;
    }
    if (at == stem.size())
        return 0;
    if (at < name.size()) {
        // Only a temporary file carries a further attempt number.
        if (std::strcmp(ending, ".tmp") != 0 || name[at] != '-' || at + 1 == name.size())
            return 0;
        for (++at; at < name.size(); ++at)
            if (!std::isdigit(static_cast<unsigned char>(name[at])))
                return 0;
    }
    return pid_t(pid);
}

bool runHasEnded(pid_t pid) {
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// What runs that were killed left beside the final name: the file one had set aside takes its name back
// while no file holds it, and the rest is removed. A run that still lives keeps its files.
void clearEndedRuns(const std::string& finalName) {
    const std::size_t slash = finalName.rfind('/');
    const std::string folder = folderOf(finalName);
    const std::string base =
        platform::sideStem(slash == std::string::npos ? finalName : finalName.substr(slash + 1));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> setAside, temporary;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (runHasEnded(runOf(name, base, ".old")))
            setAside.push_back(name);
        else if (runHasEnded(runOf(name, base, ".tmp")))
            temporary.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : setAside) {
        const std::string path = folder + "/" + name;
        if (!renameOntoFreeName(path, finalName) && errno == EEXIST)
            ::unlink(path.c_str());
    }
    for (const std::string& name : temporary)
        ::unlink((folder + "/" + name).c_str());
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& finalName, WhereNoRename whereNoRename)
    : final_(hostOutputName(finalName)), whereNoRename_(whereNoRename) {}

ReplacingFile::~ReplacingFile() {
    if (removal_.joinable())
        removal_.join();
    if (!temporary_.empty() && !inPlace_)
        ::unlink(temporary_.c_str());
    // Without a commit the file it would have replaced takes its name back, unless another has taken
    // it meanwhile: then the old one has nothing left to stand for.
    if (!setAside_.empty() && !renameOntoFreeName(setAside_, final_) && errno == EEXIST)
        ::unlink(setAside_.c_str());
}

bool ReplacingFile::create() {
    // A link is written through, where it leads; a folder, a FIFO or a device is never replaced.
    std::string why;
    const std::optional<std::string> target = platform::replaceableFile(final_, &why);
    if (!target) {
        errno_ = errno;
        reason_ = why;
        return false;
    }
    final_ = *target;
    clearEndedRuns(final_);
    // Beside the final name, so that the rename stays within one file system; a name that leaves no room
    // for the ending is shortened, so that a file of the longest name still gets one.
    const std::string stem = platform::sidePath(final_, ".tmp" + std::to_string(::getpid()));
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
            break;
    }
    if (errno_ != EACCES && errno_ != EPERM && errno_ != EROFS)
        return false;
    struct stat info {};
    if (whereNoRename_ == WhereNoRename::writeInPlace && ::lstat(final_.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode) && ::faccessat(AT_FDCWD, final_.c_str(), W_OK, AT_EACCESS) == 0) {
        inPlace_ = true;
        temporary_ = final_;
        return true;
    }
    reason_ = "the folder " + folderOf(final_) + " takes no new file (" + std::strerror(errno_) + ")";
    return false;
}

void ReplacingFile::setAsideReplaced() {
    if (!setAside_.empty() || inPlace_)
        return;
    const std::string aside = platform::sidePath(final_, ".old" + std::to_string(::getpid()));
    if (renameOntoFreeName(final_, aside))
        setAside_ = aside;
}

bool ReplacingFile::commit() {
    if (temporary_.empty()) {
        errno_ = ENOENT;
        return false;
    }
    if (inPlace_) {
        temporary_.clear();
        return true;
    }
    // A file that still holds the final name is swapped out rather than replaced: readers find one or
    // the other whole at every moment as with a rename over it, but on ext4 such a rename makes the
    // caller wait while the new file's pages go to the disk (30 to 50 ms for a large program's database).
    std::string replaced;
    if (setAside_.empty() && exchangeWithRegularFile(temporary_, final_)) {
        replaced = std::move(temporary_);
    } else if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        errno_ = errno;
        return false;
    } else {
        replaced = std::move(setAside_);
    }
    temporary_.clear();
    setAside_.clear();
    if (!replaced.empty()) {
        try {
            removal_ = std::thread([replaced] { ::unlink(replaced.c_str()); });
        } catch (const std::system_error&) {
            ::unlink(replaced.c_str());
        }
    }
    return true;
}

std::string ReplacingFile::error() const {
    return reason_.empty() ? std::strerror(errno_) : reason_;
}
