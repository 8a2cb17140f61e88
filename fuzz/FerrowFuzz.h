#pragma once
// One input through a reader of the FST converter, finishing and the OXF output, as a conversion runs,
// and the output read back by the converter's OXF reader, which must take whatever the writer wrote.

#include "Ferrow.h"
#include "FstToOxf.h"
#include "FuzzSupport.h"
#include "OxfWriter.h"
#include "QuietKivDb.h"

#include "Filverto/KivDbMk.h"
#include "Filverto/OxfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

template <class Reader> void convertBytes(const uint8_t* data, size_t size, Reader reader) {
    ferrow::Ferrow f;
    f.tables.set_printer([](std::string_view) {});
    f.fileName = "FUZZ";
    f.bank = size > 0 ? data[0] & 31 : 0;
    try {
        f.tables.start_image();
        if (size > 0)
            f.tables.input.transfer(1, const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
        f.tables.input.seek(0, 0);
        reader(f);
        f.tables.finish_tables();
        f.tables.store_basic_sizes();
        f.tables.write_header();
    } catch (const fst::FstFatal&) {
        return;
    }
    const std::string oxf = fuzz::scratchFile("ferrow.oxf");
    if (!OpenOxfOutput(oxf.c_str()))
        return;
    const bool written = ferrow::fst_to_oxf(f.tables.image) != 0;
    CloseOxfOutput();
    if (!written)
        return;
    std::ifstream in(oxf, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    fuzz::quietKivDb();
    KivDbMk database("KivSymBase");
    database.addName("");
    OxfReader oxfReader;
    oxfReader.write(text.data(), text.size());
    oxfReader.seek(0, SEEK_SET);
    if (!oxfReader.scan(database, 0, 1))
        std::abort(); // the scanner wrote text the converter does not read
}
