#pragma once
// The diagnostics of the USB link: its log lines and level, the log shared by every process of the
// user, and the performance log with microsecond times.

#include "platform/NamedMutex.h"
#include "platform/Time.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Level bits.
enum UsbLogBit : int {
    USB_LOG_COUNTS = 0x01,
    USB_LOG_DATA = 0x02,
    USB_LOG_PREFIX = 0x04, // thread and time since the previous line
    USB_LOG_FRAMES = 0x08,
    USB_LOG_CHANNELS = 0x10,
    USB_LOG_TERMINAL = 0x20,
    USB_LOG_TERMINAL_LOG = 0x40,
};

// Kinds handed to the log function with each line.
enum UsbLogKind : int { USB_LOG_ERROR = 0, USB_LOG_DATA_LINE = 2, USB_LOG_INFO = 3 };

// One log line, new line included. An error reads "    ERROR: <text>".
std::string formatUsbLogLine(int level, int kind, std::string_view text, long threadId,
                             double gapMicroseconds);
// The microseconds since the previous log line of the process, which this line becomes.
double usbLogGap();
long usbLogThreadId();

// The value of "_log": blanks, an optional "|", "&" or "^" that combines the number with `current`, a
// decimal number or "0x" and hexadecimal digits, then optionally "@" and a file to log into.
struct UsbLogSetting {
    int level = 0;
    std::string file;
};
bool parseUsbLogSetting(const char* value, int current, UsbLogSetting& setting);
// "%d", or "0x%X" above 9.
std::string formatUsbLogLevel(int level);

// The log that every process of the user appends to, switched on by its own file: "OrvMulti.log" in the
// folder that $KIV_SHARED_LOG_FOLDER names, else in the owner-only named-object folder.
class UsbSharedLog {
public:
    static constexpr const char* FILE_NAME = "OrvMulti.log";
    static constexpr const char* MUTEX_NAME = "OrvMultiLog";

    static std::string path();
    // Whether a previous look switched it on for this process.
    static bool active();
    // Reads the level from the file's first line ("level=N"; 7 when unreadable, 0 without a file) and,
    // unless 0, switches the shared log on for the rest of the process. The level, 0 when off.
    static int look();
    // Appends "%4d: " with the process id and the line, under the cross-process mutex.
    static void append(std::string_view line);
};

// One line per operation, with microseconds, and step marks inside transfers.
class UsbPerfLog {
public:
    ~UsbPerfLog() { close(); }
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    void operation(const char* name, int sent, int wanted, int result, std::int64_t tookMicroseconds);
    // Marks a step; its time counts from the last operation line.
    void step(const char* name);

private:
    std::FILE* file_ = nullptr;
    platform::Stopwatch sinceLine_;
};
