// The identification record in the host image: where the slot byte puts it, the model and production
// lines, the production stamp and the repair of the area before programming.

#include "tools/OrvFlashID/OrvFlashID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using orvflash::ID_AREA_SIZE;
using orvflash::OrvFlashID;

// A failed allocation is fatal in SetUp, so no test body runs without an image.
class FlashIdRecord : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(flash.AllocImage(), 1); }
    OrvFlashID flash;
};

TEST_F(FlashIdRecord, FreshImageIsNotSet) {
    EXPECT_EQ(flash.RecordOffset(), 16);
    EXPECT_EQ(flash.Record(), flash.IdArea() + 16);
    EXPECT_STREQ(flash.FormatModelRecord(), "Model:        NOT SET");
    EXPECT_STREQ(flash.FormatPrnRecord(), "PRN:          NOT SET");
}

TEST_F(FlashIdRecord, SlotByteMovesTheRecord) {
    // 253 is the last slot whose 30 bytes fit in the area; 254 and the erased 255 count as the first.
    const std::vector<std::pair<int, int>> slots = {{0xFF, 16}, {0, 16}, {2, 48}, {253, 4064}, {254, 16}};
    // The offset is 16 + 16 * slot: slot 2 gives 48, and 253 gives 4064, whose record ends at 4094
    // of 4096. Slot 254 would start at 4080 and end at 4110, so it falls back to 16.
    for (const auto& [slot, offset] : slots) {
        std::vector<std::uint8_t> area(ID_AREA_SIZE, 0xFF);
        area[15] = std::uint8_t(slot);
        // Only this byte tells the expected record from erased bytes, so reading back the tag 30
        // proves that the offset was used.
        area[std::size_t(offset)] = 30;
        ASSERT_EQ(flash.SetIdArea(area.data(), int(area.size())), 1);
        EXPECT_EQ(flash.RecordOffset(), offset) << "slot " << slot;
        EXPECT_EQ(flash.Record(), flash.IdArea() + offset);
        EXPECT_EQ(flash.RecordTag(), 30);
    }
}

TEST_F(FlashIdRecord, ModelLines) {
    struct Line {
        int number;
        std::uint32_t date;
        int time;
        const char* text;
    };
    // Date and time carry decimal digits in hex nibbles, so 0x20240315 prints as 03/15/2024 and
    // 0x1142 as 11:42, and erased nibbles print as f. An erased date and time alone do not mean
    // NOT SET: number 7 gives that, but number 0 still prints its name.
    const std::vector<Line> lines = {
        {0, 0x20240315, 0x1142, "Model:        Strovik (03/15/2024 11:42)"},
        {1, 0x19990101, 0x0000, "Model:          HOZ51 (01/01/1999 00:00)"},
        {2, 0x20231231, 0x2359, "Model:    Strovik-USB (12/31/2023 23:59)"},
        {3, 0x20231231, 0x2359, "Model:    Strovik-USB (12/31/2023 23:59)"},
        {4, 0x20240315, 0x1142, "Model: HOZ51-Trace-CE (03/15/2024 11:42)"},
        {6, 0x20240315, 0x1142, "Model:       Strovik2 (03/15/2024 11:42)"},
        {0x1234, 0x20240315, 0x1142, "Model:       [1234) (03/15/2024 11:42)"},
        {7, 0xFFFFFFFF, 0xFFFF, "Model:        NOT SET"},
        // Erased date but a programmed hour of 0 is a value, not the erased record.
        {0xFFFF, 0xFFFFFFFF, 0x00FF, "Model:       [ffff) (ff/ff/ffff 00:ff)"},
        {0, 0xFFFFFFFF, 0xFFFF, "Model:        Strovik (ff/ff/ffff ff:ff)"},
    };
    for (const Line& line : lines) {
        flash.SetModel(line.number, line.date, line.time);
        EXPECT_STREQ(flash.FormatModelRecord(), line.text);
        EXPECT_EQ(flash.Model(), line.number & 0xFFFF);
        EXPECT_EQ(flash.ModelDate(), line.date);
        EXPECT_EQ(flash.ModelTime(), line.time);
    }
}

TEST_F(FlashIdRecord, ProductionStampTakesTheClockInDecimalDigits) {
    flash.setClock([] {
        std::tm at{};
        // std::tm counts years from 1900 and months from 0, so month 2 is March and the date must
        // come out as 0x20240307.
        at.tm_year = 2024 - 1900;
        at.tm_mon = 2;
        at.tm_mday = 7;
        at.tm_hour = 9;
        at.tm_min = 5;
        return at;
    });
    ASSERT_EQ(flash.SetProduction(0x2A), 1);
    EXPECT_EQ(flash.Production(), 0x2Au);
    EXPECT_EQ(flash.ProductionDate(), 0x20240307u);
    EXPECT_EQ(flash.ProductionTime(), 0x0905);
    EXPECT_STREQ(flash.FormatPrnRecord(), "PRN:               2a (03/07/2024 09:05)");
    const std::uint8_t* record = flash.Record();
    // Bytes 10 to 19 hold the number in four bytes, the date in four and the time in two, each low
    // byte first: 0x20240307 is stored as 07 03 24 20 and 0x0905 as 05 09.
    EXPECT_EQ(std::vector<std::uint8_t>(record + 10, record + 20),
              (std::vector<std::uint8_t>{0x2A, 0, 0, 0, 0x07, 0x03, 0x24, 0x20, 0x05, 0x09}));
    // The number -1 is accepted and brings back the unset text, although the clock still gives a
    // date.
    ASSERT_EQ(flash.SetProduction(-1), 1);
    EXPECT_STREQ(flash.FormatPrnRecord(), "PRN:          NOT SET");
}

TEST_F(FlashIdRecord, FormatVersionTakesOnlyZeroAndOne) {
    EXPECT_EQ(flash.SetFormatVersion(2), 0);
    // A refused version must leave the tag erased too, as an accepted one sets both.
    EXPECT_EQ(flash.RecordTag(), 0xFF);
    EXPECT_EQ(flash.FormatVersion(), 0xFF);
    EXPECT_EQ(flash.SetFormatVersion(1), 1);
    EXPECT_EQ(flash.RecordTag(), 30);
    EXPECT_EQ(flash.FormatVersion(), 1);
    EXPECT_EQ(flash.SetFormatVersion(-1), 0);
    EXPECT_EQ(flash.FormatVersion(), 1);
}

TEST(FlashIdRepair, ZeroedHeaderAndTailBecomeErased) {
    struct Case {
        const char* name;
        std::uint8_t header, tail, tailMark;
        std::uint8_t headerAfter, tailAfter;
    };
    // tailMark is written at the area's last byte; one non-zero byte keeps the whole tail as it is.
    const std::vector<Case> cases = {
        {"all zero", 0x00, 0x00, 0x00, 0xFF, 0xFF},
        {"tail with data", 0x00, 0x00, 0x01, 0xFF, 0x00},
        {"header with data", 0x5A, 0xFF, 0xFF, 0x5A, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvflash::FlashImage image;
        ASSERT_TRUE(image.allocate());
        std::uint8_t* area = image.idArea();
        std::memset(area, c.header, 16);
        area[15] = c.header == 0 ? 0x00 : 0xFF;
        // The header was written through the raw pointer, so the offset is recomputed from the
        // slot byte before the tag is placed. Slot bytes 0x00 and 0xFF both give 16.
        image.updateRecordOffset();
        image.setTagAndVersion(1);
        // The record covers bytes 16 to 45, so the tail starts at 46 and filling it leaves the tag
        // just written untouched.
        std::memset(area + 46, c.tail, ID_AREA_SIZE - 46);
        area[ID_AREA_SIZE - 1] = c.tailMark;
        image.repairIdArea();
        EXPECT_EQ(area[0], c.headerAfter);
        EXPECT_EQ(area[46], c.tailAfter);
        EXPECT_EQ(area[16], 30);
        EXPECT_EQ(image.recordOffset(), 16);
    }
}

TEST_F(FlashIdRecord, ImageCopiesStayInsideTheImage) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(flash.WriteImage(0x80000 - 4, 4, bytes), 1);
    EXPECT_EQ(flash.WriteImage(0x80000 - 3, 4, bytes), 0);
    EXPECT_EQ(flash.WriteImage(-1, 4, bytes), 0);
    std::uint8_t back[4] = {};
    EXPECT_EQ(flash.ReadImage(0x80000 - 4, 4, back), 1);
    // Had the refused write at 0x7FFFD been clipped instead of rejected whole, the last four bytes
    // would now read 1, 1, 2, 3.
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    EXPECT_EQ(flash.ReadImage(0x7FFFF, 2, back), 0);
    int start = -1, size = -1;
    flash.MainAreaBounds(&start, &size);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(size, 0x7F000);
    flash.IdAreaBounds(&start, &size);
    EXPECT_EQ(start, 0x7F000);
    EXPECT_EQ(size, 4096);
    // Once the image is freed, Record must give null, not a pointer into released memory.
    flash.FreeImage();
    EXPECT_EQ(flash.ReadImage(0, 4, back), 0);
    EXPECT_EQ(flash.Record(), nullptr);
}

} // namespace
