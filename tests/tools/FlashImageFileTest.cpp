// The flash image file reader: the header's checks in their order, what each leaves in the image, and
// files the writer makes reading back to their content.

#include "FlashImageWriter.h"
#include "tools/OrvFlashID/OrvFlashID.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

namespace {

using flashtest::Bytes;
using orvflash::ID_AREA_START;
using orvflash::OrvFlashID;

struct FileCase {
    const char* name;
    // The test calls this twice, once to write the file and once to look up its version byte, so
    // it must return the same bytes each time.
    std::function<Bytes()> file;
    bool accepted;
    const char* error; // %s stands for the path
    // Whether the record's tag and version were set (tag 30, version as given) or left erased.
    bool recordTouched;
};

// The file is taken by value, so the base images shared by the cases stay intact.
Bytes withField(Bytes file, std::size_t at, std::uint32_t value, int width = 4) {
    flashtest::putLe(file, at, value, width);
    return file;
}

TEST(FlashImageFile, HeaderChecksInOrder) {
    // The header ends at 24 + 4 = 28 bytes, so 27 is one too few, and 28 + 524288 = 524316 makes
    // 524317 one too many.
    const Bytes small(27, 0x11);
    const Bytes empty = flashtest::imageFile({}, {.version = 0});
    const Bytes ten = flashtest::imageFile(Bytes(10, 0x42), {.version = 1});
    // The tag and version are written once the version byte is accepted, before the length and CRC
    // can fail, so the later refusals leave them set. A length of 0xA00000 is refused by its value
    // alone, while 0x9FFFFF passes that check and fails when only 10 bytes can be read.
    const std::vector<FileCase> cases = {
        {"27 bytes", [&] { return small; }, false, "File %s is too small.", false},
        {"524317 bytes", [&] { return Bytes(524317, 0); }, false, "File %s is too big.", false},
        {"length 0", [&] { return empty; }, true, "", true},
        {"wrong signature", [&] { return withField(empty, 0, 0x1A464553 ^ 0x20, 4); }, false,
         "File %s has wrong signature.", false},
        {"version 2", [&] { return withField(empty, 4, 2, 1); }, false,
         "File %s format version 2 is not supported.\nPlease contact " ORV_SUPPORT_ADDRESS_TEXT
         " for update details.",
         false},
        {"version 1, wrong CRC", [&] { return withField(ten, 24, 0x12345678); }, false,
         "File %s is corrupted.", true},
        {"length past the header's range", [&] { return withField(ten, 20, 0xA00000); }, false,
         "Header in the %s file incorrectly formatted.", true},
        {"length longer than the file", [&] { return withField(ten, 20, 0x9FFFFF); }, false,
         "Cannot read 10485759 bytes from the %s file (only 10 bytes read).", true},
    };
    const std::string path = testing::TempDir() + "flash_image_case.sef";
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the truncation in writeFile matters: the 524317-byte file
        // is followed by a much shorter one.
        flashtest::writeFile(path, c.file());
        OrvFlashID flash;
        ASSERT_EQ(flash.AllocImage(), 1);
        EXPECT_EQ(flash.ReadImageFile(path.c_str()), c.accepted ? 1 : 0);
        if (!c.accepted) {
            char expected[512];
            std::snprintf(expected, sizeof expected, c.error, path.c_str());
            EXPECT_STREQ(flash.LastError(), expected);
        }
        EXPECT_EQ(flash.RecordTag(), c.recordTouched ? 30 : 0xFF);
        EXPECT_EQ(flash.FormatVersion(), c.recordTouched ? c.file()[4] : 0xFF);
        // Only a file that passed every check brings its model fields and content.
        Bytes main(ID_AREA_START);
        flash.ReadImage(0, int(main.size()), main.data());
        // Even the accepted file leaves this area erased, because its length is 0. The buffer
        // starts as zeros, so the 0xFF bytes must come from ReadImage.
        EXPECT_EQ(main, Bytes(ID_AREA_START, 0xFF));
        // 2 is the writer's default model, and 0xFFFF is the erased field.
        EXPECT_EQ(flash.Model(), c.accepted ? 2 : 0xFFFF);
    }
    std::remove(path.c_str());
}

TEST(FlashImageFile, MissingFileAndMissingImage) {
    OrvFlashID flash;
    const std::string path = testing::TempDir() + "no_such_flash_image.sef";
    EXPECT_EQ(flash.ReadImageFile(path.c_str()), 0);
    // Without an image the call fails before it reports on the file, so the missing path leaves no
    // message.
    EXPECT_STREQ(flash.LastError(), "");
    ASSERT_EQ(flash.AllocImage(), 1);
    EXPECT_EQ(flash.ReadImageFile(path.c_str()), 0);
    EXPECT_EQ(flash.LastError(), "File " + path + " not found.");
}

TEST(FlashImageFile, WrittenFilesReadBackForBothVersions) {
    std::mt19937 random(7);
    const std::string path = testing::TempDir() + "flash_image_round.sef";
    // One byte tests the keyed first byte without any chaining, 5000 stay inside the main area,
    // and a whole image makes the largest file accepted, 524316 bytes.
    for (const std::size_t size : {std::size_t(1), std::size_t(5000), orvflash::IMAGE_SIZE}) {
        for (int version : {0, 1}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, version " + std::to_string(version));
            Bytes content(size);
            for (auto& b : content)
                b = std::uint8_t(random());
            flashtest::writeFile(path, flashtest::imageFile(content, {.version = version, .model = 5}));
            OrvFlashID flash;
            ASSERT_EQ(flash.AllocImage(), 1);
            ASSERT_EQ(flash.ReadImageFile(path.c_str()), 1) << flash.LastError();
            Bytes back(size);
            flash.ReadImage(0, int(size), back.data());
            EXPECT_EQ(back, content);
            // Shorter content does not reach the identification area, so the header's model fields
            // remain readable there.
            if (size < ID_AREA_START) {
                EXPECT_EQ(flash.Model(), 5);
                EXPECT_EQ(flash.ModelDate(), 0x20240315u);
                EXPECT_EQ(flash.ModelTime(), 0x1142);
                EXPECT_STREQ(flash.FormatModelRecord(), "Model:   Strovik-MPSD (03/15/2024 11:42)");
            } else {
                // A whole image brings its own identification area, and the record where its slot says.
                EXPECT_EQ(flash.RecordOffset(),
                          orvflash::FlashImage::recordOffsetOf(content.data() + ID_AREA_START));
            }
        }
    }
    std::remove(path.c_str());
}

} // namespace
