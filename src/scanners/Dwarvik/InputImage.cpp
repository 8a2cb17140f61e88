#include "InputImage.h"
#include "platform/UserFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

constexpr size_t ZeroTail = 8;

size_t pageSize() {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

const char* InputImage::load(const std::string& path) {
    clear();
    // Only a file: a FIFO would hold the converter until something wrote to it.
    Descriptor file{platform::openFileForReading(path)};
    if (file.fd < 0)
        return errno == EISDIR || errno == EINVAL ? "error reading input file" : "cannot open input file";
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > UINT32_MAX)
        return "error reading input file";
    const size_t length = static_cast<size_t>(info.st_size);

    // A private mapping reads the file where it lies, one fault per many pages, instead of clearing a
    // buffer and copying the file into it. The zero tail is the rest of the last page, which reads as
    // zero behind the end of a mapped file; a file that leaves too little of it is copied.
    const size_t page = pageSize();
    if (length > 0 && page - length % page >= ZeroTail && length % page != 0) {
        void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd, 0);
        if (at != MAP_FAILED) {
            ::madvise(at, length, MADV_WILLNEED);
            mapped_ = static_cast<uint8_t*>(at);
            mappedLength_ = length;
            size_ = length;
            return nullptr;
        }
    }
    try {
        copy_.assign(length + ZeroTail, 0);
    } catch (const std::bad_alloc&) {
        return "sorry, no memory";
    }
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::pread(file.fd, copy_.data() + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            clear();
            return "error reading input file";
        }
        done += static_cast<size_t>(n);
    }
    size_ = length;
    return nullptr;
}

uint8_t* InputImage::writable(size_t offset, size_t length) {
    if (mapped_ && length > 0 && offset < mappedLength_) {
        const size_t last = (std::min(offset + length, mappedLength_) - 1) / pageSize();
        if (writtenPages_.size() <= last)
            writtenPages_.resize(last + 1, false);
        for (size_t page = offset / pageSize(); page <= last; ++page)
            writtenPages_[page] = true;
    }
    return (mapped_ ? mapped_ : copy_.data()) + offset;
}

std::pair<size_t, size_t> InputImage::waiting(const PageRun& run) const {
    const size_t first = std::max((run.fromByte + pageSize() - 1) / pageSize(), run.handedTo);
    const size_t end = run.endByte / pageSize();
    return {first, std::max(first, end)};
}

const uint8_t* InputImage::release(const uint8_t* from, size_t length) {
    if (!mapped_ || from < mapped_ || from >= mapped_ + mappedLength_)
        return from;
    const size_t at = static_cast<size_t>(from - mapped_);
    length = std::min(length, mappedLength_ - at);
    const size_t endByte = at + length;
    const auto pages = [this](const PageRun& run) {
        const auto [first, end] = waiting(run);
        return end - first;
    };
    // The information and the line programs are each read in order: a range mostly goes on where one
    // read before it ended, and the page the two share is then read whole. Were runs joined only at
    // whole pages, that page would part them, and every range would cost a call of its own.
    const auto follows = std::find_if(pending_.begin(), pending_.end(), [at](const PageRun& run) {
        return run.fromByte <= at && at <= run.endByte;
    });
    if (follows != pending_.end()) {
        const size_t before = pages(*follows);
        follows->endByte = std::max(follows->endByte, endByte);
        pendingPages_ += pages(*follows) - before;
    } else {
        if (pending_.size() >= HandBackRuns) {
            // Room for the new run: the oldest, handed back, is no longer followed.
            handBack();
            pending_.erase(pending_.begin());
        }
        pending_.push_back({at, endByte, 0});
        pendingPages_ += pages(pending_.back());
    }
    if (pendingPages_ * pageSize() >= handBackStep())
        handBack();
    return std::max<const uint8_t*>(from, mapped_ + endByte / pageSize() * pageSize());
}

void InputImage::handBack() {
    for (PageRun& pendingRun : pending_) {
        const auto [first, end] = waiting(pendingRun);
        // Whole pages only, and none that holds rewritten bytes: dropping one would bring the file's back.
        for (size_t page = first; page < end;) {
            while (page < end && page < writtenPages_.size() && writtenPages_[page])
                ++page;
            size_t run = page;
            while (run < end && !(run < writtenPages_.size() && writtenPages_[run]))
                ++run;
            if (run > page)
                ::madvise(mapped_ + page * pageSize(), (run - page) * pageSize(), MADV_DONTNEED);
            page = run;
        }
        // The run goes on where it ended, with nothing left to hand back.
        pendingRun.handedTo = end;
    }
    pendingPages_ = 0;
}

void InputImage::clear() {
    if (mapped_)
        ::munmap(mapped_, mappedLength_);
    mapped_ = nullptr;
    mappedLength_ = 0;
    std::vector<uint8_t>().swap(copy_);
    size_ = 0;
    std::vector<bool>().swap(writtenPages_);
    pending_.clear();
    pendingPages_ = 0;
}
