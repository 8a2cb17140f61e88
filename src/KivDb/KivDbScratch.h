#pragma once
// Working memory that the sorts of a finishing database use one after another. Fresh memory costs more
// than the sorting in it where a virtual machine shadows the page tables: a list of sort keys made
// present costs a millisecond for every two megabytes, and one written a page at a time ten times that.
// The sorts of one finishing therefore share one area, made present once, in large pages where the
// system gives them, and grown only for a sort larger than all before it. They share its threads too.

#include "KivDb/ByteBuffer.h"
#include "KivDb/KivDbParallel.h"
#include "KivDb/KivDbPresent.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class KivDbScratch {
public:
    // Made present and sorted in on `threads` threads, kept until the area goes.
    explicit KivDbScratch(unsigned threads = 1) : workers_(std::max(1u, threads)) {}
    ~KivDbScratch() { release(); }
    KivDbScratch(const KivDbScratch&) = delete;
    KivDbScratch& operator=(const KivDbScratch&) = delete;

    // At least `bytes` of present memory, its earlier contents undefined, until the next call. Throws
    // std::bad_alloc when the memory cannot be had.
    void* get(std::size_t bytes) {
        if (bytes <= size_)
            return data_;
        release();
        // Whole large pages from two on, where the unused part of the last weighs little; below, whole
        // small pages: a small program's sorts need some kilobytes, and a large page made present for
        // them was a third of what the conversion of a program of one empty function held.
        const std::size_t page = bytes >= 2 * ByteBuffer::LargePage ? ByteBuffer::LargePage : SmallPage;
        const std::size_t rounded = (bytes + page - 1) / page * page;
        if (page == ByteBuffer::LargePage) {
            data_ = ByteBuffer::mapLargePages(rounded);
        } else {
            data_ = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (data_ == MAP_FAILED) {
                data_ = nullptr;
                throw std::bad_alloc();
            }
        }
        size_ = rounded;
        kivDbMakePresent(data_, size_, workers_);
        return data_;
    }

    // Room for `count` objects of T from `offset` bytes on, which get(bytes) must have covered; T is a
    // type whose objects need no construction, as sort keys are.
    template <class T> static T* at(void* area, std::size_t offset, std::size_t count) {
        return std::uninitialized_default_construct_n(
                   reinterpret_cast<T*>(static_cast<std::uint8_t*>(area) + offset), count) -
               count;
    }

    KivDbWorkers& workers() { return workers_; }

private:
    static constexpr std::size_t SmallPage = 4096;

    void release() {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    KivDbWorkers workers_;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};
