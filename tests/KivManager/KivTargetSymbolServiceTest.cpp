// The symbol service that an active target lends its modules, over a program that the cross compiler
// built and the converter turned into a database; addresses and sizes come from the cross tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ConvertedProgram.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KresOrvSym.h"
#include "KivSym/KivSymBase.h"
#include "ModuleTargetRig.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

class KivTargetSymbolServiceTest : public ModuleTargetTest {
protected:
    void SetUp() override {
        if (!ConvertedProgram::available())
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        program.convert(folder.path());
    }

    TempFolder folder;
    ConvertedProgram program;
    std::map<std::string, std::uint32_t>& symbols = program.symbols;
};

TEST_F(KivTargetSymbolServiceTest, SymbolInfoOfDataCodeAndRegisters) {
    KivTargetOrvEmu target("SymInfo", orvEmuKind);
    activate(target);
    const KivTargetActivation* graph = target.activation();
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(graph->symbolService, nullptr);
    IOrvSym& service = *graph->symbolService;

    std::uint32_t spaceClass = 9, word = 9, size = 0, address = 0;
    // Nothing loaded yet: no name is known.
    EXPECT_EQ(service.GetSymbolInfo("table", &spaceClass, &word, &size, &address), 1);
    ASSERT_EQ(graph->symbols->open(folder.file("le_O0.kdb")), 0);

    for (const char* name : {"table", "couple"}) {
        SCOPED_TRACE(name);
        spaceClass = word = 9;
        ASSERT_EQ(service.GetSymbolInfo(name, &spaceClass, &word, &size, &address), 0);
        EXPECT_EQ(spaceClass, 2u);
        EXPECT_EQ(address, symbols.at(name));
    }
    ASSERT_EQ(service.GetSymbolInfo("twice", &spaceClass, &word, &size, &address), 0);
    EXPECT_EQ(spaceClass, 2u); // code: what the virtual-I/O module sets its handler breakpoint on
    EXPECT_EQ(address, symbols.at("twice") & ~1u);
    // The code memory serves the function: its unit there is present.
    EXPECT_NE(word & 1u, 0u);

    // A core register is named by its number in the register space, which no memory serves.
    spaceClass = word = 9;
    ASSERT_EQ(service.GetSymbolInfo("R1", &spaceClass, &word, &size, &address), 0);
    EXPECT_EQ(spaceClass, 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(address, 1u);
    EXPECT_EQ(size, 32u); // the register accessor counts bits

    EXPECT_EQ(service.GetSymbolInfo("no_such_symbol", &spaceClass, &word, &size, &address), 1);
    EXPECT_EQ(service.GetSymbolInfo(nullptr, &spaceClass, &word, &size, &address), 1);
    // Every output is optional.
    EXPECT_EQ(service.GetSymbolInfo("table", nullptr, nullptr, nullptr, nullptr), 0);

    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
