#pragma once
// The command set "Breakpoint control": lists, sets and clears the user's code breakpoints and shows or
// sets the default breakpoint type. The breakpoints live in the target's debug-resource layer; the set
// checks the addresses against program memory, asks the layer, and tells the views when anything
// changed:
//
//     BREAK SET main 0x200      BREAK LIST      BREAK CLEAR # 0      BREAK CLEAR      BREAK TYPE HW

#include <cstdint>
#include <ostream>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymBase.h"

class KivComParserBreak : public KivComParser {
public:
    // The layer keeps at most this many user breakpoints.
    static constexpr std::uint32_t maxBreakpoints = 1000;

    explicit KivComParserBreak(std::string_view name);
    ~KivComParserBreak() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the target's state, debug-resource and CPU layers and its symbols.
    void connectLinks(const KivCommandLinks& links) override;

    KivGate<KivState> stateGate;
    KivGate<KivLoDrm> drmGate;
    KivGate<KivLoCpu> cpuGate;
    KivGate<KivSymBase> symGate;

private:
    struct Run {
        KivCommandEval* eval;
        CpuAddressUniverse* universe;
        KivSymBase* symbols;
        KivLoDrm& drm;
        std::int32_t running;
        std::ostream& out;
    };

    std::int32_t list(Run& run);
    // Where a breakpoint is: its address, and the symbol and source line there when known.
    std::string where(Run& run, std::uint32_t address);
    std::int32_t set(Run& run, const std::string& tag, KivCommandParams& params);
    std::int32_t clear(Run& run, const std::string& tag, KivCommandParams& params);
    std::int32_t type(Run& run, KivCommandParams& params);
    // A type the layer has shown it can give: the new capability bits and the selected type's bits.
    std::int32_t acceptType(Run& run, std::uint32_t capability, std::uint32_t selected);
    // The linear address of a text; false when it names none.
    bool linearAddress(Run& run, const char* text, std::uint32_t& linear);
    void announceChange();
};
