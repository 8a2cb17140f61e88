/*
 * Holds a growable byte buffer in separately allocated pages, so growing adds pages without moving
 * the bytes already held. An offset splits into page and place within it by division and
 * remainder. Writes from memory go through transfer, which grows the buffer with resize; reads
 * move the shared position, except read_at, which leaves it alone. position_ stays between 0 and
 * size_, and pages_ covers size_ bytes; the copying loops depend on both. Failures come back as
 * return values.
 */
#include "PagedBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {
// Sizes and positions are int32_t, so sums are formed in 64 bits and checked against this before
// narrowing.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
}

// Returns null both at the page limit and when memory runs out, so callers need one test.
std::unique_ptr<uint8_t[]> PagedBuffer::newPage() const {
    if (pages_.size() >= pageLimit_)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kPageSize]);
}

// Drops the old contents first, so a failure leaves the buffer empty. The pages gather in a local
// table and are taken over only when complete. Their bytes are not cleared.
int PagedBuffer::allocate(int32_t size) {
    release();
    if (size < 0)
        return 0;
    if (size == 0)
        return 1;
    uint32_t count = pagesFor(size);
    std::vector<std::unique_ptr<uint8_t[]>> table;
    table.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The limit counts the pages of the table being built.
        if (table.size() >= pageLimit_)
            return 0;
        std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[kPageSize]);
        if (!page)
            return 0;
        table.push_back(std::move(page));
    }
    pages_ = std::move(table);
    size_ = size;
    position_ = 0;
    return 1;
}

// Keeps the contents up to the smaller of the two sizes. If growing fails, the pages just added
// are removed and size and position stay as they were, so a failed write loses nothing.
int PagedBuffer::resize(int32_t size) {
    if (size < 0)
        return 0;
    if (size == 0) {
        release();
        return 1;
    }
    if (pages_.empty())
        return allocate(size);
    uint32_t count = pagesFor(size);
    if (count > pages_.size()) {
        size_t old = pages_.size();
        for (size_t i = old; i < count; ++i) {
            std::unique_ptr<uint8_t[]> page = newPage();
            if (!page) {
                pages_.resize(old);
                return 0;
            }
            pages_.push_back(std::move(page));
        }
    } else if (count < pages_.size()) {
        pages_.resize(count);
    }
    size_ = size;
    position_ = std::min(position_, size_);
    return 1;
}

void PagedBuffer::release() {
    pages_.clear();
    pages_.shrink_to_fit();
    position_ = 0;
    size_ = 0;
}

// Bytes come back as 0 to 255, so a stored 0xFF differs from the -1 at the end.
int PagedBuffer::get_byte() {
    if (position_ >= size_)
        return -1;
    int byte = pages_[position_ / kPageSize][position_ % kPageSize];
    ++position_;
    return byte;
}

int PagedBuffer::put_byte(int byte) {
    uint8_t value = static_cast<uint8_t>(byte);
    if (!transfer(1, &value, 1, position_))
        return -1;
    return value;
}

// Copies up to and including a newline, or capacity - 1 characters; the next call continues a
// longer line. Returns 0 at the end without touching the buffer. Capacity must be at least 2 for
// the position to advance.
int PagedBuffer::get_line(char* buffer, int capacity) {
    if (position_ >= size_ || !buffer || capacity <= 0)
        return 0;
    int n = 0;
    while (n < capacity - 1 && position_ < size_) {
        char c = static_cast<char>(pages_[position_ / kPageSize][position_ % kPageSize]);
        buffer[n++] = c;
        ++position_;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return 1;
}

// Needs a stream that can seek, since the length comes from its end. The old contents go first, so
// a failure leaves the buffer empty; an empty stream succeeds.
int PagedBuffer::load(std::FILE* stream) {
    release();
    if (!stream || std::fseek(stream, 0, SEEK_END) != 0)
        return 0;
    long length = std::ftell(stream);
    if (length < 0 || length > kMaxSize || std::fseek(stream, 0, SEEK_SET) != 0)
        return 0;
    if (!allocate(static_cast<int32_t>(length)))
        return 0;
    int32_t done = 0;
    while (done < size_) {
        // Reads no further than the current page, because neighbouring pages are not adjacent in
        // memory.
        size_t piece = std::min<int64_t>(kPageSize - done % kPageSize, size_ - done);
        size_t got = std::fread(pages_[done / kPageSize].get() + done % kPageSize, 1, piece, stream);
        done += static_cast<int32_t>(got);
        if (got < piece)
            break;
    }
    // A stream that ends before its reported length keeps only what it held.
    if (done < size_)
        resize(done);
    position_ = 0;
    return 1;
}

// Writes from the start of the stream and leaves position_ alone. The stream is not shortened, so
// a longer file keeps its tail.
int PagedBuffer::save(std::FILE* stream) const {
    if (!stream || std::fseek(stream, 0, SEEK_SET) != 0)
        return 0;
    int32_t done = 0;
    while (done < size_) {
        size_t piece = std::min<int64_t>(kPageSize, size_ - done);
        if (std::fwrite(pages_[done / kPageSize].get(), 1, piece, stream) != piece)
            return 0;
        done += static_cast<int32_t>(piece);
    }
    // fwrite may only have filled the stream's own buffer, so the flush decides success.
    return std::fflush(stream) == 0 ? 1 : 0;
}

// Origins 0, 1 and 2 count from the start, the position and the end. A target out of range returns
// 0 but still moves to the nearer end; an unknown origin moves nothing.
int PagedBuffer::seek(int32_t offset, int origin) {
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = int64_t{position_} + offset;
        break;
    case 2:
        target = int64_t{size_} + offset;
        break;
    default:
        return 0;
    }
    if (target < 0) {
        position_ = 0;
        return 0;
    }
    if (target > size_) {
        position_ = size_;
        return 0;
    }
    position_ = static_cast<int32_t>(target);
    return 1;
}

// Direction 0 reads, anything else writes. With 100 bytes held, reading 50 at offset 80 copies 20,
// returns 1 and leaves the position at 100, which is how a caller sees the shortfall; writing them
// grows the buffer to 130. An offset past the end is refused, so no gap can form.
int PagedBuffer::transfer(int direction, void* memory, uint32_t count, int32_t offset) {
    if (count == 0)
        return 1;
    if (!memory || offset < 0 || offset > size_)
        return 0;
    int64_t end = int64_t{offset} + count;
    if (end > size_) {
        if (direction == 0)
            count = static_cast<uint32_t>(size_ - offset);
        else if (end > kMaxSize || !resize(static_cast<int32_t>(end)))
            return 0;
    }
    // Set only after growing, because resize may reset the position and a refused write must leave
    // it unchanged.
    position_ = offset;
    auto* bytes = static_cast<uint8_t*>(memory);
    while (count > 0) {
        uint8_t* page = pages_[position_ / kPageSize].get() + position_ % kPageSize;
        uint32_t piece = std::min<uint32_t>(count, kPageSize - position_ % kPageSize);
        if (direction == 0)
            std::memcpy(bytes, page, piece);
        else
            std::memcpy(page, bytes, piece);
        bytes += piece;
        position_ += static_cast<int32_t>(piece);
        count -= piece;
    }
    return 1;
}

// All or nothing, unlike transfer: a range that passes the end copies no bytes and returns 0.
int PagedBuffer::read_at(int32_t offset, void* memory, uint32_t count) const {
    if (offset < 0 || int64_t{offset} + count > size_ || (!memory && count))
        return 0;
    auto* bytes = static_cast<uint8_t*>(memory);
    while (count > 0) {
        const uint8_t* page = pages_[offset / kPageSize].get() + offset % kPageSize;
        uint32_t piece = std::min<uint32_t>(count, kPageSize - offset % kPageSize);
        std::memcpy(bytes, page, piece);
        bytes += piece;
        offset += static_cast<int32_t>(piece);
        count -= piece;
    }
    return 1;
}
