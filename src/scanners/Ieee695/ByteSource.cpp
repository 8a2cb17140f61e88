/*
 * Backs both byte sources with bounds checks: running out of bytes or seeking past the end stops
 * the run through fatal_error, so callers need no test for a short read.
 */
#include "ByteSource.h"

namespace ieee695 {

void PagedSource::fail() {
    t_.fatal_error("Error reading PLC IEEE-695 file %s\n", name_.c_str());
}

int PagedSource::peek() {
    int c = t_.input.get_byte();
    // Goes back one byte from the current position, so peeking leaves offset() unchanged.
    if (c >= 0)
        t_.input.seek(-1, 1);
    return c;
}

uint8_t PagedSource::get() {
    int c = t_.input.get_byte();
    if (c < 0)
        fail();
    return static_cast<uint8_t>(c);
}

void PagedSource::seek(uint32_t offset) {
    if (offset > static_cast<uint32_t>(t_.input.size()) || !t_.input.seek(static_cast<int32_t>(offset), 0))
        fail();
}

uint8_t MemorySource::get() {
    if (at_ >= bytes_.size())
        t_.fatal_error("Unexpected record at %lx\n", static_cast<unsigned long>(record()));
    return bytes_[at_++];
}

void MemorySource::seek(uint32_t offset) {
    // An offset equal to the size is accepted; the next peek() then gives -1.
    if (offset > bytes_.size())
        t_.fatal_error("Unexpected record at %lx\n", static_cast<unsigned long>(offset));
    at_ = offset;
}

} // namespace ieee695
