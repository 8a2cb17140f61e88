#pragma once
// The trace cursor of targets of the emulator-module family: besides the columns of the record
// description it shows what the "Format" record's "Disas" and "Source" records ask for: the executed
// instructions, rebuilt from the fetch cycles by a trace disassembler or read from code memory at the
// sample's address, and the source line whose code starts there. It also tells the code and data
// address of the current sample for the focus links between windows.

#include <cstdint>
#include <memory>
#include <string>

#include "KivTrace/KivTraceCursor.h"

class TraceDisasOrvEmuBase;
class TraceDisasBase;

class KivTraceCursorOrvEmu : public KivTraceCursor {
public:
    // family 0: the emulator-module family; 1: the 80186.
    explicit KivTraceCursorOrvEmu(std::string_view name, std::uint32_t family = 0);
    ~KivTraceCursorOrvEmu();

    std::int32_t loadDescription(const DefTree* def, const char* displayName) override;
    std::string getFieldText(std::uint32_t field) override;
    void resync() override;
    std::int32_t getSourceLine(std::int32_t* line, std::string* text) override;
    std::int32_t getCodeAddr(std::uint32_t* address) override;
    std::int32_t isStopSample(const std::uint8_t* sample) override;
    std::uint32_t getSampleAddr(const std::uint8_t* sample) override;
    std::int32_t getSampleData(const std::uint8_t* sample, void* out) override;
    std::int32_t findFetch(KivTraceIndex from, std::uint32_t forward, KivTraceIndex* found) override;

    std::uint32_t family() const { return family_; }
    // The trace disassembler the description asked for, null without one.
    TraceDisasBase* disassembler() const;

    // What the description named, for tests and the family cursors; -1 when it names none.
    struct Layout {
        std::int32_t codeAddrField = -1, dataAddrField = -1;
        std::int32_t disasField = -1, sourceField = -1;
        std::int32_t addrField = -1, lengthField = -1;
        std::int32_t lengthMpy = 1, lengthAdd = 0;
        std::int32_t dataField = -1;
        std::int32_t fetchField = -1;
        std::uint32_t fetchValue = 0;
        std::int32_t sourceCondField = -1;
        std::uint32_t sourceCondValue = 0;
        std::uint32_t fetchByte = 0, fetchMask = 0, fetchBits = 0, operandBits = 0;
    };
    const Layout& layout() const { return layout_; }

protected:
    // The text of the disassembly column for the current sample (in a session).
    std::string disassemblyText();
    // Field value in the current sample; false when the field is missing or has no value there.
    bool currentValue(std::int32_t field, std::uint32_t& value);
    bool fetchConditionHolds();
    // The line text of the source line at address, when a line's code starts exactly there.
    std::int32_t sourceLineAt(std::uint32_t address, std::int32_t* line, std::string* text);

private:
    // Disassembles bytes one instruction after the other from address, joined by " && ".
    std::string disassembleBytes(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t address);
    void setParameters(const DefTree& def, std::uint32_t record);

    std::uint32_t family_;
    Layout layout_;
    std::unique_ptr<TraceDisasOrvEmuBase> disassembler_;
    KivTraceConditionSet fetchSet_;
    KivTraceConditionSet operandSet_;
};
