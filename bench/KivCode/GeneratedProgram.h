/*
 * Constructing a Program fills an image with pseudo-random instructions and, in the same loop,
 * writes the OXF text that describes their labels and lines. The converter then turns the text
 * into a database, which is opened, and the image is loaded at Base. Users check that opened is 0
 * before they connect symbols and memory to a listing.
 */
#pragma once
// A generated 1 MB Thumb-2 program for the listing benchmarks: a line record every few instructions and a
// label every 512 bytes, converted by the converter into a symbol database, and its code image.

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ImageDataSrc.h"
#include "KivSym/KivSymBase.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace benchprogram {

constexpr std::uint32_t Base = 0x100000;
constexpr std::uint32_t ImageSize = 0x100000;

struct Program {
    Program() : memory("Bench.memory"), symbols("Bench.KivSym") {
        // The fixed seed makes every run measure the same program.
        std::mt19937 random(7);
        std::vector<std::uint8_t> image;
        std::ofstream oxf(folder.file("bench.oxf"));
        oxf << "Attrib.0{\nname=\"CPU\";\nvalue=\"ARM\";\n}\nSource.0{\npath=\"/bench/code.c\";\n}\n"
               "Module.0{\nname=\"code\";\nlanguage=c;\n}\n";
        int lines = 0, labels = 0, sinceLine = 0;
        while (image.size() < ImageSize) {
            const std::uint32_t address = Base + static_cast<std::uint32_t>(image.size());
            // Only instruction starts are tested: a wide instruction begun at offset 510 covers
            // 512, and no label is written there.
            if (address % 512 == 0)
                oxf << "Symbol." << labels++ << "{\nname=\"l" << address << "\";\naddress=0x" << std::hex
                    << address << std::dec << ";\ntype=label;\nstorageClass=static;\n}\n";
            // The counter gives one record per six instructions, the first at the sixth.
            if (sinceLine++ == 5) {
                sinceLine = 0;
                oxf << "Line." << lines << "{\naddress=0x" << std::hex << address << std::dec
                    << ";\nnumber=" << lines + 1 << ";\nmodule=@Module.0;\nsource=@Source.0;\n}\n";
                ++lines;
            }
            // One instruction in four is 32 bits wide.
            const bool wide = random() % 4 == 0 && image.size() + 4 <= ImageSize;
            // First halfwords from 0xF000 to 0xF7FF open a 32-bit Thumb-2 instruction, while
            // values below 0xE000 are complete 16-bit ones. Wide needs four free bytes, so the
            // image ends exactly at ImageSize.
            const std::uint16_t first = wide ? static_cast<std::uint16_t>(0xF000 | (random() & 0x7FF))
                                             : static_cast<std::uint16_t>(random() % 0xE000);
            image.push_back(static_cast<std::uint8_t>(first));
            image.push_back(static_cast<std::uint8_t>(first >> 8));
            if (wide) {
                image.push_back(static_cast<std::uint8_t>(random()));
                image.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        // Closing flushes the text before the converter reads it.
        oxf.close();
        captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", folder.file("bench.oxf"), "-f", "oxf",
                       "-c" + folder.path().string()});
        opened = symbols.open(folder.file("bench.kdb"));
        memory.load(Base, image);
    }
    // Declared first and so destroyed last, after the symbols that opened a file in it.
    TempFolder folder;
    ImageDataSrc memory;
    KivSymBase symbols;
    int opened = -1;
};

} // namespace benchprogram
