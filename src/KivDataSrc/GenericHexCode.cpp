/*
 * Loads a whole image into memory, has the derived format's parse cut it into blocks, then sorts
 * and joins those blocks. A format such as HexCode takes its buffer with allocateData, fills data_
 * and calls addBlock, which records only the part inside the window. Blocks and entry keep the
 * file's own addresses; base_ is added when a query answers.
 */
#include "KivDataSrc/GenericHexCode.h"

#include <algorithm>
#include <fstream>
#include <new>

GenericHexCode::GenericHexCode(bool binaryMode) : binaryMode_(binaryMode) {}
GenericHexCode::~GenericHexCode() = default;

void GenericHexCode::clear() {
    blocks_.clear();
    data_.clear();
    total_ = 0;
    hasEntry_ = 0;
    entry_ = 0;
    lineCounter_ = 0;
}

bool GenericHexCode::openFile(const char* name, std::uint32_t base) {
    if (!takeName(name))
        return false;
    if (!fileExists()) {
        report("Error: Cannot access the image file " + quoted(fileName_) + ".");
        return false;
    }
    std::ifstream input;
    if (!openInput(input, binaryMode_))
        return false;
    return openStream(input, base);
}

bool GenericHexCode::openStream(std::istream& input, std::uint32_t base) {
    clear();
    input.seekg(0, std::ios::end);
    std::streamoff length = input.tellg();
    if (length < 0)
        length = 0;
    // Seeking to the end can leave the stream in a failed state, in which the seek back and the
    // read would do nothing. A stream without a known length reaches parse as empty text.
    input.clear();
    input.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> text;
    try {
        text.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        report("Error: Too few memory space for the image.");
        return false;
    }
    input.read(reinterpret_cast<char*>(text.data()), static_cast<std::streamsize>(text.size()));
    std::streamsize got = input.gcount();
    if (got < static_cast<std::streamsize>(text.size())) {
        report("Cannot read the whole file of " + std::to_string(length) + " (read " + std::to_string(got) +
               " bytes only).");
        return false;
    }
    // A format may fail after it has added blocks, so the partial result is dropped. On success
    // normalise must come after parse, which may settle the access width that decides which blocks
    // touch.
    if (!parse(text.data(), text.size())) {
        clear();
        return false;
    }
    base_ = base;
    normalise();
    return true;
}

bool GenericHexCode::allocateData(std::uint32_t total) {
    try {
        data_.assign(total, 0);
    } catch (const std::bad_alloc&) {
        report("No enough memory for " + std::to_string(total) + " bytes.");
        return false;
    }
    return true;
}

void GenericHexCode::addBlock(std::uint32_t start, std::uint32_t size, std::size_t offset) {
    // Clipped bytes stay in data_; only the offset moves past them. A block of 16 bytes at offset
    // 32 that loses its first 4 is kept as 12 bytes at offset 36.
    Clipped kept = clipToWindow(start, size);
    if (kept.size == 0)
        return;
    blocks_.push_back({kept.start, kept.size, offset + kept.skip});
    total_ += kept.size;
}

void GenericHexCode::normalise() {
    std::stable_sort(blocks_.begin(), blocks_.end(),
                     [](const Block& a, const Block& b) { return a.start < b.start; });
    const std::uint32_t width = getAccessWidth();
    auto touches = [width](const Block& previous, const Block& next) {
        // Starts count address units but sizes count bytes: with width 2, 8 bytes at 0x100 touch a
        // block at 0x104. The 64-bit sum keeps a block that ends at the top of the address space
        // from touching one at 0.
        return std::uint64_t{previous.start} + previous.size / width == next.start;
    };
    if (std::adjacent_find(blocks_.begin(), blocks_.end(), touches) == blocks_.end())
        return;
    // Merged blocks must be contiguous in memory too, so the data is laid out again in block order.
    std::vector<std::uint8_t> merged;
    merged.reserve(total_);
    std::vector<Block> joined;
    for (const Block& block : blocks_) {
        std::size_t offset = merged.size();
        merged.insert(merged.end(), data_.begin() + static_cast<std::ptrdiff_t>(block.offset),
                      data_.begin() + static_cast<std::ptrdiff_t>(block.offset + block.size));
        // Testing against the joined block lets a chain of touching blocks collapse into one.
        if (!joined.empty() && touches(joined.back(), block))
            joined.back().size += block.size;
        else
            joined.push_back({block.start, block.size, offset});
    }
    data_ = std::move(merged);
    blocks_ = std::move(joined);
}

void GenericHexCode::getRange(std::uint32_t& first, std::uint32_t& last) const {
    if (blocks_.empty())
        return;
    first = blocks_.front().start + base_;
    last = blocks_.back().start + blocks_.back().size - 1 + base_;
}

void GenericHexCode::getBlock(std::uint32_t index, std::uint32_t& kind, std::uint32_t& start,
                              std::uint32_t& size, std::uint32_t& width) const {
    if (index >= blocks_.size())
        return;
    kind = 0;
    start = blocks_[index].start + base_;
    size = blocks_[index].size;
    width = getAccessWidth();
}

const std::uint8_t* GenericHexCode::getData(std::uint32_t index, std::uint32_t offset,
                                            std::uint32_t length) const {
    if (index >= blocks_.size())
        return nullptr;
    const Block& block = blocks_[index];
    // The 64-bit sum cannot wrap for a huge length. An offset equal to the size fails even with
    // length 0.
    if (offset >= block.size || std::uint64_t{offset} + length > block.size)
        return nullptr;
    return data_.data() + block.offset + offset;
}

bool GenericHexCode::getEntry(std::uint32_t& address) const {
    if (!hasEntry_)
        return false;
    address = entry_ + base_;
    return true;
}
