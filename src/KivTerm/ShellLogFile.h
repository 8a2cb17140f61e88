#pragma once
// The session log's file. It is written through a buffer of its own, so that a write that fails (a full
// disk, a FIFO whose reader went away) is known with the system's reason and told once, instead of every
// later line vanishing while the log says it is active.

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

class ShellLogFile : public std::ostream {
public:
    ShellLogFile();
    ~ShellLogFile() override;
    ShellLogFile(const ShellLogFile&) = delete;
    ShellLogFile& operator=(const ShellLogFile&) = delete;

    // Opens the file, emptied or for appending. A device is written as it is, a FIFO only while a
    // program reads it (nothing waits for one); a folder is refused. False with the reason.
    bool open(const std::string& path, bool append, std::string& reason);
    bool is_open() const { return buffer_.fd >= 0; }
    // Writes out what is held and closes the file.
    void close();

    // The reason of the first write that failed since the file was opened, the first time it is asked
    // for; empty otherwise.
    std::string takeFailure();

private:
    struct Buffer : std::streambuf {
        int fd = -1;
        int error = 0; // of the first failed write; what follows it is dropped
        std::array<char, 4096> bytes{};
        Buffer() { setp(bytes.data(), bytes.data() + bytes.size()); }
        bool writeOut();
        int_type overflow(int_type c) override;
        int sync() override;
    };

    Buffer buffer_;
    bool told_ = false;
};
