#pragma once
// A growable array whose storage a reader can pin: while it is locked, a growth fails instead of
// moving the storage under the reader's pointer.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

template <class T> class LockedArray {
public:
    explicit LockedArray(std::int32_t growthStep) : step_(growthStep > 0 ? growthStep : 1) {}
    LockedArray(const LockedArray&) = delete;
    LockedArray& operator=(const LockedArray&) = delete;

    // Room for n more elements, added to the count; 0 and nothing changed while locked or when the
    // storage cannot grow.
    std::int32_t grow(std::int32_t n) {
        std::lock_guard lock(mutex_);
        if (locked_ || n < 0)
            return 0;
        const std::int64_t wanted = static_cast<std::int64_t>(count_) + n;
        if (wanted > std::numeric_limits<std::int32_t>::max() - step_)
            return 0;
        if (wanted > capacity_) {
            const std::int64_t capacity = (wanted + step_ - 1) / step_ * step_;
            const std::int64_t size = std::max<std::int64_t>(capacity, step_);
            std::unique_ptr<T[]> storage(new (std::nothrow) T[static_cast<std::size_t>(size)]);
            if (!storage)
                return 0;
            std::copy(data_.get(), data_.get() + count_, storage.get());
            data_ = std::move(storage);
            capacity_ = static_cast<std::int32_t>(size);
        }
        count_ = static_cast<std::int32_t>(wanted);
        return 1;
    }

    // The element at offset, pinned until unlock(); null, and nothing pinned, when another reader
    // holds the lock or the offset lies outside the storage.
    T* lock(std::int32_t offset) {
        std::lock_guard lock(mutex_);
        if (locked_ || offset < 0 || offset >= capacity_)
            return nullptr;
        locked_ = true;
        return data_.get() + offset;
    }
    void unlock() {
        std::lock_guard lock(mutex_);
        locked_ = false;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        count_ = 0;
    }
    std::int32_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::int32_t capacity() const {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    // Direct access for the owner's thread; valid until the next growth.
    T& operator[](std::int32_t index) { return data_[static_cast<std::size_t>(index)]; }
    const T& operator[](std::int32_t index) const { return data_[static_cast<std::size_t>(index)]; }

private:
    std::unique_ptr<T[]> data_;
    std::int32_t capacity_ = 0;
    const std::int32_t step_;
    bool locked_ = false;
    mutable std::mutex mutex_;
    std::int32_t count_ = 0;
};
