/*
 * Decides whether an image is a TI COFF file of a supported target and answers questions about its
 * sections. A quick check runs the acceptance test on the start of the file only and drops the
 * bytes; opening loads the whole file, repeats that test, then locates the section table, reads
 * the string table and, given a bank definition, builds the bank table. The section queries depend
 * on the format found by that test and read the section header afresh from the image on each call,
 * with the bank table overriding what the header says.
 */
#include "Filverto/coff/TiCoffHeader.h"

#include "Filverto/coff/OxfTextOutput.h"

#include <cstdio>
#include <cstring>

namespace {

std::string hex(const char* format, unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

bool TiCoffHeader::accept() {
    format_ = TiCoffFormat{};
    TiCoffReader reader(image_.data(), image_.size());
    if (!reader.readFileHeader())
        return false;
    format_ = reader.format();
    const std::uint16_t id = format_.targetId;
    if (!isTiCoffTarget(id))
        return false;

    optional_ = TiCoffOptionalHeader{};
    if (format_.file.optionalSize != 0) {
        if (!reader.readOptionalHeader(optional_))
            return false;
        if (optional_.magic != 0x108)
            return false;
    }
    flags_ = TiTargetFlags{};
    flags_.c2xx = id == kTiCoffTargetC2xx;
    // A C6x file sets c3x as well as c6x, so a test of c3x covers both. Code that must tell them
    // apart has to look at the target id, as sectionInfo does.
    flags_.c3x = id == kTiCoffTargetC3x || id == kTiCoffTargetC6x;
    flags_.arm = id == kTiCoffTargetArm;
    flags_.c54x = id == kTiCoffTargetC54x;
    flags_.c6x = id == kTiCoffTargetC6x;
    flags_.c55x = id == kTiCoffTargetC55x;
    flags_.c28x = id == kTiCoffTargetC28x;
    return true;
}

bool TiCoffHeader::check(const std::string& fileName) {
    fileName_ = fileName;
    // Takes just enough bytes for the headers accept reads. The partial image is cleared
    // afterwards so that nothing can mistake it for an opened file.
    setImage(fileStart(fileName, kTiCoffFileHeaderSize + kTiCoffTargetIdSize + kTiCoffOptionalHeaderSize));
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
    // A whole optional header is passed over, whatever size the file header gives it.
    format_.sectionTable = format_.optionalOffset;
    if (format_.file.optionalSize != 0)
        format_.sectionTable += kTiCoffOptionalHeaderSize;
    if (!readStringTable(format_.file.symbolOffset, format_.file.symbolCount, format_.bigEndian))
        return false;
    // Must come after sectionTable is set, because building the bank table reads each section
    // header through format_.
    if (bankDefinition_ && !buildBankTable())
        return false;
    return true;
}

bool TiCoffHeader::startAddress(std::uint32_t& address) const {
    // Without an optional header this is the default left by accept, and the result is still true;
    // hasOptionalHeader tells the two cases apart.
    address = optional_.entry;
    return true;
}

std::string TiCoffHeader::targetName() const {
    const std::uint16_t flags = format_.file.flags;
    switch (format_.targetId) {
    case kTiCoffTargetC6x:
        return "C6x";
    case kTiCoffTargetArm:
        return "ARM";
    case kTiCoffTargetC54x:
        return "C54x";
    case kTiCoffTargetC55x:
        return "C55x";
    case kTiCoffTargetC28x:
        return "C28x";
    case kTiCoffTargetC3x:
        // Bit 0x20 overrules bit 0x10, so flags of 0x30 give C3x and 0x10 alone gives C4x.
        return !(flags & 0x20) && (flags & 0x10) ? "C4x" : "C3x";
    case kTiCoffTargetC2xx:
        // Bit 0x20 is tested first, so 0x60 gives C25, not C50.
        if (flags & 0x20)
            return "C25";
        return flags & 0x40 ? "C50" : "C2xx";
    default:
        return "";
    }
}

bool TiCoffHeader::readSectionHeader(std::uint16_t index, SectionHeader& h) {
    return TiCoffReader(image_.data(), image_.size(), format_).readSectionHeader(index, h);
}

void TiCoffHeader::writeSectionComments(std::uint16_t index, const SectionHeader& h) {
    if (!testOutput_ || testLevel_ == 0)
        return;
    // Version 2 widens the counts and flags to eight digits and the last two fields to four.
    const bool v2 = format_.version == 2;
    const char* wide = "0x%08lx";
    const char* narrow = v2 ? "0x%04lx" : "0x%02lx";
    const char* count = v2 ? wide : "0x%04lx";
    OxfTextOutput& out = *testOutput_;
    out.line("// Section #" + hex("0x%04lx", index));
    out.line("//   s_name = \"" + tiCoffInlineName(h) + "\"");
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

// Leaves the section's flags in lastSectionFlags_, or 0 when the header cannot be read. Passing a
// name buffer also changes the result: the page test at the end applies only without one. The
// buffer must hold nine bytes, eight of name and the terminator.
bool TiCoffHeader::sectionInfo(std::uint16_t index, CoffSectionInfo& info, char* name) {
    lastSectionFlags_ = 0;
    info = CoffSectionInfo{};
    SectionHeader h;
    if (!readSectionHeader(index, h))
        return false;
    writeSectionComments(index, h);
    info.dataOffset = h.scnptr;
    // Section sizes count the target's address units, so 0x100 on a C3x is 0x400 bytes. The 64-bit
    // factor keeps the largest 32-bit size from overflowing.
    std::uint64_t unit = 1;
    bool copyClears = false;
    switch (format_.targetId) {
    case kTiCoffTargetC3x:
        unit = 4, copyClears = true;
        break;
    case kTiCoffTargetC28x:
    case kTiCoffTargetC2xx:
        unit = 2, copyClears = true;
        break;
    case kTiCoffTargetC54x:
        unit = 2;
        break;
    default:
        break;
    }
    info.sizeInBytes = unit * h.size;
    // Offset 0 is how COFF itself says that a section has no raw data. Bit 0x10 has this effect
    // only on the targets chosen above, bits 0x1 and 0x2 on every target.
    if ((copyClears && (h.flags & 0x10)) || (h.flags & 0x3))
        info.dataOffset = 0;
    // A version 2 C28x section marked neither text nor data keeps its offset only if its flags are
    // all zero and its size is not.
    if (format_.version == 2 && format_.targetId == kTiCoffTargetC28x &&
        !(h.flags & (kTiCoffSectionText | kTiCoffSectionData)) && (h.flags != 0 || h.size == 0))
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
        // 0xFFFF has bit 15 set too, so it must be ruled out before that bit is taken to mean that
        // the table supplies address and page. A banked section returns here and skips the page
        // test below.
        if (entry.bankIndex != 0xFFFF) {
            info.bankIndex = entry.bankIndex;
            if (entry.bankIndex & 0x8000) {
                info.address = entry.loadAddress;
                info.page = entry.page;
            }
            return true;
        }
    }
    if (format_.targetId != kTiCoffTargetC54x && !name && info.page > 2)
        info.dataOffset = 0;
    return true;
}

std::string TiCoffHeader::sectionName(std::uint16_t index) {
    SectionHeader h;
    return readSectionHeader(index, h) ? tiCoffInlineName(h) : std::string();
}

bool TiCoffHeader::isCodeSection(std::uint16_t index) {
    SectionHeader h;
    if (!readSectionHeader(index, h))
        return false;
    if (h.flags & kTiCoffSectionText)
        return true;
    // The c3x, arm and c28x families rely on the text flag alone; elsewhere page 0 is enough.
    return !flags_.c3x && !flags_.arm && !flags_.c28x && h.page == 0;
}

std::uint16_t TiCoffHeader::bankOfSection(int index) const {
    if (!bankTable_ || index < 0 || std::size_t(index) >= bankTable_->entries().size())
        return 0xFFFF;
    return bankTable_->entries()[std::size_t(index)].bankIndex;
}

bool TiCoffHeader::buildBankTable() {
    std::vector<SectionBankEntry> entries(format_.file.sectionCount);
    for (std::uint16_t i = 0; i < format_.file.sectionCount; ++i) {
        SectionHeader h;
        if (!readSectionHeader(i, h))
            return false;
        std::memcpy(entries[i].name, h.name, 8);
        // Before version 2 the page is a single byte and is sign-extended, so 0xFF becomes -1.
        entries[i].page = format_.version == 2 ? std::int16_t(h.page) : std::int16_t(std::int8_t(h.page));
    }
    bankTable_ = std::make_unique<SectionBankTable>(std::move(entries));
    if (!bankTable_->apply(*bankDefinition_, fileName_))
        return false;
    bankTable_->list();
    return true;
}
