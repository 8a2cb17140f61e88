#pragma once
// The built-in converter of CR16, CR32, ARM and Z8 COFF files into OXF text, offered the files the TI
// converter declines.

#include "Filverto/coff/CoffConverterBase.h"
#include "Filverto/coff/CoffHeader.h"
#include "Filverto/coff/CoffOxfWriter.h"
#include "Filverto/coff/OxfTextOutput.h"

#include <cstdint>
#include <string>
#include <vector>

class CoffConverter : public CoffConverterBase {
public:
    CoffConverter() : writer_(header_, out_) {}

    bool check(const std::string& inputName) override;
    const char* convert(const std::string& inputName, const std::string& outputName, int testLevel) override;
    // The bank definition file as typed on the command line; it only adds an attribute.
    void setBankFileName(const std::string& name) { writer_.setBankFileName(name); }
    // Converts an image held in memory; the text is kept in memory (fuzz targets and tests).
    const char* convertImage(std::vector<std::uint8_t> image, int testLevel);

    const CoffHeader& header() const { return header_; }
    const OxfTextOutput& output() const { return out_; }

private:
    const char* run(const std::string& inputName, const std::string& outputName, int testLevel,
                    bool imageHeld);

    CoffHeader header_;
    OxfTextOutput out_;
    CoffOxfWriter writer_;
};
