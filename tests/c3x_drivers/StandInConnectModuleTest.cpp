/*
 * Loads the connection module through the broker and follows the link it hands out down to a
 * simulated chain. The emulator object gets the module, the module gives the link, and OrvWigler
 * reads the IDCODE over it.
 */
#include "OrvWigler.h"
#include "QvtEmulator.h"

#include "core/OrvAPILocator.h"

#include <gtest/gtest.h>

namespace {

// Points the broker at the folder of the stand-in module for one test.
struct StandInModuleBroker {
    // The API is released before the folder changes, on the way in and out. The destructor
    // restores the default folder even when an ASSERT leaves the test early.
    StandInModuleBroker() {
        releaseOrvAPI();
        setOrvAPIFolder(KIV_STANDIN_CONNECT_BASE);
    }
    ~StandInModuleBroker() {
        releaseOrvAPI();
        setOrvAPIFolder(nullptr);
    }
};

TEST(StandInConnectModule, TheBrokerMakesItForTheEmulatorObject) {
    StandInModuleBroker broker;
    QvtEmulator emulator;
    emulator.setPause([](int) {});
    IOrvConnect* module = emulator.LoadConnectionModule();
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->Name(), "OrvConnect");
    IOrvInterface* link = emulator.ConnectVia(module, "Emu=Strovik", "");
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(emulator.kind(), "Strovik");
    EXPECT_EQ(emulator.GetVersion(), 0) << "a Strovik pod has no box version";

    // The pod's chain answers through the module's link.
    OrvWigler wigler;
    wigler.Open(&emulator, "Strovik");
    auto* low = static_cast<IOrvJtagLow*>(wigler.AcquireInterface("IOrvJtagLow"));
    ASSERT_NE(low, nullptr);
    low->Tms5(0x1F);
    low->Tms(1, 0);
    low->Tms(3, 1); // Shift-DR with IDCODE
    // The count is set before the scan that uses it.
    low->Cnt1(32);
    low->Scan(JLOW_SCAN_GET_TDO | JLOW_SCAN_TDI_ONE);
    unsigned char id[4] = {};
    ASSERT_EQ(low->Read(4, id), 4);
    EXPECT_EQ(id[0] | id[1] << 8 | id[2] << 16 | std::uint32_t(id[3]) << 24, 0x1234567Fu);
    emulator.Close();
}

} // namespace
