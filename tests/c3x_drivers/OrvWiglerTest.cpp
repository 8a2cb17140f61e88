/*
 * Exercises the module that gives out the low-level, access and memory interfaces over an opened
 * emulator. The tests follow its life from Open, where the access name picks the low-level object,
 * through acquiring and releasing interfaces by name, to attaching a foreign low-level object in
 * place of its own. The bench and the emulator are declared before a module on the stack, so they
 * outlive it.
 */
#include "JtagBench.h"

#include "OrvWigler.h"
#include "QvtEmulator.h"
#include "WiglerJtagAcc.h"
#include "WiglerPacketLow.h"
#include "WiglerRegisterLow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace jtagtest;

TEST(OrvWigler, AccessNameChoosesTheLowLevelObject) {
    RawBench bench;
    QvtEmulator emulator;
    emulator.Open(&bench.protocol);
    struct Case {
        const char* access;
        int raw; // -1: the register object
    };
    // Case is ignored and a null name behaves like "wig". Those two names select the packet
    // object, framed or raw, and a name that is not recognised falls back to the register object.
    for (const Case c : {Case{nullptr, 0}, Case{"wig", 0}, Case{"WiG", 0}, Case{"Strovik", 1},
                         Case{"STROVIK", 1}, Case{"raw", -1}, Case{"other", -1}}) {
        OrvWigler* module = OrvWiglerCreate();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->AcquireInterface("IOrvJtagLow"), nullptr) << "nothing before Open";
        EXPECT_EQ(module->Open(&emulator, c.access), 1);
        // The interface comes back as void*, so it must first be cast to exactly the type asked
        // for. Only from there can it go down to JtagLowBase and be tested for the concrete class.
        auto* low = static_cast<IOrvJtagLow*>(module->AcquireInterface("iorvjtaglow"));
        const char* name = c.access ? c.access : "(null)";
        if (c.raw < 0) {
            EXPECT_NE(dynamic_cast<WiglerRegisterLow*>(static_cast<JtagLowBase*>(low)), nullptr) << name;
        } else {
            auto* packet = dynamic_cast<WiglerPacketLow*>(static_cast<JtagLowBase*>(low));
            ASSERT_NE(packet, nullptr) << name;
            EXPECT_EQ(packet->raw(), c.raw == 1) << name;
        }
        OrvWiglerDestroy(module);
    }
    // Destroying a null module must be harmless.
    OrvWiglerDestroy(nullptr);
}

TEST(OrvWigler, HandsOutOneAccessObjectUntilReleased) {
    RawBench bench;
    QvtEmulator emulator;
    emulator.Open(&bench.protocol);
    OrvWigler module;
    module.Open(&emulator, "Strovik");
    void* acc = module.AcquireInterface("IOrvJtagAcc");
    ASSERT_NE(acc, nullptr);
    // The same pointer for a differently cased name shows that the lookup ignores case and that
    // the object is kept.
    EXPECT_EQ(module.AcquireInterface("IORVJTAGACC"), acc);
    EXPECT_EQ(static_cast<IOrvJtagAcc*>(acc)->GetLow(), module.AcquireInterface("IOrvJtagLow"));
    // The address of a local int is a pointer the module never gave out; releasing it must leave
    // the real object in place.
    int other = 0;
    module.ReleaseInterface(&other);
    EXPECT_EQ(module.AcquireInterface("IOrvJtagAcc"), acc) << "foreign objects are ignored";
    module.ReleaseInterface(acc);
    // Only non-null is checked, because the new object may land at the address of the old one. The
    // pointer held in acc must not be used after its release.
    EXPECT_NE(module.AcquireInterface("IOrvJtagAcc"), nullptr) << "a new one is made";
    void* tri = module.AcquireInterface("iorvjtagtri");
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(module.AcquireInterface("IOrvJtagTri"), tri);
    module.ReleaseInterface(tri);
    EXPECT_NE(module.AcquireInterface("IOrvJtagTri"), nullptr);
    EXPECT_EQ(module.AcquireInterface(nullptr), nullptr);
    EXPECT_EQ(module.AcquireInterface("IOrvJtagArm"), nullptr);
}

TEST(OrvWigler, LinkReplacesTheLowLevelObjectUntilReleased) {
    RawBench bench;
    QvtEmulator emulator;
    emulator.Open(&bench.protocol);
    OrvWigler module;
    module.Open(&emulator, "wig");
    void* own = module.AcquireInterface("IOrvJtagLow");
    WiglerPacketLow other(true);
    // Index 0 stays null until something is attached, even though the module already has a
    // low-level object of its own.
    EXPECT_EQ(module.LinkGetInterface(0), nullptr);
    // A name that is no link is refused with 1; success is 0, the opposite of Open, which returns
    // 1 when it succeeds.
    EXPECT_EQ(module.LinkAttach("JtagPins", static_cast<IOrvJtagLow*>(&other)), 1);
    EXPECT_EQ(module.LinkAttach("iorvjtaglow", static_cast<IOrvJtagLow*>(&other)), 0);
    EXPECT_EQ(module.AcquireInterface("IOrvJtagLow"), static_cast<IOrvJtagLow*>(&other));
    EXPECT_EQ(module.LinkGetInterface(0), static_cast<IOrvJtagLow*>(&other));
    // The module's own object survives the attachment and is handed out again. Releasing here also
    // matters for lifetime: other is declared after module and so is destroyed before it.
    EXPECT_EQ(module.LinkRelease("IOrvJtagLow"), 0);
    EXPECT_EQ(module.AcquireInterface("IOrvJtagLow"), own);
    EXPECT_EQ(module.LinkGetInterface(0), nullptr);
}

TEST(OrvWigler, NamesItsInterfacesAndLinks) {
    OrvWigler module;
    EXPECT_STREQ(module.InterfaceName(), "IOrvWigler");
    EXPECT_STREQ(module.Name(), "OrvWigler");
    EXPECT_EQ(module.InterfaceVersion(), 100);
    EXPECT_EQ(module.Version(), 100);
    EXPECT_EQ(module.ParamCount(), 0);
    EXPECT_EQ(module.InterfaceGetCount(), 3);
    EXPECT_STREQ(module.InterfaceGetName(0), "IOrvJtagLow");
    EXPECT_STREQ(module.InterfaceGetName(1), "IOrvJtagAcc");
    EXPECT_STREQ(module.InterfaceGetName(2), "IOrvJtagTri");
    // An index past either end gives an empty string, not null, so callers can print the result
    // unchecked.
    EXPECT_STREQ(module.InterfaceGetName(3), "");
    EXPECT_STREQ(module.InterfaceGetName(-1), "");
    EXPECT_EQ(module.LinkGetCount(), 1);
    EXPECT_STREQ(module.LinkGetName(0), "IOrvJtagLow");
    EXPECT_STREQ(module.LinkGetID(0), "IOrvJtagLow");
    EXPECT_STREQ(module.LinkGetName(1), "");
    std::ostringstream trace;
    EXPECT_EQ(module.SetTraceStream(&trace), &trace);
}

} // namespace
