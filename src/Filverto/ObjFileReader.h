#pragma once
// A whole input file held in memory, read like a file. The block grows in steps of 1024 bytes and the
// bytes past the content read as zero, so a text parser may run over the block until the first zero.

#include "Filverto/LittleEndianAccess.h"
#include "KivDb/ByteBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class KivDbMk;

class ObjFileReader : public LittleEndianAccess<ObjFileReader> {
public:
    virtual ~ObjFileReader() = default;

    std::uint64_t position() const { return position_; }
    std::uint64_t length() const { return length_; }
    void setLength(std::uint64_t n);
    // Origins as for fseek; a position before the start raises a file error.
    void seek(std::int64_t offset, int origin);
    std::size_t read(void* buffer, std::size_t count);
    void write(const void* buffer, std::size_t count);
    void close();

    bool atEnd() const { return position_ == length_; }

    // Takes the source from its current position to its end.
    template <typename Source> void loadFrom(Source& source);

    const std::uint8_t* data() const { return block_.empty() ? nullptr : block_.data(); }
    std::uint64_t size() const { return block_.size(); }

private:
    void grow(std::uint64_t n);

    ByteBuffer block_;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
};

// The base of the converter's own readers: a loaded file and the reading state they share.
class ObjScanner : public ObjFileReader {
public:
    ObjScanner() {
        testLevel = 0;
        quiet = 0;
    }
    virtual bool scan(KivDbMk& database, int test, int quietLevel) = 0;
    const char* getFormatName() const { return formatName; }

    static int testLevel;
    static int quiet;

protected:
    const char* formatName = "";
    std::int32_t currentModule = -1;
    std::int32_t currentBlock = -1;
    KivDbMk* database = nullptr;
    std::int32_t currentSource = -1;
    std::int32_t nextUserType = 100;
};

#include "Filverto/BinaryFile.h"

template <typename Source> void ObjFileReader::loadFrom(Source& source) {
    // The whole block is about to be written: only the bytes past the content are cleared.
    const std::uint64_t n = source.length();
    if (n > block_.size()) {
        block_.resize((n + 1023) / 1024 * 1024);
        std::fill(block_.begin() + std::ptrdiff_t(n), block_.end(), 0);
    } else {
        setLength(n);
    }
    length_ = n;
    // Read straight into the block, without a copy through a transfer buffer.
    position_ = 0;
    while (position_ < n) {
        const std::size_t got = source.read(block_.data() + position_, std::size_t(n - position_));
        if (got == 0)
            break;
        position_ += got;
    }
    // A source that gave less than its length leaves zeros, as a cleared block would.
    if (position_ < n)
        std::fill(block_.begin() + std::ptrdiff_t(position_), block_.begin() + std::ptrdiff_t(n), 0);
}
