#pragma once
// The flash image file: a 28-byte header (signature, format version, the model record's fields, the
// payload's length and CRC-32) and the scrambled flash content.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvflash {

class FlashImage;

constexpr std::size_t IMAGE_FILE_HEADER_SIZE = 28;
constexpr std::uint32_t IMAGE_FILE_MAX_LENGTH = 0x9FFFFF;
constexpr std::uint8_t IMAGE_FILE_SIGNATURE[4] = {'S', 'E', 'F', 0x1A};
// The key of the payload's first byte, one per format version; the tool that writes the files uses the
// same two.
constexpr std::uint8_t SCRAMBLE_KEYS[2] = {0x5C, 0xA7};

// The stored payload back to flash content, in place: from the last byte down to the second each byte
// is XORed with the stored byte before it, then the first with the version's key.
void unscramblePayload(std::uint8_t* payload, std::size_t length, int version);

// Reads and checks the file at `path` into the image (which must be allocated): the record's tag and
// version once the version is known, the model fields and the content once the CRC holds. An empty
// text on success, else what went wrong.
std::string readFlashImageFile(const char* path, FlashImage& image);

} // namespace orvflash
