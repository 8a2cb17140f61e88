#pragma once
// A COFF file of the second built-in converter's targets (CR16, CR32, ARM, Z8), little-endian, with
// its acceptance, headers, string table and sections.

#include "Filverto/coff/CoffHeaderBase.h"

class CoffSymbol;

struct CoffTargetFlags {
    bool cr32 = false;
    bool arm = false;
    bool z8 = false;
    std::uint32_t registerBias = 0; // added to register numbers of register variables
};

class CoffHeader : public CoffHeaderBase {
public:
    // Bytes of one entry of the section table.
    static constexpr std::size_t SectionHeaderSize = 40;

    bool check(const std::string& fileName) override;
    bool open(const std::string& fileName) override;
    // The opening steps over the image already held (setImage).
    bool openImage();
    std::uint32_t symbolCount() const override { return symbolCount_; }
    std::uint16_t sectionCount() const override { return sectionCount_; }
    const char* stringAt(std::uint32_t offset) const override;
    bool startAddress(std::uint32_t& address) const override;
    std::string targetName() const override;
    bool sectionInfo(std::uint16_t index, CoffSectionInfo& info, char* name = nullptr) override;
    std::string sectionName(std::uint16_t index) override;

    // An entry (by symbol-table index) into the entry or the auxiliary part of a symbol.
    bool readSymbol(std::uint32_t index, CoffSymbol& symbol);
    bool readAux(std::uint32_t index, CoffSymbol& symbol);
    bool isCodeSection(std::uint16_t index);

    const CoffTargetFlags& targetFlags() const { return flags_; }
    std::uint16_t fileMagic() const { return fileMagic_; }
    std::uint16_t optionalMagic() const { return optionalMagic_; }
    std::uint32_t symbolOffset() const { return symbolOffset_; }
    std::uint32_t sectionTableOffset() const { return sectionTableOffset_; }

private:
    // Reads the file header and the 36-byte optional header from the image; false when either is short.
    bool readHeaders();
    // The flags a check sets, or false for a file no target takes.
    bool checkMagics();

    std::uint16_t fileMagic_ = 0, sectionCount_ = 0, optionalSize_ = 0, optionalMagic_ = 0;
    std::uint32_t symbolOffset_ = 0, symbolCount_ = 0, start_ = 0;
    std::uint32_t sectionTableOffset_ = 20;
    CoffTargetFlags flags_;
};
