#pragma once
// TASKING IEEE-695 files built for the tests, and a converter whose messages and files stay with the test.

#include "Halvscan.h"
#include "OxfText.h"
#include "TaskingBuilder.h"
#include "TempFolder.h"

#include <fstream>
#include <iterator>
#include <string>

struct HalvscanRun {
    HalvscanRun() {
        halvscan.set_printer([this](std::string_view message) { printed.append(message); });
    }
    std::string file(const std::string& name) const { return folder.file(name); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Writes the bytes as the input, converts them and reads back the OXF text; the result is Convert's,
    // "" for success.
    std::string convert(const std::string& bytes, int testLevel = 0, const std::string& input = "prog.abs") {
        write(input, bytes);
        return convertFile(file(input), file("out.oxf"), testLevel);
    }
    std::string convertFile(const std::string& input, const std::string& oxf, int testLevel = 0) {
        printed.clear();
        const char* error = halvscan.Convert(input.c_str(), oxf.c_str(), testLevel);
        text = read(oxf);
        result = parseOxf(text);
        return error ? error : "";
    }

    TempFolder folder;
    halvscan::Halvscan halvscan;
    std::string printed;
    std::string text;
    OxfFile result;
};

// The input name as the messages show it.
inline std::string halvscanUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
