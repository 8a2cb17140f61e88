#pragma once
// The map and listing reading that fills the symbol database: each listing becomes a Source record and
// each listing line that produced code a Line record.

#include "Filverto/maps/MapListingReader.h"

class KivDbMk;

class DbMapListingReader : public MapListingReader {
public:
    DbMapListingReader(KivDbMk* database, bool verbose) : database_(database), verbose_(verbose) {}

    std::int32_t addSourceFile(const std::string& path) override;
    bool addLine(std::int32_t module, std::int32_t source, std::int32_t line, std::uint32_t address) override;

private:
    KivDbMk* database_;
    bool verbose_;
};
