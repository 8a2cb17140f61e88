#pragma once
// Reads a 32-bit ELF file just far enough to hand out the raw bytes of named sections; the unwinder takes
// ".debug_frame" of the loaded program from it. Headers are read in the file's byte order, section bytes
// are handed out as they lie in the file.
//
// With "sect=NAME" options only the header, the section table, the name table and the named sections
// are read (selective mode); without them the whole file is read and any section can be asked for.

#include "KivFiles/ElfFileView.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class OrvElfReader {
public:
    OrvElfReader() = default;
    ~OrvElfReader();
    OrvElfReader(const OrvElfReader&) = delete;
    OrvElfReader& operator=(const OrvElfReader&) = delete;

    // Null on success, else the reason, and the reader is empty. Options may be null.
    const char* open(const char* path, const char* options);
    void close();
    // The section's bytes, valid until close, or null. The size is written when asked for.
    const std::uint8_t* getSection(const char* name, std::uint32_t* size);
    // The big-endian flag for which = 0, 0 for any other value.
    std::uint32_t isBigEndian(int which) const { return which == 0 ? bigEndian_ : 0; }

private:
    struct Section {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        std::vector<std::uint8_t> owned; // selective mode
    };
    class Input;

    const char* load(Input& input, bool whole);
    // The checks of the file header this reader asks of a file; `big` is its byte order.
    const char* readHeader(Input& input, std::uint8_t* header, bool& big);
    // The file buffer: the whole file, or the header alone.
    const char* readFile(Input& input, const std::uint8_t* header, bool whole, bool big);
    const char* readSectionTable(Input& input, const ElfFileHeader& fileHeader);
    const char* readRequested(Input& input);
    // The section-name table, whose names' offsets are its own.
    ElfFileView namesView() const;

    std::uint32_t bigEndian_ = 0;
    bool whole_ = false;
    std::vector<std::uint8_t> file_; // the whole file, or the header alone
    std::vector<ElfSection> sections_;
    std::vector<char> names_; // the section-name table
    std::map<std::string, Section> requested_;
};
