// A saved FST image: the header's counts and offsets decide every read, so none may reach past the end.
#include "FstImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PagedBuffer buffer;
    if (size > 0 && !buffer.transfer(1, const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0))
        return 0;
    fst::FstImage image(buffer);
    if (!image.open())
        return 0;
    const fst::FstHeader& h = image.header();
    // Walk at most a bounded number of records of each table: the counts come from the input.
    auto limit = [](uint32_t count) { return count < 4096 ? count : 4096; };
    for (uint32_t i = 0; i < limit(h.moduleCount); ++i)
        if (auto m = image.fst_module(i))
            image.read_text(m->name, 41);
    for (uint32_t i = 0; i < limit(h.blockCount); ++i)
        image.fst_block(i);
    for (uint32_t i = 0; i < limit(h.symbolCount); ++i) {
        if (auto s = image.fst_symbol(i))
            image.read_text(s->name, 41);
        image.fst_index_entry(h.symbolByName, i);
    }
    for (uint32_t i = 0; i < limit(h.lineCount); ++i)
        image.fst_line_by_address(i);
    for (uint32_t i = 0; i < limit(h.typeCount); ++i)
        if (auto t = image.fst_type_by_index(i))
            image.fst_find_type(t->number);
    for (uint32_t i = 0; i < limit(h.rangeCount); ++i)
        image.fst_range(i);
    uint32_t offset = h.codeTable;
    uint8_t bytes[64];
    for (uint32_t i = 0; i < limit(h.chunkCount); ++i) {
        uint32_t at = offset;
        auto chunk = image.fst_chunk(offset, &offset);
        if (!chunk)
            break;
        image.fst_read(at + 16, bytes, chunk->size < sizeof bytes ? chunk->size : sizeof bytes);
    }
    return 0;
}
