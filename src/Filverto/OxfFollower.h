#pragma once
// Reads the OXF text a scanner library is still writing, one whole record at a time, into the database
// under construction, so that reading the text back overlaps writing it. Its outcome is the same as
// reading the finished file afterwards: the same rows and, for damaged text, the same message. A small
// text is read the same way once it is written, in the calling thread: a second thread and its
// hand-offs cost more processor time there than the overlap gains.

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

class OxfFollower {
public:
    // The text is read a stretch at a time, and as much more as it takes to hold a whole record.
    static constexpr std::size_t DefaultStretch = std::size_t(256) << 10;
    explicit OxfFollower(KivDbMk& database, std::size_t stretch = DefaultStretch)
        : database_(database), stretch_(stretch < 16 ? 16 : stretch) {}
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

    // Starts reading the file the writer is about to fill; false when it cannot be followed (the caller
    // then reads it once it is written).
    bool start(const std::string& path, Way way = Way::Alongside);
    // The writer is done: with its text whole, the rest is read and the reading ends; otherwise the
    // reading stops where it stands. Rethrows what the reading threw (an allocation failure).
    void finish(bool written);
    // Between start and finish: whether the text is read in a thread of its own.
    bool alongside() const { return reader_.joinable(); }

    bool succeeded() const { return !failed_; }
    // After a failure: the line and the message of the first damaged record.
    int errorLine() const { return errorLine_; }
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
    void read();
    // Appends the file's bytes up to the given offset to the window; false when they cannot be read.
    bool fill(Window& window, std::size_t upTo);
    // The end of the last record whose closing "}" lies in [from, to) of the file with its line
    // complete, or 0; both within the window.
    std::size_t lastRecordEnd(const Window& window, std::size_t from, std::size_t to) const;
    // Waits until the writer ends or a little time has passed; the writer's state then.
    Writer waitForWriter(bool untilDone);

    KivDbMk& database_;
    const std::size_t stretch_;
    int descriptor_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    Writer writer_ = Writer::Busy;
    std::exception_ptr thrown_;
    bool failed_ = false;
    int errorLine_ = 0;
    std::string message_;
};
