#pragma once
// For readers that take a path: every input of a fuzz run is written to one temporary file of the
// process, removed when the process ends.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

class FuzzInputFile {
public:
    explicit FuzzInputFile(const char* prefix) {
        path_ = std::string("/tmp/") + prefix + "-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd >= 0)
            ::close(fd);
    }
    ~FuzzInputFile() { std::remove(path_.c_str()); }
    // The file with these bytes, or null when it cannot be written.
    const char* write(const uint8_t* data, size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file)
            return nullptr;
        const bool whole = std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && whole ? path_.c_str() : nullptr;
    }

private:
    std::string path_;
};
