#pragma once
// The command set "High Level Language access": the program seen as source code. Expressions are
// evaluated, shown and assigned, the default radix set, symbols looked up and cleared, the process-wide
// cache of converted object files kept, the source path and working folder set, user registers loaded,
// the virtual I/O driven and the lexical blocks of the symbols listed:
//
//     ? table[2].x      SET count |= 4      RADIX hex      SYM INFO **pp      SYM CACHE DIR /tmp/cache
//     PATH +!/home/me/libs      CD ..      VIO HELP      BLOCK ALL
//
// The call stack, locals, source listing and source-level stepping share the table.

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "KivAsm/KivAsmInfo.h"
#include "KivCommand/KivComParser.h"
#include "KivDb/KivDbContent.h"
#include "KivDrm/KivLoDrm.h"
#include "KivFiles/SymCache.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/KivSymSourceServer.h"

class KivComParserHLL : public KivComParser {
public:
    explicit KivComParserHLL(std::string_view name);
    ~KivComParserHLL() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the stack, source, CPU, debug-resource, symbol, address-universe and accessor gates
    // to the target's servers.
    void connectLinks(const KivCommandLinks& links) override;

    // The process-wide symbol cache, set up on first use from the setting Global/SymCache; never null.
    static SymCache* getSymCache();

    // The number of the line record that starts exactly at the address, or -1. On a target with code
    // banks the address is looked up in its banked form.
    std::int32_t findLineAt(std::uint32_t address, std::int32_t findMode = 1);
    // Steps by source lines (mode 1 into calls with source, 2 over calls) or by instruction over calls
    // (mode 3); dump 1 traces the algorithm, 2 also every instruction looked at.
    std::int32_t sourceStep(std::int32_t mode, KivCommandInput* input, std::ostream& out, std::int32_t dump);

    // Where a local lies, in the notation of the program's CPU family ("CPU" attribute; empty when absent):
    // kind 2 a frame offset, 4 a register, any other an address, as in the symbol's address field.
    static std::string localLocation(const std::string& family, std::uint32_t kind, std::uint32_t value,
                                     std::uint32_t addressField);

    // One lexical block of a listing: its range, its parent and its place among its siblings.
    struct Block {
        std::uint32_t begin = 0, end = 0;
        std::int32_t parent = -1, child = -1, sibling = -1;
    };
    // Links every block with a parent into the parent's children, ordered by start and then end. A
    // parent chain that loops back on itself in a damaged database is cut where it closes.
    static void linkBlocks(std::vector<Block>& blocks);
    static void printBlock(std::int32_t level, std::ostream& out, const std::vector<Block>& blocks,
                           std::int32_t block);

    KivGate<KivStackFrame> stackGate;
    KivGate<KivSymSourceServer> sourceGate;
    KivGate<KivAsmInfo> asmInfoGate;
    KivGate<KivLoCpu> cpuGate;
    KivGate<KivLoDrm> drmGate;
    KivGate<KivSymBase> symGate;
    KivGate<CpuAddressUniverse> hllAddrUnivGate;
    KivGate<KivSymAcc> symAccGate;

private:
    std::int32_t condition(KivCommandParams& params, std::ostream& out, bool numeric);
    std::int32_t xdisp(KivCommandParams& params, std::ostream& out);
    std::int32_t check(KivCommandParams& params, std::ostream& out);
    std::int32_t assign(const char* op, KivCommandParams& params, std::ostream& out);
    std::int32_t radix(KivCommandParams& params, std::ostream& out);
    std::int32_t symInfo(KivCommandParams& params, std::ostream& out);
    std::int32_t clearSymbols();
    std::int32_t symCache(const std::string& tag, KivCommandParams& params, KivCommandInput* input,
                          std::ostream& out);
    std::int32_t loadReg(KivCommandParams& params, KivCommandInput* input, std::ostream& out);
    std::int32_t path(const std::string& tag, KivCommandParams& params, KivCommandInput* input,
                      std::ostream& out);
    std::int32_t chdir(KivCommandParams& params, KivCommandInput* input, std::ostream& out);
    std::int32_t vio(KivCommandParams& params, std::ostream& out);
    std::int32_t block(bool all, KivCommandInput* input, std::ostream& out);
    void changeState(std::int32_t categories);
    std::int32_t module(KivCommandParams& params, std::ostream& out);
    static bool addNames(KivSymBase& symbols, kivdb::Content content, bool modules, std::ostream& out);
    // Call stack and source listing.
    std::int32_t where(bool locals, KivCommandParams& params, std::ostream& out);
    void writeFrame(KivSymBase* symbols, std::uint32_t pc, std::ostream& out);
    void writeLocals(KivStackFrame& stack, KivSymBase* symbols, const std::string& family, std::ostream& out);
    std::int32_t callStack(KivCommandParams& params, std::ostream& out);
    std::int32_t llines(KivCommandParams& params, std::ostream& out);
    // Stepping.
    std::int32_t stepOut(bool fast, KivCommandInput* input, std::ostream& out);
    // Sends a command to the target's extended trace module when it has one; its answer is not read.
    void notifyTrace(const char* command);
    // The address as the line table holds it.
    std::uint32_t lineAddress(std::uint32_t address);
    // 0 when a step may start, else the command's result after its message.
    static std::int32_t refuseStep(KivLoCpu* cpu, bool running, std::ostream& out);
    static std::int32_t noCpu(std::ostream& out);
    static std::int32_t noBreakpoints(std::ostream& out);
};
