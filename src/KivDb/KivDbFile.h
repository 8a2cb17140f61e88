#pragma once
// A file of the database library: an owned descriptor with a current position, opened as bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KivDbFile {
public:
    KivDbFile() = default;
    ~KivDbFile();
    KivDbFile(const KivDbFile&) = delete;
    KivDbFile& operator=(const KivDbFile&) = delete;

    bool openRead(const std::string& path);
    bool create(const std::string& path); // read and write, truncated
    // Read and write from the start, created when missing but not cut first: on ext4 a file cut to
    // nothing is written out to the disk when it is next closed, while the closer waits, lest a crash
    // leave it empty. The writer cuts it behind its last byte with cutAt.
    bool rewrite(const std::string& path);
    // The file ends at the given size; false when it cannot be made to.
    bool cutAt(std::uint64_t size) const;
    // A new empty file beside path (same folder, name path + ".XXXXXX"); its name goes to made.
    bool createBeside(const std::string& path, std::string& made);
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
    friend class KivDbImage;

    // A new file named after the pattern, whose last six characters are "XXXXXX"; its name goes to made.
    bool createUnique(const std::string& pattern, std::string& made);
    bool writeWhole(std::uint64_t position, const void* buffer, std::size_t size) const;

    int fd_ = -1;
    std::uint64_t position_ = 0;
    // Where a large write's bytes pass on their way to the system, used over and over (see writeAt).
    mutable std::unique_ptr<std::uint8_t[]> staging_;
};

// The whole of a database file as the reader sees it: mapped copy-on-write, so opening copies nothing
// and only the pages a search touches are read. The database writers never rewrite a file in place (a
// new file is renamed over the old one), so a mapping stays whole for as long as it is used.
class KivDbImage {
public:
    KivDbImage() = default;
    ~KivDbImage() { reset(); }
    KivDbImage(const KivDbImage&) = delete;
    KivDbImage& operator=(const KivDbImage&) = delete;

    // The first size bytes of the open file; false (and empty) when they cannot be mapped or read.
    bool load(const KivDbFile& file, std::uint64_t size);
    void reset();
    std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    bool mapped_ = false;
};
