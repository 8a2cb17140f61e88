#pragma once
// A registry of unique names in registration order, one for servers and one for gates. Lookups run from
// the newest row backwards; rows behind a removed one move down, so the order is always that of
// registration.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

template <class T> class KivNameRegistry {
public:
    KivNameRegistry() : rows_(new Row[initialCapacity]) {}
    KivNameRegistry(const KivNameRegistry&) = delete;
    KivNameRegistry& operator=(const KivNameRegistry&) = delete;

    void set(std::string_view name, T* object) {
        std::lock_guard lock(mutex_);
        setLocked(name, object);
    }

    bool find(std::string_view name, T*& object) const {
        std::lock_guard lock(mutex_);
        int row = findLocked(name);
        if (row < 0)
            return false;
        object = rows_[row].object;
        return true;
    }

    bool remove(std::string_view name) {
        std::lock_guard lock(mutex_);
        int row = findLocked(name);
        if (row < 0)
            return false;
        for (int i = row; i + 1 < count_; ++i)
            rows_[i] = std::move(rows_[i + 1]);
        --count_;
        rows_[count_] = Row{};
        return true;
    }

    // Registers the object under the name, or under "name:1", "name:2" ... when the name is taken, and
    // returns the name used. Search and registration happen under one hold of the lock, so two threads
    // asking for the same name never end up with the same row name.
    std::string registerUnique(std::string_view name, T* object) {
        std::lock_guard lock(mutex_);
        std::string unique(name);
        for (int number = 1; findLocked(unique) >= 0; ++number) {
            unique.assign(name);
            unique += ':';
            unique += std::to_string(number);
        }
        setLocked(unique, object);
        return unique;
    }

    // Iteration: a position of 0 means the end; getNext returns the row at position - 1 and advances.
    int getStartPosition() const {
        std::lock_guard lock(mutex_);
        return count_ == 0 ? 0 : 1;
    }
    void getNext(int& position, std::string& name, T*& object) const {
        std::lock_guard lock(mutex_);
        if (position < 1 || position > count_) {
            position = 0;
            name.clear();
            object = nullptr;
            return;
        }
        name = rows_[position - 1].name;
        object = rows_[position - 1].object;
        position = position < count_ ? position + 1 : 0;
    }

    // Calls f(name, object) for each row in registration order while holding the registry lock.
    template <class F> void forEach(F&& f) const {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < count_; ++i)
            f(rows_[i].name, rows_[i].object);
    }

    std::int32_t capacity() const {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    std::int32_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    static constexpr std::int32_t initialCapacity = 100;

    struct Row {
        std::string name;
        T* object = nullptr;
    };

    int findLocked(std::string_view name) const {
        for (int i = count_ - 1; i >= 0; --i) {
            if (rows_[i].name == name)
                return i;
        }
        return -1;
    }

    void setLocked(std::string_view name, T* object) {
        int row = findLocked(name);
        if (row >= 0) {
            rows_[row].object = object;
            return;
        }
        if (count_ == capacity_) {
            std::unique_ptr<Row[]> grown(new Row[2 * static_cast<std::size_t>(capacity_)]);
            for (int i = 0; i < count_; ++i)
                grown[i] = std::move(rows_[i]);
            rows_ = std::move(grown);
            capacity_ *= 2;
        }
        rows_[count_].name = std::string(name);
        rows_[count_].object = object;
        ++count_;
    }

    mutable std::mutex mutex_;
    std::int32_t capacity_ = initialCapacity;
    std::int32_t count_ = 0;
    std::unique_ptr<Row[]> rows_;
};
