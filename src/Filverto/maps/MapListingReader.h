#pragma once
// Source lines of assembler modules recovered from text outputs of the tool chain: the linker map names
// each module's object file, the module's listing follows its code segment, and the locator map places
// a label of that segment. Results go out through two virtual operations, so that one reading fills a
// database, writes OXF text or prints a dump.

#include <cstdint>
#include <fstream>
#include <string>

class MapListingReader {
public:
    virtual ~MapListingReader() = default;

    // The source index of a path; this one prints it and counts.
    virtual std::int32_t addSourceFile(const std::string& path);
    // address: segment × 65536 + offset.
    virtual bool addLine(std::int32_t module, std::int32_t source, std::int32_t line, std::uint32_t address);

    // Opens the two maps named by "-maps=LINKER,LOCATOR" in the option text; false when the reader
    // cannot be used.
    bool ReadLinkerMaps(const std::string& options);
    bool ReadListingLines(const std::string& module, std::int32_t moduleIndex);
    bool findLocatorLabel(const std::string& module, const std::string& label, std::uint32_t& address);

private:
    struct ListingWalk;

    bool openListing(const std::string& module, std::string& listingPath, std::ifstream& listing);
    void readListingLine(ListingWalk& walk, const std::string& line, std::size_t digits, std::size_t text);
    void readAssume(ListingWalk& walk, const std::string& line, std::size_t text);

    std::ifstream linkerMap_;
    std::ifstream locatorMap_;
    std::streampos moduleList_{};
    std::int32_t fileCounter_ = 0;
};
