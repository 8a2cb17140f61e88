#pragma once
// Reading back the OXF text that the writer produced, and running the scanner library on inputs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct OxfRecord {
    std::string table;
    int index = -1;
    std::map<std::string, std::string> fields; // value text as written, without ';'
    std::vector<uint8_t> body;                 // Code bytes
};

struct OxfFile {
    std::string text;
    std::vector<OxfRecord> records;
    std::vector<std::string> comments; // comment lines without "// "

    std::vector<const OxfRecord*> all(const std::string& table) const;
    // The value of an Attrib record, "" when none.
    std::string attrib(const std::string& name) const;
    bool hasComment(const std::string& part) const;
};

OxfFile parseOxf(const std::string& text);
uint32_t parseNumber(const std::string& text);
std::string unquote(const std::string& text);

struct Conversion {
    bool loaded = false;
    std::string error; // Convert's result text, "" for success
    OxfFile oxf;
};
// Loads the scanner library from the program folder, calls SetOptions (when options are given) and
// Convert, and reads the OXF file.
Conversion convertWithDwarvik(const std::string& inputs, int testLevel = 0, const char* options = nullptr);
int checkWithDwarvik(const std::string& inputs);
