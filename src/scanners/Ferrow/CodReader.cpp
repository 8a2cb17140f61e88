/*
 * Turns a block-structured COD file into FST code, modules, lines and symbols. Block 0 is a
 * directory, held for the whole run because the code, name, line and symbol passes take their
 * block numbers from it. Each name entry that is kept becomes a module, and its lines are gathered
 * at once, while the file number and the new module number are both at hand. A block that can't be
 * read ends the run through the fatal error path.
 */
#include "CodReader.h"

#include "Ferrow.h"

#include <array>
#include <strings.h>

namespace ferrow {

using namespace fst;

namespace {

constexpr int32_t kBlockSize = 512;
constexpr uint32_t kCodeIndexEntries = 128;
constexpr uint32_t kNamesPerBlock = 8, kNameEntrySize = 64;
// 85 entries of 6 bytes fill 510 bytes, so the last two bytes of a line block belong to no entry.
constexpr uint32_t kLinesPerBlock = 85, kLineEntrySize = 6;
constexpr uint32_t kSymbolsPerBlock = 32, kSymbolEntrySize = 16, kSymbolNameLimit = 12;

using Block = std::array<uint8_t, kBlockSize>;

class CodReader {
public:
    explicit CodReader(Ferrow& f) : f_(f), t_(f.tables) {}

    void run();

private:
    // Block numbers come from the file: one that lies past its end ends the run.
    void read(uint32_t number, Block& block) {
        // The product is formed in 64 bits and checked before it is narrowed, so a large block
        // number can't wrap to a valid offset. Block 3 covers bytes 1536 to 2047 and needs a file
        // of at least 2048 bytes.
        int64_t at = int64_t{number} * kBlockSize;
        if (at + kBlockSize > t_.input.size() ||
            !t_.input.read_at(static_cast<int32_t>(at), block.data(), kBlockSize))
            t_.fatal_error("Error reading input file %s\n", f_.fileName.c_str());
    }
    void addLines(uint32_t fileNumber, int module);

    Ferrow& f_;
    FstTables& t_;
    Block directory_{};
};

void CodReader::run() {
    const bool verbose = t_.options.verbose;
    t_.print("Compiling COD file %s\n", f_.fileName.c_str());
    read(0, directory_);
    // The file is made of whole blocks: a part of one at its end is a file cut short, whichever of its
    // blocks the tables read.
    if (t_.input.size() % kBlockSize != 0)
        t_.fatal_error("damaged COD file: it ends %ld bytes into a block - cut short\n",
                       static_cast<long>(t_.input.size() % kBlockSize));
    t_.header.format = kFormatCod;
    t_.header.family = 3;

    Block block;
    // The position of an entry gives the load address and its value the block that holds the code:
    // entry 3 loads at 0x600. Zero marks an address range without code, and the 128 entries
    // together span 64 KB.
    for (uint32_t k = 0; k < kCodeIndexEntries; ++k) {
        uint16_t number = getU16(&directory_[k * 2]);
        if (number == 0)
            continue;
        read(number, block);
        t_.add_code(0, block.data(), k * kBlockSize, kBlockSize, -1);
        if (verbose)
            t_.print("Code: addr=%08lX size=%d\n", static_cast<unsigned long>(k * kBlockSize), kBlockSize);
    }

    uint16_t firstName = getU16(&directory_[0x1AE]), lastName = getU16(&directory_[0x1B0]);
    if (firstName != 0) {
        // Both ends of the range are included. The counter is wider than the 16-bit limits, since
        // a 16-bit one would wrap at 65535 and never pass the last block.
        for (uint32_t b = firstName; b <= lastName; ++b) {
            read(b, block);
            for (uint32_t e = 0; e < kNamesPerBlock; ++e) {
                const uint8_t* entry = &block[e * kNameEntrySize];
                size_t length = std::min<size_t>(entry[0], kNameEntrySize - 1);
                if (length == 0)
                    continue;
                std::string name(reinterpret_cast<const char*>(entry + 1), length);
                // Text after an embedded NUL is dropped. Without a NUL, find gives npos and the
                // minimum keeps the full size.
                name.resize(std::min(name.size(), name.find('\0')));
                // File numbers count slots, including empty and skipped ones: slot 2 of the second
                // name block is file 10. Counting only kept names would attach lines to the wrong
                // module.
                uint32_t fileNumber = e + kNamesPerBlock * (b - firstName);
                size_t dot = name.find('.');
                // Headers get no module, so their lines are not added either. The extension starts
                // at the first dot, and other names lose theirs: "main.c" becomes "main".
                if (dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, "h") == 0)
                    continue;
                if (dot != std::string::npos)
                    name.resize(dot);
                FstModule module;
                module.language = 0;
                int number = t_.add_module(module, name, nullptr);
                if (verbose)
                    t_.print("Module: \"%s\"\n", name.c_str());
                addLines(fileNumber, number);
            }
        }
    }

    uint16_t firstSymbol = getU16(&directory_[0x1AA]), lastSymbol = getU16(&directory_[0x1AC]);
    if (firstSymbol != 0) {
        for (uint32_t b = firstSymbol; b <= lastSymbol; ++b) {
            read(b, block);
            for (uint32_t e = 0; e < kSymbolsPerBlock; ++e) {
                // An entry is a length byte, 12 name characters, a byte that is not read, and the
                // 16-bit value at offset 14.
                const uint8_t* entry = &block[e * kSymbolEntrySize];
                // The name has room for 12 characters; a longer length byte is cut to the entry.
                size_t length = std::min<size_t>(entry[0], kSymbolNameLimit);
                if (entry[0] == 0)
                    continue;
                std::string name(reinterpret_cast<const char*>(entry + 1), length);
                name.resize(std::min(name.size(), name.find('\0')));
                FstSymbol symbol;
                symbol.value = getU16(entry + 14);
                symbol.space = 6;
                t_.add_symbol(symbol, name);
                if (verbose)
                    t_.print("Symbol: \"%s\" addr=%08lX mem=%d type=%u\n", name.c_str(),
                             static_cast<unsigned long>(symbol.value), symbol.space,
                             static_cast<unsigned>(symbol.type));
            }
        }
    }
    if (verbose)
        t_.print("EOF:\n\n");
}

// Rescans the whole line range for one file and files the matches under its module number. It
// reads into a block of its own, because the caller is still walking the name block.
void CodReader::addLines(uint32_t fileNumber, int module) {
    uint16_t first = getU16(&directory_[0x1B2]), last = getU16(&directory_[0x1B4]);
    if (first == 0)
        return;
    Block block;
    for (uint32_t b = first; b <= last; ++b) {
        read(b, block);
        for (uint32_t e = 0; e < kLinesPerBlock; ++e) {
            const uint8_t* entry = &block[e * kLineEntrySize];
            // The second byte must be 0x80 or 0xC0, so zero-filled entries are passed over even
            // for file 0.
            if ((entry[1] != 0x80 && entry[1] != 0xC0) || entry[0] != fileNumber)
                continue;
            FstLine line{getU16(entry + 4), static_cast<uint32_t>(module), getU16(entry + 2)};
            t_.add_line(line);
            if (t_.options.verbose)
                t_.print("Line: #%4u addr=%08lx, mod=%ld\n", static_cast<unsigned>(line.number),
                         static_cast<unsigned long>(line.address), static_cast<long>(module));
        }
    }
}

} // namespace

void compile_cod(Ferrow& ferrow) {
    CodReader(ferrow).run();
}

} // namespace ferrow
