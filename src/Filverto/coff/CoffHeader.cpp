/*
 * Recognises a COFF file by its two magics and then serves its sections and symbols from the image
 * in memory. check looks at the first 56 bytes and drops them again, so sections and symbols can
 * be read only after open or openImage. Those set the target flags and the section table's place,
 * on which the later reads depend. Each read goes through bytesAt or readAt, so an index past the
 * image's end gives false or an empty name.
 */
#include "Filverto/coff/CoffHeader.h"

#include "Filverto/coff/CoffSymbol.h"
#include "KivFiles/CoffBytes.h"

#include <cstring>

namespace {
constexpr std::size_t FileHeaderSize = 20;
constexpr std::size_t OptionalHeaderSize = 36;
} // namespace

bool CoffHeader::readHeaders() {
    const std::uint8_t* p = bytesAt(0, FileHeaderSize + OptionalHeaderSize);
    if (!p)
        return false;
    fileMagic_ = coffGet16(p, false);
    sectionCount_ = coffGet16(p + 2, false);
    symbolOffset_ = coffGet32(p + 8, false);
    symbolCount_ = coffGet32(p + 12, false);
    optionalSize_ = coffGet16(p + 16, false);
    optionalMagic_ = coffGet16(p + FileHeaderSize, false);
    start_ = coffGet32(p + FileHeaderSize + 24, false);
    return true;
}

// The optional header's magic decides first: with 0x10F a file magic of 0x8000 is refused, though
// it would be taken as Z8 under an optional magic that is neither 0x10F nor 0x10B.
bool CoffHeader::checkMagics() {
    flags_ = CoffTargetFlags{};
    if (optionalMagic_ == 0x10F) {
        flags_.cr32 = fileMagic_ == 0x157;
        return fileMagic_ == 0x157 || fileMagic_ == 0x198;
    }
    if (optionalMagic_ == 0x10B) {
        flags_.arm = true;
        return true;
    }
    flags_.z8 = fileMagic_ == 0x8000;
    return flags_.z8;
}

bool CoffHeader::check(const std::string& fileName) {
    fileName_ = fileName;
    setImage(fileStart(fileName, FileHeaderSize + OptionalHeaderSize));
    const bool accepted = readHeaders() && checkMagics();
    image_.clear();
    return accepted;
}

bool CoffHeader::open(const std::string& fileName) {
    return loadFile(fileName) && openImage();
}

// A failure on the headers or magics leaves no specific error, so openError reports "Cannot open";
// readStringTable sets its own. It comes last because it needs the symbol offset and count from
// the headers.
bool CoffHeader::openImage() {
    startOpen();
    if (!readHeaders())
        return false;
    flags_ = CoffTargetFlags{};
    if (optionalMagic_ == 0x10F) {
        if (fileMagic_ != 0x157 && fileMagic_ != 0x198)
            return false;
        flags_.cr32 = fileMagic_ == 0x157;
        flags_.registerBias = 7;
    } else if (optionalMagic_ == 0x10B) {
        if (fileMagic_ != 0x0A00)
            return false;
        flags_.arm = true;
    } else {
        // Magics no target names are taken as they are, with no target flag.
        flags_.z8 = fileMagic_ == 0x8000;
    }
    // The section table follows the optional header at its stated size: 36 bytes put it at offset
    // 56.
    sectionTableOffset_ = std::uint32_t(FileHeaderSize + optionalSize_);
    return readStringTable(symbolOffset_, symbolCount_, false);
}

const char* CoffHeader::stringAt(std::uint32_t offset) const {
    // Z8 tools leave the offset of an unnamed entry inside the size field.
    if (flags_.z8 && offset < 4)
        return "";
    return CoffHeaderBase::stringAt(offset);
}

bool CoffHeader::startAddress(std::uint32_t& address) const {
    address = start_;
    return true;
}

std::string CoffHeader::targetName() const {
    if (flags_.z8)
        return "Z8";
    if (flags_.arm)
        return "ARM";
    return flags_.cr32 ? "CR32" : "CR16";
}

bool CoffHeader::sectionInfo(std::uint16_t index, CoffSectionInfo& info, char* name) {
    info = CoffSectionInfo{};
    const std::uint8_t* p =
        bytesAt(sectionTableOffset_ + std::uint64_t(SectionHeaderSize) * index, SectionHeaderSize);
    if (!p)
        return false;
    info.dataOffset = coffGet32(p + 20, false);
    info.sizeInBytes = coffGet32(p + 16, false);
    info.address = coffGet32(p + 8, false);
    const std::uint32_t virtualAddress = coffGet32(p + 12, false);
    if (flags_.z8 && info.address == 0 && virtualAddress != 0)
        info.address = virtualAddress;
    if (name) {
        // An eight-character name fills its field without a NUL, hence the ninth byte of the
        // buffer.
        std::memcpy(name, p, 8);
        name[8] = '\0';
    } else if (coffGet32(p + 36, false) & 0x4002) {
        info.dataOffset = 0;
    }
    return true;
}

std::string CoffHeader::sectionName(std::uint16_t index) {
    const std::uint8_t* p =
        bytesAt(sectionTableOffset_ + std::uint64_t(SectionHeaderSize) * index, SectionHeaderSize);
    return p ? std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 8))
             : std::string();
}

bool CoffHeader::readSymbol(std::uint32_t index, CoffSymbol& symbol) {
    symbol.setRegisterBias(flags_.registerBias);
    // The product is taken in 64 bits: index 0x10000000 gives 0x120000000, which readAt can
    // refuse, where 32 bits would wrap to 0x20000000 and might land inside the image.
    return readAt(symbolOffset_ + std::uint64_t(18) * index, 18, symbol.entryBytes());
}

bool CoffHeader::readAux(std::uint32_t index, CoffSymbol& symbol) {
    return readAt(symbolOffset_ + std::uint64_t(18) * index, 18, symbol.auxBytes());
}

bool CoffHeader::isCodeSection(std::uint16_t index) {
    const std::uint8_t* p =
        bytesAt(sectionTableOffset_ + std::uint64_t(SectionHeaderSize) * index, SectionHeaderSize);
    return p && (p[36] & 0x20);
}
