#pragma once
// The file under an OXF output. Chunks of text are written as they are handed over, or, once asked for,
// behind the scanner: a thread of the output's own writes them in the order given, so the scanner goes
// on formatting while the kernel copies the text before it into the page cache (on large programs that
// copy cost the scanner as much as a third of its time). At most a few chunks wait, so the text held in
// memory stays small.

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OxfWriteBehind {
public:
    // Chunks handed over and not yet written before handing over waits.
    static constexpr std::size_t MaxWaiting = 2;
    // Written chunks whose memory is kept to be given back: a scan that hands over the texts of many
    // units in flight gets its memory back rather than fresh memory, whose every page costs a fault.
    static constexpr std::size_t MaxSpare = 32;

    OxfWriteBehind() = default;
    ~OxfWriteBehind();
    OxfWriteBehind(const OxfWriteBehind&) = delete;
    OxfWriteBehind& operator=(const OxfWriteBehind&) = delete;

    // Creates or empties the file; false when it cannot be.
    bool open(const char* path);
    bool isOpen() const { return file_ != nullptr; }
    // From now until the close, chunks are written by the thread, and reach the file some time after
    // they are handed over.
    void writeBehind();
    // Hands the chunk over to be written after every chunk before it; gives back an empty string to
    // fill next, with the room of one handed over before where there is one.
    std::string write(std::string chunk);
    // Waits until every chunk is written and closes the file; false when a write or the close failed.
    bool close();
    // The errno of the first write or close that failed since the open, 0 when none did.
    int error() const { return error_; }

private:
    void run();
    void fail(int error);

    std::FILE* file_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    std::vector<std::string> spare_;
    bool closing_ = false;
    bool failed_ = false;
    int error_ = 0;
};
