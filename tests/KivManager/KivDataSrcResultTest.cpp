// Every data source and layer that an activation builds keeps one result convention: a negative result
// is a failure and anything else a success, whatever positive value the source answers. Each source is
// read as it is and through a cache in front of it, as windows read it; both must give the same bytes
// and the same verdict, or a window shows "??" where a command prints the memory.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivLoI186/KivDataSrcI186.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/KivTargetActivation.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "orvemu/KivLoMemoryOrvEmu.h"

namespace {

const KivTargetKind resultSerialKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};

struct ResultSourceCase {
    const char* name;
    std::function<KivDataSrc*()> source;
    std::uint32_t address;
    std::uint32_t count;                // in units
    bool readable;                      // whether the range can be read at all
    std::vector<std::uint8_t> expected; // what it holds, when the test put something there
    // Register sources are cached one request at a time: a prefetch would reach past the register set.
    std::uint32_t cacheFlags = 0;
};

// Reads the case's range directly and through a fresh cache, and checks the one rule on both.
void checkResultCase(const ResultSourceCase& c) {
    SCOPED_TRACE(c.name);
    KivDataSrc* source = c.source();
    ASSERT_NE(source, nullptr);
    const std::size_t bytes = std::size_t(c.count) * source->getElementSize();
    std::vector<std::uint8_t> direct(bytes, 0xEE), cached(bytes, 0xEE);
    const std::int32_t directResult = source->readData(c.address, c.count, direct.data(), 0);
    KivDataSrcCache cache(std::string(c.name) + "-cache", 0, source->getElementSize(),
                          source->getDefaultByteOrder());
    cache.sourceGate().connect(source);
    const std::int32_t cachedResult = cache.readData(c.address, c.count, cached.data(), c.cacheFlags);
    cache.sourceGate().disconnect();
    EXPECT_EQ(kivDataSrcSucceeded(directResult), c.readable) << "read answered " << directResult;
    EXPECT_EQ(kivDataSrcSucceeded(cachedResult), c.readable) << "cached read answered " << cachedResult;
    if (!c.readable)
        return;
    EXPECT_EQ(cached, direct) << "the cache serves what the source read";
    if (!c.expected.empty()) {
        EXPECT_EQ(direct, c.expected);
    }
}

class KivDataSrcResultTest : public ModuleTargetTest {
protected:
    KivDataSrcResultTest() { kivConfigGate.connect(&config); }
    ~KivDataSrcResultTest() override { kivConfigGate.disconnect(); }
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST(KivDataSrcResultRule, OnlyANegativeResultIsAFailure) {
    for (const auto& [result, success] : std::vector<std::pair<std::int32_t, bool>>{
             {0, true}, {1, true}, {0x7FFFFFFF, true}, {-1, false}, {INT32_MIN, false}})
        EXPECT_EQ(kivDataSrcSucceeded(result), success) << result;
}

TEST_F(KivDataSrcResultTest, TheEightyOneEightySixSourcesAnswerAlikeWithAndWithoutACache) {
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    for (std::uint32_t i = 0; i < 8; ++i)
        emulator.memory()[0x20010 + i] = static_cast<std::uint8_t>(0xA0 + i);
    emulator.registers()[KivLoCpuI186::SS] = 0x0080;
    auto target = std::make_unique<KivTarget186>("Res186", resultSerialKind);
    target->setProperty("SelectedTarget", "Cortex");
    target->setProperty("SelectedEmulator", "Voidrel");
    target->setProperty("SelectedInterface", "None");
    ASSERT_EQ(target->activate(true), 1);
    target->graph()->cpu->stopStatusPolling(1);
    target->rspServer()->setComm(&link);
    ASSERT_EQ(target->graph()->cpu->pollStatus(), 1);
    const KivTarget186Graph& graph = *target->graph();
    const std::vector<std::uint8_t> bytes = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    const std::vector<ResultSourceCase> cases = {
        {"memory layer", [&] { return graph.memory; }, 0x20010, 8, true, bytes},
        {"memory layer past the megabyte", [&] { return graph.memory; }, 0x100000, 1, false, {}},
        {"memory cache", [&] { return graph.memoryCache; }, 0x20010, 8, true, bytes},
        {"registers",
         [&] { return graph.registers; },
         KivLoCpuI186::ID_SS,
         1,
         true,
         {0x80, 0x00},
         KivDataSrcCache::noPrefetch},
        {"registers past the set",
         [&] { return graph.registers; },
         0x1000,
         1,
         false,
         {},
         KivDataSrcCache::noPrefetch},
        {"peripheral block", [&] { return graph.pcb; }, 0x20, 2, true, {}},
        {"ports", [&] { return graph.io; }, 0x10, 2, true, {}},
    };
    for (const ResultSourceCase& c : cases)
        checkResultCase(c);
    EXPECT_EQ(target->activate(false), 1);
}

TEST_F(KivDataSrcResultTest, TheModuleFamilySourcesAnswerAlikeWithAndWithoutACache) {
    KivTargetOrvEmu target("ResMod", orvEmuKind);
    activate(target);
    ASSERT_FALSE(HasFatalFailure());
    const KivTargetActivation& graph = *target.activation();
    ASSERT_NE(graph.codeMemory, nullptr);
    const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33, 0x44};
    ASSERT_GE(graph.codeMemory->writeData(0x20000100, 4, bytes.data(), 0, 0, 0), 0);
    const std::vector<ResultSourceCase> cases = {
        {"memory layer", [&] { return graph.codeMemory; }, 0x20000100, 4, true, bytes},
        {"code data source", [&] { return graph.codeDataSrc; }, 0x20000100, 4, true, bytes},
        {"data data source", [&] { return graph.dataDataSrc; }, 0x20000100, 4, true, bytes},
    };
    for (const ResultSourceCase& c : cases)
        checkResultCase(c);
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
