// A damaged IEEE-695 module read through both byte sources and both readers' rules for the parts they
// share: every input ends in a message or is read, and no read leaves the input's bytes.

#include "DebugPart.h"
#include "Parts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void read_one(const std::uint8_t* data, std::size_t size, ieee695::Dialect dialect, bool fromMemory) {
    fst::FstTables tables;
    tables.options.verbose = true;
    tables.set_printer([](std::string_view) {});
    std::unique_ptr<ieee695::ByteSource> in;
    std::vector<char> copy(data, data + size);
    if (fromMemory) {
        in = std::make_unique<ieee695::MemorySource>(tables, std::vector<uint8_t>(data, data + size));
    } else {
        tables.input.transfer(1, copy.data(), static_cast<uint32_t>(copy.size()), 0);
        tables.input.seek(0, 0);
        in = std::make_unique<ieee695::PagedSource>(tables, "FUZZ.ABS");
    }
    ieee695::SegmentTable segments(tables, dialect);
    ieee695::PartContext c{*in, tables, segments, dialect, "FUZZ.ABS"};
    ieee695::ReaderParts parts;
    parts.debug = [&](uint32_t offset) { ieee695::read_debug_part(c, offset, {}); };
    parts.external = [&](uint32_t offset) {
        ieee695::read_external_part(c, offset, [](const ieee695::PublicName&) {});
    };
    try {
        ieee695::read_module(c, parts);
    } catch (const fst::FstFatal&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_one(data, size, ieee695::Dialect::Plc, false);
    read_one(data, size, ieee695::Dialect::Plc, true);
    read_one(data, size, ieee695::Dialect::Tasking, true);
    return 0;
}
