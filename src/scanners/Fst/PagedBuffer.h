#pragma once
// A growable byte store with a file-like position. Its bytes live in fixed 64 KB pages, so growing it
// only rebuilds the page table and never moves a byte already stored. Size and position are signed
// 32-bit values: nothing may grow past 2^31 - 1 bytes, and an operation that would reports failure.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class PagedBuffer {
public:
    static constexpr int32_t kPageSize = 65536;

    PagedBuffer() = default;
    ~PagedBuffer() = default;
    PagedBuffer(const PagedBuffer&) = delete;
    PagedBuffer& operator=(const PagedBuffer&) = delete;

    // Room for exactly `size` bytes in an empty buffer; 0 releases.
    int allocate(int32_t size);
    int resize(int32_t size);
    void release();

    int get_byte();
    int put_byte(int byte);
    // At most capacity - 1 bytes up to and including the first newline, NUL-terminated; 0 at the end.
    int get_line(char* buffer, int capacity);

    int load(std::FILE* stream);
    int save(std::FILE* stream) const;

    // origin: 0 start, 1 current position, 2 end. A target outside 0..size is clamped and gives 0.
    int seek(int32_t offset, int origin);
    // direction 0 reads into memory, 1 writes from it; the position ends after the bytes moved.
    int transfer(int direction, void* memory, uint32_t count, int32_t offset);
    // Copies count bytes from offset without moving the position; 0 unless all of them are held.
    int read_at(int32_t offset, void* memory, uint32_t count) const;

    int32_t size() const { return size_; }
    int32_t position() const { return position_; }
    uint32_t page_count() const { return static_cast<uint32_t>(pages_.size()); }
    // Start of a page, so that callers can see that growing left it in place.
    const uint8_t* page(uint32_t index) const {
        return index < pages_.size() ? pages_[index].get() : nullptr;
    }

    // Caps the pages this buffer may hold, as a smaller memory would; for runs that must stay bounded.
    void limit_pages(uint32_t pages) { pageLimit_ = pages; }

private:
    static uint32_t pagesFor(int64_t size) {
        return size <= 0 ? 0 : static_cast<uint32_t>((size - 1) / kPageSize + 1);
    }
    std::unique_ptr<uint8_t[]> newPage() const;

    std::vector<std::unique_ptr<uint8_t[]>> pages_;
    int32_t position_ = 0;
    int32_t size_ = 0;
    uint32_t pageLimit_ = UINT32_MAX;
};
