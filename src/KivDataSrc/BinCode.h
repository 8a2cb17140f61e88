#pragma once
// A raw binary file: one block of all its bytes at the base address.

#include <vector>

#include "KivDataSrc/CodeAccess.h"

class BinCode : public CodeAccess {
public:
    BinCode();
    ~BinCode() override;

    bool openFile(const char* name, std::uint32_t base) override;
    bool openStream(std::istream& input, std::uint32_t base) override;
    std::uint32_t getTotalSize() const override { return size_; }
    void getRange(std::uint32_t& first, std::uint32_t& last) const override;
    std::uint32_t getBlockCount() const override { return size_ ? 1 : 0; }
    void getBlock(std::uint32_t index, std::uint32_t& kind, std::uint32_t& start, std::uint32_t& size,
                  std::uint32_t& width) const override;
    const std::uint8_t* getData(std::uint32_t index, std::uint32_t offset,
                                std::uint32_t length) const override;
    bool getEntry(std::uint32_t&) const override { return false; }

    // Where the kept bytes began in the file.
    std::uint32_t fileOffset() const { return fileOffset_; }

private:
    // Makes the generated image that a name with "-testbin-:" stands for.
    bool makeTestImage(const std::string& name, std::uint32_t base);

    std::vector<std::uint8_t> data_;
    std::uint32_t size_ = 0;
    std::uint32_t base_ = 0;
    std::uint32_t fileOffset_ = 0;
};
