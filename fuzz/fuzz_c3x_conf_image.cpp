// The configuration image over an image as the emulator sends it: the checksum is made right for half
// of the inputs so that the entry walk is reached, and every look-up runs on an exact-size copy. The
// writing operations then run over the same damaged image in a buffer with some room to spare: none may
// touch a byte past the capacity, and a refused change must leave every byte as it was.

#include "modules/emu_c3x/ConfImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void checkUnchangedOnFailure(bool done, const std::vector<std::uint8_t>& before,
                             const std::vector<std::uint8_t>& after) {
    if (!done && before != after)
        std::abort();
}

void write(std::vector<std::uint8_t> image, std::size_t spare, std::uint8_t salt) {
    image.resize(image.size() + spare, 0xA5);
    image.shrink_to_fit();
    ConfImage view;
    view.attach(image.data(), image.size());
    const char* names[] = {"TrModel", "a", "Speed", "x"};
    const std::uint8_t bytes[4] = {salt, 2, 3, 4};
    const std::uint16_t words[3] = {salt, 0xFFFF, 0};
    const std::uint32_t dwords[2] = {salt, 0x12345678};
    for (int step = 0; step < 6; ++step) {
        const char* name = names[(salt + step) % 4];
        std::vector<std::uint8_t> before = image;
        bool done = false;
        switch (((salt >> 2) + step) & 3) {
        case 0:
            done = view.setBytes(name, salt % 5, bytes);
            break;
        case 1:
            done = view.setWords(name, salt % 4, words);
            break;
        case 2:
            done = view.setDwords(name, salt % 3, dwords);
            break;
        default:
            done = view.setString(name, std::string(salt % 40, 'v').c_str());
            break;
        }
        checkUnchangedOnFailure(done, before, image);
        if (done && view.isValid() != 1)
            std::abort();
        before = image;
        checkUnchangedOnFailure(view.deleteEntry(names[step % 4]), before, image);
    }
    char name[ConfImage::NAME_BUFFER];
    for (int i = 0, n = view.getEntryCount(); i < n; ++i)
        if (!view.getEntryName(i, name))
            std::abort();
}

} // namespace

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
    view.attach(static_cast<const std::uint8_t*>(image.data()), image.size());
    (void)view.isValid();
    for (const char* name : {"TrModel", "TrVer", "", "x"}) {
        int kind = 0, count = 0;
        if (view.getEntryInfo(name, kind, count) && kind == ConfImage::TEXT) {
            std::vector<char> text(static_cast<std::size_t>(count));
            (void)view.getString(name, text.data(), text.size());
        }
    }
    const std::uint8_t salt = size > 0 ? data[0] : 0;
    write(image, 0, salt);
    write(image, std::size_t(salt % 64), salt);
    return 0;
}
