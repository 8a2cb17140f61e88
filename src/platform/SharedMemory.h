#pragma once
// A block of memory named across processes. It lives while any handle refers to it; a block left by
// processes that all died is made anew by the next creator.

#include "platform/NamedObject.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates a zero-filled block of the size, or opens the existing one (`existed` is then set and the
    // block keeps its own size).
    bool create(std::string_view name, std::size_t size, bool* existed = nullptr);
    // Opens an existing block with the size it was made with; false when none exists.
    bool open(std::string_view name);
    void close();

    bool isOpen() const { return data_ != nullptr; }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

    static bool exists(std::string_view name);

private:
    bool attach(std::string_view name, bool fresh, std::size_t size);

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::string path_;
    NamedObjectReference reference_;
};

} // namespace platform
