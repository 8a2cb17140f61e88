#pragma once
// A converter object for a test: its messages kept, its files in a folder of the test's own.

#include "Ferrow.h"
#include "FstImage.h"
#include "OxfText.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

struct FerrowRun {
    FerrowRun() {
        ferrow.tables.set_printer([this](std::string_view piece) { printed.append(piece); });
    }
    std::string file(const std::string& name) const { return folder.file(name); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Converts and reads back the OXF text; the result is Convert's, "" for success.
    std::string convert(const std::string& key, const std::string& input, const std::string& oxf = "out.oxf",
                        int testLevel = 0) {
        std::string in = input[0] == '@' ? "@" + file(input.substr(1)) : file(input);
        std::string out = oxf[0] == '@' ? "@" + file(oxf.substr(1)) : file(oxf);
        const char* error = ferrow.Convert(key.c_str(), in.c_str(), out.c_str(), testLevel);
        text = read(file(oxf[0] == '@' ? oxf.substr(1) : oxf));
        result = parseOxf(text);
        return error ? error : "";
    }

    TempFolder folder;
    ferrow::Ferrow ferrow;
    std::string printed;
    std::string text;
    OxfFile result;
};

// Runs a reader over bytes as the entry does for one input file, then finishes the tables.
template <class Reader>
fst::FstImage read(ferrow::Ferrow& f, const std::string& bytes, Reader reader, int bank = 0) {
    f.fileName = "INPUT";
    f.bank = bank;
    f.tables.start_image();
    f.tables.input.transfer(1, const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0);
    f.tables.input.seek(0, 0);
    reader(f);
    f.tables.finish_tables();
    f.tables.store_basic_sizes();
    f.tables.write_header();
    fst::FstImage image(f.tables.image);
    EXPECT_TRUE(image.open());
    return image;
}

// A finished symbol as the readers' tests compare them.
struct SymbolRow {
    std::string name;
    uint32_t value;
    int space;
    int storageClass;
    bool operator==(const SymbolRow&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const SymbolRow& s) {
    return out << s.name << " @" << std::hex << s.value << std::dec << " space " << s.space << " sc "
               << s.storageClass;
}

// Runs Filverto on a file of the folder with the format key, checks that it made the database, and gives
// the names of the OXF file's symbols.
inline std::vector<std::string> filvertoSymbols(FerrowRun& run, const std::string& input, const char* key) {
    namespace fs = std::filesystem;
    bool ok = false;
    std::string out =
        captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", "-c", run.file(input), "-f", key}, &ok);
    EXPECT_TRUE(ok) << out;
    const std::string stem = fs::path(input).stem().string();
    EXPECT_TRUE(fs::exists(run.file(stem + ".kdb"))) << out;
    std::vector<std::string> names;
    const OxfFile oxf = parseOxf(FerrowRun::read(run.file(stem + ".oxf")));
    for (const OxfRecord* r : oxf.all("Symbol"))
        names.push_back(unquote(r->fields.at("name")));
    return names;
}
