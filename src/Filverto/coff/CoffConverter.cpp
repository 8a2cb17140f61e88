#include "Filverto/coff/CoffConverter.h"

#include "Filverto/coff/StabsLineReader.h"

bool CoffConverter::check(const std::string& inputName) {
    return header_.check(inputName);
}

const char* CoffConverter::convert(const std::string& inputName, const std::string& outputName,
                                   int testLevel) {
    return run(inputName, outputName, testLevel, false);
}

const char* CoffConverter::convertImage(std::vector<std::uint8_t> image, int testLevel) {
    header_.setImage(std::move(image));
    out_.discard();
    return run("", "", testLevel, true);
}

const char* CoffConverter::run(const std::string& inputName, const std::string& outputName, int testLevel,
                               bool imageHeld) {
    // Whether the file is ARM is known only once it is open, so the reader is always at hand and
    // the writer asks it for ARM files only.
    StabsLineReader stabs;
    writer_.setStabsReader(&stabs);
    const char* result = writer_.write(inputName, outputName, testLevel, imageHeld);
    writer_.setStabsReader(nullptr);
    return result;
}
