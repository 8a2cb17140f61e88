#pragma once
// The command set "Bank control": the BANK command over the target's bank manager, which knows the
// banked memory areas, which bank each area shows, and how to get back in step after a run:
//
//     BANK      BANK LIST      BANK DEF banks.def      BANK SYNC      BANK SYNC ON
//
// The module target offers the short table (BANK and BANK LIST); the executor serves every form.

#include <cstdint>
#include <ostream>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivLo/KivState.h"

class KivComParserBank : public KivComParser {
public:
    // mode below 2 compiles the full table, 2 or more the short one.
    KivComParserBank(std::string_view name, std::uint32_t mode);
    ~KivComParserBank() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the target's state and the chain's head.
    void connectLinks(const KivCommandLinks& links) override;

    KivGate<KivState> stateGate;
    KivGate<KivCommand> commandGate;

private:
    std::uint32_t mode_;
};
