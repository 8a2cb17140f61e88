/*
 * Keeps a file's bytes in memory behind file-style calls: read and write share one position, and
 * length_ marks the end within a block that may be larger.
 */
#include "Filverto/ObjFileReader.h"

#include "Filverto/ConverterErrors.h"

#include <cstring>

int ObjScanner::testLevel = 0;
int ObjScanner::quiet = 0;

void ObjFileReader::grow(std::uint64_t n) {
    if (n <= block_.size())
        return;
    // Rounds up to whole 1024-byte steps: 1 gives 1024, 1025 gives 2048.
    const std::uint64_t capacity = (n + 1023) / 1024 * 1024;
    block_.resize(capacity, 0); // std::bad_alloc is the memory error the frame reports
}

void ObjFileReader::setLength(std::uint64_t n) {
    grow(n);
    // Clears the cut-off tail, so that growing again shows zeros, not old bytes.
    if (n < length_)
        std::memset(block_.data() + n, 0, length_ - n);
    length_ = n;
    if (position_ > n)
        position_ = n;
}

void ObjFileReader::seek(std::int64_t offset, int origin) {
    std::int64_t base = origin == SEEK_CUR   ? std::int64_t(position_)
                        : origin == SEEK_END ? std::int64_t(length_)
                                             : 0;
    if (base + offset < 0)
        throw FileError(FileErrorBadSeek, 0);
    // A position past length_ is accepted: read then returns 0, and write leaves a gap of zeros.
    position_ = std::uint64_t(base + offset);
}

std::size_t ObjFileReader::read(void* buffer, std::size_t count) {
    if (count == 0 || position_ >= length_)
        return 0;
    std::size_t n = std::size_t(std::min<std::uint64_t>(count, length_ - position_));
    std::memcpy(buffer, block_.data() + position_, n);
    position_ += n;
    return n;
}

void ObjFileReader::write(const void* buffer, std::size_t count) {
    if (count == 0)
        return;
    grow(position_ + count);
    std::memcpy(block_.data() + position_, buffer, count);
    position_ += count;
    if (position_ > length_)
        length_ = position_;
}

void ObjFileReader::close() {
    // Swapping with an empty temporary hands the old storage to it, to be freed here.
    ByteBuffer().swap(block_);
    length_ = 0;
    position_ = 0;
}
