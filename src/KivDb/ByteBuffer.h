#pragma once
// A byte vector whose growth leaves the new bytes as they are: a buffer that is written right after it
// grows need not be cleared first, which costs as much as the writing when tables are built.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    // A table of tens of megabytes is written a record at a time; in small pages every 4 KiB of it
    // costs a fault, so large buffers are aligned to the large page and offered to the kernel as such.
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargeBuffer)
            return std::allocator<T>::allocate(n);
        const std::size_t rounded = (bytes + LargePage - 1) / LargePage * LargePage;
        void* p = std::aligned_alloc(LargePage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE); // only a hint: without it the buffer works the same
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < LargeBuffer)
            std::allocator<T>::deallocate(p, n);
        else
            std::free(p);
    }

private:
    static constexpr std::size_t LargePage = std::size_t(2) << 20;
    static constexpr std::size_t LargeBuffer = std::size_t(4) << 20;
};

using ByteBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;
