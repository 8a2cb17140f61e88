#pragma once
// The converter program: chooses the input's format, has a scanner library turn formats it does not
// read itself into OXF text, and reads the OXF text into the database.

#include "Filverto/ConverterApp.h"

class FilvertoApp : public ConverterApp {
public:
    FilvertoApp();

    bool selectFormat() override;
    bool scanObjectFile(BinaryFile& input, KivDbMk& database, int testLevel, int quietLevel) override;

private:
    enum class Step { Failed, Skipped, Converted };
    Step scannerStep(const char* loadKey, const char* libraryKey, bool forced, const char* missing,
                     const char* refused, bool elfStep);
};
