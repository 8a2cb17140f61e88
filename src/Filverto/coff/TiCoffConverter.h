#pragma once
// The built-in converter of TI COFF files (TMS320 families and TMS470) into OXF text. Everything one
// conversion needs lives in the converter object, so each run starts from a clean state.

#include "Filverto/coff/CoffConverterBase.h"
#include "Filverto/coff/CoffSymbol.h"
#include "Filverto/coff/OxfTextOutput.h"
#include "Filverto/coff/TiCoffHeader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DefTree;

// What the writer keeps from one record to the next; every counter is raised before use, so the first
// record of each table gets index 0.
struct TiCoffWriterState {
    TiCoffHeader* header = nullptr;
    int testLevel = 0;
    std::vector<std::int32_t> typeSlots;
    std::int32_t symbolCounter = -1;
    std::int32_t lineCounter = -1;
    std::int32_t moduleCounter = -1;
    std::int32_t sourceCounter = -1;
    std::int32_t currentSource = -1;
    std::int32_t moduleOverride = -1;
    std::int32_t typeCounter = -1;
    std::int32_t memberCounter = -1;
    std::int32_t blockCounter = -1;
    std::int32_t codeCounter = -1;
    std::vector<std::string> sourcePaths;
    // The Module record written last for each source path, at the path's position.
    std::vector<std::int32_t> sourceModules;
    std::unordered_map<std::string, std::int32_t> sourceIndex;
};

class TiCoffConverter : public CoffConverterBase {
public:
    TiCoffConverter();

    bool check(const std::string& inputName) override;
    const char* convert(const std::string& inputName, const std::string& outputName, int testLevel) override;

    // The compiled bank definition and its file name as typed; none by default.
    void setBankDefinition(const DefTree* definition, const std::string& fileName);
    // Converts an image held in memory; the text is gathered and dropped (fuzz targets and benchmarks).
    const char* convertImage(std::vector<std::uint8_t> image, int testLevel);

    const TiCoffHeader& header() const { return header_; }
    const TiCoffWriterState& state() const { return state_; }

private:
    const char* writeOxf(const std::string& inputName, const std::string& outputName, int testLevel,
                         bool imageHeld);
    const char* writeSymbols();
    void writeSourceFile(TiCoffSymbol& symbol);
    const char* writeSections();
    const char* writeCode(std::uint16_t section, const CoffSectionInfo& info);
    void writeAttribute(int index, const std::string& name, const std::string& value);
    void recordStart(const char* table, std::int32_t index);

    TiCoffHeader header_;
    TiCoffWriterState state_;
    OxfTextOutput out_;
    const DefTree* bankDefinition_ = nullptr;
    std::string bankFileName_;
    std::string listingBaseName_;
};

// A quoted OXF string: backslash before backslash and double quote, x for every byte outside 0x20-0x7F.
std::string oxfQuoted(std::string_view text);
