#include "Filverto/OxfFollower.h"

#include "Filverto/OxfParser.h"
#include "Filverto/OxfReader.h"
#include "Filverto/OxfRecording.h"
#include "KivDb/KivDbParallel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Parsing takes about two and a half times as long as handing the values to the database: two workers
// and the follower, who parses a stretch himself while none is parsed for him, keep up with three
// scanners. More only wait, costing processor time that the scanners beside them could use, and each
// thread on a core of its own slows the others (a 558 MB text: 0.92 s of wall time and 3.85 s of
// processor time for the whole conversion with two, 0.90 and 4.08 s with three).
constexpr unsigned MostWorkers = 2;
// Stretches in flight for each thread that parses. While the follower parses a stretch itself it cuts
// none, and the workers run dry once the stretches in flight are parsed: with two each, the reading fell
// 0.15 to 0.35 s behind a 600 MB text and the conversion waited for it. Four each hold 4 MB of text and
// its recordings (1.22 s against 1.35 s for the whole conversion, median of six, 10 to 40 MB more at the
// peak); eight gained nothing more.
constexpr unsigned StretchesPerParser = 4;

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

OxfFollower::Sharing OxfFollower::sharingFor(std::uint64_t inputBytes) {
    if (inputBytes < CrewFrom)
        return {2, 1};
    return {0, inputBytes < MoreStretchesFrom ? 2u : StretchesPerParser};
}

bool OxfFollower::start(const std::string& path, Way way) {
    // Only a descriptor open for writing may make holes in the file.
    descriptor_ = ::open(path.c_str(), (giveBack_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (descriptor_ < 0)
        return false;
    // Where the system gives no thread, the text is read once it is written, as a small one is.
    if (way == Way::Alongside) {
        try {
            reader_ = std::thread([this] { read(true); });
        } catch (const std::system_error&) {
        }
    }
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
        read(false); // the whole text, as the thread reads it once the writer is done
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

void OxfFollower::doneBefore(std::size_t offset) {
    // In large steps: each costs a call, and the text in between is little beside a large program's.
    if (!giveBack_ || offset < givenBack_ + giveBackStep_)
        return;
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t upTo = offset / page * page;
    // Refused where the file's system cannot make holes: the text then stays until the file goes.
    if (::fallocate(descriptor_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(givenBack_),
                    off_t(upTo - givenBack_)) != 0) {
        giveBack_ = false;
        return;
    }
    givenBack_ = upTo;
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

std::size_t OxfFollower::lastRecordEnd(const Window& window, std::size_t from, std::size_t to) {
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

bool OxfFollower::readUpTo(Window& window, OxfParser& parser, std::size_t upTo) {
    const char* before = window.chars();
    const bool read = fill(window, upTo);
    if (window.chars() != before)
        parser.rebase(window.chars());
    return read;
}

void OxfFollower::failWith(const std::string& message, std::int64_t line) {
    failed_ = true;
    errorLine_ = line;
    message_ = message;
}

void OxfFollower::read(bool alongside) {
    try {
        // Read after the text is written, it is small: the workers would cost more than they save.
        const unsigned threads = threads_ > 0 ? threads_ : kivDbThreads();
        if (alongside && threads > 1)
            readSideBySide(std::min(threads - 1, MostWorkers));
        else
            readAlone();
    } catch (...) {
        thrown_ = std::current_exception();
    }
}

void OxfFollower::readAlone() {
    OxfDatabaseSink sink(database_);
    Window window;
    window.text.reserve(stretch_);
    OxfParser parser(window.chars(), 0, &sink);
    const auto readUpTo = [&](std::size_t upTo) { return this->readUpTo(window, parser, upTo); };
    const auto failWith = [&](const std::string& message) { this->failWith(message, parser.currentLine()); };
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
            !readUpTo(std::size_t(info.st_size)))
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
        const std::size_t readable = size;
        if (!whole) {
            // What the parser has read is dropped: the window starts where it stands, at a record's end.
            const std::size_t at = parser.offset();
            if (at > window.origin) {
                const std::size_t kept = window.readTo() - at;
                std::memmove(window.chars(), window.chars() + (at - window.origin), kept);
                window.text.resize(kept);
                window.origin = at;
                parser.restart(window.chars(), at);
                doneBefore(at);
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
}

struct OxfFollower::Stretch {
    enum class State { Free, Queued, Parsed };
    Window window;       // the stretch's text from its start on
    std::size_t end = 0; // where its last record ends in the whole text
    State state = State::Free;
    OxfRecording recording;
    bool whole = false;     // parsed to its end, every record complete, nothing decided from where it ends
    std::int64_t lines = 0; // the line ends it holds

    // Parses the stretch into its recording, on a worker.
    void parse() {
        recording.clear();
        whole = false;
        try {
            OxfParser parser(window.chars(), 0, &recording);
            parser.restart(window.chars(), window.origin);
            parser.extend(end);
            // Where the one-thread reading would wait for the rest of the text, a stretch cannot tell.
            bool endReached = false;
            parser.setWholeTextWait([&endReached] { endReached = true; });
            while (!endReached && parser.offset() < end) {
                const char* message = parser.parseRecord();
                if (!message || *message)
                    return;
            }
            whole = !endReached && parser.offset() == end;
            lines = parser.currentLine() - 1;
        } catch (...) {
            // Parsed again on the follower's thread, which then meets the failure itself.
        }
    }
};

// The workers that parse stretches, which they take in the order they were handed over.
class OxfFollower::Crew {
public:
    Crew(std::mutex& lock, std::condition_variable& parsed, unsigned workers) : lock_(lock), parsed_(parsed) {
        // Where the system gives fewer threads, those there are do the work, the follower's among them.
        for (unsigned w = 0; w < workers; ++w)
            if (!kivDbStartThread(threads_, [this] { work(); }))
                break;
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        queued_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Called with the lock held.
    void hand(Stretch& stretch) {
        stretch.state = Stretch::State::Queued;
        waiting_.push_back(&stretch);
        queued_.notify_one();
    }

    // The thread that hands the stretches over parses one itself while it would otherwise wait: false
    // when none is waiting.
    bool parseNext() {
        std::unique_lock<std::mutex> guard(lock_);
        if (waiting_.empty())
            return false;
        parseFirst(guard);
        return true;
    }

private:
    void work() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            queued_.wait(guard, [this] { return stop_ || !waiting_.empty(); });
            if (stop_)
                return;
            parseFirst(guard);
        }
    }
    // Parses the first stretch waiting, with the lock held on entry and on return, not while it parses.
    void parseFirst(std::unique_lock<std::mutex>& guard) {
        Stretch& stretch = *waiting_.front();
        waiting_.pop_front();
        guard.unlock();
        stretch.parse();
        guard.lock();
        stretch.state = Stretch::State::Parsed;
        parsed_.notify_all();
    }

    std::mutex& lock_;
    std::condition_variable& parsed_;
    std::condition_variable queued_;
    std::deque<Stretch*> waiting_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

OxfFollower::Applied OxfFollower::apply(Stretch& stretch, OxfParser& parser, OxfDatabaseSink& sink,
                                        std::int64_t& line) {
    if (stretch.whole) {
        std::size_t taken = 0;
        const char* refused = stretch.recording.replay(sink, taken);
        if (!refused) {
            line += stretch.lines;
            return Applied::Stretch;
        }
        // The line where the parser would have stopped had it handed the values on itself.
        OxfRefusingSink refusing(taken, refused);
        OxfParser again(stretch.window.chars(), 0, &refusing);
        again.restart(stretch.window.chars(), stretch.window.origin);
        again.extend(stretch.end);
        again.setLine(line);
        const char* message = "";
        while (message && !*message)
            message = again.parseRecord();
        failWith(again.formatMessage(message ? message : refused), again.currentLine());
        return Applied::Failed;
    }
    // As the one-thread reading parses it from this record on: where it would decide something from the
    // end of the text so far, it reads the whole text and goes on to its end.
    parser.restart(stretch.window.chars(), stretch.window.origin);
    parser.setLine(line);
    parser.extend(stretch.end);
    bool whole = false;
    parser.setWholeTextWait([&] {
        struct stat info {};
        if (waitForWriter(true) != Writer::Done || ::fstat(descriptor_, &info) != 0 ||
            !readUpTo(stretch.window, parser, std::size_t(info.st_size)))
            return;
        whole = true;
        parser.extend(std::size_t(info.st_size));
    });
    while (whole || parser.offset() < stretch.end) {
        const char* message = parser.parseRecord();
        if (!message)
            return Applied::Text;
        if (*message) {
            failWith(parser.formatMessage(message), parser.currentLine());
            return Applied::Failed;
        }
    }
    parser.setWholeTextWait(nullptr);
    line = parser.currentLine();
    return Applied::Stretch;
}

// One reading side by side: the stretches in flight, the text read behind the last one cut, and the
// crew that parses them.
class OxfFollower::SideBySide {
public:
    SideBySide(OxfFollower& follower, unsigned workers);

    // Hands the stretches parsed, in the order they were cut, to the database; false where the reading
    // ends.
    bool applyParsed(bool& moved);
    // Cuts stretches from the text read so far while the ring has room; false where the reading ends.
    // ended: the whole text is read and holds no further record end.
    bool cutStretches(Writer writer, std::size_t readable, bool& ended, bool& moved);
    bool allApplied() const { return applied_ == cut_; }
    // What follows the last record, read as the one-thread reading reads the whole text.
    void readRest(std::size_t size);
    // Parses a stretch here, or else waits until a worker is done, the writer ends, or a little time has
    // passed for the text to grow.
    void parseOrWait(Writer writer);
    std::int64_t line() const { return line_; }

private:
    static unsigned stretchesEach(const OxfFollower& follower, unsigned workers);
    Stretch& at(std::size_t stretch) { return ring_[stretch % ring_.size()]; }
    // The stretch takes the buffer; what follows its last record moves to the stretch's old one.
    void cutStretch(std::size_t end);

    OxfFollower& f_;
    OxfDatabaseSink sink_;
    OxfParser parser_; // for what the workers leave and the text behind the last record
    // Stretches in flight, taken in turn: the database takes them in the order they were cut.
    std::vector<Stretch> ring_;
    std::size_t applied_ = 0, cut_ = 0; // stretches so far
    Window rest_;                       // the text read behind the last stretch cut
    // Text before this holds no record end: a record of megabytes is searched once, not at every look
    // while it grows.
    std::size_t searched_ = 0;
    std::int64_t line_ = 1; // where the next stretch to apply begins
    Crew crew_;
};

OxfFollower::SideBySide::SideBySide(OxfFollower& follower, unsigned workers)
    : f_(follower), sink_(follower.database_), parser_(nullptr, 0, &sink_),
      ring_(stretchesEach(follower, workers) * (workers + 1)),
      crew_(follower.lock_, follower.changed_, workers) {
    rest_.text.reserve(2 * f_.stretch_);
}

unsigned OxfFollower::SideBySide::stretchesEach(const OxfFollower& follower, unsigned workers) {
    // One worker parses the text of a scanner reading one unit after another, which sets the pace: a
    // stretch each keeps it busy, more would only hold text.
    return follower.stretchesEach_ > 0 ? follower.stretchesEach_ : workers > 1 ? StretchesPerParser : 1;
}

bool OxfFollower::SideBySide::applyParsed(bool& moved) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(f_.lock_);
            if (applied_ == cut_ || at(applied_).state != Stretch::State::Parsed)
                return true;
        }
        Stretch& stretch = at(applied_);
        const Applied how = f_.apply(stretch, parser_, sink_, line_);
        if (how != Applied::Stretch)
            return false;
        // A stretch not parsed whole is read again from its start, or from its end on: before the
        // end of one applied, nothing is read again.
        f_.doneBefore(stretch.end);
        std::lock_guard<std::mutex> guard(f_.lock_);
        stretch.state = Stretch::State::Free;
        ++applied_;
        moved = true;
    }
}

bool OxfFollower::SideBySide::cutStretches(Writer writer, std::size_t readable, bool& ended, bool& moved) {
    while (cut_ - applied_ < ring_.size()) {
        if (!f_.fill(rest_, std::min(readable, std::max(rest_.readTo(), rest_.origin + f_.stretch_)))) {
            f_.failWith(std::strerror(errno), line_);
            return false;
        }
        const std::size_t end = lastRecordEnd(rest_, std::max(rest_.origin, searched_), rest_.readTo());
        // A closing line cut short at the end of what is there is looked at again.
        searched_ = rest_.readTo() > 3 ? rest_.readTo() - 3 : 0;
        if (end == 0) {
            if (rest_.readTo() < readable) {
                // A record longer than what was read: read on before looking again.
                if (!f_.fill(rest_, std::min(readable, rest_.readTo() + f_.stretch_))) {
                    f_.failWith(std::strerror(errno), line_);
                    return false;
                }
                continue;
            }
            ended = writer == Writer::Done;
            break;
        }
        cutStretch(end);
        ++cut_;
        moved = true;
    }
    return true;
}

void OxfFollower::SideBySide::cutStretch(std::size_t end) {
    Stretch& stretch = at(cut_);
    stretch.window.text.swap(rest_.text);
    stretch.window.origin = rest_.origin;
    stretch.end = end;
    const std::size_t kept = stretch.window.readTo() - end;
    rest_.text.resize(0);
    rest_.text.reserve(2 * f_.stretch_);
    rest_.text.resize(kept);
    std::memcpy(rest_.chars(), stretch.window.chars() + (end - stretch.window.origin), kept);
    rest_.origin = end;
    stretch.window.text.resize(end - stretch.window.origin);
    {
        std::lock_guard<std::mutex> guard(f_.lock_);
        crew_.hand(stretch);
    }
}

void OxfFollower::SideBySide::readRest(std::size_t size) {
    parser_.restart(rest_.chars(), rest_.origin);
    parser_.setLine(line_);
    parser_.extend(size);
    for (;;) {
        const char* message = parser_.parseRecord();
        if (!message)
            return;
        if (*message) {
            f_.failWith(parser_.formatMessage(message), parser_.currentLine());
            return;
        }
    }
}

void OxfFollower::SideBySide::parseOrWait(Writer writer) {
    if (crew_.parseNext())
        return;
    std::unique_lock<std::mutex> guard(f_.lock_);
    f_.changed_.wait_for(guard, std::chrono::milliseconds(1), [&] {
        return f_.writer_ != writer || (applied_ < cut_ && at(applied_).state == Stretch::State::Parsed);
    });
}

void OxfFollower::readSideBySide(unsigned workers) {
    SideBySide reading(*this, workers);
    for (;;) {
        Writer writer = Writer::Busy;
        {
            std::lock_guard<std::mutex> guard(lock_);
            writer = writer_;
        }
        if (writer == Writer::Failed)
            return;
        bool moved = false;
        if (!reading.applyParsed(moved))
            return;
        // Read after the writer's state: once it is done, this is the whole file.
        struct stat info {};
        if (::fstat(descriptor_, &info) != 0) {
            failWith(std::strerror(errno), reading.line());
            return;
        }
        const std::size_t size = std::size_t(info.st_size);
        const std::size_t readable = size;
        bool ended = false;
        if (!reading.cutStretches(writer, readable, ended, moved))
            return;
        if (ended && reading.allApplied()) {
            reading.readRest(size);
            return;
        }
        if (!moved)
            reading.parseOrWait(writer);
    }
}
