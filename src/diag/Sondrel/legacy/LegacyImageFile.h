#pragma once
// Firmware of the older units: a 256-byte text header naming the image, boot block and identification
// ranges, then the image itself. Handed out as the loader programs it: identification, boot block,
// then the rest in address order around the boot block.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sondrel {

class LegacyImageFile {
public:
    static constexpr std::size_t HeaderSize = 256;

    LegacyImageFile() = default;
    ~LegacyImageFile() { close(); }
    LegacyImageFile(const LegacyImageFile&) = delete;
    LegacyImageFile& operator=(const LegacyImageFile&) = delete;

    // 0 ready; -1 file not opened; -2 header unreadable, a key missing or a range the file cannot hold.
    int open(const char* path);
    int close();

    // Byte count, or -1 no file / buffer too small, -2 positioning failed, -3 read failed.
    int readIdArea(std::uint8_t* buffer, std::size_t size, std::uint32_t* start);
    int readBootBlock(std::uint8_t* buffer, std::size_t size, std::uint32_t* start);
    // Byte count (0 = nothing left); -1 no file or boot block not read yet; -2; -3.
    int readNextBlock(std::uint8_t* buffer, std::size_t size, std::uint32_t* start, bool* last = nullptr);

    std::uint32_t imageStart() const { return imageStart_; }
    std::uint32_t imageEnd() const { return imageEnd_; }
    std::uint32_t bootStart() const { return bootStart_; }
    std::uint32_t bootEnd() const { return bootEnd_; }
    std::uint32_t idStart() const { return idStart_; }
    std::uint32_t idEnd() const { return idEnd_; }
    std::int32_t format() const { return format_; }
    std::uint64_t dataSize() const { return dataSize_; }

private:
    int readRange(std::uint32_t from, std::uint32_t to, std::uint8_t* buffer, std::size_t size,
                  std::uint32_t* start);
    int readAt(std::uint32_t from, std::uint64_t length, std::uint8_t* buffer);

    std::FILE* file_ = nullptr;
    std::uint32_t imageStart_ = 0, imageEnd_ = 0;
    std::uint32_t bootStart_ = 0, bootEnd_ = 0;
    std::uint32_t idStart_ = 0, idEnd_ = 0;
    std::int32_t format_ = 0;
    std::uint64_t dataSize_ = 0;
    int state_ = 0;
    std::uint32_t lastEnd_ = 0;
};

} // namespace sondrel
