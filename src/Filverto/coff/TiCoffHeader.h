#pragma once
// A TI COFF file (versions 0, 1 and 2, either byte order) of the TMS320 families and the TMS470: its
// acceptance, headers, string table, sections and, with a bank definition, the section bank table.

#include "Filverto/coff/CoffHeaderBase.h"
#include "Filverto/coff/SectionBankTable.h"
#include "KivFiles/TiCoffReader.h"

#include <memory>

class DefTree;
class OxfTextOutput;

// The families a target identifier selects; a C6x file counts as C3x/C4x too.
struct TiTargetFlags {
    bool c2xx = false; // 0x92
    bool c3x = false;  // 0x93, and 0x99
    bool arm = false;  // 0x97
    bool c54x = false; // 0x98
    bool c6x = false;  // 0x99
    bool c55x = false; // 0x9C
    bool c28x = false; // 0x9D
};

class TiCoffHeader : public CoffHeaderBase {
public:
    bool check(const std::string& fileName) override;
    bool open(const std::string& fileName) override;
    // The acceptance and opening steps over the image already held (setImage).
    bool openImage();
    std::uint32_t symbolCount() const override { return format_.file.symbolCount; }
    std::uint16_t sectionCount() const override { return format_.file.sectionCount; }
    bool startAddress(std::uint32_t& address) const override;
    std::string targetName() const override;
    bool sectionInfo(std::uint16_t index, CoffSectionInfo& info, char* name = nullptr) override;
    std::string sectionName(std::uint16_t index) override;

    // True when the section's flags mark code or, on a target with separate spaces, it lies on page 0.
    bool isCodeSection(std::uint16_t index);
    // The bank of a section (from 0) in the section bank table, 0xFFFF when it has none.
    std::uint16_t bankOfSection(int index) const;

    // Read by open to build the section bank table; null for none.
    void setBankDefinition(const DefTree* definition) { bankDefinition_ = definition; }
    // Where section headers are written as comments while the test level is set.
    void setTestOutput(OxfTextOutput* output, int testLevel) {
        testOutput_ = output;
        testLevel_ = testLevel;
    }

    int version() const { return format_.version; }
    bool bigEndian() const { return format_.bigEndian; }
    std::uint16_t targetId() const { return format_.targetId; }
    const TiTargetFlags& targetFlags() const { return flags_; }
    const TiCoffFileHeader& fileHeader() const { return format_.file; }
    bool hasOptionalHeader() const { return format_.file.optionalSize != 0; }
    std::uint32_t sectionTableOffset() const { return std::uint32_t(format_.sectionTable); }
    std::uint32_t lastSectionFlags() const { return lastSectionFlags_; }
    const SectionBankTable* bankTable() const { return bankTable_.get(); }

private:
    using SectionHeader = TiCoffSectionHeader;
    // The acceptance test over the bytes at the start of the image.
    bool accept();
    bool readSectionHeader(std::uint16_t index, SectionHeader& header);
    void writeSectionComments(std::uint16_t index, const SectionHeader& header);
    bool buildBankTable();

    TiCoffFormat format_;
    TiCoffOptionalHeader optional_;
    TiTargetFlags flags_;
    std::uint32_t lastSectionFlags_ = 0;
    const DefTree* bankDefinition_ = nullptr;
    std::unique_ptr<SectionBankTable> bankTable_;
    OxfTextOutput* testOutput_ = nullptr;
    int testLevel_ = 0;
};
