#pragma once
// Reads the OXF text a scanner library is still writing, one whole record at a time, into the database
// under construction, so that reading the text back overlaps writing it. Its outcome is the same as
// reading the finished file afterwards: the same rows and, for damaged text, the same message. A small
// text is read the same way once it is written, in the calling thread: a second thread and its
// hand-offs cost more processor time there than the overlap gains.
//
// Where the process may run on several cores, the text read alongside is cut into stretches of whole
// records that workers parse side by side, each into a recording of what the parser told its sink; the
// recordings reach the database on the follower's thread in the order of the text. A stretch begins
// where a record ends and the parser keeps nothing from one record to the next that changes what it
// reads (only caches and the line count), so a stretch parses alone as it does within the whole text.
// A stretch whose parse stops short (damaged text, or a decision taken from where the stretch ends) is
// parsed again on the follower's thread, from its start, as the one-thread reading parses it.

#include "KivDb/ByteBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KivDbMk;
class OxfDatabaseSink;
class OxfParser;

class OxfFollower {
public:
    // The text is read a stretch at a time, and as much more as it takes to hold a whole record.
    static constexpr std::size_t DefaultStretch = std::size_t(256) << 10;
    // threads: the threads that may read the text side by side, 0 for the cores the process may run on;
    // no more than four parse. stretchesEach: the stretches in flight for each thread that parses, 0 for
    // one with a single worker and four with more.
    explicit OxfFollower(KivDbMk& database, std::size_t stretch = DefaultStretch, unsigned threads = 0,
                         unsigned stretchesEach = 0)
        : database_(database), stretch_(stretch < 16 ? 16 : stretch), threads_(threads),
          stretchesEach_(stretchesEach) {}
    ~OxfFollower();
    OxfFollower(const OxfFollower&) = delete;
    OxfFollower& operator=(const OxfFollower&) = delete;

    // Alongside reads in a thread of its own while the text is written; After reads it in finish.
    enum class Way { Alongside, After };
    // Input files from this size on are read alongside their conversion: below it the thread and its
    // hand-offs cost more processor time than the overlap saves, above it the overlap saves wall time
    // for the same processor time.
    static constexpr std::uint64_t AlongsideFrom = std::uint64_t(2) << 20;
    // The way that costs least for a text written from input files of the given size in bytes.
    static Way wayFor(std::uint64_t inputBytes);
    // Input files from this size on have their text parsed by a crew beside the follower. Below it the
    // scanner reads the units one after another and sets the pace: one worker keeps up with it, where the
    // crew's stretches in flight and their recordings held more memory than a small program's database
    // can spare (at 4 generated units, 5.8 MiB, 37 MB at the peak against 25 MB, for the same time).
    static constexpr std::uint64_t CrewFrom = std::uint64_t(20) << 20;
    // From this size on each of the crew keeps four stretches in flight, below it two: the two more
    // hold some 8 MB, which the database of a program under 32 MiB cannot spare beside the scanner's
    // units in flight.
    static constexpr std::uint64_t MoreStretchesFrom = std::uint64_t(32) << 20;
    // How a text written from input files of the given size is read side by side: the threads (0 for
    // the cores the process may run on) and the stretches each keeps in flight.
    struct Sharing {
        unsigned threads;
        unsigned stretchesEach;
    };
    static Sharing sharingFor(std::uint64_t inputBytes);

    // Starts reading the file the writer is about to fill; false when it cannot be followed (the caller
    // then reads it once it is written).
    bool start(const std::string& path, Way way = Way::Alongside);
    // The writer is done: with its text whole, the rest is read and the reading ends; otherwise the
    // reading stops where it stands. Rethrows what the reading threw (an allocation failure).
    void finish(bool written);
    // Before start: nothing reads the text twice or keeps it, so the reading gives back the file's bytes
    // behind it (its memory, where the file is memory): a text of gigabytes never lies whole anywhere.
    // They are given back in steps of the given size.
    static constexpr std::size_t GiveBackStep = std::size_t(8) << 20;
    void giveBackBehind(std::size_t step = GiveBackStep) {
        giveBack_ = true;
        giveBackStep_ = step;
    }
    // Between start and finish: whether the text is read in a thread of its own.
    bool alongside() const { return reader_.joinable(); }

    bool succeeded() const { return !failed_; }
    // After a failure: the line and the message of the first damaged record.
    std::int64_t errorLine() const { return errorLine_; }
    const std::string& message() const { return message_; }

private:
    enum class Writer { Busy, Done, Failed };
    // The text the parser reads, a stretch of the file at a time in one buffer used over and over: it is
    // read, not mapped, as each page of a mapping would cost a fault where the buffer's pages cost
    // nothing after their first use. A record longer than the stretch grows it in place, the bytes
    // read next left as they are until then.
    struct Window {
        ByteBuffer text; // the file from origin on, as far as it has been read
        std::size_t origin = 0;
        std::size_t readTo() const { return origin + text.size(); }
        const char* chars() const { return reinterpret_cast<const char*>(text.data()); }
        char* chars() { return reinterpret_cast<char*>(text.data()); }
    };
    struct Stretch;
    class Crew;
    void read(bool alongside);
    // The text read on the follower's thread alone.
    void readAlone();
    // The text cut into stretches that the given number of workers parse.
    void readSideBySide(unsigned workers);
    class SideBySide;
    enum class Applied { Stretch, Text, Failed };
    // Hands a parsed stretch to the database, or parses it again here where its worker stopped short:
    // Text when that read the text to its end.
    Applied apply(Stretch& stretch, OxfParser& parser, OxfDatabaseSink& sink, std::int64_t& line);
    // The file read on into the window up to the given offset, the parser following the buffer where it
    // moves.
    bool readUpTo(Window& window, OxfParser& parser, std::size_t upTo);
    void failWith(const std::string& message, std::int64_t line);
    // Appends the file's bytes up to the given offset to the window; false when they cannot be read.
    bool fill(Window& window, std::size_t upTo);
    // The end of the last record whose closing "}" lies in [from, to) of the file with its line
    // complete, or 0; both within the window.
    static std::size_t lastRecordEnd(const Window& window, std::size_t from, std::size_t to);
    // Waits until the writer ends or a little time has passed; the writer's state then.
    Writer waitForWriter(bool untilDone);
    // Nothing reads the file before the offset again: with giveBackBehind, its bytes there are given back.
    void doneBefore(std::size_t offset);

    KivDbMk& database_;
    const std::size_t stretch_;
    const unsigned threads_;
    const unsigned stretchesEach_;
    int descriptor_ = -1;
    bool giveBack_ = false;
    std::size_t giveBackStep_ = GiveBackStep;
    std::size_t givenBack_ = 0; // the file's bytes before this are given back
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    Writer writer_ = Writer::Busy;
    std::exception_ptr thrown_;
    bool failed_ = false;
    std::int64_t errorLine_ = 0;
    std::string message_;
};
