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

// The parser reads no further than this into any text; the mapping reaches past it, so it never has
// to move while the file grows.
constexpr std::size_t ParsedLimit = 0x7FFFFFFF;
constexpr std::size_t Reserved = std::size_t(1) << 31;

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
    unmap();
}

void OxfFollower::unmap() {
    if (text_)
        ::munmap(const_cast<char*>(text_), reserved_);
    text_ = nullptr;
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

bool OxfFollower::start(const std::string& path) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0)
        return false;
    // Shared, so that what the writer appends shows through the same pages.
    void* at = ::mmap(nullptr, Reserved, PROT_READ, MAP_SHARED, descriptor_, 0);
    if (at == MAP_FAILED) {
        unmap();
        return false;
    }
    ::madvise(at, Reserved, MADV_SEQUENTIAL);
    text_ = static_cast<const char*>(at);
    reserved_ = Reserved;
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
    unmap();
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

std::size_t OxfFollower::lastRecordEnd(std::size_t from, std::size_t to) const {
    // Every writer of this text closes a record with "}" alone on its line, and no other line begins
    // with it: quoted values keep their line ends escaped.
    std::size_t stop = to;
    while (stop > from) {
        const void* hit = ::memrchr(text_ + from, '}', stop - from);
        if (!hit)
            break;
        const std::size_t at = std::size_t(static_cast<const char*>(hit) - text_);
        if (at >= 1 && at + 2 < to && text_[at - 1] == '\n' && text_[at + 1] == '\r' && text_[at + 2] == '\n')
            return at + 1;
        stop = at;
    }
    return 0;
}

void OxfFollower::read() {
    try {
        OxfDatabaseSink sink(database_);
        OxfParser parser(text_, 0, &sink);
        MappedTextRelease release;
        std::size_t limit = 0;
        // Text before this holds no record end: a record of megabytes is searched once, not at every
        // look while it grows.
        std::size_t searched = 0;
        Writer writer = Writer::Busy;
        // Where damaged text would have the parser decide from the end of the text so far, it reads on
        // only once the whole text is there.
        parser.setWholeTextWait([&] {
            writer = waitForWriter(true);
            struct stat info {};
            if (writer == Writer::Done && ::fstat(descriptor_, &info) == 0)
                parser.extend(std::size_t(info.st_size));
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
                failed_ = true;
                errorLine_ = parser.currentLine();
                message_ = std::strerror(errno);
                return;
            }
            const std::size_t size = std::size_t(info.st_size);
            std::size_t end = size;
            if (writer == Writer::Done) {
                parser.setWholeTextWait(nullptr);
            } else {
                const std::size_t seen = std::min(size, ParsedLimit);
                end = std::max(limit, lastRecordEnd(std::max(limit, searched), seen));
                // A closing line cut short at the end of what is there is looked at again.
                searched = seen > 3 ? seen - 3 : 0;
            }
            if (end > limit) {
                parser.extend(end);
                limit = end;
            } else if (writer == Writer::Busy) {
                waitForWriter(false);
                continue;
            }
            while (writer == Writer::Done || parser.position() < text_ + limit) {
                release.behind(text_, std::size_t(parser.position() - text_));
                const char* message = parser.parseRecord();
                if (!message)
                    return;
                if (*message) {
                    failed_ = true;
                    errorLine_ = parser.currentLine();
                    message_ = parser.formatMessage(message);
                    return;
                }
            }
            if (writer == Writer::Failed)
                return;
        }
    } catch (...) {
        thrown_ = std::current_exception();
    }
}
