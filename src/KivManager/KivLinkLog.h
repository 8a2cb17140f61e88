#pragma once
// The link log of the whole program: time-stamped texts about the emulator links, kept in a one-mebibyte
// ring and written to "<name>.log" beside the program when a target flushes it. Appends come from module
// threads; one lock separates them from each other and from a flush.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class KivLinkLog {
public:
    static constexpr std::size_t ringSize = 1048576;

    // Milliseconds of a clock that runs while the program waits; tests give their own.
    using Clock = std::uint64_t (*)();
    // Told when the log file cannot be written, with the file's name.
    using Failure = std::function<void(const std::string& file)>;

    static KivLinkLog& instance();

    // 0 switches the log off; 2 or more also mirrors the lines into the communication log.
    void setLevel(std::int32_t level);
    std::int32_t level() const;
    // Where the log file goes; the running program's folder unless set.
    void setFolder(std::string folder);
    void setClock(Clock clock);
    void setFailure(Failure failure);

    void append(std::string_view message, std::string_view prefix);
    // Writes the ring to "<name>.log" ("OrvCom.log" without a name) and empties it. The first flush of
    // a run truncates the file, later ones append. A file that cannot be opened keeps the ring.
    void flush(std::string_view name);

    // The ring as the next flush would write it, for tests.
    std::string pending() const;
    // Back to the state at program start.
    void restart();

private:
    KivLinkLog();
    std::string pendingLocked() const;

    mutable std::mutex lock_;
    std::int32_t level_ = 0;
    std::string folder_;
    Clock clock_;
    Failure failure_;
    std::vector<char> ring_;
    std::size_t writePos_ = 0;
    std::size_t wrapMark_ = 0;
    bool haveBase_ = false;
    std::uint64_t base_ = 0;
    bool firstLine_ = true;
    bool firstFlush_ = true;
};
