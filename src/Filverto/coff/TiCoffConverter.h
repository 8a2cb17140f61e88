#pragma once
// The built-in converter of TI COFF files (TMS320 families and TMS470) into OXF text. Everything one
// conversion needs lives in the converter object, so each run starts from a clean state.

#include "Filverto/coff/CodeAttrMap.h"
#include "Filverto/coff/CoffConverterBase.h"
#include "Filverto/coff/CoffSymbol.h"
#include "Filverto/coff/CoffSymbolWalk.h"
#include "Filverto/coff/OxfTextOutput.h"
#include "Filverto/coff/TiCoffHeader.h"
#include "KivFiles/OxfQuoted.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DefTree;

// What the writer keeps from one record to the next; every counter is raised before use, so the first
// record of each table gets index 0.
struct TiCoffWriterState {
    TiCoffHeader* header = nullptr;
    int testLevel = 0;
    std::vector<std::int32_t> typeSlots;
    std::int32_t symbolCounter = -1;
    std::int32_t lineCounter = -1;
    std::int32_t moduleCounter = -1;
    std::int32_t sourceCounter = -1;
    std::int32_t currentSource = -1;
    std::int32_t moduleOverride = -1;
    std::int32_t typeCounter = -1;
    std::int32_t memberCounter = -1;
    std::int32_t blockCounter = -1;
    std::int32_t codeCounter = -1;
    std::vector<std::string> sourcePaths;
    // The Module record written last for each source path, at the path's position.
    std::vector<std::int32_t> sourceModules;
    std::unordered_map<std::string, std::int32_t> sourceIndex;
};

// What the symbol-table walk keeps from one entry to the next.
struct TiCoffWalk {
    struct OpenBlock {
        std::int32_t index;
        std::uint32_t begin;
        std::int32_t parent;
        std::int32_t moduleOverride;
        std::uint16_t bank;
    };
    static constexpr std::size_t MaxBlocks = 20;

    TiCoffSymbol savedFunction; // all zero before the first function
    std::uint32_t lineOffset = 0;
    std::vector<OpenBlock> blocks;
    std::int32_t currentBlock = -1;
    std::uint32_t lastBlockBegin = 0, lastBlockEnd = 0; // of the block closed last
    std::uint32_t functionAttributes = 0;               // ARM
    bool endOfFunction = false;                         // the ".ef" flag, for the current entry only
    TiCoffSymbol tag;
    std::int32_t tagType = -1;
    std::int32_t tagSize = -1;
    std::int32_t memberCount = -1; // -1: no tag open
};

class TiCoffConverter : public CoffConverterBase, private CoffSymbolWalk<TiCoffSymbol> {
public:
    TiCoffConverter();

    bool check(const std::string& inputName) override;
    const char* convert(const std::string& inputName, const std::string& outputName, int testLevel) override;

    // The compiled bank definition and its file name as typed; none by default.
    void setBankDefinition(const DefTree* definition, const std::string& fileName);
    // The compiler version in hundredths (-v), 0 when none was given.
    void setCompilerVersion(int version) { compilerVersion_ = version; }
    // Converts an image held in memory; the text is gathered and dropped (fuzz targets and benchmarks).
    const char* convertImage(std::vector<std::uint8_t> image, int testLevel);

    // A Line record with a padded address and no module, as the assembler listings give them.
    void writeLine(std::uint32_t address, std::uint32_t number, std::int32_t source);

    const TiCoffHeader& header() const { return header_; }
    const TiCoffWriterState& state() const { return state_; }
    const TiCoffWalk& walk() const { return walk_; }
    const CodeAttrMap& codeAttributes() const { return codeAttributes_; }
    const OxfTextOutput& output() const { return out_; }

private:
    const char* writeOxf(const std::string& inputName, const std::string& outputName, int testLevel,
                         bool imageHeld);
    const char* writeSections();
    const char* writeCode(std::uint16_t section, const CoffSectionInfo& info);
    void writeListingLines();
    void writeAttribute(int index, const std::string& name, const std::string& value);
    void recordStart(const char* table, std::int32_t index);
    void field(const char* name, const std::string& value);

    // The symbol-table walk.
    bool readEntry(std::uint32_t index, TiCoffSymbol& symbol) override;
    bool readAux(std::uint32_t index, TiCoffSymbol& symbol) override;
    void startEntry(std::uint32_t index, TiCoffSymbol& symbol) override;
    void auxRead(std::uint32_t index, const TiCoffSymbol& symbol) override;
    void writeSourceFile(TiCoffSymbol& symbol) override;

    // Functions, blocks and line numbers.
    void saveFunction(const TiCoffSymbol& symbol) override;
    void beginFunction(TiCoffSymbol& bf) override;
    void writeFunctionLines(std::uint32_t baseLine);
    const char* openBlock(const TiCoffSymbol& entry) override;
    const char* closeBlock(const TiCoffSymbol& entry) override;
    const char* endFunction(TiCoffSymbol& ef) override;

    // Types and members.
    std::string typeName(const TiCoffSymbol& symbol, int kind);
    std::int32_t tagTypeIndex(std::uint32_t entryIndex);
    void openTag(const TiCoffSymbol& symbol, std::uint32_t entryIndex) override;
    void writeMember(TiCoffSymbol& symbol, int kind) override;
    void writeEndOfStruct() override;
    int pointerSize() const;

    // Symbol records.
    struct SymbolRecord;
    void writeSymbol(TiCoffSymbol& symbol, int kind) override;
    void skipSymbol(const char* why, const SymbolRecord& record);
    // False for an entry that gets no record, after noting what the record would have said.
    bool symbolWritten(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record);
    bool armSymbolKept(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record);
    bool armCodeAttributesNoted(int kind, const SymbolRecord& record);
    void typeIfAny(const SymbolRecord& record);
    // The type, address and storage class by the kind of the entry.
    void writeSymbolPlace(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record);
    void writeCodeOrDataSymbol(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record);
    void writeStackSymbol(const SymbolRecord& record);
    void writeStaticSymbol(const TiCoffSymbol& symbol, const SymbolRecord& record);
    void writeExternalSymbol(const TiCoffSymbol& symbol, const SymbolRecord& record);
    void writeSymbolEnd(int kind);
    std::string bankPrefix(const TiCoffSymbol& symbol) const;
    bool inCodeSection(const TiCoffSymbol& symbol);
    bool unifiedAddressSpace() const;

    // Test-mode dumps of the raw entries.
    void dumpEntry(std::uint32_t index, TiCoffSymbol& symbol);
    void dumpAux(std::uint32_t index, const TiCoffSymbol& symbol);

    TiCoffHeader header_;
    TiCoffWriterState state_;
    TiCoffWalk walk_;
    CodeAttrMap codeAttributes_;
    OxfTextOutput out_;
    const DefTree* bankDefinition_ = nullptr;
    std::string bankFileName_;
    std::string listingBaseName_;
    std::string error_; // a damage text made for one section
    int compilerVersion_ = 0;
};

// "0x" and eight lower-case hexadecimal digits.
std::string oxfPadded(std::uint32_t value);
// "0x" and lower-case hexadecimal digits without leading zeros.
std::string oxfHex(std::uint32_t value);
// "asm" or "c" by the first letter of a file name's extension, empty for any other.
const char* oxfLanguageOf(std::string_view extension);
// The body field of a Code record: the size, then the bytes as quoted upper-case hexadecimal in lines
// of 32 bytes, the last ended by ';'.
void oxfWriteCodeBody(OxfTextOutput& out, const std::uint8_t* data, std::uint64_t size);
// The ranges of the code-attribute map as CodeAttr records numbered from 0, in memory space 0; the map
// is sorted and compressed first and destroyed after.
void oxfWriteCodeAttributes(OxfTextOutput& out, CodeAttrMap& map);
