/*
 * Formats log lines, parses and prints the level setting, and writes two logs: one shared between
 * processes and one of operation timings. The shared log keeps its state in a single per-process
 * object behind an in-process lock, and append does nothing until look has found the file and a
 * level other than 0. A named mutex then orders the appends of different processes. The
 * performance log belongs to its own object; every operation line restarts the stopwatch that the
 * following steps are measured from.
 */
#include "modules/link_usb/UsbLog.h"

#include "platform/NamedObject.h"
#include "platform/UserFiles.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Used when the file opens but yields no usable number, so even an empty file switches the log on,
// with the counts, data and prefix bits.
constexpr int SHARED_LEVEL_UNREADABLE = 7;

std::atomic<std::int64_t> previousLine{0};

struct SharedState {
    std::mutex lock;
    bool active = false;
    int fd = -1;
    platform::NamedMutex mutex;
};

SharedState& shared() {
    // The named-object folder is settled first, so that it outlives the state's mutex at exit.
    static const std::string folder = platform::namedObjectFolder();
    static SharedState state;
    return state;
}

// Folders that others may write into could have the file replaced under us.
bool privateFolder(const std::string& folder) {
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string sharedFolder() {
    if (const char* folder = std::getenv("KIV_SHARED_LOG_FOLDER"); folder && *folder)
        return folder;
    return platform::namedObjectFolder();
}

} // namespace

std::string formatUsbLogLine(int level, int kind, std::string_view text, long threadId, double gap) {
    char prefix[64] = "";
    if (level & USB_LOG_PREFIX) {
        int used = std::snprintf(prefix, sizeof prefix, "%4ld: ", threadId);
        // Both forms are 12 characters wide, so the texts line up: 9999 gives "+  9999.0us " and
        // 12500 gives "+   12.5ms  ".
        if (gap < 10000)
            std::snprintf(prefix + used, sizeof prefix - used, "+%8.1lfus ", gap);
        else
            std::snprintf(prefix + used, sizeof prefix - used, "+%7.1lfms  ", gap / 1000);
    }
    std::string line = prefix;
    line += "USB(0):";
    if (kind == USB_LOG_ERROR)
        line += "    ERROR: ";
    line += text;
    line += '\n';
    return line;
}

double usbLogGap() {
    std::int64_t now = platform::monotonicMicroseconds();
    // The atomic exchange gives threads that log at the same time different predecessors, so no
    // interval is counted twice. Zero stands for no earlier line.
    std::int64_t before = previousLine.exchange(now);
    return before ? static_cast<double>(now - before) : 0.0;
}

long usbLogThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

bool parseUsbLogSetting(const char* value, int current, UsbLogSetting& setting) {
    if (!value)
        return false;
    while (*value == ' ' || *value == '\t')
        ++value;
    char op = 0;
    if (*value == '|' || *value == '&' || *value == '^')
        op = *value++;
    int base = 10;
    if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        base = 16;
        value += 2;
    }
    // strtoul would itself accept leading blanks or a sign, so the first character must be a digit
    // of the chosen base.
    if (!std::isxdigit(static_cast<unsigned char>(*value)) ||
        (base == 10 && !std::isdigit(static_cast<unsigned char>(*value))))
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(value, &end, base);
    if (errno == ERANGE || number > 0x7FFFFFFFul)
        return false;
    int level = static_cast<int>(number);
    // With current 7, "|8" gives 15, "&3" gives 3, "^1" gives 6, and a plain "8" replaces it.
    setting.level = op == '|'   ? current | level
                    : op == '&' ? current & level
                    : op == '^' ? current ^ level
                                : level;
    setting.file.clear();
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end == '@')
        setting.file = end + 1;
    else if (*end != '\0')
        return false;
    return true;
}

std::string formatUsbLogLevel(int level) {
    char text[16];
    std::snprintf(text, sizeof text, level > 9 ? "0x%X" : "%d", level);
    return text;
}

std::string UsbSharedLog::path() {
    return sharedFolder() + "/" + FILE_NAME;
}

bool UsbSharedLog::active() {
    std::lock_guard guard(shared().lock);
    return shared().active;
}

// Once the log is on, further calls return 0 and leave it on, so the level is reported by the
// successful call alone.
int UsbSharedLog::look() {
    auto& state = shared();
    std::lock_guard guard(state.lock);
    if (state.active)
        return 0;
    if (!state.mutex.create(MUTEX_NAME, false))
        return 0;
    std::string folder = sharedFolder();
    // Without O_CREAT the file's existence stays the switch, and O_NOFOLLOW refuses a link in its
    // place.
    int fd = privateFolder(folder) ? ::open(path().c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) {
        state.mutex.close();
        return 0;
    }
    char first[128] = {};
    // One byte is held back for the terminator that the string searches below need.
    ssize_t got = ::pread(fd, first, sizeof first - 1, 0);
    int level = SHARED_LEVEL_UNREADABLE;
    if (got > 0) {
        first[got] = '\0';
        if (char* lineEnd = std::strpbrk(first, "\r\n"))
            *lineEnd = '\0';
        if (const char* at = std::strstr(first, "level=")) {
            char* end = nullptr;
            long value = std::strtol(at + 6, &end, 10);
            // A missing, negative or too large number leaves the level at 7.
            if (end != at + 6 && value >= 0 && value <= 0x7FFFFFFF)
                level = static_cast<int>(value);
        }
    }
    if (level == 0) {
        ::close(fd);
        // Releasing everything on level 0 lets a later look start afresh.
        state.mutex.close();
        return 0;
    }
    state.fd = fd;
    state.active = true;
    return level;
}

void UsbSharedLog::append(std::string_view line) {
    auto& state = shared();
    std::lock_guard guard(state.lock);
    if (!state.active)
        return;
    char prefix[24];
    int used = std::snprintf(prefix, sizeof prefix, "%4d: ", static_cast<int>(::getpid()));
    std::string record(prefix, static_cast<std::size_t>(used));
    record += line;
    // The wait is bounded, and the line is written even when the mutex was not obtained; only the
    // unlock depends on the outcome.
    auto held = state.mutex.lock(2000);
    // One write per line on a file opened for appending, so lines of several processes never interleave.
    (void)!::write(state.fd, record.data(), record.size());
    if (held == platform::NamedMutex::Wait::Acquired || held == platform::NamedMutex::Wait::Abandoned)
        state.mutex.unlock();
}

bool UsbPerfLog::open(const std::string& path) {
    close();
    // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
    file_ = platform::openFileStream(path, "w", platform::OtherFiles::writeThrough);
    if (!file_)
        return false;
    // Restarted first, so that the "open" line does not count time from before the file was there.
    sinceLine_.restart();
    operation("open", 0, 0, 1, 0);
    return true;
}

void UsbPerfLog::close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void UsbPerfLog::operation(const char* name, int sent, int wanted, int result, std::int64_t took) {
    if (!file_)
        return;
    // The two times are the microseconds since the previous operation line and the duration of
    // this one; durations above 9999 are marked "big".
    std::fprintf(file_, "%s,%5d,%5d,%5d,%ld,%ld,%s\n", name, sent, wanted, result,
                 static_cast<long>(sinceLine_.elapsedMicroseconds()), static_cast<long>(took),
                 took > 9999 ? "big" : "");
    std::fflush(file_);
    sinceLine_.restart();
}

void UsbPerfLog::step(const char* name) {
    if (!file_)
        return;
    std::fprintf(file_, "%s,%ld\n", name, static_cast<long>(sinceLine_.elapsedMicroseconds()));
}
