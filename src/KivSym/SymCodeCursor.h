#pragma once
// Walks the code sections of a symbol server's program image in table order, optionally only those that
// touch an address range, and hands out the bytes of the current section. A section's bytes are read
// from the database once and kept in a buffer that is reused while it is large enough.

#include <cstdint>
#include <vector>

#include "KivDataSrc/CpuAddress.h"

class KivSymBase;

class SymCodeCursor {
public:
    // Addresses count in units of elementSize bytes; a section of n bytes spans n / elementSize units.
    explicit SymCodeCursor(KivSymBase& server, std::uint32_t elementSize = 1);
    ~SymCodeCursor();

    KivSymBase* server() const { return server_; }

    // Inclusive range; an end below the start leaves the range 0 .. 0 and answers false.
    bool setRange(std::uint32_t start, std::uint32_t end);
    void setWholeImage();

    // Each true while a section qualifies; next only moves on from a current section.
    bool first();
    bool next();

    std::uint32_t getStart() const { return address_; }
    // Bytes.
    std::uint32_t getSize() const { return size_; }
    // Units the section spans.
    std::uint32_t getSpan() const { return size_ / elementSize_; }
    std::uint32_t getEnd() const { return address_ + getSpan() - 1; }
    CpuAddress getCpuAddress() const { return cpuAddr_; }
    std::uint32_t getStorageClass() const { return storageClass_; }

    // Byte offsets and lengths within the current section; null or false when the request leaves it or
    // the database cannot deliver the bytes.
    const std::uint8_t* getBytes(std::uint32_t offset, std::uint32_t length);
    bool copyBytes(std::uint32_t offset, std::uint32_t length, void* destination);
    bool copyAll(void* destination);

private:
    bool search(std::uint32_t from);

    KivSymBase* server_;
    std::uint32_t elementSize_;
    bool rangeSet_ = false;
    std::uint32_t rangeStart_ = 0;
    std::uint32_t rangeEnd_ = 0;
    int state_ = 0; // 0 not started, 1 on a section, 2 past the end
    std::uint32_t record_ = 0;
    std::uint32_t address_ = 0;
    std::uint32_t storageClass_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t body_ = 0;
    CpuAddress cpuAddr_;
    bool loaded_ = false;
    std::vector<std::uint8_t> buffer_;
};
