#pragma once
// One input through a reader of the FST converter, finishing and the OXF output, as a conversion runs.

#include "Ferrow.h"
#include "FstToOxf.h"
#include "OxfWriter.h"

#include <cstddef>
#include <cstdint>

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
    if (OpenOxfOutput("/dev/null")) {
        ferrow::fst_to_oxf(f.tables.image);
        CloseOxfOutput();
    }
}
