// The configuration image reader over an image as the emulator sends it: the checksum is made right for
// half of the inputs so that the entry walk is reached, and every look-up runs on an exact-size copy.

#include "modules/emu_c3x/ConfImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> image(data, data + size);
    if (size >= 7 && (data[size - 1] & 1)) {
        image.pop_back();
        const std::size_t l = std::size_t(image[4] | image[5] << 8);
        if (6 + l <= image.size()) {
            const std::uint32_t crc = crc32Of(image.data() + 4, l + 2);
            for (int i = 0; i < 4; ++i)
                image[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
        }
    }
    ConfImage view;
    view.attach(image.data(), image.size());
    (void)view.isValid();
    for (const char* name : {"TrModel", "TrVer", "", "x"}) {
        int kind = 0, count = 0;
        if (view.getEntryInfo(name, kind, count) && kind == ConfImage::TEXT) {
            std::vector<char> text(static_cast<std::size_t>(count));
            (void)view.getString(name, text.data());
        }
    }
    return 0;
}
