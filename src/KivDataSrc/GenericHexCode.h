#pragma once
// The common base of the record formats: reads the whole file, lets the format parse it into blocks, then
// sorts the blocks and merges the ones that touch.

#include <cstddef>
#include <vector>

#include "KivDataSrc/CodeAccess.h"
#include "core/HexDigit.h"

class GenericHexCode : public CodeAccess {
public:
    ~GenericHexCode() override;

    bool openFile(const char* name, std::uint32_t base) override;
    bool openStream(std::istream& input, std::uint32_t base) override;
    std::uint32_t getTotalSize() const override { return total_; }
    void getRange(std::uint32_t& first, std::uint32_t& last) const override;
    std::uint32_t getBlockCount() const override { return static_cast<std::uint32_t>(blocks_.size()); }
    void getBlock(std::uint32_t index, std::uint32_t& kind, std::uint32_t& start, std::uint32_t& size,
                  std::uint32_t& width) const override;
    const std::uint8_t* getData(std::uint32_t index, std::uint32_t offset,
                                std::uint32_t length) const override;
    bool getEntry(std::uint32_t& address) const override;

    // Parses the text into blocks; false leaves the reader empty.
    virtual bool parse(const std::uint8_t* text, std::size_t length) = 0;

protected:
    explicit GenericHexCode(bool binaryMode);

    struct Block {
        std::uint32_t start; // address units
        std::uint32_t size;  // bytes
        std::size_t offset;  // into data_
    };

    // Takes the data buffer of total bytes; false after reporting when it cannot be had.
    bool allocateData(std::uint32_t total);
    // Adds the block of size bytes at data_ + offset after clipping it to the window.
    void addBlock(std::uint32_t start, std::uint32_t size, std::size_t offset);
    void setEntry(std::uint32_t address) {
        hasEntry_ = 1;
        entry_ = address;
    }

    std::vector<Block> blocks_;
    std::vector<std::uint8_t> data_;
    std::uint32_t lineCounter_ = 0;

private:
    void clear();
    void normalise();

    std::uint32_t total_ = 0;
    std::uint32_t base_ = 0;
    std::uint8_t hasEntry_ = 0;
    std::uint32_t entry_ = 0;
    bool binaryMode_;
};

// The byte that two hexadecimal digits spell, or -1.
inline int hexByte(const std::uint8_t* p) {
    int high = hexDigit(static_cast<char>(p[0])), low = hexDigit(static_cast<char>(p[1]));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}
