// COFF images as outside input: the TI converter's whole run, with a bank definition, and the second
// converter's header, section and symbol reads.
#include "Filverto/coff/CoffHeader.h"
#include "Filverto/coff/CoffSymbol.h"
#include "Filverto/coff/TiCoffConverter.h"

#include "core/DefComp.h"
#include "core/TxtScan.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const DefComp& banks() {
    static DefComp definition;
    // This initialiser runs only on the first call, so the text is compiled once and every run
    // shares the one tree.
    static bool compiled = [] {
        static TxtScan scan;
        scan.Init("BankArea { Name = A; Index = 1; OverlayCoffTMS {\n"
                  "  Overlay { Section = \".text\"; Index = 2; LoadAddr = \"data\" 0x100; } } }\n",
                  -1);
        return definition.Compile(&scan) == nullptr;
    }();
    (void)compiled;
    return definition;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bank listing goes to the console whatever the quiet level.
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)silenced;
    const std::vector<std::uint8_t> image(data, data + size);
    {
        TiCoffConverter converter;
        // The input's length picks the mode: bit 0 adds the bank definition, bit 1 goes in as the
        // second argument. A size of 5 gives banks and 0, 6 gives no banks and 2, 7 gives both.
        if (size & 1)
            converter.setBankDefinition(&banks(), "banks.def");
        converter.convertImage(image, int(size & 2));
    }
    CoffHeader plain;
    plain.setImage(image);
    if (!plain.openImage())
        return 0;
    for (std::uint32_t s = 0; s < plain.sectionCount(); ++s) {
        CoffSectionInfo info;
        // A COFF header's name field is eight characters, with no terminator when full, hence nine
        // bytes here.
        char name[9];
        plain.sectionInfo(std::uint16_t(s), info);
        plain.sectionInfo(std::uint16_t(s), info, name);
        plain.isCodeSection(std::uint16_t(s));
    }
    // The count comes from the image, so the cap bounds the work when a small file claims a huge
    // table.
    for (std::uint32_t i = 0; i < plain.symbolCount() && i < 4096; ++i) {
        CoffSymbol symbol;
        if (!plain.readSymbol(i, symbol))
            break;
        // At the last symbol this index equals the symbol count, one past the table's end.
        plain.readAux(i + 1, symbol);
        symbol.name(plain);
        symbol.fileName(plain);
        symbol.kind();
        symbol.memberOffset();
        symbol.locationValue();
    }
    return 0;
}
