/*
 * Reads the symbols of a 2500AD file into the staging tables. The first byte picks the layout: one
 * marker hands the file to compile_2500ad_c, another announces long names, and any other value
 * already belongs to the first short record. Each fixed-size record gets its type and memory space
 * from apply_type_code or decodeNibbles and is stored with add_symbol. Reading ends well when the
 * end byte follows a record; running out of input before that is an error.
 */
#include "SymbolFileReaders.h"

#include "CFileReader.h"
#include "Ferrow.h"

#include <array>

namespace ferrow {

using namespace fst;

namespace {

constexpr int kLongForm = 0xE0, kCForm = 0xFC, kEnd = 0xFF;
constexpr size_t kLongName = 32, kShortName = 10;

struct Decoded {
    uint32_t type;
    uint8_t space;
    bool bankRule = true;
};

// Short-name files of the other families: memory space in the low nibble, type in the high one.
Decoded decodeNibbles(uint8_t code) {
    // Code 0x21 has low 1 and high 2, hence space 2 and type 3. A low nibble past its table gives
    // space 6, a high one type 0.
    static constexpr std::array<uint8_t, 7> kSpaces{0, 2, 0, 4, 1, 6, 5};
    static constexpr std::array<uint32_t, 5> kTypes{0, 1, 3, 7, 12};
    unsigned low = code & 0x0F, high = code >> 4;
    Decoded d{high < kTypes.size() ? kTypes[high] : 0, low < kSpaces.size() ? kSpaces[low] : uint8_t{6}};
    // Space 4 overrides the type from the table: 0x13 would be type 1 but becomes 12.
    if (d.space == 4 && high < kTypes.size()) {
        d.type = 12;
        d.bankRule = false;
    }
    return d;
}

} // namespace

// Changes just the parts of d that the code determines, so the caller's defaults survive in the
// rest: code 2 applied to type 0, space 1 gives type 3, still in space 1.
TypeAndSpace apply_type_code(uint8_t code, uint32_t address, TypeAndSpace d) {
    switch (code) {
    case 0:
        d.space = 0;
        break;
    case 1:
        d.type = 1;
        break;
    case 2:
        d.type = 3;
        break;
    case 3:
        d.type = 7;
        break;
    case 4:
        d.type = 9;
        break;
    case 5:
        d.type = 10;
        break;
    case 6:
        d.type = 12;
        d.space = address < 0x80 ? 4 : 5;
        break;
    case 7:
        d.type = 1;
        d.space = 2;
        break;
    case 8:
        d.space = 1;
        break;
    default:
        d.space = 6;
        break;
    }
    return d;
}

void compile_2500ad(Ferrow& f) {
    FstTables& t = f.tables;
    PagedBuffer& input = t.input;
    const auto fail = [&] { t.fatal_error("Error reading 2500AD file %s\n", f.fileName.c_str()); };

    t.header.format = kFormat2500AD;
    t.header.family = f.processor.find("51") != std::string::npos ? 1 : 3;
    int first = input.get_byte();
    if (first < 0)
        fail();
    if (first == kCForm) {
        compile_2500ad_c(f);
        return;
    }
    const bool longForm = first == kLongForm;
    // Without a marker the byte just read is the first of a name, so reading restarts at offset 0.
    if (!longForm)
        input.seek(0, 0);
    const size_t nameWidth = longForm ? kLongName : kShortName;
    const bool codeTypes = longForm || t.header.family == 3;
    const Decoded start{0, static_cast<uint8_t>(!longForm && t.header.family == 3 ? 1 : 2)};

    t.print("Compiling 2500AD file %s\n", f.fileName.c_str());
    if (t.options.verbose)
        t.print("\nBOF:\n");
    std::array<uint8_t, kLongName + 4> record{};
    const size_t recordSize = nameWidth + 4;
    while (input.position() < input.size()) {
        if (!input.read_at(input.position(), record.data(), static_cast<uint32_t>(recordSize)))
            fail();
        input.seek(static_cast<int32_t>(recordSize), 1);
        // A full name field has no terminating NUL: it is read to the field's width only.
        std::string name(reinterpret_cast<const char*>(record.data()), nameWidth);
        name.resize(std::min(name.size(), name.find('\0')));
        // The high byte comes first: 0x12, 0x34 is 0x1234.
        uint32_t value = static_cast<uint32_t>(record[nameWidth] << 8 | record[nameWidth + 1]);
        uint8_t code = record[nameWidth + 3];
        Decoded d = start;
        if (codeTypes) {
            TypeAndSpace applied = apply_type_code(code, value, {start.type, start.space});
            d.type = applied.type;
            d.space = applied.space;
        } else {
            d = decodeNibbles(code);
        }

        FstSymbol symbol;
        symbol.value = value;
        symbol.type = d.type;
        symbol.space = d.space;
        // The bank goes into the upper half: value 0x9000 in bank 2 becomes 0x29000. With a
        // bankSize of 32, values below 0x8000 stay as they are.
        if (d.bankRule && d.space == 0 && (t.bankSize == 64 || (t.bankSize == 32 && value >= 0x8000)))
            symbol.value = static_cast<uint32_t>(f.bank) << 16 | value;
        t.add_symbol(symbol, name);
        if (t.options.verbose)
            t.print("Symbol: \"%s\" addr=%08lX mem=%d\n", name.c_str(),
                    static_cast<unsigned long>(symbol.value), symbol.space);
        // Looks one byte ahead for the end mark; any other byte starts the next record and is
        // given back below.
        int next = input.get_byte();
        if (next == kEnd) {
            if (t.options.verbose)
                t.print("\nEOF:\n");
            return;
        }
        if (next < 0)
            break;
        input.seek(-1, 1);
    }
    fail();
}

} // namespace ferrow
