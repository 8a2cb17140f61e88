#pragma once
// The command set "Memory access": displays of target memory in bytes, words, double words, floating
// point numbers and characters, sets of values and strings over ranges, OR, AND and XOR on one location,
// the disassembly listing and the assembler. Memory is read and written through the data source of the
// address space that an address names; the set remembers where the last command stopped, so that a
// command without an address goes on from there:
//
//     DB 0x2000 L 0x40      DB          SW 0x2000 TO 0x200F = 0x1234 0      L 0x100      A 0x100

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "KivAsm/KivAsm.h"
#include "KivCommand/KivComParser.h"
#include "KivDataSrc/KivDataSrc.h"

class VarTable;

class KivComParserMem : public KivComParser {
public:
    explicit KivComParserMem(std::string_view name);
    ~KivComParserMem() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;

    // Steps of a display once its start and length are known: layout, rows and the remembered address.
    std::int32_t dump(char layout, const CpuAddress& start, std::uint32_t length, KivCommandInput* input,
                      std::ostream* out);
    // Lists count instructions from start, or, with count 0, every instruction that starts up to end.
    std::int32_t listCode(const CpuAddress& start, const CpuAddress& end, std::uint32_t count,
                          KivCommandInput* input, std::ostream* out);
    // 1 with the remembered address when the name is "DispAddr" and a command has stored it, else 0.
    std::int32_t getAddressVariable(const char* name, CpuAddress* address);

    KivGate<KivAsm> asmGate;

private:
    // What one command holds while it runs.
    struct Run {
        KivCommandEval* eval;
        CpuAddressUniverse& universe;
        std::ostream& out;
    };
    // A range in units; length 0 when the command gave none.
    struct Range {
        std::uint32_t length = 0;
        bool given = false;
    };
    // The data source that serves an address, held by a key for the command's time, with its bounds.
    struct Source {
        std::optional<KivKey<KivDataSrc>> key;
        KivDataSrc* operator->() const { return key->get(); }
    };
    enum class SourceUse { display, listing, assembly };
    // The stream of a call, which may come without one, and the universe that the call works in.
    struct Call {
        Call(KivComParserMem& set, std::ostream* out);
        std::ostream null{nullptr};
        std::ostream& stream;
        KivKey<CpuAddressUniverse> universe;
    };

    std::int32_t displayCommand(Run& run, char layout, KivCommandParams& params, KivCommandInput* input);
    struct MemorySet;

    // SET of values: the range checked, the values made one pattern, then combined with memory, filled
    // or written repeated.
    std::int32_t setCommand(Run& run, const char* tag, KivCommandParams& params);
    bool setRange(Run& run, const Range& range, MemorySet& set);
    bool setPattern(Run& run, KivCommandParams& params, MemorySet& set);
    std::int32_t setWithMemory(Run& run, MemorySet& set);
    std::int32_t setRepeated(Run& run, const MemorySet& set);
    std::int32_t setStringCommand(Run& run, KivCommandParams& params);
    std::int32_t listCommand(Run& run, KivCommandParams& params, KivCommandInput* input);
    std::int32_t assembleCommand(Run& run, KivCommandParams& params, KivCommandInput* input);
    std::int32_t assembleLines(Run& run, Source& source, const CpuAddress& start, std::uint32_t& cursor,
                               KivCommandInput* input);
    void assemblyDirective(Run& run, VarTable& names, const std::string& line, bool equ,
                           std::uint32_t& cursor);
    std::int32_t selectCommand(Run& run, KivCommandParams& params);

    // The command's start: "from", else "addr", else the remembered address, else address 0.
    bool startAddress(Run& run, const KivCommandParams& params, CpuAddress& start);
    bool rangeOf(Run& run, const KivCommandParams& params, const CpuAddress& start, Range& range);
    // With unknownHead a failure is reported: a value beyond the 32 bits of an address as out of range,
    // any other as unknownHead and the text.
    bool evaluateAddress(Run& run, const char* text, CpuAddress& address, const char* unknownHead = nullptr);
    // 0 with the number, -1 when it does not evaluate, KivCommandEval::tooWide when it does not fit 32
    // bits, -2 without an evaluator (reported).
    std::int32_t evaluateNumber(Run& run, const char* text, std::uint32_t& value);
    bool linear(Run& run, const CpuAddress& address, std::uint32_t& value);
    // Finds the data source and refreshes the bounds; false after a reported failure.
    bool findSource(Run& run, const CpuAddress& address, std::uint32_t defaultSpace, SourceUse use,
                    Source& source);
    // findSource, and the start made linear within the bounds.
    bool findSourceAt(Run& run, const CpuAddress& start, std::uint32_t defaultSpace, SourceUse use,
                      Source& source, std::uint32_t& first);
    std::uint32_t defaultSpace(bool code);
    void remember(const CpuAddress& address);

    // One statement of the assembler at the linear address: 1 written, 0 refused (reported), -1 when the
    // write failed; cursor advances past the code.
    std::int32_t assembleStatement(Run& run, Source& source, const std::string& statement,
                                   const CpuAddress& start, std::uint32_t& cursor);

    std::mutex dispMutex_;
    bool dispAddrSet_ = false;
    CpuAddress DispAddr;
    std::uint32_t lowest_ = 0;
    std::uint32_t highest_ = 0;
};
