#pragma once
// A file of the database library: an owned descriptor with a current position, opened as bytes.

#include <cstddef>
#include <cstdint>
#include <string>

class KivDbFile {
public:
    KivDbFile() = default;
    ~KivDbFile();
    KivDbFile(const KivDbFile&) = delete;
    KivDbFile& operator=(const KivDbFile&) = delete;

    bool openRead(const std::string& path);
    bool create(const std::string& path); // read and write, truncated
    bool openUpdate(const std::string& path);
    // A new file "kre..." in the folder of temporary files; its name goes to path.
    bool createTemporary(std::string& path);
    // False when the file could not be closed cleanly (a write that the system had deferred failed).
    bool close();
    bool isOpen() const { return fd_ >= 0; }

    // Whole transfers at the current position, which they advance.
    bool read(void* buffer, std::size_t size);
    bool write(const void* buffer, std::size_t size);
    // Whole transfers at a given position; the current position stays.
    bool readAt(std::uint64_t position, void* buffer, std::size_t size) const;
    bool writeAt(std::uint64_t position, const void* buffer, std::size_t size) const;

    bool seek(std::uint64_t position);
    std::uint64_t tell() const { return position_; }
    bool size(std::uint64_t& result) const;

private:
    int fd_ = -1;
    std::uint64_t position_ = 0;
};
