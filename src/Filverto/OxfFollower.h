#pragma once
// Reads the OXF text a scanner library is still writing, one whole record at a time, into the database
// under construction, so that reading the text back overlaps writing it. Its outcome is the same as
// reading the finished file afterwards: the same rows and, for damaged text, the same message.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

class KivDbMk;

class OxfFollower {
public:
    explicit OxfFollower(KivDbMk& database) : database_(database) {}
    ~OxfFollower();
    OxfFollower(const OxfFollower&) = delete;
    OxfFollower& operator=(const OxfFollower&) = delete;

    // Starts reading the file the writer is about to fill; false when it cannot be followed (the caller
    // then reads it once it is written).
    bool start(const std::string& path);
    // The writer is done: with its text whole, the rest is read and the reading ends; otherwise the
    // reading stops where it stands. Rethrows what the reading threw (an allocation failure).
    void finish(bool written);

    bool succeeded() const { return !failed_; }
    // After a failure: the line and the message of the first damaged record.
    int errorLine() const { return errorLine_; }
    const std::string& message() const { return message_; }

private:
    enum class Writer { Busy, Done, Failed };
    void read();
    void unmap();
    // The end of the last record whose closing "}" lies in text[from, to) with its line complete, or 0.
    std::size_t lastRecordEnd(std::size_t from, std::size_t to) const;
    // Waits until the writer ends or a little time has passed; the writer's state then.
    Writer waitForWriter(bool untilDone);

    KivDbMk& database_;
    int descriptor_ = -1;
    const char* text_ = nullptr;
    std::size_t reserved_ = 0;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    Writer writer_ = Writer::Busy;
    std::exception_ptr thrown_;
    bool failed_ = false;
    int errorLine_ = 0;
    std::string message_;
};
