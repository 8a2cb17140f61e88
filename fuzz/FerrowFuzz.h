#pragma once
// One input through a reader of the FST converter, finishing and the OXF output, as a conversion runs,
// and the output read back by the converter's OXF reader, which must take every address the writer
// wrote: its space, its bank and its form. (A basic type number the tables hold without a name of the
// format, as only a damaged file gives one, is written as a name the reader refuses: left to the reader's
// message.)

#include "Ferrow.h"
#include "FstToOxf.h"
#include "FuzzSupport.h"
#include "OxfWriter.h"
#include "QuietKivDb.h"

#include "Filverto/KivDbMk.h"
#include "Filverto/OxfParser.h"
#include "Filverto/OxfReader.h"

#include <cstddef>
#include <cstdint>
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
    OxfDatabaseSink sink(database);
    OxfParser parser(text.data(), text.size(), &sink);
    const char* message = nullptr;
    while ((message = parser.parseRecord()) && !*message) {
    }
    if (!message)
        return;
    for (const char* refused :
         {"Incorrect address space '%s'", "Wrong address format for this memory space",
          "Address value of 'bank' expected", "Bank index expected", "Address value is expected",
          "Segment value is too large", "Offset value is too large", "Number expected after : in address"})
        if (std::string(message) == refused)
            std::abort(); // the scanner wrote an address the converter does not read
}
