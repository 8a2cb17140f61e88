/*
 * Loads named sections of a 32-bit ELF file into memory. open parses the options, then load checks
 * the header, fills file_, reads the section table and its names, and last the requested sections,
 * each step relying on what the earlier ones stored. Failures travel back as a message text, null
 * meaning success, and open empties the reader on any of them. getSection then answers from the
 * buffers alone, since the file is closed when open returns.
 */
#include "KivStack/OrvElfReader/OrvElfReader.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>

// The open file: its length, and reads at an offset that never reach past it.
class OrvElfReader::Input {
public:
    // A file alone: a FIFO of the program's name would hold the reader up in its open.
    explicit Input(const char* path) {
        const int fd = platform::openFileForReading(path != nullptr ? path : "");
        file_ = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        // When fdopen fails no stream owns the descriptor, so it is closed here; otherwise fclose
        // closes it with the stream.
        if (file_ == nullptr && fd >= 0)
            ::close(fd);
    }
    ~Input() {
        if (file_)
            std::fclose(file_);
    }
    bool isOpen() const { return file_ != nullptr; }
    // Must run before read, which checks against length_; until then the length is 0 and a read of
    // one byte or more does not fit.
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
        if (!elfFits(offset, size, length_) || fseeko(file_, off_t(offset), SEEK_SET) != 0)
            return false;
        // An empty read succeeds without touching the buffer.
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
    // For "sect=.text,sect=.data" the first value runs to the comma, giving .text, and the search
    // goes on from there to .data. A name given twice makes one entry.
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
    // A late failure may leave the header or some sections loaded, so all of it is dropped.
    if (failure)
        close();
    return failure;
}

const char* OrvElfReader::load(Input& input, bool whole) {
    std::uint8_t header[kElfHeaderSize];
    bool big = false;
    if (const char* failure = readHeader(input, header, big))
        return failure;
    if (const char* failure = readFile(input, header, whole, big))
        return failure;
    ElfFileHeader fileHeader;
    ElfFileView(header, kElfHeaderSize, big).header(fileHeader);
    if (fileHeader.shoff != 0 && fileHeader.shnum != 0) {
        if (const char* failure = readSectionTable(input, fileHeader))
            return failure;
    }
    // A file without a section table or names still opens; getSection then returns null for every
    // name.
    if (sections_.empty() || names_.empty())
        return nullptr;
    return readRequested(input);
}

const char* OrvElfReader::readHeader(Input& input, std::uint8_t* header, bool& big) {
    if (!input.isOpen())
        return "Cannot open ELF file";
    if (!input.measure())
        return "Cannot get file size";
    if (!input.read(0, kElfHeaderSize, header))
        return "Cannot read ELF file header";
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return "This is not an ELF file";
    const ElfTypeOrder order = elfTypeOrder(header);
    if (order == ElfTypeOrder::Unknown)
        return "Unrecognized ELF type (cannot deduct the ELF endianess)";
    big = order == ElfTypeOrder::Big;
    // The 32-bit layouts would misread every offset of a 64-bit file.
    if (header[4] == 2)
        return "Cannot read 64-bit ELF file";
    return nullptr;
}

const char* OrvElfReader::readFile(Input& input, const std::uint8_t* header, bool whole, bool big) {
    try {
        file_.resize(whole ? std::size_t(input.length()) : kElfHeaderSize);
    } catch (const std::bad_alloc&) {
        return "Cannot allocated memory for ELF file";
    }
    // readHeader has already read this many bytes from the file, so the buffer has room for the
    // header in whole mode too.
    std::memcpy(file_.data(), header, kElfHeaderSize);
    if (whole && input.length() > kElfHeaderSize &&
        !input.read(kElfHeaderSize, input.length() - kElfHeaderSize, file_.data() + kElfHeaderSize))
        return "Cannot read entire ELF file";
    // Stored only once the buffer is filled; readSectionTable picks its source by whole_ and its
    // byte order by bigEndian_.
    whole_ = whole;
    bigEndian_ = big ? 1 : 0;
    return nullptr;
}

// The section table from the file buffer, or in selective mode read alone; then the names it points to.
const char* OrvElfReader::readSectionTable(Input& input, const ElfFileHeader& fileHeader) {
    const bool big = bigEndian_ != 0;
    // Widened first so that the product cannot wrap at 32 bits.
    const std::uint64_t tableSize = std::uint64_t(fileHeader.shnum) * fileHeader.shentsize;
    if (!elfSectionTableFits(fileHeader, input.length()))
        return "Cannot read sections.";
    std::vector<std::uint8_t> copy;
    if (!whole_) {
        try {
            copy.resize(std::size_t(tableSize));
        } catch (const std::bad_alloc&) {
            return "Cannot allocate memory for sections.";
        }
        if (!input.read(fileHeader.shoff, tableSize, copy.data()))
            return "Cannot read sections.";
    }
    // The separate copy starts at shoff in the file, so its view is given that offset to find the
    // table at its file position.
    const ElfFileView table = whole_ ? ElfFileView(file_.data(), file_.size(), big)
                                     : ElfFileView(copy.data(), tableSize, big, fileHeader.shoff);
    sections_ = table.sections(fileHeader);
    ElfSection strings;
    // Not a failure: names_ stays empty and lookups find nothing.
    if (table.sectionNames(fileHeader, strings) != ElfNameTable::Present || strings.offset == 0 ||
        strings.size == 0)
        return nullptr;
    if (!elfFits(strings.offset, strings.size, input.length()))
        return "Cannot read strings.";
    try {
        names_.resize(strings.size);
    } catch (const std::bad_alloc&) {
        return "Cannot allocate memory for strings.";
    }
    if (!input.read(strings.offset, strings.size, reinterpret_cast<std::uint8_t*>(names_.data())))
        return "Cannot read strings.";
    return nullptr;
}

// Selective mode: each name asked for takes the bytes of the first section of that name, read alone.
const char* OrvElfReader::readRequested(Input& input) {
    for (auto& [name, section] : requested_) {
        const std::string& wanted = name;
        const ElfSection* found = ElfFileView::find(
            sections_, namesView(), [&](const char* candidateName, const ElfSection& candidate) {
                return candidate.offset != 0 && candidate.size != 0 && wanted == candidateName;
            });
        // A section the file does not have keeps its null data and size 0, and open still
        // succeeds.
        if (!found)
            continue;
        if (!elfFits(found->offset, found->size, input.length()))
            return "Cannot read section data.";
        try {
            section.owned.resize(found->size);
        } catch (const std::bad_alloc&) {
            return "Cannot allocate memory for section data.";
        }
        if (!input.read(found->offset, found->size, section.owned.data()))
            return "Cannot read section data.";
        // Map entries do not move, and owned is not resized again before close, so the pointer
        // stays valid until then.
        section.data = section.owned.data();
        section.size = found->size;
    }
    return nullptr;
}

ElfFileView OrvElfReader::namesView() const {
    return ElfFileView(reinterpret_cast<const std::uint8_t*>(names_.data()), names_.size(), bigEndian_ != 0);
}

const std::uint8_t* OrvElfReader::getSection(const char* name, std::uint32_t* size) {
    // Set first so that each path returning null leaves the size at 0.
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
    // In selective mode file_ holds only the header, so a name not requested at open cannot be
    // served.
    if (!whole_)
        return nullptr;
    const ElfFileView file(file_.data(), file_.size(), bigEndian_ != 0);
    // Takes the first section that has contents in the file and whose name matches without regard
    // to case; the result points into file_, not to a copy.
    const ElfSection* header =
        ElfFileView::find(sections_, namesView(), [&](const char* headerName, const ElfSection& candidate) {
            return file.contents(candidate) && strcasecmp(headerName, name) == 0;
        });
    if (!header)
        return nullptr;
    if (size)
        *size = header->size;
    return file.contents(*header);
}
