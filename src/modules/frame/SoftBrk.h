#pragma once
// Software breakpoints of one emulator: a table of addresses whose instruction bytes are replaced by a
// break code in target memory, and the memory work to put the code in and the saved bytes back, done
// through the emulator's MemRead and MemWrite and proved by reading back.

#include "interfaces/IOrvEmu.h"

#include <cstdint>
#include <vector>

class SoftBrk {
public:
    static constexpr int BRK_MAX_CODE_LEN = 4;
    // Flag of an entry whose break code belongs in memory; insertAll and restoreAll act on these.
    static constexpr std::uint32_t FLAG_IN_MEMORY = 0x4;

    explicit SoftBrk(IOrvEmu* emulator = nullptr) : emulator_(emulator) {}
    virtual ~SoftBrk() = default;

    // Sets the table up empty for `memoryType` with the default break code (cut to BRK_MAX_CODE_LEN
    // bytes; a length of 0 means no default code). False when the table cannot be allocated.
    virtual bool init(std::uint16_t memoryType, std::int32_t codeLength, const void* code,
                      std::int32_t initialCapacity);
    // An access size passed to the emulator in place of the code length; 0 removes it.
    virtual void setAccessSize(std::uint8_t size) { accessSize_ = size; }
    // The table operations never touch memory.
    virtual void removeAll() { entries_.clear(); }
    virtual bool removeAt(std::int32_t index);
    virtual bool remove(std::uint32_t address);
    virtual std::int32_t getCount() { return static_cast<std::int32_t>(entries_.size()); }
    // An existing address keeps its code and saved bytes and takes the new flags and user word. A
    // negative length or no code means the default code.
    virtual bool add(std::uint32_t address, std::uint32_t flags, std::int32_t codeLength, const void* code,
                     std::uint32_t user);
    virtual std::uint32_t getAddress(std::int32_t index);
    virtual std::int32_t indexOf(std::uint32_t address);
    virtual bool setFlags(std::int32_t index, std::uint32_t flags);
    virtual std::uint32_t getFlags(std::int32_t index);
    virtual bool setCode(std::int32_t index, std::int32_t length, const void* code);
    virtual void getCode(std::int32_t index, std::int32_t* length, void* buffer);
    virtual bool setUser(std::int32_t index, std::uint32_t user);
    virtual std::uint32_t getUser(std::int32_t index);
    // Every entry with FLAG_IN_MEMORY, in table order, going on after a failure; true when all
    // succeeded (at once without a default code).
    virtual bool insertAll();
    virtual bool restoreAll();
    // Saves the bytes at the entry's address, writes the break code and reads it back; on any failure
    // the saved bytes are written back.
    virtual bool insert(std::int32_t index);
    // Writes the saved bytes back, but only over memory that still holds the break code.
    virtual bool restore(std::int32_t index);
    virtual void setEmulator(IOrvEmu* emulator) { emulator_ = emulator; }

    // For the bank manager, which plants entries of banked code at their offset inside the bank window
    // and keeps their saved bytes in the target's breakpoint structure between runs.
    std::uint16_t memoryType() const { return memoryType_; }
    bool setAddress(std::int32_t index, std::uint32_t address);
    // The entry's code-length bytes that its break code replaced; false out of range.
    bool getSaved(std::int32_t index, std::uint8_t* bytes) const;
    bool setSaved(std::int32_t index, const std::uint8_t* bytes);

    std::int32_t capacity() const { return capacity_; }
    std::int32_t defaultCodeLength() const { return defaultLength_; }

private:
    struct Entry {
        std::uint32_t address = 0;
        std::uint32_t flags = 0;
        std::uint8_t code[BRK_MAX_CODE_LEN] = {};
        std::int32_t codeLength = 0;
        std::uint32_t user = 0;
        // The memory bytes that the break code replaced while it is in memory.
        std::uint8_t saved[BRK_MAX_CODE_LEN] = {};
    };

    bool initialised() const { return capacity_ > 0; }
    bool inRange(std::int32_t index) const { return index >= 0 && index < getCountConst(); }
    std::int32_t getCountConst() const { return static_cast<std::int32_t>(entries_.size()); }
    std::uint8_t accessSizeFor(const Entry& entry) const;
    bool read(const Entry& entry, std::uint8_t* buffer);
    bool write(const Entry& entry, const std::uint8_t* bytes);

    IOrvEmu* emulator_;
    std::uint16_t memoryType_ = 0;
    std::uint8_t accessSize_ = 0;
    std::int32_t defaultLength_ = 0;
    std::uint8_t defaultCode_[BRK_MAX_CODE_LEN] = {};
    std::int32_t capacity_ = 0;
    std::vector<Entry> entries_;
};
