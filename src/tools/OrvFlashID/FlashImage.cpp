/*
 * Holds a flash image in memory and edits the identification record inside it. The slot byte
 * decides where the record lies; updateRecordOffset() turns it into recordOffset_, and the field
 * getters and setters address the record through that cached value. Fields wider than a byte are
 * stored low byte first. The text lines are built from the same getters, while usedLength(),
 * fillIdHeader() and repairIdArea() work on the raw bytes around the record.
 */
#include "tools/OrvFlashID/FlashImage.h"

#include "modules/frame/FormatString.h"

#include <algorithm>
#include <new>

namespace orvflash {

namespace {

constexpr int SLOT_BYTE = 15;
constexpr std::size_t MODEL_NAME_COUNT = 7;
constexpr const char* MODEL_NAMES[MODEL_NAME_COUNT] = {
    "Strovik", "HOZ51", "Strovik-USB", "Strovik-USB", "HOZ51-Trace-CE", "Strovik-MPSD", "Strovik2"};

// One decimal digit per nibble, so the byte shows its number when printed in hex: 47 becomes 0x47.
// Digits above the second are dropped.
std::uint8_t packedDecimal(int value) {
    value %= 100;
    return std::uint8_t((value / 10) << 4 | value % 10);
}

// Erased flash: every date byte and the minute are 0xFF while the hour is not 0.
bool looksUnset(std::uint32_t date, int time) {
    return date == 0xFFFFFFFFu && (time & 0xFF) == 0xFF && (time >> 8 & 0xFF) != 0;
}

// "(month/day/yyyy hh:mm)" from the stored bytes, which print as decimal digits.
std::string dateAndTime(std::uint32_t date, int time) {
    std::string text;
    // Hex output yields the decimal digits because the bytes are packed: date 0x20240315 with time
    // 0x0930 prints as (03/15/2024 09:30).
    formatString(text, "(%2.2x/%2.2x/%2.2x%2.2x %2.2x:%2.2x)", unsigned(date >> 8 & 0xFF),
                 unsigned(date & 0xFF), unsigned(date >> 24 & 0xFF), unsigned(date >> 16 & 0xFF),
                 unsigned(time >> 8 & 0xFF), unsigned(time & 0xFF));
    return text;
}

} // namespace

bool FlashImage::allocate() {
    try {
        // An image that is already held is reset as well, so its old content is lost.
        bytes_.assign(IMAGE_SIZE, 0xFF);
    } catch (const std::bad_alloc&) {
        // An empty vector is what allocated() reads as "no image", so a failed allocation must end
        // in one.
        bytes_.clear();
        return false;
    }
    updateRecordOffset();
    return true;
}

void FlashImage::release() {
    // Swapping with a temporary hands the memory back; clear() alone would keep the capacity.
    // Pointers taken earlier from data() or idArea() dangle afterwards.
    std::vector<std::uint8_t>().swap(bytes_);
}

int FlashImage::recordOffsetOf(const std::uint8_t* idArea) {
    const int slot = idArea[SLOT_BYTE];
    const int offset = 16 * (slot + 1);
    // Slot 3 gives 64. Slot 253 is the last usable one, 4064 + 30 = 4094; slot 254 would end at
    // 4110, and an erased 0xFF gives 4096 + 30, so both fall back to 16.
    return offset + RECORD_SIZE > int(ID_AREA_SIZE) ? DEFAULT_RECORD_OFFSET : offset;
}

void FlashImage::updateRecordOffset() {
    recordOffset_ = allocated() ? recordOffsetOf(idArea()) : DEFAULT_RECORD_OFFSET;
}

int FlashImage::recordByte(int at) const {
    return allocated() ? bytes_[ID_AREA_START + std::size_t(recordOffset_ + at)] : 0;
}

std::uint32_t FlashImage::recordField(int at, int width) const {
    if (!allocated())
        return 0;
    // No range check here: recordOffset_ leaves room for RECORD_SIZE bytes, so at + width must
    // stay within 30.
    const std::uint8_t* field = bytes_.data() + ID_AREA_START + recordOffset_ + at;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(field[i]) << (8 * i);
    return value;
}

void FlashImage::setRecordField(int at, int width, std::uint32_t value) {
    if (!allocated())
        return;
    std::uint8_t* field = bytes_.data() + ID_AREA_START + recordOffset_ + at;
    for (int i = 0; i < width; ++i)
        field[i] = std::uint8_t(value >> (8 * i));
}

void FlashImage::setTagAndVersion(int version) {
    setRecordField(0, 1, RECORD_TAG);
    setRecordField(1, 1, std::uint32_t(version));
}

void FlashImage::setModel(int number, std::uint32_t date, int time) {
    setRecordField(2, 2, std::uint32_t(number));
    setRecordField(4, 4, date);
    setRecordField(8, 2, std::uint32_t(time));
}

void FlashImage::setProduction(int number, const std::tm& now) {
    // Hour 0xFF is not 0, so a record cleared this way satisfies looksUnset() and productionLine()
    // prints NOT SET.
    if (number == -1) {
        setRecordField(14, 4, 0xFFFFFFFFu);
        setRecordField(18, 2, 0xFFFF);
    } else {
        const int year = now.tm_year + 1900;
        // 15 March 2024 is stored as the bytes 15 03 24 20 in hex, low byte first; tm_mon counts
        // from 0, hence the + 1.
        setRecordField(14, 4,
                       std::uint32_t(packedDecimal(now.tm_mday)) |
                           std::uint32_t(packedDecimal(now.tm_mon + 1)) << 8 |
                           std::uint32_t(packedDecimal(year % 100)) << 16 |
                           std::uint32_t(packedDecimal(year / 100)) << 24);
        setRecordField(
            18, 2, std::uint32_t(packedDecimal(now.tm_min)) | std::uint32_t(packedDecimal(now.tm_hour)) << 8);
    }
    setRecordField(10, 4, std::uint32_t(number));
}

std::string FlashImage::modelLine() const {
    const int number = model();
    std::string text;
    // Named models are matched first, so they get their date printed even when it is erased.
    if (std::size_t(number) < MODEL_NAME_COUNT)
        formatString(text, "Model: %14s ", MODEL_NAMES[number]);
    else if (looksUnset(modelDate(), modelTime()))
        return (formatString(text, "Model: %14s", "NOT SET"), text);
    else
        formatString(text, "Model:       [%04x) ", unsigned(number));
    return text + dateAndTime(modelDate(), modelTime());
}

std::string FlashImage::productionLine() const {
    std::string text;
    if (production() == 0xFFFFFFFFu && looksUnset(productionDate(), productionTime()))
        formatString(text, "PRN:   %14s", "NOT SET");
    else
        formatString(text, "PRN:   %14x %s", unsigned(production()),
                     dateAndTime(productionDate(), productionTime()).c_str());
    return text;
}

std::size_t FlashImage::usedLength(std::size_t start, std::size_t size) const {
    if (!allocated())
        return 1;
    std::size_t length = size;
    while (length > 1 && bytes_[start + length - 1] == 0xFF)
        --length;
    return length;
}

void FlashImage::fillIdHeader(std::uint8_t fill) {
    if (!allocated())
        return;
    std::uint8_t* area = idArea();
    const std::uint8_t slot = area[SLOT_BYTE];
    std::fill(area, area + recordOffset_, fill);
    // Fills of 0x00 and 0xFF both make the slot byte mean offset 16. A record at 16 therefore lets
    // it be overwritten, while one at 64 gets its slot byte 3 back.
    if (recordOffsetOf(area) != recordOffset_)
        area[SLOT_BYTE] = slot;
}

void FlashImage::repairIdArea() {
    if (!allocated())
        return;
    std::uint8_t* area = idArea();
    auto allZero = [](const std::uint8_t* from, const std::uint8_t* to) {
        return std::all_of(from, to, [](std::uint8_t b) { return b == 0; });
    };
    // Slot bytes 0 and 0xFF both stand for offset 16, so this refill does not move the record.
    if (allZero(area, area + recordOffset_))
        std::fill(area, area + recordOffset_, 0xFF);
    // The record's first byte serves as its length: at offset 16 with tag 30 the tail starts at
    // 46. A length reaching the area's end or beyond leaves no tail to touch.
    const std::size_t recordEnd = std::size_t(recordOffset_) + area[recordOffset_];
    if (recordEnd < ID_AREA_SIZE && allZero(area + recordEnd, area + ID_AREA_SIZE))
        std::fill(area + recordEnd, area + ID_AREA_SIZE, 0xFF);
}

} // namespace orvflash
