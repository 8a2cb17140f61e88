// Linker maps, locator maps and listings as outside input. The input holds a linker map, a locator map
// and a listing separated by NUL bytes; the module list that leads to the listing is put before the map.
#include "Filverto/maps/MapListingReader.h"
#include "Filverto/maps/TiListingSource.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Silent : MapListingReader {
    std::int32_t addSourceFile(const std::string&) override { return 0; }
    bool addLine(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return true; }
};

struct SilentTi : TiListingSource {
    void writeLine(std::uint32_t, std::uint32_t, std::int32_t) override {}
};

// One folder for the whole run, removed when the run ends.
const std::string& folder() {
    static const std::string* const path = [] {
        char pattern[] = "/tmp/fuzz_maplisting_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        auto* kept = new std::string(made);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return kept;
    }();
    return *path;
}

void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    std::string parts[3];
    std::size_t part = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2)
            ++part;
        else
            parts[part] += char(data[i]);
    }
    const std::string dir = folder();
    write(dir + "/link.map", "INPUT MODULES INCLUDED\r\n" + dir + "/FUZZ.OBJ(fuzz)\r\n" + parts[0]);
    write(dir + "/loc.map", parts[1]);
    write(dir + "/FUZZ.LST", parts[2]);
    write(dir + "/ti.map", parts[0]);

    Silent reader;
    if (reader.ReadLinkerMaps("-maps=" + dir + "/link.map," + dir + "/loc.map")) {
        reader.ReadListingLines("fuzz", 0);
        std::uint32_t address = 0;
        reader.findLocatorLabel("fuzz", "START", address);
    }
    SilentTi listing;
    std::istringstream lines(parts[2]);
    for (std::string line; std::getline(lines, line);)
        listing.processListingLine(dir + "/ti", "FUZZ", line, 0);
    return 0;
}
