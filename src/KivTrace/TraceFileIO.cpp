#include "KivTrace/TraceFileIO.h"

#include "platform/UserFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Header fields, little-endian.
constexpr std::size_t OFFSET_NAME = 32;
constexpr std::size_t OFFSET_VERSION = 64;
constexpr std::size_t OFFSET_COUNT = 68;
constexpr std::size_t OFFSET_SIZE = 72;
constexpr std::size_t OFFSET_FORMAT = 74;
constexpr std::size_t OFFSET_CAPACITY = 76;
constexpr std::uint16_t FILE_VERSION = 100;

constexpr const char* ERR_OPEN = "Cannot open file";
constexpr const char* ERR_NO_HEADER = "Invalid file format (no header)";
constexpr const char* ERR_MAGIC = "Invalid file format (wrong magic)";
constexpr const char* ERR_SAMPLE_SIZE = "Wrong trace sample size - cannot read";
constexpr const char* ERR_READ_MEMORY = "TraceFileIO::Read: No memory";
constexpr const char* ERR_READ_FILE = "TraceFileIO::Read: Cannot read file";
constexpr const char* ERR_ACTIVE = "Trace collecting active";
constexpr const char* ERR_WRITE = "Cannot write file";
constexpr const char* ERR_MEMORY = "No memory";
constexpr const char* ERR_SAMPLES = "Cannot read samples";

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
void put16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t fail(char* errText, const char* message) {
    if (errText)
        std::strcpy(errText, message);
    return 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file written beside the file it replaces and moved there only when complete; removed otherwise. The
// file replaced is the one the name leads to, so that a link stays a link; a name that leads to a
// folder, a FIFO or a device has no file to replace and is refused.
class PendingFile {
public:
    explicit PendingFile(const std::string& path) {
        const std::optional<std::string> target = platform::replaceableFile(path, &problem_);
        if (!target)
            return;
        finalPath_ = *target;
        static std::atomic<unsigned> serial{0};
        tempPath_ = finalPath_ + ".~" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        int fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            if (!file_)
                ::close(fd);
        }
        if (!file_)
            problem_ = std::strerror(errno);
    }
    ~PendingFile() {
        if (file_)
            std::fclose(file_);
        if (!committed_ && !tempPath_.empty())
            ::unlink(tempPath_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Why the file could not be made.
    const std::string& problem() const { return problem_; }
    bool write(const void* data, std::size_t size) {
        return size == 0 || std::fwrite(data, 1, size, file_) == size;
    }
    // Closes the file and puts it under its final name; false when either fails.
    bool commit() {
        bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed || ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            return false;
        committed_ = true;
        return true;
    }

private:
    std::string finalPath_;
    std::string tempPath_;
    std::string problem_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

} // namespace

std::uint16_t TraceFileIO::GetFormat() {
    return get16(header_.data() + OFFSET_FORMAT);
}

std::string TraceFileIO::GetName() {
    const char* field = reinterpret_cast<const char*>(header_.data() + OFFSET_NAME);
    return std::string(field, ::strnlen(field, NAME_FIELD_SIZE - 1));
}

void TraceFileIO::SetName(const char* text) {
    std::uint8_t* field = header_.data() + OFFSET_NAME;
    std::memset(field, 0, NAME_FIELD_SIZE);
    if (text)
        std::memcpy(field, text, ::strnlen(text, NAME_FIELD_SIZE - 1));
}

std::uint32_t TraceFileIO::Read(const char* path, char* errText) {
    openProblem_.clear();
    if (!path)
        return fail(errText, ERR_OPEN);
    // Only a file is read: a FIFO would hold the reader until a writer came, a device never end.
    const int fd = platform::openFileForReading(path, &openProblem_);
    File file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!file) {
        if (fd >= 0) {
            openProblem_ = std::strerror(errno);
            ::close(fd);
        }
        return fail(errText, ERR_OPEN);
    }
    if (std::fread(header_.data(), 1, HEADER_SIZE, file.get()) != HEADER_SIZE)
        return fail(errText, ERR_NO_HEADER);
    if (::strncmp(reinterpret_cast<const char*>(header_.data()), SIGNATURE, NAME_FIELD_SIZE) != 0)
        return fail(errText, ERR_MAGIC);
    std::uint32_t count = get32(header_.data() + OFFSET_COUNT);
    std::uint16_t size = get16(header_.data() + OFFSET_SIZE);
    std::uint32_t capacity = get32(header_.data() + OFFSET_CAPACITY);
    if (TraceMem::Size() != 0 && TraceMem::Size() != size)
        return fail(errText, ERR_SAMPLE_SIZE);

    // A header may claim anything: the samples it claims must be in the file before room is made for
    // them.
    std::uint64_t sampleBytes = std::uint64_t{count} * size;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) < HEADER_SIZE + sampleBytes)
        return fail(errText, ERR_READ_FILE);
    if (count != 0 && sampleBytes > MAX_BUFFER_BYTES)
        return fail(errText, ERR_READ_MEMORY);

    // The capacity is the header's, and goes back into the file when the trace is saved again; the
    // buffer holds what the file holds, as a damaged header must not make the reader take a gigabyte.
    SetMaxCount(std::max(capacity, count));
    SetSize(size);
    // The buffer for the file, whatever a derived trace makes of Init.
    InitHolding(count);
    SetCount(count);
    if (count == 0)
        return 1;
    std::uint8_t* samples = GetSamplePtr(0);
    if (!samples)
        return fail(errText, ERR_READ_MEMORY);
    if (std::fread(samples, 1, sampleBytes, file.get()) != sampleBytes)
        return fail(errText, ERR_READ_FILE);
    return 1;
}

std::uint32_t TraceFileIO::Write(OrvTrace& source, const char* path, char* errText) {
    std::uint32_t count = 0;
    if (source.Status(&count) & MACTIVE)
        return fail(errText, ERR_ACTIVE);
    std::uint16_t size = source.Size();

    std::array<std::uint8_t, HEADER_SIZE> header{};
    std::memcpy(header.data(), SIGNATURE, std::strlen(SIGNATURE));
    std::memcpy(header.data() + OFFSET_NAME, header_.data() + OFFSET_NAME, NAME_FIELD_SIZE - 1);
    put16(header.data() + OFFSET_VERSION, FILE_VERSION);
    put32(header.data() + OFFSET_COUNT, count);
    put16(header.data() + OFFSET_SIZE, size);
    put16(header.data() + OFFSET_FORMAT, source.GetFormat());
    put32(header.data() + OFFSET_CAPACITY, source.MaxCount());

    openProblem_.clear();
    if (!path)
        return fail(errText, ERR_OPEN);
    PendingFile file(path);
    if (!file.isOpen()) {
        openProblem_ = file.problem();
        return fail(errText, ERR_OPEN);
    }
    if (!file.write(header.data(), HEADER_SIZE))
        return fail(errText, ERR_WRITE);

    if (&source == this) {
        std::uint32_t held = 0;
        TraceMem::Status(&held);
        std::uint8_t* samples = GetSamplePtr(0);
        if (held && samples && !file.write(samples, std::size_t{held} * size))
            return fail(errText, ERR_WRITE);
    } else if (count != 0 && size != 0) {
        std::uint32_t block = count;
        if (std::uint64_t{size} * count > COPY_BLOCK_BYTES)
            block = std::max<std::uint32_t>(COPY_BLOCK_BYTES / size, 1);
        std::vector<std::uint8_t> buffer;
        try {
            buffer.resize(std::size_t{block} * size);
        } catch (const std::bad_alloc&) {
            return fail(errText, ERR_MEMORY);
        }
        for (std::uint32_t first = 0; first < count;) {
            auto n = static_cast<std::uint16_t>(std::min(block, count - first));
            if (source.GetSamples(first, n, buffer.data()) != n)
                return fail(errText, ERR_SAMPLES);
            if (!file.write(buffer.data(), std::size_t{n} * size))
                return fail(errText, ERR_WRITE);
            first += n;
        }
    }
    if (!file.commit())
        return fail(errText, ERR_WRITE);
    return 1;
}
