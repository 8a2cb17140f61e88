/*
 * Keeps a table of break addresses and swaps target memory between the original bytes and the
 * break code. Table calls change only the entries; insert and restore do the memory work through
 * read and write, which both need an emulator. Insert fills an entry's saved bytes and restore
 * depends on them, so the address, code and saved bytes of an entry have to stay matched while its
 * break is in memory. Init has to succeed before add or removeAt will do anything.
 */
#include "modules/frame/SoftBrk.h"

#include <algorithm>
#include <cstring>
#include <new>

bool SoftBrk::init(std::uint16_t memoryType, std::int32_t codeLength, const void* code,
                   std::int32_t initialCapacity) {
    // Capacity is zeroed before the allocation, so a failed reserve leaves the table uninitialised
    // and add keeps refusing. The access size is reset too, so setAccessSize has to be called
    // after init.
    entries_.clear();
    entries_.shrink_to_fit();
    capacity_ = 0;
    memoryType_ = memoryType;
    accessSize_ = 0;
    defaultLength_ = std::clamp(codeLength, 0, BRK_MAX_CODE_LEN);
    std::memset(defaultCode_, 0, sizeof defaultCode_);
    if (code && defaultLength_ > 0)
        std::memcpy(defaultCode_, code, static_cast<std::size_t>(defaultLength_));
    // At least 2, because growth adds half the capacity rounded down: 1 would stay 1, while 2 goes
    // to 3, 4, 6, 9.
    std::int32_t capacity = std::max(initialCapacity, 2);
    try {
        entries_.reserve(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity_ = capacity;
    return true;
}

bool SoftBrk::removeAt(std::int32_t index) {
    if (!initialised() || !inRange(index))
        return false;
    // Later entries move down one place, so indices held by a caller go stale: removing 1 of 0 to
    // 3 turns 2 and 3 into 1 and 2.
    entries_.erase(entries_.begin() + index);
    return true;
}

bool SoftBrk::remove(std::uint32_t address) {
    // An unknown address gives -1, which removeAt rejects as out of range.
    return removeAt(indexOf(address));
}

bool SoftBrk::add(std::uint32_t address, std::uint32_t flags, std::int32_t codeLength, const void* code,
                  std::uint32_t user) {
    if (!initialised())
        return false;
    std::int32_t index = indexOf(address);
    if (index >= 0) {
        entries_[static_cast<std::size_t>(index)].flags = flags;
        entries_[static_cast<std::size_t>(index)].user = user;
        return true;
    }
    // A code that is too long is refused here, not cut as in init. An address already in the table
    // has returned before this check.
    if (codeLength > BRK_MAX_CODE_LEN)
        return false;
    Entry entry;
    entry.address = address;
    entry.flags = flags;
    entry.user = user;
    if (codeLength < 0 || !code) {
        entry.codeLength = defaultLength_;
        std::memcpy(entry.code, defaultCode_, sizeof entry.code);
    } else {
        entry.codeLength = codeLength;
        std::memcpy(entry.code, code, static_cast<std::size_t>(codeLength));
    }
    // The count is compared with the table's own capacity, since the vector may have reserved more
    // than was asked for.
    if (getCountConst() == capacity_) {
        // Grows by half, as a table that is set up once and rarely extended.
        std::int32_t grown = capacity_ + capacity_ / 2;
        try {
            entries_.reserve(static_cast<std::size_t>(grown));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Updated only after the reserve succeeds, so a failure leaves table and capacity as they
        // were.
        capacity_ = grown;
    }
    entries_.push_back(entry);
    return true;
}

std::uint32_t SoftBrk::getAddress(std::int32_t index) {
    return inRange(index) ? entries_[static_cast<std::size_t>(index)].address : 0;
}

// Linear search in which the lowest index wins; add relies on it to keep one entry per address,
// but setAddress makes no such check.
std::int32_t SoftBrk::indexOf(std::uint32_t address) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].address == address)
            return static_cast<std::int32_t>(i);
    return -1;
}

bool SoftBrk::setFlags(std::int32_t index, std::uint32_t flags) {
    if (!inRange(index))
        return false;
    entries_[static_cast<std::size_t>(index)].flags = flags;
    return true;
}

std::uint32_t SoftBrk::getFlags(std::int32_t index) {
    return inRange(index) ? entries_[static_cast<std::size_t>(index)].flags : 0;
}

// Restore compares memory with the current code, so changing the code while the break is in memory
// makes restore refuse.
bool SoftBrk::setCode(std::int32_t index, std::int32_t length, const void* code) {
    if (!inRange(index) || !code || length < 0 || length > BRK_MAX_CODE_LEN)
        return false;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    entry.codeLength = length;
    std::memcpy(entry.code, code, static_cast<std::size_t>(length));
    return true;
}

void SoftBrk::getCode(std::int32_t index, std::int32_t* length, void* buffer) {
    if (!inRange(index)) {
        if (length)
            *length = 0;
        return;
    }
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.codeLength == 0)
        return;
    if (buffer)
        std::memcpy(buffer, entry.code, static_cast<std::size_t>(entry.codeLength));
    if (length)
        *length = entry.codeLength;
}

bool SoftBrk::setUser(std::int32_t index, std::uint32_t user) {
    if (!inRange(index))
        return false;
    entries_[static_cast<std::size_t>(index)].user = user;
    return true;
}

std::uint32_t SoftBrk::getUser(std::int32_t index) {
    return inRange(index) ? entries_[static_cast<std::size_t>(index)].user : 0;
}

bool SoftBrk::insertAll() {
    if (defaultLength_ == 0)
        return true;
    bool all = true;
    // The flag is tested first, so unflagged entries cannot turn the result false. Insert itself
    // neither checks nor changes the flag.
    for (std::int32_t i = 0; i < getCountConst(); ++i)
        if ((entries_[static_cast<std::size_t>(i)].flags & FLAG_IN_MEMORY) && !insert(i))
            all = false;
    return all;
}

bool SoftBrk::restoreAll() {
    if (defaultLength_ == 0)
        return true;
    bool all = true;
    for (std::int32_t i = 0; i < getCountConst(); ++i)
        if ((entries_[static_cast<std::size_t>(i)].flags & FLAG_IN_MEMORY) && !restore(i))
            all = false;
    return all;
}

std::uint8_t SoftBrk::accessSizeFor(const Entry& entry) const {
    // The cast loses nothing, as code lengths stay within 0 to 4.
    return accessSize_ ? accessSize_ : static_cast<std::uint8_t>(entry.codeLength);
}

bool SoftBrk::read(const Entry& entry, std::uint8_t* buffer) {
    return emulator_ &&
           emulator_->MemRead(memoryType_, accessSizeFor(entry), entry.address,
                              static_cast<std::uint32_t>(entry.codeLength), buffer) == ORV_EMU_OK;
}

bool SoftBrk::write(const Entry& entry, const std::uint8_t* bytes) {
    return emulator_ &&
           emulator_->MemWrite(memoryType_, accessSizeFor(entry), entry.address,
                               static_cast<std::uint32_t>(entry.codeLength), bytes) == ORV_EMU_OK;
}

bool SoftBrk::insert(std::int32_t index) {
    if (!inRange(index))
        return false;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    // This overwrites the saved bytes, so a second insert without a restore between would save the
    // break code as the original. A failed read returns before memory is written.
    if (!read(entry, entry.saved))
        return false;
    std::uint8_t back[BRK_MAX_CODE_LEN] = {};
    std::size_t length = static_cast<std::size_t>(entry.codeLength);
    if (write(entry, entry.code) && read(entry, back) && std::memcmp(back, entry.code, length) == 0)
        return true;
    // Reached when the write, the read back or the comparison fails; the result stays false even
    // if this write succeeds.
    write(entry, entry.saved);
    return false;
}

bool SoftBrk::restore(std::int32_t index) {
    if (!inRange(index))
        return false;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    std::size_t length = static_cast<std::size_t>(entry.codeLength);
    std::uint8_t current[BRK_MAX_CODE_LEN] = {};
    if (!read(entry, current))
        return false;
    // Memory that no longer holds the break code was changed by someone else: leave it.
    if (std::memcmp(current, entry.code, length) != 0)
        return false;
    if (!write(entry, entry.saved))
        return false;
    std::uint8_t back[BRK_MAX_CODE_LEN] = {};
    // The saved bytes stay in the entry, and success means that memory was seen to hold them
    // again.
    return read(entry, back) && std::memcmp(back, entry.saved, length) == 0;
}

bool SoftBrk::setAddress(std::int32_t index, std::uint32_t address) {
    if (!inRange(index))
        return false;
    entries_[static_cast<std::size_t>(index)].address = address;
    return true;
}

bool SoftBrk::getSaved(std::int32_t index, std::uint8_t* bytes) const {
    if (!inRange(index))
        return false;
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    // Copies as many bytes as the entry's code length, so the caller's buffer needs room for up to
    // 4.
    std::memcpy(bytes, entry.saved, static_cast<std::size_t>(entry.codeLength));
    return true;
}

bool SoftBrk::setSaved(std::int32_t index, const std::uint8_t* bytes) {
    if (!inRange(index))
        return false;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    // These become the bytes restore writes; the count comes from the entry's code length, so that
    // must be set first.
    std::memcpy(entry.saved, bytes, static_cast<std::size_t>(entry.codeLength));
    return true;
}
