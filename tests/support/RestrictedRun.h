#pragma once
// Programs a test starts where their user cannot write: as a user other than root, whom a folder's
// rights hold (the tests run as root here, whom they do not), and with folders made read-only in a mount
// namespace of the program's own, which a user namespace allows a user other than root as well.

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace restricted {

// The user a test that runs as root has its program run as: "nobody", through setpriv. Nothing where the
// test runs as a user already (the user itself is held by the rights) or where the machine has neither.
struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string setpriv;
    // The program's command line as that user.
    std::vector<std::string> command(const std::vector<std::string>& argv) const {
        std::vector<std::string> line = {setpriv, "--reuid=" + std::to_string(uid),
                                         "--regid=" + std::to_string(gid), "--clear-groups", "--"};
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }
    // Gives the path to the user, as the folders a user's program writes into are the user's own.
    void own(const std::filesystem::path& path) const {
        [[maybe_unused]] const int changed = ::chown(path.c_str(), uid, gid);
    }
};

inline bool runAsRoot() {
    return ::geteuid() == 0;
}

inline std::optional<OtherUser> otherUser() {
    const passwd* nobody = ::getpwnam("nobody");
    for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (nobody != nullptr && nobody->pw_uid != 0 && ::access(setpriv, X_OK) == 0)
            return OtherUser{nobody->pw_uid, nobody->pw_gid, setpriv};
    return std::nullopt;
}

namespace detail {

inline bool writeWhole(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

} // namespace detail

// Starts the program in the folder, its standard error into the file, in a mount namespace of its own
// where each of the folders is mounted read-only; its process number. Nothing, with why, where the system
// allows no such namespace (then the test cannot be had on this machine).
inline std::optional<pid_t> startWithReadOnlyFolders(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& readOnly,
                                                     const std::string& folder, const std::string& errorFile,
                                                     std::string& why) {
    // Everything the child needs is made before the fork: between fork and exec a process of many threads
    // may only make system calls.
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const bool root = runAsRoot();
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(report[0]);
        const auto fail = [&](char step) {
            const int error = errno;
            [[maybe_unused]] ssize_t written = ::write(report[1], &step, 1);
            written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        };
        if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
            fail('u');
        if (!root && (!detail::writeWhole("/proc/self/setgroups", "deny") ||
                      !detail::writeWhole("/proc/self/uid_map", uidMap) ||
                      !detail::writeWhole("/proc/self/gid_map", gidMap)))
            fail('m');
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail('p');
        for (const std::string& path : readOnly)
            if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                fail('r');
        if (::chdir(folder.c_str()) != 0)
            fail('c');
        const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0)
            fail('e');
        ::execve(pointers[0], pointers.data(), environ);
        fail('x');
    }
    ::close(report[1]);
    char step = 0;
    int error = 0;
    const bool failed =
        ::read(report[0], &step, 1) == 1 && ::read(report[0], &error, sizeof error) == sizeof error;
    ::close(report[0]);
    if (!failed)
        return pid;
    ::waitpid(pid, nullptr, 0);
    why = std::string(step == 'u'   ? "no mount namespace of its own: "
                      : step == 'm' ? "no user namespace: "
                      : step == 'r' ? "no read-only bind mount: "
                                    : "the program could not be started: ") +
          std::strerror(error);
    return std::nullopt;
}

} // namespace restricted
