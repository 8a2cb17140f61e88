// A 2500AD C symbol file and its Debug Control File: two bytes give the symbol file's length, the
// symbol file follows and the rest is the DCF.
#include "FerrowFuzz.h"
#include "FuzzInputFile.h"

#include "SymbolFileReaders.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile reserved("ferrow_2500ad_c");
    static const char* reservedPath = reserved.write(data, 0);
    static const std::string base = reservedPath ? reservedPath : "/tmp/ferrow_2500ad_c";
    static const std::string dcf = base + ".dcf";
    if (size < 2)
        return 0;
    size_t symbols = std::min<size_t>(size - 2, size_t{data[0]} << 8 | data[1]);
    if (std::FILE* file = std::fopen(dcf.c_str(), "wb")) {
        std::fwrite(data + 2 + symbols, 1, size - 2 - symbols, file);
        std::fclose(file);
    }
    convertBytes(data + 2, symbols, [](ferrow::Ferrow& f) {
        f.inputName = base + ".sym";
        ferrow::compile_2500ad(f);
    });
    std::remove(dcf.c_str());
    return 0;
}
