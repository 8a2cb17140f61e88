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
    // Walks the stabs; null when done or when a section is missing, the damage text when the sections
    // lie outside the file. A source name outside the string section ends the walk quietly; the
    // records written before it stay in the output.
    const char* readStabs(CoffHeader& header, CoffOxfWriter& writer);

private:
    std::uint32_t stabOffset_ = 0, stabSize_ = 0;
    std::uint32_t stringOffset_ = 0, stringSize_ = 0;
};
