#pragma once
// A growable byte buffer whose growth leaves the new bytes as they are: a buffer that is written right
// after it grows need not be cleared first, which costs as much as the writing when tables are built.
//
// A table of tens of megabytes is written a record at a time. Were it a vector, each doubling would copy
// it into new memory and every 4 KiB of that memory would cost a fault on its first write. A large
// buffer therefore lives in a mapping of its own that grows by remapping, which keeps the pages already
// written where they are, and its pages are made present a stretch at a time ahead of the writes: one
// system call where there were hundreds of faults.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { release(); }
    ByteBuffer(const ByteBuffer& other) {
        resize(other.size_);
        if (size_ > 0)
            std::memcpy(data_, other.data_, size_);
    }
    ByteBuffer& operator=(const ByteBuffer& other) {
        if (this != &other)
            ByteBuffer(other).swap(*this);
        return *this;
    }
    ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        ByteBuffer(std::move(other)).swap(*this);
        return *this;
    }
    void swap(ByteBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(present_, other.present_);
        std::swap(mapped_, other.mapped_);
        std::swap(large_, other.large_);
        std::swap(smallPart_, other.smallPart_);
    }

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t& operator[](std::size_t at) noexcept { return data_[at]; }
    const std::uint8_t& operator[](std::size_t at) const noexcept { return data_[at]; }
    std::uint8_t* begin() noexcept { return data_; }
    std::uint8_t* end() noexcept { return data_ + size_; }
    // Whether the buffer lives in a mapping of whole large pages, on a large page's boundary.
    bool inLargePages() const noexcept { return large_; }

    static constexpr std::size_t LargePage = std::size_t(2) << 20;
    // A mapping of `bytes`, a whole number of large pages, on a large page's boundary; given back with
    // munmap. Throws std::bad_alloc when it cannot be had. A system that backs every mapping with large
    // pages backs it so. It is not asked to: where a virtual machine's host backs the guest's memory only
    // as it is first used and takes back what the guest frees, a fresh large page costs 2.5 to 3 ms,
    // about five times its 512 small pages (32 MiB read into fresh memory: 85 to 105 ms against 22 to
    // 44), and the conversion of a 48-unit program took 0.80 against 0.87 s, 0.76 against 0.90.
    static void* mapLargePages(std::size_t bytes) {
        // One large page more, to start on a large page's boundary.
        void* area =
            ::mmap(nullptr, bytes + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
        if (aligned > start)
            ::munmap(area, aligned - start);
        if (const std::uintptr_t end = start + bytes + LargePage; end > aligned + bytes)
            ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
        return reinterpret_cast<void*>(aligned);
    }

    // A mapping of at least `bytes` laid out as a buffer of that size lives: whole large pages on a large
    // page's boundary from two large pages on, whole small pages below; `rounded` gets its size. Given
    // back with munmap. Throws std::bad_alloc when it cannot be had.
    static void* mapPages(std::size_t bytes, std::size_t& rounded) {
        if (bytes >= LargeBuffer) {
            rounded = (bytes + LargePage - 1) / LargePage * LargePage;
            return mapLargePages(rounded);
        }
        const std::size_t size = (bytes + PageSize - 1) / PageSize * PageSize;
        void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            throw std::bad_alloc();
        rounded = size;
        return area;
    }

    // Throws std::bad_alloc when the memory cannot be had; the buffer is then unchanged.
    void reserve(std::size_t bytes) {
        if (bytes <= capacity_)
            return;
        if (bytes < MappedBuffer) {
            void* grown = std::realloc(data_, bytes);
            if (!grown)
                throw std::bad_alloc();
            data_ = static_cast<std::uint8_t*>(grown);
            capacity_ = bytes;
            return;
        }
        if (bytes >= LargeBuffer) {
            growInLargePages(bytes);
            return;
        }
        // Room up to where large pages begin at once: addresses cost nothing until they are written, and
        // every move of a mapping makes each processor of the process drop its translations.
        const std::size_t rounded = std::max((bytes + PageSize - 1) / PageSize * PageSize, LargeBuffer);
        void* grown =
            mapped_ ? ::mremap(data_, capacity_, rounded, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        adopt(grown);
        capacity_ = rounded;
    }

    // New bytes are left as they are.
    void resize(std::size_t bytes) {
        if (bytes > capacity_)
            reserve(std::max(bytes, 2 * capacity_));
        if (mapped_ && bytes > present_)
            makePresent(bytes);
        size_ = bytes;
    }
    void resize(std::size_t bytes, std::uint8_t fill) {
        const std::size_t had = size_;
        resize(bytes);
        if (bytes > had)
            std::memset(data_ + had, fill, bytes - had);
    }

private:
    static constexpr std::size_t PageSize = 4096;
    static constexpr std::size_t MappedBuffer = std::size_t(64) << 10;
    // From two large pages on a buffer lives in a mapping of whole large pages, where the unused part of
    // the last one weighs little beside the rest: it grows by moving its pages, whose owner has them made
    // present ahead of the writes off its path (a table being built).
    static constexpr std::size_t LargeBuffer = 2 * LargePage;

    // The buffer's bytes are now in the mapping at grown. Bytes leaving the heap find the pages they are
    // copied to present, made so in one call: a fault each would cost more than the copy.
    void adopt(void* grown) {
        if (!mapped_) {
            if (size_ > 0) {
#ifdef MADV_POPULATE_WRITE
                ::madvise(grown, (size_ + PageSize - 1) / PageSize * PageSize, MADV_POPULATE_WRITE);
#endif
                std::memcpy(grown, data_, size_);
            }
            std::free(data_);
            present_ = size_;
        }
        data_ = static_cast<std::uint8_t*>(grown);
        mapped_ = true;
    }

    // A mapping of whole large pages on a large page's boundary. The pages already written are moved into
    // its start as they are: a copy would cost the writer the copy and the fresh pages, milliseconds each
    // time a table reaches the size.
    void growInLargePages(std::size_t bytes) {
        const std::size_t rounded = (bytes + LargePage - 1) / LargePage * LargePage;
        void* grown = mapLargePages(rounded);
        if (mapped_) {
            const std::size_t small = large_ ? smallPart_ : capacity_;
            if (!movePart(0, small, grown)) {
                ::munmap(grown, rounded);
                throw std::bad_alloc();
            }
            if (!movePart(small, capacity_ - small, grown)) {
                movePart(0, small, data_, grown); // back where it was, as the buffer stays
                ::munmap(grown, rounded);
                throw std::bad_alloc();
            }
            smallPart_ = small;
        }
        adopt(grown);
        large_ = true;
        capacity_ = rounded;
        // None is made present ahead here, which would hold memory nothing has written yet: the owner of a
        // table being built has them made present ahead of its rows on a thread of its own.
        present_ = capacity_;
    }

    // Moves [at, at + length) of the buffer's mapping to the same place in the mapping at `to`.
    bool movePart(std::size_t at, std::size_t length, void* to, void* from = nullptr) {
        std::uint8_t* const source = static_cast<std::uint8_t*>(from ? from : data_) + at;
        return length == 0 || ::mremap(source, length, length, MREMAP_MAYMOVE | MREMAP_FIXED,
                                       static_cast<std::uint8_t*>(to) + at) != MAP_FAILED;
    }

    // Ahead of the writes by an eighth of what is written: what lies ahead when the last row comes has
    // been paid for in vain, a call more costs next to nothing. Were this refused, the pages would still
    // come one fault at a time.
    void makePresent(std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
        const std::size_t from = present_ / PageSize * PageSize;
        const std::size_t ahead = std::max(bytes, present_ + std::max(MappedBuffer, bytes / 8));
        const std::size_t upTo = std::min(capacity_, (ahead + PageSize - 1) / PageSize * PageSize);
        ::madvise(data_ + from, upTo - from, MADV_POPULATE_WRITE);
        present_ = upTo;
#else
        present_ = bytes;
#endif
    }

    void release() noexcept {
        if (mapped_)
            ::munmap(data_, capacity_);
        else
            std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = present_ = 0;
        mapped_ = false;
        large_ = false;
        smallPart_ = 0;
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t present_ = 0; // bytes from the start whose pages have been made present
    bool mapped_ = false;
    bool large_ = false;        // mapped in large pages
    std::size_t smallPart_ = 0; // bytes from the start moved from the first, smaller mapping: a mapping apart
};
