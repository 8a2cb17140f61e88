#include "KivStack/OrvElfReader/OrvElfReader.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>

namespace {

bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
    return offset <= length && size <= length - offset;
}

} // namespace

// The open file: its length, and reads at an offset that never reach past it.
class OrvElfReader::Input {
public:
    // A file alone: a FIFO of the program's name would hold the reader up in its open.
    explicit Input(const char* path) {
        const int fd = platform::openFileForReading(path != nullptr ? path : "");
        file_ = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (file_ == nullptr && fd >= 0)
            ::close(fd);
    }
    ~Input() {
        if (file_)
            std::fclose(file_);
    }
    bool isOpen() const { return file_ != nullptr; }
    bool measure() {
        if (fseeko(file_, 0, SEEK_END) != 0)
            return false;
        const off_t end = ftello(file_);
        if (end < 0)
            return false;
        length_ = std::uint64_t(end);
        return true;
    }
    std::uint64_t length() const { return length_; }
    bool read(std::uint64_t offset, std::uint64_t size, std::uint8_t* to) {
        if (!fits(offset, size, length_) || fseeko(file_, off_t(offset), SEEK_SET) != 0)
            return false;
        return size == 0 || std::fread(to, 1, size, file_) == size;
    }

private:
    std::FILE* file_;
    std::uint64_t length_ = 0;
};

OrvElfReader::~OrvElfReader() {
    close();
}

void OrvElfReader::close() {
    file_.clear();
    file_.shrink_to_fit();
    sections_.clear();
    names_.clear();
    requested_.clear();
    bigEndian_ = 0;
    whole_ = false;
}

const char* OrvElfReader::open(const char* path, const char* options) {
    close();
    for (const char* at = options ? std::strstr(options, "sect=") : nullptr; at;
         at = std::strstr(at, "sect=")) {
        at += 5;
        const char* end = std::strchr(at, ',');
        const std::size_t length = end ? std::size_t(end - at) : std::strlen(at);
        requested_.try_emplace(std::string(at, length));
        at += length;
    }
    const bool whole = requested_.empty();
    Input input(path);
    const char* failure = nullptr;
    try {
        failure = load(input, whole);
    } catch (const std::bad_alloc&) {
        failure = "Cannot allocate memory for section data.";
    }
    if (failure)
        close();
    return failure;
}

const char* OrvElfReader::load(Input& input, bool whole) {
    if (!input.isOpen())
        return "Cannot open ELF file";
    if (!input.measure())
        return "Cannot get file size";
    std::uint8_t header[kElfHeaderSize];
    if (!input.read(0, kElfHeaderSize, header))
        return "Cannot read ELF file header";
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return "This is not an ELF file";
    const ElfTypeOrder order = elfTypeOrder(header);
    if (order == ElfTypeOrder::Unknown)
        return "Unrecognized ELF type (cannot deduct the ELF endianess)";
    const bool big = order == ElfTypeOrder::Big;
    // The 32-bit layouts would misread every offset of a 64-bit file.
    if (header[4] == 2)
        return "Cannot read 64-bit ELF file";

    try {
        file_.resize(whole ? std::size_t(input.length()) : kElfHeaderSize);
    } catch (const std::bad_alloc&) {
        return "Cannot allocated memory for ELF file";
    }
    std::memcpy(file_.data(), header, kElfHeaderSize);
    if (whole && input.length() > kElfHeaderSize &&
        !input.read(kElfHeaderSize, input.length() - kElfHeaderSize, file_.data() + kElfHeaderSize))
        return "Cannot read entire ELF file";
    whole_ = whole;
    bigEndian_ = big ? 1 : 0;

    const ElfFileHeader fileHeader = readElfFileHeader(header, big);
    const std::uint32_t shoff = fileHeader.shoff;
    const std::uint32_t shentsize = fileHeader.shentsize;
    const std::uint32_t shnum = fileHeader.shnum;
    const std::uint32_t shstrndx = fileHeader.shstrndx;
    if (shoff != 0 && shnum != 0) {
        const std::uint64_t tableSize = std::uint64_t(shnum) * shentsize;
        if (shentsize < kElfSectionSize || !fits(shoff, tableSize, input.length()))
            return "Cannot read sections.";
        std::vector<std::uint8_t> copy;
        const std::uint8_t* table = nullptr;
        if (whole) {
            table = file_.data() + shoff;
        } else {
            try {
                copy.resize(std::size_t(tableSize));
            } catch (const std::bad_alloc&) {
                return "Cannot allocate memory for sections.";
            }
            if (!input.read(shoff, tableSize, copy.data()))
                return "Cannot read sections.";
            table = copy.data();
        }
        sections_.resize(shnum);
        for (std::uint32_t i = 0; i < shnum; ++i)
            sections_[i] = readElfSection(table + std::size_t(i) * shentsize, big);
    }

    if (!sections_.empty() && shstrndx != 0 && shstrndx < sections_.size()) {
        const ElfSection& strings = sections_[shstrndx];
        if (strings.offset != 0 && strings.size != 0) {
            if (!fits(strings.offset, strings.size, input.length()))
                return "Cannot read strings.";
            try {
                names_.resize(strings.size);
            } catch (const std::bad_alloc&) {
                return "Cannot allocate memory for strings.";
            }
            if (!input.read(strings.offset, strings.size, reinterpret_cast<std::uint8_t*>(names_.data())))
                return "Cannot read strings.";
        }
    }

    if (sections_.empty() || names_.empty())
        return nullptr;
    for (auto& [name, section] : requested_) {
        for (const ElfSection& candidate : sections_) {
            const char* candidateName = nameOf(candidate);
            if (candidate.offset == 0 || candidate.size == 0 || !candidateName || name != candidateName)
                continue;
            if (!fits(candidate.offset, candidate.size, input.length()))
                return "Cannot read section data.";
            try {
                section.owned.resize(candidate.size);
            } catch (const std::bad_alloc&) {
                return "Cannot allocate memory for section data.";
            }
            if (!input.read(candidate.offset, candidate.size, section.owned.data()))
                return "Cannot read section data.";
            section.data = section.owned.data();
            section.size = candidate.size;
            break;
        }
    }
    return nullptr;
}

const char* OrvElfReader::nameOf(const ElfSection& header) const {
    if (header.name >= names_.size())
        return nullptr;
    // A name that runs to the end of the table without its terminator is not a name.
    if (!std::memchr(names_.data() + header.name, 0, names_.size() - header.name))
        return nullptr;
    return names_.data() + header.name;
}

const std::uint8_t* OrvElfReader::contentsInBuffer(const ElfSection& header) const {
    if (!whole_ || !fits(header.offset, header.size, file_.size()))
        return nullptr;
    return file_.data() + header.offset;
}

const std::uint8_t* OrvElfReader::getSection(const char* name, std::uint32_t* size) {
    if (size)
        *size = 0;
    if (sections_.empty() || names_.empty() || !name)
        return nullptr;
    auto found = requested_.find(name);
    if (found != requested_.end()) {
        if (size)
            *size = found->second.size;
        return found->second.data;
    }
    if (!whole_)
        return nullptr;
    for (const ElfSection& header : sections_) {
        const char* headerName = nameOf(header);
        const std::uint8_t* data = contentsInBuffer(header);
        if (headerName && data && strcasecmp(headerName, name) == 0) {
            if (size)
                *size = header.size;
            return data;
        }
    }
    return nullptr;
}
