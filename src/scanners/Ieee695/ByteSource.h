#pragma once
// Where an IEEE-695 reader takes its bytes from: the paged input buffer with explicit seeks, or a whole
// file in memory read through a cursor. Both end the run when a read runs past the end, each with the
// message its reader gives for it.

#include "FstTables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ieee695 {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte without taking it; -1 at the end.
    virtual int peek() = 0;
    // The next byte; at the end the run stops with the source's message.
    virtual uint8_t get() = 0;
    virtual uint32_t offset() const = 0;
    virtual void seek(uint32_t offset) = 0;
    // Where the record being read begins, for the messages that name it.
    void begin_record() { record_ = offset(); }
    uint32_t record() const { return record_; }

private:
    uint32_t record_ = 0;
};

// The paged input buffer; a read or seek past its end is a read error of the named file.
class PagedSource : public ByteSource {
public:
    PagedSource(fst::FstTables& tables, std::string fileName) : t_(tables), name_(std::move(fileName)) {}
    int peek() override;
    uint8_t get() override;
    uint32_t offset() const override { return static_cast<uint32_t>(t_.input.position()); }
    void seek(uint32_t offset) override;

private:
    [[noreturn]] void fail();
    fst::FstTables& t_;
    std::string name_;
};

// A whole file in memory; a record that runs past the end is an unexpected record at its start.
class MemorySource : public ByteSource {
public:
    MemorySource(fst::FstTables& tables, std::vector<uint8_t> bytes) : t_(tables), bytes_(std::move(bytes)) {}
    int peek() override { return at_ < bytes_.size() ? bytes_[at_] : -1; }
    uint8_t get() override;
    uint32_t offset() const override { return static_cast<uint32_t>(at_); }
    void seek(uint32_t offset) override;

private:
    fst::FstTables& t_;
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

} // namespace ieee695
