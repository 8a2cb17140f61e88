#pragma once
// A growable array of plain records for the scanner's per-run tables. A vector that doubles copies
// everything it holds into new memory, and on a large program every page of that memory is a fresh one
// made present by a fault; this array grows in place by remapping once it is large, so a table costs
// the pages its records fill and no more.

#include "KivDb/ByteBuffer.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

template <typename T> class PodArray {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return reinterpret_cast<T*>(bytes_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(bytes_.data()); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    T& operator[](std::size_t at) { return data()[at]; }
    const T& operator[](std::size_t at) const { return data()[at]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    // Throws std::bad_alloc when the memory cannot be had.
    void reserve(std::size_t n) { bytes_.reserve(n * sizeof(T)); }
    void push_back(const T& value) {
        bytes_.resize((size_ + 1) * sizeof(T));
        std::memcpy(data() + size_, &value, sizeof(T));
        ++size_;
    }
    void pop_back() { resize(size_ - 1); }
    // Records added by growing take the value fill.
    void resize(std::size_t n, const T& fill = T{}) {
        bytes_.resize(n * sizeof(T));
        for (std::size_t i = size_; i < n; ++i)
            std::memcpy(data() + i, &fill, sizeof(T));
        size_ = n;
    }
    void clear() { resize(0); }
    // Gives the memory back.
    void release() {
        ByteBuffer().swap(bytes_);
        size_ = 0;
    }

private:
    ByteBuffer bytes_;
    std::size_t size_ = 0;
};
