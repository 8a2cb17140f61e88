/*
 * Steps through the records of the code table and loads a section's bytes only when they are asked
 * for. first and next both go through search, which copies the matching record into the members
 * and marks the buffer as not loaded. getBytes then fills the buffer on its first call for that
 * section, and the copy methods build on it.
 */
#include "KivSym/SymCodeCursor.h"

#include <cstring>

#include "KivDb/KivDbContent.h"
#include "KivSym/KivSymBase.h"

// An element size of 0 becomes 1, since every span is a division by it.
SymCodeCursor::SymCodeCursor(KivSymBase& server, std::uint32_t elementSize)
    : server_(&server), elementSize_(elementSize ? elementSize : 1) {}

SymCodeCursor::~SymCodeCursor() = default;

bool SymCodeCursor::setRange(std::uint32_t start, std::uint32_t end) {
    // Set even for a refused range, so the walk then finds only sections that touch address 0.
    rangeSet_ = true;
    if (end < start) {
        rangeStart_ = rangeEnd_ = 0;
        return false;
    }
    rangeStart_ = start;
    rangeEnd_ = end;
    return true;
}

void SymCodeCursor::setWholeImage() {
    rangeSet_ = false;
}

bool SymCodeCursor::first() {
    return search(0);
}

bool SymCodeCursor::next() {
    return state_ == 1 && search(record_ + 1);
}

bool SymCodeCursor::search(std::uint32_t from) {
    KivDbTable* code = server_->getTable(kivdb::CODE);
    const std::uint32_t count = code ? code->header.nofRecords : 0;
    std::uint32_t row[kivdb::code::COLUMNS];
    for (std::uint32_t r = from; r < count; ++r) {
        if (code->get(int(r), row) < 0)
            break;
        const std::uint32_t address = row[kivdb::code::address];
        // Sixty-four bits keep address + span from wrapping at the top of the address space. With
        // elementSize_ 2, a section of 0x20 bytes at 0x100 covers 0x100 to 0x10F, so a range
        // starting at 0x110 misses it.
        const std::uint64_t span = row[kivdb::code::size] / elementSize_;
        if (rangeSet_ && !(rangeEnd_ >= address && rangeStart_ < address + span))
            continue;
        state_ = 1;
        record_ = r;
        address_ = address;
        storageClass_ = row[kivdb::code::storageClass];
        size_ = row[kivdb::code::size];
        body_ = row[kivdb::code::body];
        const std::uint32_t typeSpace = row[kivdb::code::cpuTypeSpace];
        cpuAddr_ = {row[kivdb::code::cpuValue], std::uint16_t(typeSpace & 0xFFFF),
                    std::uint16_t(typeSpace >> 16)};
        loaded_ = false;
        return true;
    }
    state_ = 2;
    address_ = size_ = 0;
    loaded_ = false;
    return false;
}

const std::uint8_t* SymCodeCursor::getBytes(std::uint32_t offset, std::uint32_t length) {
    // The sum is widened because offset 0xFFFFFFFF plus length 2 would wrap to 1 and pass.
    if (state_ != 1 || length == 0 || std::uint64_t(offset) + length > size_)
        return nullptr;
    if (!loaded_) {
        KivDbTable* bodies = server_->getTable(kivdb::CODB);
        std::uint32_t stored = 0;
        // A section's size is taken from the file: memory is set aside only for bytes the file holds.
        if (!bodies || bodies->getVar(int(body_), nullptr, 0, &stored) < 0 || stored != size_)
            return nullptr;
        try {
            if (buffer_.size() < size_)
                buffer_.assign(size_, 0);
        } catch (const std::bad_alloc&) {
            buffer_.clear();
            buffer_.shrink_to_fit();
            return nullptr;
        }
        // A record whose stored length differs from the section's size would hand out stale bytes.
        if (!bodies || bodies->getVar(int(body_), buffer_.data(), size_, &stored) < 0 || stored != size_)
            return nullptr;
        loaded_ = true;
    }
    // Points into buffer_, so loading another section's bytes invalidates it.
    return buffer_.data() + offset;
}

bool SymCodeCursor::copyBytes(std::uint32_t offset, std::uint32_t length, void* destination) {
    const std::uint8_t* bytes = getBytes(offset, length);
    if (!bytes)
        return false;
    std::memcpy(destination, bytes, length);
    return true;
}

// False for an empty section too, because getBytes refuses length 0.
bool SymCodeCursor::copyAll(void* destination) {
    return copyBytes(0, size_, destination);
}
