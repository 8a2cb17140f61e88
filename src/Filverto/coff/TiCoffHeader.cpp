#include "Filverto/coff/TiCoffHeader.h"

#include "Filverto/coff/CoffBytes.h"
#include "Filverto/coff/OxfTextOutput.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t FileHeaderSize = 20;
constexpr std::size_t OptionalHeaderSize = 28;

bool isTargetId(std::uint16_t id) {
    switch (id) {
    case 0x92:
    case 0x93:
    case 0x97:
    case 0x98:
    case 0x99:
    case 0x9C:
    case 0x9D:
        return true;
    default:
        return false;
    }
}

std::string hex(const char* format, unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

bool TiCoffHeader::accept() {
    const std::uint8_t* header = bytesAt(0, FileHeaderSize);
    if (!header)
        return false;
    sectionTableOffset_ = FileHeaderSize;
    bigEndian_ = false;
    targetId_ = 0;
    const std::uint16_t first = coffGet16(header, false);
    if (first == 0xC1 || first == 0xC2 || coffSwap16(first) == 0xC1 || coffSwap16(first) == 0xC2) {
        bigEndian_ = !(first == 0xC1 || first == 0xC2);
        const std::uint8_t* id = bytesAt(FileHeaderSize, 2);
        if (!id)
            return false;
        targetId_ = coffGet16(id, bigEndian_);
        sectionTableOffset_ += 2;
        version_ = (bigEndian_ ? coffSwap16(first) : first) == 0xC1 ? 1 : 2;
    } else {
        if (isTargetId(first))
            bigEndian_ = false;
        else if (isTargetId(coffSwap16(first)))
            bigEndian_ = true;
        else
            return false;
        targetId_ = bigEndian_ ? coffSwap16(first) : first;
        version_ = 0;
    }
    if (!isTargetId(targetId_))
        return false;

    fileHeader_.magic = coffGet16(header, bigEndian_);
    fileHeader_.sectionCount = coffGet16(header + 2, bigEndian_);
    fileHeader_.timeStamp = coffGet32(header + 4, bigEndian_);
    fileHeader_.symbolOffset = coffGet32(header + 8, bigEndian_);
    fileHeader_.symbolCount = coffGet32(header + 12, bigEndian_);
    fileHeader_.optionalSize = coffGet16(header + 16, bigEndian_);
    fileHeader_.flags = coffGet16(header + 18, bigEndian_);
    optional_ = TiCoffOptionalHeader{};
    if (fileHeader_.optionalSize != 0) {
        // The optional header is 28 bytes whatever its size field says.
        const std::uint8_t* p = bytesAt(sectionTableOffset_, OptionalHeaderSize);
        if (!p)
            return false;
        optional_.magic = coffGet16(p, bigEndian_);
        optional_.versionStamp = coffGet16(p + 2, bigEndian_);
        optional_.codeSize = coffGet32(p + 4, bigEndian_);
        optional_.dataSize = coffGet32(p + 8, bigEndian_);
        optional_.bssSize = coffGet32(p + 12, bigEndian_);
        optional_.entry = coffGet32(p + 16, bigEndian_);
        optional_.codeStart = coffGet32(p + 20, bigEndian_);
        optional_.dataStart = coffGet32(p + 24, bigEndian_);
        if (optional_.magic != 0x108)
            return false;
    }
    flags_ = TiTargetFlags{};
    flags_.c2xx = targetId_ == 0x92;
    flags_.c3x = targetId_ == 0x93 || targetId_ == 0x99;
    flags_.arm = targetId_ == 0x97;
    flags_.c54x = targetId_ == 0x98;
    flags_.c6x = targetId_ == 0x99;
    flags_.c55x = targetId_ == 0x9C;
    flags_.c28x = targetId_ == 0x9D;
    return true;
}

bool TiCoffHeader::check(const std::string& fileName) {
    fileName_ = fileName;
    setImage(fileStart(fileName, FileHeaderSize + 2 + OptionalHeaderSize));
    const bool accepted = accept();
    image_.clear();
    return accepted;
}

bool TiCoffHeader::open(const std::string& fileName) {
    // Read whole: the image does not change under the conversion, which is what keeping it open
    // without sharing it for writing achieved.
    return loadFile(fileName) && openImage();
}

bool TiCoffHeader::openImage() {
    startOpen();
    bankTable_.reset();
    if (!accept())
        return false;
    if (fileHeader_.optionalSize != 0)
        sectionTableOffset_ += OptionalHeaderSize;
    if (!readStringTable(fileHeader_.symbolOffset, fileHeader_.symbolCount, bigEndian_))
        return false;
    if (bankDefinition_ && !buildBankTable())
        return false;
    return true;
}

bool TiCoffHeader::startAddress(std::uint32_t& address) const {
    address = optional_.entry;
    return true;
}

std::string TiCoffHeader::targetName() const {
    const std::uint16_t flags = fileHeader_.flags;
    switch (targetId_) {
    case 0x99:
        return "C6x";
    case 0x97:
        return "ARM";
    case 0x98:
        return "C54x";
    case 0x9C:
        return "C55x";
    case 0x9D:
        return "C28x";
    case 0x93:
        return !(flags & 0x20) && (flags & 0x10) ? "C4x" : "C3x";
    case 0x92:
        if (flags & 0x20)
            return "C25";
        return flags & 0x40 ? "C50" : "C2xx";
    default:
        return "";
    }
}

bool TiCoffHeader::readSectionHeader(std::uint16_t index, SectionHeader& h) {
    const std::size_t size = version_ == 2 ? 48 : 40;
    const std::uint8_t* p = bytesAt(sectionTableOffset_ + std::uint64_t(size) * index, size);
    if (!p)
        return false;
    const bool big = bigEndian_;
    std::memcpy(h.name, p, 8);
    h.paddr = coffGet32(p + 8, big);
    h.vaddr = coffGet32(p + 12, big);
    h.size = coffGet32(p + 16, big);
    h.scnptr = coffGet32(p + 20, big);
    h.relptr = coffGet32(p + 24, big);
    h.lnnoptr = coffGet32(p + 28, big);
    if (version_ == 2) {
        h.nreloc = coffGet32(p + 32, big);
        h.nlnno = coffGet32(p + 36, big);
        h.flags = coffGet32(p + 40, big);
        h.reserved = coffGet16(p + 44, big);
        h.page = coffGet16(p + 46, big);
    } else {
        h.nreloc = coffGet16(p + 32, big);
        h.nlnno = coffGet16(p + 34, big);
        h.flags = coffGet16(p + 36, big);
        h.reserved = p[38];
        h.page = p[39];
    }
    return true;
}

void TiCoffHeader::writeSectionComments(std::uint16_t index, const SectionHeader& h) {
    if (!testOutput_ || testLevel_ == 0)
        return;
    const bool v2 = version_ == 2;
    const char* wide = "0x%08lx";
    const char* narrow = v2 ? "0x%04lx" : "0x%02lx";
    const char* count = v2 ? wide : "0x%04lx";
    OxfTextOutput& out = *testOutput_;
    out.line("// Section #" + hex("0x%04lx", index));
    out.line("//   s_name = \"" + std::string(h.name, strnlen(h.name, 8)) + "\"");
    const struct {
        const char* name;
        const char* format;
        std::uint32_t value;
    } fields[] = {
        {"s_paddr", wide, h.paddr},    {"s_vaddr", wide, h.vaddr},   {"s_size", wide, h.size},
        {"s_scnptr", wide, h.scnptr},  {"s_relptr", wide, h.relptr}, {"s_lnnoptr", wide, h.lnnoptr},
        {"s_nreloc", count, h.nreloc}, {"s_nlnno", count, h.nlnno},  {"s_flags", count, h.flags},
        {"s_res", narrow, h.reserved}, {"s_page", narrow, h.page},
    };
    for (const auto& f : fields)
        out.line(std::string("//   ") + f.name + " = " + hex(f.format, f.value));
}

bool TiCoffHeader::sectionInfo(std::uint16_t index, CoffSectionInfo& info, char* name) {
    lastSectionFlags_ = 0;
    info = CoffSectionInfo{};
    SectionHeader h;
    if (!readSectionHeader(index, h))
        return false;
    writeSectionComments(index, h);
    info.dataOffset = h.scnptr;
    std::uint64_t unit = 1;
    bool copyClears = false;
    switch (targetId_) {
    case 0x93:
        unit = 4, copyClears = true;
        break;
    case 0x9D:
    case 0x92:
        unit = 2, copyClears = true;
        break;
    case 0x98:
        unit = 2;
        break;
    default:
        break;
    }
    info.sizeInBytes = unit * h.size;
    if ((copyClears && (h.flags & 0x10)) || (h.flags & 0x3))
        info.dataOffset = 0;
    if (version_ == 2 && targetId_ == 0x9D && !(h.flags & 0x60) && (h.flags != 0 || h.size == 0))
        info.dataOffset = 0;
    info.address = h.vaddr;
    info.page = h.page;
    if (name) {
        std::memcpy(name, h.name, 8);
        name[8] = '\0';
    }
    lastSectionFlags_ = h.flags;
    if (bankTable_ && index < bankTable_->entries().size()) {
        const SectionBankEntry& entry = bankTable_->entries()[index];
        if (entry.bankIndex != 0xFFFF) {
            info.bankIndex = entry.bankIndex;
            if (entry.bankIndex & 0x8000) {
                info.address = entry.loadAddress;
                info.page = entry.page;
            }
            return true;
        }
    }
    if (targetId_ != 0x98 && !name && info.page > 2)
        info.dataOffset = 0;
    return true;
}

std::string TiCoffHeader::sectionName(std::uint16_t index) {
    SectionHeader h;
    return readSectionHeader(index, h) ? std::string(h.name, strnlen(h.name, 8)) : std::string();
}

bool TiCoffHeader::isCodeSection(std::uint16_t index) {
    SectionHeader h;
    if (!readSectionHeader(index, h))
        return false;
    if (h.flags & 0x20)
        return true;
    return !flags_.c3x && !flags_.arm && !flags_.c28x && h.page == 0;
}

std::uint16_t TiCoffHeader::bankOfSection(int index) const {
    if (!bankTable_ || index < 0 || std::size_t(index) >= bankTable_->entries().size())
        return 0xFFFF;
    return bankTable_->entries()[std::size_t(index)].bankIndex;
}

bool TiCoffHeader::buildBankTable() {
    std::vector<SectionBankEntry> entries(fileHeader_.sectionCount);
    for (std::uint16_t i = 0; i < fileHeader_.sectionCount; ++i) {
        SectionHeader h;
        if (!readSectionHeader(i, h))
            return false;
        std::memcpy(entries[i].name, h.name, 8);
        entries[i].page = version_ == 2 ? std::int16_t(h.page) : std::int16_t(std::int8_t(h.page));
    }
    bankTable_ = std::make_unique<SectionBankTable>(std::move(entries));
    if (!bankTable_->apply(*bankDefinition_, fileName_))
        return false;
    bankTable_->list();
    return true;
}
