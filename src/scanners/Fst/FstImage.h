#pragma once
// Read-only access to a finished FST image. Every accessor checks its record against the image, so an
// image whose counts or offsets point past its end gives no record instead of stray bytes.

#include "FstRecords.h"
#include "PagedBuffer.h"

#include <optional>
#include <string>

namespace fst {

class FstImage {
public:
    // Over an image whose header is read from offset 0 by open().
    explicit FstImage(const PagedBuffer& image, const RecordLayout& layout = kFerrowLayout)
        : image_(image), layout_(layout) {}
    // Over an image still being finished, whose header so far is held elsewhere.
    FstImage(const PagedBuffer& image, const FstHeader& header, const RecordLayout& layout = kFerrowLayout)
        : image_(image), layout_(layout), header_(header) {}

    // Reads the header; false when it is missing, lacks its magic or names tables beyond the image.
    bool open();
    const FstHeader& header() const { return header_; }

    std::optional<FstModule> fst_module(uint32_t i) const;
    std::optional<FstBlock> fst_block(uint32_t i) const;
    std::optional<FstSymbol> fst_symbol(uint32_t i) const;
    std::optional<FstLine> fst_line(uint32_t i) const;
    // Ferrow's type records; Halvscan's are positioned by their own size but not decoded here.
    std::optional<FstType> fst_type(uint32_t i) const;
    std::optional<FstModuleRange> fst_range(uint32_t i) const;
    // The line at entry i of the per-module line index by address.
    std::optional<FstLine> fst_line_by_address(uint32_t i) const;
    // The type at entry i of the type index (ascending type numbers).
    std::optional<FstType> fst_type_by_index(uint32_t i) const;
    std::optional<uint32_t> fst_index_entry(uint32_t indexOffset, uint32_t i) const;
    bool fst_read(uint32_t offset, void* out, uint32_t length) const;
    // Position of the type in the type table, or -1.
    int32_t fst_find_type(uint32_t number, FstType* out = nullptr) const;
    // The text at offset up to its NUL, at most `limit` characters; empty for offset 0.
    std::string read_text(uint32_t offset, size_t limit) const;

    // Code chunks follow one another, each header followed by its bytes: the chunk at `offset`, and
    // the offset of the next one in *next.
    std::optional<FstChunk> fst_chunk(uint32_t offset, uint32_t* next = nullptr) const;

private:
    bool inside(uint32_t offset, uint64_t length) const;
    bool record(uint32_t table, uint32_t count, uint32_t i, uint32_t size, uint8_t* out) const;
    template <class Record>
    std::optional<Record> fixed(uint32_t table, uint32_t count, uint32_t i, uint32_t size) const;

    const PagedBuffer& image_;
    const RecordLayout& layout_;
    FstHeader header_;
};

} // namespace fst
