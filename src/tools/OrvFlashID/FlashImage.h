#pragma once
// The host's copy of the emulator's flash: the main area and, in the last 4 KB, the identification area
// whose record names the model and the production stamp. Everything here works on the copy only; the
// device operations bring it to and from the emulator.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace orvflash {

constexpr std::size_t IMAGE_SIZE = 0x80000;
constexpr std::size_t MAIN_AREA_SIZE = 0x7F000;
constexpr std::size_t ID_AREA_START = 0x7F000;
constexpr std::size_t ID_AREA_SIZE = 4096;
// The record's tag is also its length.
constexpr std::uint8_t RECORD_TAG = 30;
constexpr int RECORD_SIZE = 30;
// Where the record lies while the slot byte is erased.
constexpr int DEFAULT_RECORD_OFFSET = 16;

class FlashImage {
public:
    // A buffer of IMAGE_SIZE bytes, all 0xFF; false when there is no memory for it.
    bool allocate();
    void release();
    bool allocated() const { return !bytes_.empty(); }
    std::uint8_t* data() { return allocated() ? bytes_.data() : nullptr; }
    const std::uint8_t* data() const { return allocated() ? bytes_.data() : nullptr; }
    std::uint8_t* idArea() { return allocated() ? bytes_.data() + ID_AREA_START : nullptr; }

    // Offset of the record from the start of the identification area, as the slot byte (byte 15) puts
    // it. A slot whose record would run past the area's end counts as erased.
    static int recordOffsetOf(const std::uint8_t* idArea);
    // Computed again whenever new content arrives.
    void updateRecordOffset();
    int recordOffset() const { return recordOffset_; }
    std::uint8_t* record() { return allocated() ? idArea() + recordOffset_ : nullptr; }

    // Record fields; reads give 0 and writes do nothing without an image.
    void setTagAndVersion(int version);
    int formatVersion() const { return recordByte(1); }
    int recordTag() const { return recordByte(0); }
    void setModel(int number, std::uint32_t date, int time);
    int model() const { return int(recordField(2, 2)); }
    std::uint32_t modelDate() const { return recordField(4, 4); }
    int modelTime() const { return int(recordField(8, 2)); }
    // A number of -1 clears the date and time; otherwise `now` is stamped in packed decimal digits.
    void setProduction(int number, const std::tm& now);
    std::uint32_t production() const { return recordField(10, 4); }
    std::uint32_t productionDate() const { return recordField(14, 4); }
    int productionTime() const { return int(recordField(18, 2)); }

    std::string modelLine() const;
    std::string productionLine() const;

    // Bytes of [start, start + size) up to the last one that is not 0xFF; at least 1.
    std::size_t usedLength(std::size_t start, std::size_t size) const;
    // The area header (the bytes before the record) set to `fill`; the slot byte keeps its value where
    // the fill would move the record away from the data it points at.
    void fillIdHeader(std::uint8_t fill);
    // Sets an all-zero header, and all-zero bytes after the record, back to the erased 0xFF.
    void repairIdArea();

private:
    int recordByte(int at) const;
    std::uint32_t recordField(int at, int width) const;
    void setRecordField(int at, int width, std::uint32_t value);

    std::vector<std::uint8_t> bytes_;
    int recordOffset_ = DEFAULT_RECORD_OFFSET;
};

} // namespace orvflash
