/*
 * Gives the tests temporary folders, byte-exact files and program runs with captured output. A run
 * sends the child's standard output and error into two hidden files in its folder, waits for the
 * child, reads both back through readText and deletes them. Without limits the child is started by
 * posix_spawn; with limits startLimited forks, because they have to be set in the child itself
 * before the program replaces it.
 */
#include "FilvertoTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

WorkFolder::WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "filverto_XXXXXX").string();
    // mkdtemp creates the folder and overwrites the six X of the pattern in place, hence the
    // writable string.
    path = mkdtemp(pattern.data());
}

WorkFolder::~WorkFolder() {
    // Given an error code, remove_all reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void writeText(const std::string& fileName, const std::string& text) {
    std::ofstream(fileName, std::ios::binary) << text;
}

std::string readText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

bool fileExists(const std::string& fileName) {
    return std::filesystem::exists(fileName);
}

namespace {

// Forks the child, sets its limits and starts the program in it; the child's process number, or -1.
pid_t startLimited(const std::vector<std::string>& argv, const std::string& folder,
                   const std::string& outName, const std::string& errName,
                   const std::vector<ChildLimit>& limits) {
    // Built before the fork, since the child of a threaded process may not allocate memory.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: only calls that are safe after a fork.
    const int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without flushing stream buffers inherited from the parent, whose text would
    // otherwise appear twice.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0)
        ::_exit(127);
    for (const ChildLimit& limit : limits) {
        struct rlimit value {};
        ::getrlimit(limit.resource, &value);
        value.rlim_cur = rlim_t(limit.value);
        // A soft limit above the hard one is refused, so a request of 4096 under a hard limit of
        // 1024 becomes 1024.
        if (value.rlim_max != RLIM_INFINITY && value.rlim_cur > value.rlim_max)
            value.rlim_cur = value.rlim_max;
        if (::setrlimit(limit.resource, &value) != 0)
            ::_exit(127);
    }
    ::execve(args[0], args.data(), environ);
    ::_exit(127);
}

} // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::string& folder,
                     const std::vector<ChildLimit>& limits) {
    RunResult result;
    const std::string outName = folder + "/.stdout", errName = folder + "/.stderr";
    if (!limits.empty()) {
        const pid_t pid = startLimited(argv, folder, outName, errName, limits);
        int status = 0;
        // A child ended by a signal counts as 128 plus its number, so SIGKILL (9) gives 137; a
        // failed fork leaves -1.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readText(outName);
        result.err = readText(errName);
        std::remove(outName.c_str());
        std::remove(errName.c_str());
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: the outputs are opened before the folder changes, so a
    // relative folder name still resolves from the parent's place.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // A start reported as failed here leaves exitCode at -1, whereas a failed execve in
    // startLimited shows as 127.
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readText(outName);
    result.err = readText(errName);
    std::remove(outName.c_str());
    std::remove(errName.c_str());
    return result;
}
