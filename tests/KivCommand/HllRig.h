#pragma once
// The high-level-language set over a real symbol server, global accessor, evaluator and source locator,
// with the program of tests/data/kivcommand converted by the converter into a temporary cache folder and
// its initialised data in a flat memory.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ArmTarget.h"
#include "CommandFakes.h"
#include "FakeStackFrame.h"
#include "GlobalsFixture.h"
#include "KivCommand/KivComParserHLL.h"
#include "KivExpr/KivEval.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "TempFolder.h"

inline std::string hllFixtureElf() {
    return std::string(KIV_CMD_FIXTURES) + "/le_O0.elf";
}

struct HllRig {
    HllRig() {
        eval.symServer().connect(&server);
        eval.symAcc().connect(&acc);
        eval.addrUniv().connect(&memory);
        acc.symbolGate().connect(&server);
        acc.addressUniverse().connect(&memory);
        target.parts().symServer = &server;
        target.parts().symAccGlobals = &acc;
        target.parts().sourceServer = &sources;
        sources.symbolGate().connect(&server);
        set.stackGate.connect(&stack);
        set.connectLinks(KivCommandLinks{nullptr, &eval, &memory, &target});
    }
    ~HllRig() {
        set.evalGate.disconnect();
        set.addrUnivGate.disconnect();
        set.targetGate.disconnect();
        set.symGate.disconnect();
        set.sourceGate.disconnect();
        set.symAccGate.disconnect();
        set.hllAddrUnivGate.disconnect();
        set.cpuGate.disconnect();
        set.stackGate.disconnect();
        sources.symbolGate().disconnect();
        acc.symbolGate().disconnect();
        acc.addressUniverse().disconnect();
        eval.symServer().disconnect();
        eval.symAcc().disconnect();
        eval.addrUniv().disconnect();
    }

    // Converts and opens the program; false (the test skips) without the cross compiler or converter.
    bool load() {
        const std::string elf = hllFixtureElf();
        if (!convertGlobalsFixture(elf, temp.path()))
            return false;
        if (server.open(temp.file("le_O0.kdb")) != 0)
            return false;
        loadInitialisedData(elf, memory);
        return true;
    }

    std::string run(const std::string& line, KivCommandInput* input = nullptr) {
        std::ostringstream out;
        result = set.execute(line.c_str(), input, &out);
        return out.str();
    }

    // One command line, what it prints and its result.
    struct Row {
        const char* line;
        std::string output;
        std::int32_t result;
    };
    void expectRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            EXPECT_EQ(run(row.line), row.output) << row.line;
            EXPECT_EQ(result, row.result) << row.line;
        }
    }

    GateLocking locking;
    TempFolder temp;
    KivSymBase server{"Hll.sym"};
    KivSymAccGlobals acc{"Hll.acc", 11};
    FlatUniverse memory{"Hll.memory", 1, 0x20000};
    KivEval eval{"Hll.eval"};
    KivSymSourceServer sources{"Hll.sources"};
    FakeStackFrame stack{"Hll.stack"};
    ArmTarget target{"Hll"};
    KivComParserHLL set{"Hll.KivComParserHLL"};
    std::int32_t result = 0;
};
