#pragma once
// Writes the OXF text of a CR16, CR32, ARM or Z8 COFF file: attributes, sources and modules, lines,
// types and members, symbols, blocks, code and, for ARM, the code-attribute ranges and stab lines.

#include "Filverto/coff/CodeAttrMap.h"
#include "Filverto/coff/CoffHeader.h"
#include "Filverto/coff/CoffSymbol.h"
#include "Filverto/coff/CoffSymbolWalk.h"
#include "Filverto/coff/OxfTextOutput.h"
#include "KivFiles/OxfQuoted.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class StabsLineReader;

class CoffOxfWriter : private CoffSymbolWalk<CoffSymbol> {
public:
    CoffOxfWriter(CoffHeader& header, OxfTextOutput& out) : header_(header), out_(out) {}

    // Null on success, else the error text. With imageHeld the header already holds the image and
    // no output file is created.
    const char* write(const std::string& inputName, const std::string& outputName, int testLevel,
                      bool imageHeld = false);
    void setBankFileName(const std::string& name) { bankFileName_ = name; }
    // Present only while an ARM file is converted.
    void setStabsReader(StabsLineReader* reader) { stabs_ = reader; }

    // The Source index of a path, writing its record the first time the path is met.
    std::int32_t writeSource(const std::string& path);
    // Writes a Line record and returns its index; -1 leaves the source or module out.
    std::int32_t writeLine(std::uint32_t address, std::uint32_t number, std::int32_t source,
                           std::int32_t module, std::string_view prefix);

    const CodeAttrMap& codeAttributes() const { return codeAttributes_; }

private:
    struct OpenBlock {
        std::int32_t index;
        std::uint32_t begin;
        std::int32_t parent;
        std::int32_t module;
    };
    static constexpr std::size_t MaxBlocks = 20;

    void reset();

    // The symbol-table walk.
    bool readEntry(std::uint32_t index, CoffSymbol& symbol) override;
    bool readAux(std::uint32_t index, CoffSymbol& symbol) override;
    void startEntry(std::uint32_t index, CoffSymbol& symbol) override;
    void writeSourceFile(CoffSymbol& symbol) override;
    void saveFunction(const CoffSymbol& symbol) override;
    // Writes the function's Line records.
    void beginFunction(CoffSymbol& bf) override;
    const char* openBlock(const CoffSymbol& entry) override;
    const char* closeBlock(const CoffSymbol& entry) override;
    const char* endFunction(CoffSymbol& ef) override;
    void writeSymbol(CoffSymbol& symbol, int kind) override;
    void writeSymbolFields(CoffSymbol& symbol, int kind, const std::string& type);
    bool armSkips(CoffSymbol& symbol, int kind, const std::string& name, const std::string& type);
    std::string z8Prefix(std::int16_t section);
    const char* writeSections();
    const char* writeZ8Section(std::uint16_t section);
    void writeCode(const CoffSectionInfo& info, const std::uint8_t* data, const std::string& prefix);

    // Types and members.
    std::string typeText(CoffSymbol& symbol, int kind);
    std::string baseTypeText(const CoffSymbol& symbol);
    void openTag(const CoffSymbol& symbol, std::uint32_t entryIndex) override;
    void writeMember(CoffSymbol& symbol, int kind) override;
    void writeEndOfStruct() override;

    void recordStart(const char* table, std::int32_t index);
    void field(const char* name, const std::string& value);
    void comment(const std::string& text) { out_.line("// " + text); }

    CoffHeader& header_;
    OxfTextOutput& out_;
    StabsLineReader* stabs_ = nullptr;
    std::string bankFileName_;
    std::string error_; // a damage text made for one section
    int testLevel_ = 0;
    CodeAttrMap codeAttributes_;

    std::vector<std::int32_t> typeSlots_;
    std::int32_t typeCounter_ = -1, memberCounter_ = -1;
    std::int32_t symbolCounter_ = -1, lineCounter_ = -1, moduleCounter_ = -1, sourceCounter_ = -1;
    std::int32_t blockCounter_ = -1, codeCounter_ = -1;
    std::int32_t currentSource_ = -1, currentModule_ = -1;
    std::vector<std::string> sourcePaths_;
    std::unordered_map<std::string, std::int32_t> sourceIndex_;

    // The walk.
    std::vector<OpenBlock> blocks_;
    std::int32_t currentBlock_ = -1;
    CoffSymbol savedFunction_;
    std::uint32_t lineOffset_ = 0;
    std::uint32_t lastBlockBegin_ = 0, lastBlockEnd_ = 0;
    bool functionAttribute_ = false;
    std::int32_t z8Section_ = -1;
    std::uint32_t z8Flags_ = 0;

    // The structure, union or enumeration being defined.
    CoffSymbol tag_;
    std::int32_t tagType_ = -1, tagSize_ = -1, memberCount_ = -1;
};

// A name without the compiler's leading '_' or '$'.
std::string coffOxfUnmarked(std::string_view name);
