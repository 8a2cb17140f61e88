#pragma once
// What both built-in COFF converters' writers ask of a COFF input: its counts, names, start address,
// target and sections, and positioned reads. The image is read whole into memory when it is opened, so
// every read is checked against its length and a damaged offset never reads past it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One section as the writers see it.
struct CoffSectionInfo {
    std::uint32_t dataOffset = 0; // 0: nothing to convert
    std::uint64_t sizeInBytes = 0;
    std::uint32_t address = 0;
    std::int32_t page = 0;
    std::uint16_t bankIndex = 0xFFFF; // 0xFFFF: no bank
};

class CoffHeaderBase {
public:
    virtual ~CoffHeaderBase() = default;

    virtual bool check(const std::string& fileName) = 0;
    virtual bool open(const std::string& fileName) = 0;
    virtual std::uint32_t symbolCount() const = 0;
    virtual std::uint16_t sectionCount() const = 0;
    // The text at an offset of the string table; an offset outside the table names the empty text and
    // is remembered (namesOutside).
    virtual const char* stringAt(std::uint32_t offset) const;
    // Whether a name was looked for beyond the string table's end: a table cut short or a damaged entry.
    bool namesOutside() const { return namesOutside_; }
    // The reason the last open failed: the damage it found, else "Cannot open".
    const char* openError() const { return openError_ ? openError_ : "Cannot open"; }
    virtual bool startAddress(std::uint32_t& address) const = 0;
    virtual std::string targetName() const = 0;
    // With a name buffer (9 bytes) the section's name is copied and its contents are always reported.
    virtual bool sectionInfo(std::uint16_t index, CoffSectionInfo& info, char* name = nullptr) = 0;
    // The section's name as its header gives it, for messages; empty when the header cannot be read.
    virtual std::string sectionName(std::uint16_t index) = 0;
    virtual bool seek(std::uint32_t offset);
    virtual bool read(void* buffer, std::size_t size);

    bool readAt(std::uint64_t offset, std::size_t size, void* buffer);
    // The bytes at an offset when all of them lie in the image, else null.
    const std::uint8_t* bytesAt(std::uint64_t offset, std::size_t size) const;

    // An image held in memory in place of a file (the fuzz targets and benchmarks use it).
    void setImage(std::vector<std::uint8_t> image);
    std::size_t imageSize() const { return image_.size(); }
    const std::string& fileName() const { return fileName_; }

protected:
    // Reads the whole file; false when it cannot be read.
    bool loadFile(const std::string& fileName);
    // Reads the first bytes of a file for an acceptance test.
    static std::vector<std::uint8_t> fileStart(const std::string& fileName, std::size_t count);
    // Checks that the symbol table lies in the image and reads the string table behind it; false, with
    // the damage as the open's error, when either runs past the image's end.
    bool readStringTable(std::uint32_t symbolOffset, std::uint32_t symbolCount, bool bigEndian);
    // Clears what an earlier open found.
    void startOpen();

    std::vector<std::uint8_t> image_;
    std::uint64_t position_ = 0;
    std::vector<char> strings_; // the table with its size field, and a NUL behind it
    std::string fileName_;
    const char* openError_ = nullptr;
    mutable bool namesOutside_ = false;
};
