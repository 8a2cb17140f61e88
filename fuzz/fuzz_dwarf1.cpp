// The DWARF 1 walk of Dwarvik. The fuzz bytes are the contents of the .debug and .line sections, which
// the target puts into a small ELF file of its own so that no time goes into the container:
//   byte 0       bit 0 set: the file is big-endian
//   bytes 1, 2   length of .line (little-endian), taken from the end of the input
//   the rest     .debug, then .line

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" const char* Convert(const char* options, const char* inputs, const char* oxfName, int testLevel);

namespace {

struct ElfWriter {
    bool big;
    std::vector<std::uint8_t> bytes;
    void put(std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * (big ? size - 1 - i : i)));
    }
};

std::vector<std::uint8_t> elfWith(bool big, const std::uint8_t* debug, std::size_t debugSize,
                                  const std::uint8_t* line, std::size_t lineSize) {
    static const char names[] = "\0.debug\0.line\0.shstrtab";
    ElfWriter w{big, std::vector<std::uint8_t>(52, 0)};
    const std::uint32_t debugAt = 52;
    w.bytes.insert(w.bytes.end(), debug, debug + debugSize);
    const auto lineAt = std::uint32_t(w.bytes.size());
    w.bytes.insert(w.bytes.end(), line, line + lineSize);
    const auto namesAt = std::uint32_t(w.bytes.size());
    w.bytes.insert(w.bytes.end(), names, names + sizeof names);
    while (w.bytes.size() % 4)
        w.bytes.push_back(0);
    const auto sectionsAt = std::uint32_t(w.bytes.size());
    w.bytes.resize(w.bytes.size() + 4 * 40, 0);
    struct Section {
        std::uint32_t name, offset, size;
        std::uint32_t type;
    } sections[] = {{1, debugAt, std::uint32_t(debugSize), 1},
                    {8, lineAt, std::uint32_t(lineSize), 1},
                    {14, namesAt, std::uint32_t(sizeof names), 3}};
    for (int i = 0; i < 3; ++i) {
        std::size_t at = sectionsAt + 40 * std::size_t(i + 1);
        w.put(at, sections[i].name, 4);
        w.put(at + 4, sections[i].type, 4);
        w.put(at + 16, sections[i].offset, 4);
        w.put(at + 20, sections[i].size, 4);
        w.put(at + 32, 1, 4);
    }
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, std::uint8_t(big ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), w.bytes.begin());
    w.put(16, 2, 2);  // executable
    w.put(18, 20, 2); // a machine without an address mask
    w.put(20, 1, 4);
    w.put(32, sectionsAt, 4);
    w.put(40, 52, 2);
    w.put(42, 32, 2);
    w.put(46, 40, 2);
    w.put(48, 4, 2);
    w.put(50, 3, 2);
    return w.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const bool big = (data[0] & 1) != 0;
    const std::size_t rest = size - 3;
    const std::size_t lineSize = std::min<std::size_t>(rest, std::size_t(data[1] | data[2] << 8));
    const std::uint8_t* debug = data + 3;
    const std::vector<std::uint8_t> image =
        elfWith(big, debug, rest - lineSize, debug + rest - lineSize, lineSize);
    const std::string path = fuzz::writeInput("dwarf1.elf", image.data(), image.size());
    const std::string oxf = fuzz::scratchFile("dwarf1.oxf");
    // The trace too: it reads every attribute value the records do not.
    Convert(nullptr, path.c_str(), oxf.c_str(), (data[0] & 2) != 0 ? 1 : 0);
    return 0;
}
