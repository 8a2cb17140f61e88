/*
 * Gives the source lines of a TI assembler listing their addresses by adding section bases taken
 * from the map file. ReadTiMapListing reads the listing from top to bottom. A line with a number,
 * an address and a code word goes to writeLine, and a section directive looks up the base of its
 * section. That base stays in sectionBase_ for the lines after it, so the lines must be handled in
 * listing order.
 */
#include "Filverto/maps/TiListingSource.h"

#include "Filverto/maps/TextLine.h"
#include "KivFiles/FilePaths.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <fstream>

namespace {

bool blankAt(const std::string& line, std::size_t column) {
    return column < line.size() && line[column] == ' ';
}

// The section a directive of the line names, or empty.
std::string sectionNamed(const std::string& line) {
    std::size_t start;
    if (std::size_t at = line.find(".sect"); at != std::string::npos) {
        // Skips the five characters of ".sect" and an opening quote, so .sect "vectors" gives
        // vectors. The other two directives serve as their own section names.
        start = line.find_first_not_of(' ', at + 5);
        if (start != std::string::npos && line[start] == '"')
            ++start;
    } else if (at = line.find(".text"); at != std::string::npos) {
        start = at;
    } else if (at = line.find(".data"); at != std::string::npos) {
        start = at;
    } else {
        return "";
    }
    if (start == std::string::npos || start >= line.size())
        return "";
    const std::size_t end = line.find_first_of(" \"\n", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

bool TiListingSource::ReadTiMapListing(const std::string& mapBase, const std::string& sourceBase,
                                       std::int32_t source) {
    const std::string listingName = sourceBase + ".lst";
    std::ifstream listing;
    if (!platform::openFileForReading(listing, hostFileName(listingName))) {
        std::printf("Warning: File %s does not exist - source lines not processed\n", listingName.c_str());
        return false;
    }
    sectionBase_ = 0;
    std::string line;
    while (readTextLine(listing, line))
        processListingLine(mapBase, sourceBase, line, source);
    return true;
}

void TiListingSource::processListingLine(const std::string& mapBase, const std::string& sourceBase,
                                         std::string line, std::int32_t source) {
    // Cut first, so that a ".text" inside a comment does not change the section.
    if (const std::size_t comment = line.find(';'); comment != std::string::npos)
        line.resize(comment);
    int number = 0;
    unsigned address = 0, word = 0;
    if (std::sscanf(line.c_str(), "  %d %8x %4x", &number, &address, &word) == 3 && !blankAt(line, 7) &&
        !blankAt(line, 9) && !blankAt(line, 16)) {
        // With a section base of 0x8000, listing address 0x0012 is written as 0x8012.
        writeLine(sectionBase_ + address, std::uint32_t(number), source);
        return;
    }
    const std::string section = sectionNamed(line);
    if (section.empty())
        return;
    std::ifstream map;
    if (!platform::openFileForReading(map, hostFileName(mapBase + ".map")))
        return;
    // The leading blank keeps "main" from matching the end of "domain.obj".
    const std::string wanted = " " + sourceBase + ".obj (" + section + ")";
    std::string mapLine;
    while (readTextLine(map, mapLine))
        if (mapLine.find(wanted) != std::string::npos) {
            unsigned long base = 0;
            // The matching map line must begin with the base in hexadecimal; otherwise the former
            // base stays.
            if (std::sscanf(mapLine.c_str(), "%lx", &base) == 1)
                sectionBase_ = std::uint32_t(base);
            return;
        }
}
