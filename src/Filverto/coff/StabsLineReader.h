#pragma once
// The source lines of an ARM COFF file, kept as stabs in the ".stab" and ".stabstr" sections, turned
// into Source and Line records after the writer's other records.

#include <cstdint>

class CoffHeader;
class CoffOxfWriter;

class StabsLineReader {
public:
    // Finds both sections by name; false when either is missing.
    bool findSections(CoffHeader& header);
    // Walks the stabs; false when a section is missing or damaged. Records written before a damaged
    // entry stay in the output.
    bool readStabs(CoffHeader& header, CoffOxfWriter& writer);

private:
    std::uint32_t stabOffset_ = 0, stabSize_ = 0;
    std::uint32_t stringOffset_ = 0, stringSize_ = 0;
};
