#pragma once
// The program log: one process-wide object through which the whole program writes diagnostic lines
// ("view.cpp(120): ERROR cannot read") to the stream connected to its own gate "DEBUG_LOG". It also
// owns the boot and communication log files that start-up opens.
//
//     KIV_LOG(2, "No key to kivSym");   // skips building the text when the level is off

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "core/KivGate.h"
#include "core/KivOStream.h"

class KivframeDebug : public KivGate<KivOStream> {
public:
    enum Level { Error = 0, NotImplemented = 1, Plain = 2, Trace = 3 };
    enum Flag : std::uint32_t { Write = 1, Assert = 2, OpenWindow = 4 };

    KivframeDebug();
    ~KivframeDebug();

    // The process-wide program log, null before start-up creates it and after shut-down deletes it.
    static KivframeDebug* instance();
    static void setInstance(KivframeDebug* log);

    // One line: the file name of the path, "(", the line, the level text, the message and "\n".
    void log(int level, std::string_view message, std::string_view sourceFile, int line);
    bool enabled(int level) const;

    // Opens the window the program log writes to when nothing is connected and the level asks for it
    // (flag 4); the window layer installs it. The window must register a KivOStream server "Log.1".
    void setLogWindowOpener(std::function<void()> opener) { logWindowOpener_ = std::move(opener); }

    // Log files: opened and closed by start-up and shut-down; each open connects its gate.
    bool openBootFile(const std::string& path);
    void closeBootFile();
    bool openCommFile(const std::string& path);
    void closeCommFile();

    KivGate<KivOStream>& bootGate() { return bootGate_; }
    KivGate<KivOStream>& commGate() { return commGate_; }

    // Per level: bit 0 write, bit 1 raise an internal assertion after writing, bit 2 open the log window.
    std::atomic<std::uint32_t> levelFlags[4] = {3, 1, 1, 0};

private:
    std::filebuf bootFile_;
    std::filebuf commFile_;
    KivOStream bootStream_;
    KivOStream commStream_;
    KivGate<KivOStream> bootGate_;
    KivGate<KivOStream> commGate_;
    std::function<void()> logWindowOpener_;
};

#define KIV_LOG(level, message)                                                                              \
    do {                                                                                                     \
        KivframeDebug* kivLog_ = KivframeDebug::instance();                                                  \
        if (kivLog_ != nullptr && kivLog_->enabled(level))                                                   \
            kivLog_->log(level, message, __FILE__, __LINE__);                                                \
    } while (0)
