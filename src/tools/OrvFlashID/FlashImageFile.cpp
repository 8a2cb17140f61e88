/*
 * Loads a flash image file into an allocated FlashImage. The checks run from cheap to costly: file
 * size, signature, version, claimed length, and last the CRC, which covers the payload in its
 * stored, still scrambled form. The payload goes through a buffer of its own, so the image's
 * content is replaced after everything has passed; the record's tag and version are written
 * earlier and stay changed if a later check fails.
 */
#include "tools/OrvFlashID/FlashImageFile.h"

#include "core/Checksums.h"
#include "interfaces/IOrvFlashID.h"
#include "modules/frame/FormatString.h"
#include "platform/UserFiles.h"
#include "tools/OrvFlashID/FlashImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace orvflash {

namespace {

std::uint32_t le(const std::uint8_t* at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(at[i]) << (8 * i);
    return value;
}

// unique_ptr skips its deleter for a null pointer, so fclose() is not reached when the open
// failed.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

void unscramblePayload(std::uint8_t* payload, std::size_t length, int version) {
    if (length == 0)
        return;
    // Going backwards keeps the previous byte in its stored form until it has been used. With
    // version 0 the stored bytes 5C 5D become 00 01.
    for (std::size_t i = length - 1; i > 0; --i)
        payload[i] ^= payload[i - 1];
    payload[0] ^= SCRAMBLE_KEYS[version & 1];
}

std::string readFlashImageFile(const char* path, FlashImage& image) {
    std::string error;
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return (formatString(error, "File %s not found.", path), error);
    if (info.st_size <= off_t(IMAGE_FILE_HEADER_SIZE - 1))
        return (formatString(error, "File %s is too small.", path), error);
    if (info.st_size >= off_t(IMAGE_FILE_HEADER_SIZE + IMAGE_SIZE + 1))
        return (formatString(error, "File %s is too big.", path), error);
    // Only a file: it may have become a FIFO since it was looked at, which would hold the update.
    std::unique_ptr<std::FILE, FileCloser> file(platform::openFileStream(path, "rb"));
    std::uint8_t header[IMAGE_FILE_HEADER_SIZE];
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return (formatString(error, "Cannot read the header of the %s file.", path), error);
    if (std::memcmp(header, IMAGE_FILE_SIGNATURE, sizeof IMAGE_FILE_SIGNATURE) != 0)
        return (formatString(error, "File %s has wrong signature.", path), error);
    const int version = header[4];
    if (version > 1)
        return (formatString(error,
                             "File %s format version %d is not supported.\n"
                             "Please contact %s for update details.",
                             path, version, ORV_SUPPORT_ADDRESS),
                error);
    image.setTagAndVersion(version);

    const std::uint32_t length = le(header + 20, 4);
    // This limit is far above IMAGE_SIZE. What keeps the final copy inside the image is the file
    // size check: room is at most IMAGE_SIZE, and a length above room fails as a short read.
    if (length > IMAGE_FILE_MAX_LENGTH)
        return (formatString(error, "Header in the %s file incorrectly formatted.", path), error);
    // The header may claim more than the file holds; never take more room than the file can fill.
    const std::size_t room =
        std::min<std::size_t>(length, std::size_t(info.st_size) - IMAGE_FILE_HEADER_SIZE);
    // A file of just the header has room 0 and still gets one byte, so a null pointer means lack
    // of memory.
    std::unique_ptr<std::uint8_t[]> payload(new (std::nothrow) std::uint8_t[room ? room : 1]);
    if (!payload)
        return (formatString(error, "No memory to read %d bytes from the %s file.", int(length), path),
                error);
    const std::size_t got = std::fread(payload.get(), 1, room, file.get());
    if (got < length)
        return (formatString(error, "Cannot read %d bytes from the %s file (only %d bytes read).",
                             int(length), path, int(got)),
                error);
    if (crc32(payload.get(), length) != le(header + 24, 4))
        return (formatString(error, "File %s is corrupted.", path), error);

    // Written before the content on purpose of order: a payload that reaches the record overwrites
    // these fields, a shorter one leaves the header's values standing.
    image.setModel(int(le(header + 8, 2)), le(header + 12, 4), int(le(header + 16, 2)));
    unscramblePayload(payload.get(), length, version);
    std::memcpy(image.data(), payload.get(), length);
    image.updateRecordOffset();
    return {};
}

} // namespace orvflash
