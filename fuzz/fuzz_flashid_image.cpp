// The flash image file reader over a file as a user would hand it: for half of the inputs the CRC field
// is made right so that the unscrambling and the copy into the image are reached.

#include "FuzzInputFile.h"
#include "core/Checksums.h"
#include "tools/OrvFlashID/OrvFlashID.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file("flashid-image");
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 28 && (data[size - 1] & 1)) {
        bytes.pop_back();
        const std::uint32_t claimed =
            std::uint32_t(bytes[20] | bytes[21] << 8 | bytes[22] << 16) | std::uint32_t(bytes[23]) << 24;
        const std::size_t length = std::min<std::size_t>(claimed, bytes.size() - 28);
        const std::uint32_t crc = crc32(bytes.data() + 28, length);
        for (int i = 0; i < 4; ++i)
            bytes[std::size_t(24 + i)] = std::uint8_t(crc >> (8 * i));
    }
    const char* path = file.write(bytes.data(), bytes.size());
    if (!path)
        return 0;
    static orvflash::OrvFlashID flash;
    if (!flash.IdArea() && !flash.AllocImage())
        return 0;
    if (!flash.ReadImageFile(path) && std::strlen(flash.LastError()) == 0)
        __builtin_trap(); // every refusal of a file says why
    (void)flash.FormatModelRecord();
    (void)flash.FormatPrnRecord();
    (void)flash.RecordOffset();
    return 0;
}
