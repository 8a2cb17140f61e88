/*
 * Keeps named objects as files in one private folder and uses flock to tell living ones from
 * leftovers. Paths come from namedObjectFolder(), which checks the folder at each call; an
 * unusable folder gives an empty path, on which the callers fail. A handle's shared lock on the
 * .ref file is its reference, and exists() and release() detect other holders by trying for an
 * exclusive lock. The guard must be held around these steps, or a file could be unlinked between
 * another process's open and its lock.
 */
#include "platform/NamedObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// lstat keeps a symbolic link from passing as the folder. Mode 0755 & 0077 leaves 0055, so it is
// refused; 0700 leaves 0.
bool ownedPrivateFolder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// The caller owns the returned descriptor, and the lock lasts until it is closed; O_CLOEXEC keeps
// a program started by exec from holding it on.
int lockFile(const std::string& path, int operation) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

std::string chosenNamedObjectFolder() {
    // A plain array that is never destroyed: a library that closes its shared objects from a static
    // destructor at exit may ask after statics built later than its own are gone. A name too long
    // for it leaves it empty, which refuses every named object.
    static char folder[PATH_MAX] = {};
    // Runs once per process, so a later change of the variable has no effect.
    static const bool chosen = [] {
        std::string name;
        if (const char* moved = std::getenv("KIV_NAMED_OBJECTS"); moved && *moved)
            name = moved;
        else
            name = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/kiv-named-" +
                   std::to_string(::getuid());
        if (name.size() < sizeof folder)
            std::memcpy(folder, name.c_str(), name.size() + 1);
        return true;
    }();
    (void)chosen;
    return folder;
}

std::string namedObjectFolder() {
    const std::string folder = chosenNamedObjectFolder();
    if (folder.empty())
        return {};
    ::mkdir(folder.c_str(), 0700);
    // The result of mkdir is not looked at, since the folder may well exist already; this check
    // decides.
    if (!ownedPrivateFolder(folder))
        return {};
    return folder;
}

std::string namedObjectFolderProblem(const std::string& folder) {
    if (folder.empty())
        return "The folder name is too long";
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0)
        return folder + " cannot be created: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != ::getuid())
        return folder + " belongs to another user";
    if ((st.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return folder + " is open to other users (mode " + mode + ", it must be 0700)";
    }
    // A folder the user may not write into (its mode, a read-only mount) holds no new object.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return folder + " cannot be written: " + std::strerror(errno);
    return {};
}

std::string namedObjectPath(std::string_view name, std::string_view kind, std::string_view suffix) {
    std::string file;
    // Escaping '%' too keeps different names apart: "a/b" gives "a%2Fb", while "a%2Fb" gives
    // "a%252Fb". A leading dot is escaped, so ".." becomes "%2E.".
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || (c == '.' && !file.empty());
        if (plain) {
            file += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        }
    }
    std::string folder = namedObjectFolder();
    if (folder.empty())
        return {};
    return folder + "/" + file + "." + std::string(kind) + std::string(suffix);
}

// Waits until the lock is free. It is not recursive: a second guard in the same thread opens its
// own descriptor and waits for the first forever.
NamedObjectGuard::NamedObjectGuard() {
    std::string folder = namedObjectFolder();
    if (!folder.empty())
        fd_ = lockFile(folder + "/.guard", LOCK_EX);
}

NamedObjectGuard::~NamedObjectGuard() {
    if (fd_ >= 0)
        ::close(fd_); // closing drops the lock
}

bool NamedObjectReference::exists(std::string_view name, std::string_view kind) {
    std::string path = namedObjectPath(name, kind, ".ref");
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // flock conflicts between separate opens even within one process, so handles of this process
    // are seen too.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

NamedObjectReference::~NamedObjectReference() {
    release();
}

bool NamedObjectReference::take(std::string_view name, std::string_view kind) {
    release();
    path_ = namedObjectPath(name, kind, ".ref");
    if (path_.empty())
        return false;
    fd_ = lockFile(path_, LOCK_SH);
    return fd_ >= 0;
}

bool NamedObjectReference::release() {
    if (fd_ < 0)
        return false;
    ::flock(fd_, LOCK_UN);
    // A fresh open gets the exclusive lock only if no other handle has a shared one: with two
    // handles, the first release returns false and the second unlinks the file.
    int probe = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    bool last = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    if (last)
        ::unlink(path_.c_str());
    if (probe >= 0)
        ::close(probe);
    ::close(fd_);
    fd_ = -1;
    return last;
}

} // namespace platform
