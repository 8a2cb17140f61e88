#pragma once
// The converter's input file: a buffered binary file read and written as it lies on disk.

#include "Filverto/LittleEndianAccess.h"

#include <cstdint>
#include <cstdio>
#include <string>

class BinaryFile : public LittleEndianAccess<BinaryFile> {
public:
    enum Mode { Read, Write };

    BinaryFile() = default;
    ~BinaryFile() { close(); }
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // False with the cause (a file-error cause) and the system error number filled in.
    bool open(const std::string& name, Mode mode, int* cause = nullptr, int* systemError = nullptr);
    bool isOpen() const { return file_ != nullptr; }
    std::size_t read(void* buffer, std::size_t count);
    void write(const void* buffer, std::size_t count);
    bool seek(std::int64_t offset, int origin);
    std::uint64_t length();
    std::uint64_t position();
    void close();

    bool isEof() { return position() == length(); }
    // The open file's descriptor, or -1.
    int descriptor() const { return file_ ? fileno(file_) : -1; }

private:
    std::FILE* file_ = nullptr;
};

// Copies the source from its position to its end into the destination, 64 KB at a time.
template <typename Destination, typename Source>
int copyFileBlocks(Destination& destination, Source& source) {
    static std::uint8_t buffer[65536];
    for (;;) {
        std::size_t n = source.read(buffer, sizeof buffer);
        if (n == 0)
            return 0;
        destination.write(buffer, n);
    }
}
