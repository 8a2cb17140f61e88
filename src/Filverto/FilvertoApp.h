#pragma once
// The converter program: chooses the input's format, has a scanner library turn formats it does not
// read itself into OXF text, and reads the OXF text into the database.

#include "Filverto/ConverterApp.h"

#include "Filverto/OxfFollower.h"

#include <functional>
#include <memory>
#include <string>

class FilvertoApp : public ConverterApp {
public:
    FilvertoApp();

    bool selectFormat() override;
    bool scanObjectFile(BinaryFile& input, KivDbMk& database, int testLevel, int quietLevel) override;

private:
    enum class Step { Failed, Skipped, Converted };
    Step scannerStep(const char* loadKey, const char* libraryKey, bool forced, const char* missing,
                     const char* refused, bool elfStep);
    // Runs a conversion of the input into the OXF file, which then becomes the input. With an output, the
    // conversion writes that text, which a kept one's final name (written) takes only once the database
    // made from it holds something.
    // With follow, the text is read into the database while it is written.
    Step convertToOxf(const std::string& oxfName, const std::function<const char*()>& convert,
                      std::unique_ptr<IntermediateText> output = nullptr, const std::string& written = {},
                      bool follow = false);
    // The built-in TI COFF converter, after the ELF/DWARF scanner has declined the file.
    Step tiCoffStep();
    Step coffStep();

    // The reading of a text read as it was written, whose outcome the scan reports.
    std::unique_ptr<OxfFollower> followed_;
};
