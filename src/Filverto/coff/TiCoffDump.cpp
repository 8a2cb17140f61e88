// The raw symbol-table entries as comment lines, written in test mode before the records they give.

#include "Filverto/coff/TiCoffConverter.h"

#include <cstdio>

namespace {

std::string hexText(const char* pattern, std::uint32_t value) {
    char text[24];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Names go into a comment line, so a control character in them must not end the line.
std::string commentText(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = 'x';
    return line;
}

} // namespace

void TiCoffConverter::dumpEntry(std::uint32_t index, TiCoffSymbol& symbol) {
    const std::uint8_t* e = symbol.entry();
    out_.line("// Symbol  #" + std::to_string(index));
    if ((e[0] | e[1] | e[2] | e[3]) == 0) {
        const std::uint32_t offset = symbol.stringOffset();
        out_.line("//   s.n_offset = " + hexText("0x%08x", offset) + "=\"" +
                  commentText(header_.stringAt(offset)) + "\"");
    } else {
        out_.line("//   s_name = \"" + commentText(symbol.name(header_)) + "\"");
    }
    out_.line("//   s.n_value = " + hexText("0x%08x", symbol.value()));
    out_.line("//   s.n_scnum = " + hexText("0x%04x", std::uint32_t(std::int32_t(symbol.sectionNumber()))));
    out_.line("//   s.n_type = " + hexText("0x%04x", symbol.type()));
    out_.line("//   s.n_sclass = " + hexText("0x%02x", std::uint32_t(std::int32_t(std::int8_t(e[16])))));
    out_.line("//   s.n_numaux = " + hexText("0x%02x", std::uint32_t(std::int32_t(std::int8_t(e[17])))));
}

void TiCoffConverter::dumpAux(std::uint32_t index, const TiCoffSymbol& symbol) {
    std::string data = "//  data=";
    for (int i = 0; i < CoffSymbolSize; ++i)
        data += hexText(" %02x", symbol.aux()[i]);
    out_.line("// Aux #" + std::to_string(index));
    out_.line(data);
}
