#pragma once
// The parts of a module that carry no debug information, read the same way by both readers up to the
// wording of their verbose lines. Each part reader moves to the part's offset and returns the read
// position to where it was.

#include "ByteSource.h"
#include "SegmentTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace ieee695 {

struct PartContext {
    ByteSource& in;
    fst::FstTables& tables;
    SegmentTable& segments;
    Dialect dialect;
    std::string fileName;
    // Set by the AD extension part.
    bool caseInsensitive = false;

    bool verbose() const { return tables.options.verbose; }
    // A record, letter or required number the format does not allow here.
    [[noreturn]] void unexpected() const;
    uint32_t required_number();
};

// The two bytes of a record whose code takes a letter or block type, without taking them; -1 at the end.
int peek_pair(ByteSource& in);

struct ModuleHeader {
    std::string processor;
    std::string module;
    // Offsets of the AD extension, environment, segment, external, debug information, data, trailer
    // and module end parts; 0 where a part is absent.
    std::array<uint32_t, 8> parts{};
};

ModuleHeader read_header(PartContext& c);
void read_ad_extension_part(PartContext& c, uint32_t offset);
void read_environment_part(PartContext& c, uint32_t offset);
void read_segment_part(PartContext& c, uint32_t offset);
void read_data_part(PartContext& c, uint32_t offset);
void read_trailer_part(PartContext& c, uint32_t offset);
void read_module_end_part(PartContext& c, uint32_t offset);

// A public name of the external part, its one leading underscore dropped.
struct PublicName {
    std::string name;
    // The name as the file spells it, underscore and all.
    std::string rawName;
    uint32_t index = 0;
    uint32_t type = 0;
    uint32_t attribute = 0;
    // The fourth attribute number; the PLC dialect gives the memory letter there.
    uint32_t fourth = 0;
    bool haveFourth = false;
    uint32_t value = 0;
    uint32_t section = 0;
};
void read_external_part(PartContext& c, uint32_t offset,
                        const std::function<void(const PublicName&)>& onName);
// The storage class of a public name by its attribute definition (8 and 20 static, 16 static in no known
// memory space, 19 global); any other definition is an unexpected record.
uint8_t public_storage_class(PartContext& c, const PublicName& n);
// The verbose line of a public name as it becomes a symbol.
void show_public_symbol(PartContext& c, const PublicName& n, const fst::FstSymbol& s);

// The parts whose contents are the reader's own, each given its part's offset.
struct ReaderParts {
    // Called once the header is read, before any part.
    std::function<void(const ModuleHeader&)> header;
    std::function<void(uint32_t)> debug;
    std::function<void(uint32_t)> external;
};

// Reads the header and every part present, the debug part before the external part so that a public
// name the debug part has already made a symbol is known when the external part comes to it.
ModuleHeader read_module(PartContext& c, const ReaderParts& reader);

} // namespace ieee695
