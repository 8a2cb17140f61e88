// The 80186 target's trace as the simulated in-circuit emulator records it: samples put into the
// emulator's trace buffer travel over the record protocol through the trace layer and the sample cache to
// the target's trace cursor, whose bus-cycle texts and address searches read them.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "CompiledDefinition.h"
#include "Ice186.h"
#include "Ice186Link.h"
#include "KivManager/KivTarget186.h"
#include "KivTrace/KivTraceCursor186.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

namespace {

const KivTargetKind serialKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0};

// Samples of 10 bytes: the cycle in the low nibble of byte 0 and the run bit in its bit 7, the 20-bit
// address in bytes 8 (high nibble), 1 and 2, the data in bytes 4 and 3.
const char* const description = R"(Ident = "DefTrace";
UI { Display { Name = D; Format {
    Field = Cycle "hex"; Field = Addr "hex"; Field = Data "hex"; Field = Disassembly "string" 40;
    Disas { Field = Disassembly; } } } }
TraceRecord { Name = R; Field { Name = Cycle; Location { Start = 0; Size = 4; } }
    Field { Name = Addr; Location { Start = 68; Size = 4; } Location { Start = 8; Size = 8; }
                         Location { Start = 16; Size = 8; } }
    Field { Name = Data; Location { Start = 32; Size = 8; } Location { Start = 24; Size = 8; } } }
)";

std::array<std::uint8_t, sim::Ice186::sampleSize> sample(std::uint8_t cycle, std::uint32_t address,
                                                         std::uint16_t data) {
    return {cycle,
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(data >> 8),
            static_cast<std::uint8_t>(data),
            0,
            0,
            0,
            static_cast<std::uint8_t>((address >> 16) << 4),
            0};
}

class KivTrace186Sim : public ModuleTargetTest {
protected:
    KivTrace186Sim() { kivConfigGate.connect(&config); }
    ~KivTrace186Sim() override { kivConfigGate.disconnect(); }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST_F(KivTrace186Sim, TheEmulatorsRecordedSamplesReachTheTargetsCursor) {
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    const struct {
        std::array<std::uint8_t, sim::Ice186::sampleSize> bytes;
        const char* text;
    } recorded[] = {
        {sample(13, 0x12345, 0xABCD), "   mem(0x12345) -> 0xABCD"},
        {sample(10, 0x80, 0x12), "   0x0012 -> IO(0x0080)"},
        {sample(9, 0x81, 0x34), "   IO(0x0081) -> 0x0034"},
        {sample(14, 0x2000, 0x5678), "   0x5678 -> mem(0x02000)"},
        {sample(10, 0x90, 0x56), "   0x0056 -> IO(0x0090)"},
    };
    for (const auto& r : recorded)
        emulator.addTraceSample(r.bytes);

    auto target = std::make_unique<KivTarget186>("T1", serialKind);
    target->setProperty("SelectedTarget", "Cortex");
    target->setProperty("SelectedEmulator", "Voidrel");
    target->setProperty("SelectedInterface", "None");
    ASSERT_EQ(target->activate(true), 1);
    target->rspServer()->setComm(&link);
    ASSERT_TRUE(eventually([&] {
        std::string info;
        return target->getProperty("INFO", info) && info.starts_with("Firmware ver=21");
    }));
    auto* cursor =
        dynamic_cast<KivTraceCursor186*>(KivGateManager::instance()->findServer("T1.KivTraceCursor186"));
    ASSERT_NE(cursor, nullptr);
    // The test's target connects as the Cortex, whose bus description is not the 80186's: the cursor is
    // given the test's.
    const KivDefHolder samples = compiledDefinition(description);
    ASSERT_EQ(cursor->loadDescription(samples.get(), nullptr), 1);
    cursor->resync();
    KivTraceSampleIndex first = 0, last = 0;
    ASSERT_EQ(cursor->getRange(&first, &last), 1);
    EXPECT_EQ(last - first + 1, std::size(recorded));
    std::uint32_t disassembly = 0;
    while (disassembly < cursor->getFieldCount() && cursor->getField(disassembly)->name != "Disassembly")
        ++disassembly;
    std::string names;
    for (std::uint32_t i = 0; i < cursor->getFieldCount(); ++i)
        names += cursor->getField(i)->name + ",";
    ASSERT_LT(disassembly, cursor->getFieldCount()) << names;
    cursor->first();
    for (const auto& r : recorded) {
        EXPECT_EQ(cursor->getFieldText(disassembly), r.text);
        cursor->step(1);
    }

    // Writes to a port are searched back from the newest sample; the read of 0x81 is no write to 0x80.
    for (const auto& [port, at] : {std::pair{0x90u, 4u}, std::pair{0x80u, 1u}}) {
        ASSERT_NE(cursor->findIoAddr(port), 0) << port;
        EXPECT_EQ(cursor->getIndex() - first, at);
        std::uint32_t found = 0;
        EXPECT_NE(cursor->getIoAddr(&found), 0);
        EXPECT_EQ(found, port);
    }
    EXPECT_EQ(target->activate(false), 1);
}

} // namespace
