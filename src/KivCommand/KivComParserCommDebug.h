#pragma once
// The command set "RSP debugging": raw records to the 80186 in-circuit emulator over the target's
// record-protocol link, and the raw answer, past every higher layer. Its commands are hidden.
//
//     TXRXB A9          TXRXW 1234 0010          TXRXM 1234

#include <cstdint>
#include <ostream>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "RecordProtocolStack/RSPServer.h"

class KivComParserCommDebug : public KivComParser {
public:
    static constexpr int maxValues = 32;
    static constexpr int receiveSize = 256;

    explicit KivComParserCommDebug(std::string_view name);
    ~KivComParserCommDebug() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // The set's own evaluator gate takes the target's evaluator, so values are read by the token rule;
    // the record-protocol gate takes the 80186 target's server.
    void connectLinks(const KivCommandLinks& links) override;

    KivGate<KivCommandEval> kivEvalGate;
    KivGate<RSPServer> rspGate;
};
