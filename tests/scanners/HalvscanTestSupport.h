#pragma once
// TASKING IEEE-695 files built for the tests, and a converter whose messages and files stay with the test.

#include "Halvscan.h"
#include "Ieee695Builder.h"
#include "OxfText.h"
#include "TempFolder.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

// A module for the processor with the parts given by their ASW position: 2 segment, 3 external,
// 4 debug, 5 data, 6 trailer; the AD extension, environment and module end parts are always there.
inline std::string taskingModule(const std::string& processor, std::array<std::string, 8> parts = {}) {
    Ieee695Builder ad;
    ad.NN(1, "prog").ATN(1, 0, 37, {1, 2}).ATN(1, 0, 38, {1});
    Ieee695Builder environment;
    environment.NN(50, "env").ATN(50, 0, 52, {0});
    if (parts[0].empty())
        parts[0] = ad.str();
    if (parts[1].empty())
        parts[1] = environment.str();
    parts[7] = Ieee695Builder().ME().str();
    return Ieee695Builder::module(parts, "prog", processor);
}

// One public name with its ATI attribute definition and, when given, its memory id.
inline Ieee695Builder& publicName(Ieee695Builder& b, uint32_t index, const std::string& name, uint32_t value,
                                  uint32_t definition = 19, int memoryId = -1, uint32_t type = 16) {
    b.NI(index, name);
    if (memoryId >= 0)
        b.ATI(index, {type, definition, static_cast<uint32_t>(memoryId)});
    else
        b.ATI(index, {type, definition});
    return b.ASI(index, value);
}

struct HalvscanRun {
    HalvscanRun() {
        halvscan.set_printer([this](std::string_view piece) { printed.append(piece); });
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
