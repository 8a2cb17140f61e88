#include "core/KivframeDebug.h"

#include "core/KivAssert.h"
#include "platform/UserFiles.h"

namespace {

std::atomic<KivframeDebug*> programLog{nullptr};

constexpr const char* levelTexts[4] = {"): ERROR ", "): NO_IMPLEMENTED ", "): ", "): TRACE "};

// The file name of a source path; paths from this host use slashes, paths from the system's own
// callers backslashes.
std::string_view fileNameOf(std::string_view path) {
    std::size_t last = path.find_last_of("\\/");
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

} // namespace

KivframeDebug::KivframeDebug()
    : KivGate<KivOStream>("DEBUG_LOG"), bootStream_(&bootFile_, "KivOStream"),
      commStream_(&commFile_, "KivOStream"), bootGate_("BOOT_LOG"), commGate_("COMM_LOG") {}

KivframeDebug::~KivframeDebug() {
    closeBootFile();
    closeCommFile();
}

KivframeDebug* KivframeDebug::instance() {
    return programLog.load();
}

void KivframeDebug::setInstance(KivframeDebug* log) {
    programLog.store(log);
}

bool KivframeDebug::enabled(int level) const {
    return level >= 0 && level <= 3 && (levelFlags[level].load() & Write) != 0;
}

void KivframeDebug::log(int level, std::string_view message, std::string_view sourceFile, int line) {
    if (level < 0 || level > 3)
        return;
    const std::uint32_t flags = levelFlags[level].load();
    if ((flags & Write) != 0) {
        std::string_view file = fileNameOf(sourceFile);
        const bool connected = static_cast<bool>(KivKey<KivOStream>(*this));
        if (!connected && (flags & OpenWindow) != 0 && logWindowOpener_) {
            logWindowOpener_();
            // Connected as a stream: the gate has never been connected before, so it knows no type to
            // take a plain server as. No key may be held meanwhile, since a connect waits for them.
            if (auto* window = dynamic_cast<KivOStream*>(KivGateManager::instance()->findServer("Log.1")))
                connect(window);
        }
        KivKey<KivOStream> key(*this);
        if (key) {
            std::string text;
            text.reserve(file.size() + message.size() + 24);
            text.append(file).append("(").append(std::to_string(line)).append(levelTexts[level]);
            text.append(message).append("\n");
            *key << text;
            key->flush();
        }
    }
    if ((flags & Assert) != 0)
        KIV_ASSERT_FAILED("program log line of a level that asserts");
}

bool KivframeDebug::openBootFile(const std::string& path) {
    closeBootFile();
    // A FIFO of the log's name is written while a program reads it, and never waited on.
    if (!platform::openFileForWriting(bootFile_, path, std::ios::trunc, platform::OtherFiles::writeThrough))
        return false;
    bootStream_.clear();
    bootGate_.connect(&bootStream_);
    return true;
}

void KivframeDebug::closeBootFile() {
    bootGate_.disconnect();
    if (bootFile_.is_open())
        bootFile_.close();
}

bool KivframeDebug::openCommFile(const std::string& path) {
    closeCommFile();
    // A FIFO of the log's name is written while a program reads it, and never waited on.
    if (!platform::openFileForWriting(commFile_, path, std::ios::trunc, platform::OtherFiles::writeThrough))
        return false;
    // Targets keep the stream while the file is closed; a line written meanwhile must not silence it.
    commStream_.clear();
    commGate_.connect(&commStream_);
    return true;
}

void KivframeDebug::closeCommFile() {
    commGate_.disconnect();
    if (commFile_.is_open())
        commFile_.close();
}
