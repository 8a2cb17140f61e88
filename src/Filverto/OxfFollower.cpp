#include "Filverto/OxfFollower.h"

#include "Filverto/OxfParser.h"
#include "Filverto/OxfReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The parser reads no further than this into any text.
constexpr std::size_t ParsedLimit = 0x7FFFFFFF;

} // namespace

OxfFollower::~OxfFollower() {
    if (reader_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            writer_ = Writer::Failed;
        }
        changed_.notify_all();
        reader_.join();
    }
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

OxfFollower::Way OxfFollower::wayFor(std::uint64_t inputBytes) {
    return inputBytes < AlongsideFrom ? Way::After : Way::Alongside;
}

bool OxfFollower::start(const std::string& path, Way way) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0)
        return false;
    if (way == Way::Alongside)
        reader_ = std::thread([this] { read(); });
    return true;
}

void OxfFollower::finish(bool written) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        writer_ = written ? Writer::Done : Writer::Failed;
    }
    changed_.notify_all();
    if (reader_.joinable())
        reader_.join();
    else if (descriptor_ >= 0)
        read(); // the whole text, as the thread reads it once the writer is done
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    if (thrown_)
        std::rethrow_exception(std::exchange(thrown_, nullptr));
}

OxfFollower::Writer OxfFollower::waitForWriter(bool untilDone) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto ended = [this] { return writer_ != Writer::Busy; };
    if (untilDone)
        changed_.wait(guard, ended);
    else
        changed_.wait_for(guard, std::chrono::milliseconds(1), ended);
    return writer_;
}

bool OxfFollower::fill(Window& window, std::size_t upTo) {
    const std::size_t had = window.text.size();
    if (upTo <= window.readTo())
        return true;
    window.text.resize(upTo - window.origin);
    for (std::size_t at = had; at < window.text.size();) {
        const ssize_t n =
            ::pread(descriptor_, window.chars() + at, window.text.size() - at, off_t(window.origin + at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            window.text.resize(at);
            return n == 0;
        }
        at += std::size_t(n);
    }
    return true;
}

std::size_t OxfFollower::lastRecordEnd(const Window& window, std::size_t from, std::size_t to) const {
    // Every writer of this text closes a record with "}" alone on its line, and no other line begins
    // with it: quoted values keep their line ends escaped. Places below count from the window's start.
    const char* text = window.chars();
    const std::size_t first = std::max(from, window.origin) - window.origin, end = to - window.origin;
    std::size_t stop = end;
    while (stop > first) {
        const void* hit = ::memrchr(text + first, '}', stop - first);
        if (!hit)
            break;
        const std::size_t at = std::size_t(static_cast<const char*>(hit) - text);
        if (at >= 1 && at + 2 < end && text[at - 1] == '\n' && text[at + 1] == '\r' && text[at + 2] == '\n')
            return window.origin + at + 1;
        stop = at;
    }
    return 0;
}

void OxfFollower::read() {
    try {
        OxfDatabaseSink sink(database_);
        Window window;
        window.text.reserve(stretch_);
        OxfParser parser(window.chars(), 0, &sink);
        // The window read on up to the given offset, the parser following the buffer where it moves.
        const auto readUpTo = [&](std::size_t upTo) {
            const char* before = window.chars();
            const bool read = fill(window, upTo);
            if (window.chars() != before)
                parser.rebase(window.chars());
            return read;
        };
        const auto failWith = [&](const std::string& message) {
            failed_ = true;
            errorLine_ = parser.currentLine();
            message_ = message;
        };
        std::size_t limit = 0; // the parser reads up to here: the end of a record, or of the whole text
        // Text before this holds no record end: a record of megabytes is searched once, not at every
        // look while it grows.
        std::size_t searched = 0;
        bool whole = false; // the parser reads the whole text
        Writer writer = Writer::Busy;
        // Where damaged text would have the parser decide from the end of the text so far, it reads on
        // only once the whole text is there.
        parser.setWholeTextWait([&] {
            writer = waitForWriter(true);
            struct stat info {};
            if (writer != Writer::Done || ::fstat(descriptor_, &info) != 0 ||
                !readUpTo(std::min(std::size_t(info.st_size), ParsedLimit)))
                return;
            whole = true;
            limit = std::size_t(info.st_size);
            parser.extend(limit);
        });
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                writer = writer_;
            }
            if (writer == Writer::Failed)
                return;
            // Read after the writer's state: once it is done, this is the whole file.
            struct stat info {};
            if (::fstat(descriptor_, &info) != 0) {
                failWith(std::strerror(errno));
                return;
            }
            const std::size_t size = std::size_t(info.st_size);
            const std::size_t readable = std::min(size, ParsedLimit);
            if (!whole) {
                // What the parser has read is dropped: the window starts where it stands, at a record's end.
                const std::size_t at = parser.offset();
                if (at > window.origin) {
                    const std::size_t kept = window.readTo() - at;
                    std::memmove(window.chars(), window.chars() + (at - window.origin), kept);
                    window.text.resize(kept);
                    window.origin = at;
                    parser.restart(window.chars(), at);
                }
                if (!readUpTo(std::min(readable, std::max(window.readTo(), at + stretch_)))) {
                    failWith(std::strerror(errno));
                    return;
                }
                if (writer == Writer::Done && window.readTo() == readable) {
                    parser.setWholeTextWait(nullptr);
                    whole = true;
                    limit = size;
                } else {
                    const std::size_t end = lastRecordEnd(window, std::max(limit, searched), window.readTo());
                    // A closing line cut short at the end of what is there is looked at again.
                    searched = window.readTo() > 3 ? window.readTo() - 3 : 0;
                    if (end <= limit) {
                        if (window.readTo() < readable) {
                            // A record longer than what was read: read on before looking again.
                            if (!readUpTo(std::min(readable, window.readTo() + stretch_))) {
                                failWith(std::strerror(errno));
                                return;
                            }
                        } else if (writer == Writer::Busy) {
                            waitForWriter(false);
                        }
                        continue;
                    }
                    limit = end;
                }
                parser.extend(limit);
            }
            while (whole || parser.offset() < limit) {
                const char* message = parser.parseRecord();
                if (!message)
                    return;
                if (*message) {
                    failWith(parser.formatMessage(message));
                    return;
                }
            }
        }
    } catch (...) {
        thrown_ = std::current_exception();
    }
}
