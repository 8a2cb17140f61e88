#pragma once
// The DWARF 2/3 line-number program of one compilation unit, turned into Source and Line records.

#include <cstdint>
#include <string>
#include <vector>

class LineDecoder {
public:
    LineDecoder() { ResetLineState(); }

    // Prepares the decoder for the unit whose header is at `header`; `sectionEnd` bounds the program.
    // False (with a warning) when the header cannot be read: nothing will run.
    bool ReadLineHeader(const uint8_t* header, const uint8_t* sectionEnd, const char* compDir, uint32_t low,
                        uint32_t high);
    // 1 when the program ran to the unit end, 0 when it stopped early.
    int RunLineProgram();
    // Where the program of the header read last ends.
    const uint8_t* ProgramEnd() const { return unitEnd_; }
    int ExecExOpcode(uint32_t opcode, uint32_t length);
    void EmitLineRow();
    void ResetLineState();

private:
    bool ReadHeaderFields(const uint8_t*& header, const uint8_t* sectionStart);
    void TraceLineHeader();
    const uint8_t* ReadDirectories(const uint8_t* p, const uint8_t* end);
    void ReadFiles(const uint8_t* p, const uint8_t* end);

    // The standard opcodes, by number: each reads its operands and applies them.
    using StandardOpcode = void (LineDecoder::*)(bool trace);
    static const StandardOpcode kStandardOpcodes[13];
    void RunSpecialOpcode(uint32_t opcode, bool trace);
    void LnsExtended(bool trace);
    void LnsCopy(bool trace);
    void LnsAdvancePc(bool trace);
    void LnsAdvanceLine(bool trace);
    // A damaged program may step the line past either end: the register wraps as a 32-bit one does.
    void advanceLine(int32_t step);
    void LnsSetFile(bool trace);
    void LnsSetColumn(bool trace);
    void LnsNegateStmt(bool trace);
    void LnsSetBasicBlock(bool trace);
    void LnsConstAddPc(bool trace);
    void LnsFixedAdvancePc(bool trace);
    void LnsSetPrologueEnd(bool trace);
    void LnsSetEpilogueEnd(bool trace);
    void LnsSetIsa(bool trace);

    struct FileEntry {
        const char* name;
        uint32_t directory;
        int32_t source;
    };

    // Registers.
    uint32_t address_ = 0;
    int32_t file_ = 1;
    int32_t line_ = 1;
    uint32_t column_ = 0;
    bool isStmt_ = true;
    bool basicBlock_ = false;
    bool endSequence_ = false;

    // Header.
    uint32_t unitLength_ = 0;
    uint32_t version_ = 0;
    uint32_t headerLength_ = 0;
    uint32_t minInstructionLength_ = 1;
    uint32_t defaultIsStmt_ = 1;
    int32_t lineBase_ = 0;
    uint32_t lineRange_ = 1;
    uint32_t opcodeBase_ = 1;

    const uint8_t* program_ = nullptr;
    const uint8_t* unitEnd_ = nullptr;
    std::string compDir_;
    uint32_t low_ = 0;
    uint32_t high_ = 0;
    std::vector<const char*> directories_;
    std::vector<FileEntry> files_;
    FileEntry scratch_{"", 0, -1};

    // The last Line record written.
    int lastModule_ = -1;
    int lastSource_ = -1;
    int32_t lastLine_ = 0;
    uint32_t lastAddress_ = 0;
};

LineDecoder& TheLineDecoder();

// Writes the Line records of one DWARF 1 table of .line for the Module and Source records written last.
void WriteLineTable(const uint8_t* table, const uint8_t* sectionEnd);
