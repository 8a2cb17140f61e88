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
        // As a buffer of that size lives: a small program's sorts need some kilobytes, and a large page
        // made present for them was a third of what the conversion of a program of one empty function held.
        std::size_t rounded = 0;
        data_ = ByteBuffer::mapPages(bytes, rounded);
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
