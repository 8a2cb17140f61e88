// The board-configuration file the VC33 target library reads at start: header, processor records and
// the board data block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInputFile.h"
#include "Vc33Target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("vc33board");
    const char* path = file.write(data, size);
    if (!path)
        return 0;
    std::vector<std::uint8_t> block;
    int position = 0;
    const int rc = ReadBoardFile(path, "CPU_A", block, position);
    // A found processor comes with a block no larger than the file.
    if (rc == 0 && (position < 1 || block.size() > size))
        __builtin_trap();
    return 0;
}
