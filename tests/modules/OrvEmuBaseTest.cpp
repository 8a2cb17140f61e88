/*
 * Tests the base class of the emulators and the synchronised proxy it hands out under the name
 * IOrvEmuSync. A call through the proxy is first checked against the emulation state, then made on
 * the emulator, then checked again by PostCallCheck; a refusal at either point replaces the result
 * with ORV_EMU_REFUSED. Calls on a short list of names keep their own result in both cases. The
 * probe emulator counts what reaches it, which tells a call refused beforehand from one refused
 * afterwards.
 */
#include "modules/frame/OrvEmuBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// An emulator that lets the tests steer the hooks and see which calls reached it.
class ProbeEmu : public OrvEmuBase {
public:
    ProbeEmu() { setName("Probe"); }

    std::uint32_t CpuGo() override {
        ++goCalls;
        return goResult;
    }
    // The default differs from both ORV_EMU_OK and ORV_EMU_REFUSED, so a test can tell that this
    // very result came through the proxy.
    std::uint32_t KivTerm() override { return termResult; }
    void ReleaseInterface(IOrvInterface*) override { ++releaseCalls; }
    // Checks that no second caller is inside at the same time, and calls itself once more while inside.
    std::uint32_t CpuStep() override {
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is already between here and the fetch_sub.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        // Giving up the processor while inside makes an overlap far more likely to show if the
        // proxy did not lock.
        std::this_thread::yield();
        std::uint8_t status = 0;
        // Every second call goes back through the proxy on the same thread, which would hang if
        // the proxy's lock could not be taken again by its owner. The nested call is CpuStatus, so
        // it does not raise the inside counter.
        if (nestedCalls++ % 2 == 0)
            syncInterface()->CpuStatus(&status);
        inside.fetch_sub(1);
        return ORV_EMU_OK;
    }

    // With postCheck off, every finished call is reported as not standing, whatever its name; the
    // exception for listed names must therefore come from the proxy's side.
    std::uint8_t PostCallCheck(const char* name) override {
        return postCheck ? OrvEmuBase::PostCallCheck(name) : 0;
    }

    void fail(const char* text) { setLastError(text); }
    void down() { setEmulationUp(false); }

    int goCalls = 0;
    int releaseCalls = 0;
    std::uint32_t goResult = ORV_EMU_OK;
    std::uint32_t termResult = ORV_EMU_LINK_FAILED;
    bool postCheck = true;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> nestedCalls{0};
};

// Walks down the interface chain with static casts, which check nothing at run time: the object
// must really be an IOrvEmu.
IOrvEmu* asEmu(IOrvInterface* object) {
    return static_cast<IOrvEmu*>(static_cast<IOrvObject*>(static_cast<IOrvIParam*>(object)));
}

} // namespace

TEST(OrvEmuBaseTest, IdentifiesAsTheEmulatorInterface) {
    ProbeEmu emu;
    EXPECT_STREQ(emu.InterfaceName(), "IOrvEmu");
    EXPECT_EQ(emu.InterfaceVersion(), 110);
    EXPECT_EQ(emu.Version(), 0);
    EXPECT_EQ(emu.AcquireInterface("IORVEMU"), static_cast<IOrvInterface*>(emu.asInterface()));
    EXPECT_EQ(emu.AcquireInterface("IOrvCom"), nullptr);
    EXPECT_EQ(emu.LinkAttach("SharedCfg", nullptr), 1);
    EXPECT_EQ(emu.ParamCount(), 0);
}

TEST(OrvEmuBaseTest, TheSynchronisedInterfaceIsMadeOnceAndListed) {
    ProbeEmu emu;
    // The proxy is made on the first request for it, so the list grows from one name to two only
    // after AcquireInterface. The index just past the end gives null, not an empty string.
    EXPECT_EQ(emu.InterfaceGetCount(), 1);
    EXPECT_STREQ(emu.InterfaceGetName(0), "IOrvEmu");
    EXPECT_EQ(emu.InterfaceGetName(1), nullptr);
    IOrvInterface* sync = emu.AcquireInterface("iOrVeMuSyNc");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(emu.AcquireInterface("IOrvEmuSync"), sync);
    EXPECT_EQ(emu.InterfaceGetCount(), 2);
    EXPECT_STREQ(emu.InterfaceGetName(1), "IOrvEmuSync");
    EXPECT_EQ(emu.InterfaceGetName(2), nullptr);

    // Through the proxy the emulator's own answers come back.
    IOrvEmu* proxy = asEmu(sync);
    EXPECT_STREQ(proxy->InterfaceName(), "IOrvEmu");
    EXPECT_STREQ(proxy->Name(), "Probe");
    // Asking the proxy for IOrvEmu returns the bare emulator, so calls made through that pointer
    // bypass the lock and the checks.
    EXPECT_EQ(proxy->AcquireInterface("IOrvEmu"), static_cast<IOrvInterface*>(emu.asInterface()));
    EXPECT_EQ(proxy->AcquireInterface("IOrvEmuSync"), sync);
}

TEST(OrvEmuBaseTest, MethodsNotImplementedAnswerOneAndLeaveTheirOutputs) {
    ProbeEmu emu;
    // An unlikely start value, so that a method which wrote its output despite answering not
    // implemented would be noticed.
    std::uint8_t status = 0xAB;
    EXPECT_EQ(emu.CpuStatus(&status), ORV_EMU_NOT_IMPLEMENTED);
    EXPECT_EQ(status, 0xAB);
    std::uint32_t values[2] = {7, 7};
    const std::uint32_t ids[2] = {1, 2};
    EXPECT_EQ(emu.CpuRegListGet(2, ids, values), ORV_EMU_NOT_IMPLEMENTED);
    EXPECT_EQ(values[0], 7u);
    std::uint8_t flag = 9;
    EXPECT_EQ(emu.KivIsImplemented("CpuStatus", &flag), ORV_EMU_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(emu.KivIsImplemented("kivisimplemented", &flag), ORV_EMU_OK);
    EXPECT_EQ(flag, 1);
    // A null name is not an error: the call succeeds and reports the method as not implemented.
    EXPECT_EQ(emu.KivIsImplemented(nullptr, &flag), ORV_EMU_OK);
    EXPECT_EQ(flag, 0);

    std::uint32_t options = 0;
    // The length goes in as 50 and must come back as 0, and the null buffer is accepted with it.
    std::uint16_t length = 50;
    EXPECT_EQ(emu.KivGetConfig(&options, &length, nullptr), ORV_EMU_OK);
    EXPECT_EQ(options, 0xFFFFFFFFu);
    EXPECT_EQ(length, 0);
}

TEST(OrvEmuBaseTest, TheErrorTextIsHandedOutOnceAndCut) {
    ProbeEmu emu;
    char text[ORV_EMU_ERROR_TEXT_SIZE];
    emu.fail("no target power");
    EXPECT_EQ(emu.KivGetError(text), ORV_EMU_OK);
    EXPECT_STREQ(text, "no target power");
    EXPECT_EQ(emu.KivGetError(text), ORV_EMU_OK);
    EXPECT_STREQ(text, "");

    emu.fail(std::string(2000, 'e').c_str());
    emu.KivGetError(text);
    // The text is cut to 1023 characters, and the terminating zero follows in the caller's buffer.
    EXPECT_EQ(std::strlen(text), 1023u);

    emu.fail("dropped");
    EXPECT_EQ(emu.KivGetError(nullptr), ORV_EMU_OK);
    emu.KivGetError(text);
    EXPECT_STREQ(text, "") << "a call without a buffer empties the text too";
}

TEST(OrvEmuBaseTest, WhileEmulationIsDownTheProxyLetsOnlyTheListedCallsThrough) {
    ProbeEmu emu;
    IOrvEmu* proxy = asEmu(emu.AcquireInterface("IOrvEmuSync"));
    // The refusal must overwrite this older text, or the caller would read the wrong reason.
    emu.fail("stale");
    emu.down();

    EXPECT_EQ(proxy->CpuGo(), ORV_EMU_REFUSED);
    EXPECT_EQ(emu.goCalls, 0);
    char text[ORV_EMU_ERROR_TEXT_SIZE];
    EXPECT_EQ(proxy->KivGetError(text), ORV_EMU_OK);
    EXPECT_STREQ(text, "Emulation is down.");
    EXPECT_EQ(proxy->KivTerm(), ORV_EMU_LINK_FAILED) << "a listed call passes with its own result";
    EXPECT_STREQ(proxy->Name(), "Probe");
    // This call returns nothing, so only the counter shows that it was held back.
    proxy->ReleaseInterface(nullptr);
    EXPECT_EQ(emu.releaseCalls, 0);
}

TEST(OrvEmuBaseTest, CallGuardComparesNamesExactly) {
    // Emulation has not been taken down here, yet the unlisted names are rejected, so CallGuard
    // judges by the name alone. It leaves the result untouched when it lets a call pass, and
    // accepts a null result pointer.
    ProbeEmu emu;
    std::uint32_t result = 0;
    EXPECT_EQ(emu.CallGuard("KivGetError", &result), 1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(emu.CallGuard("kivgeterror", &result), 0);
    EXPECT_EQ(result, ORV_EMU_REFUSED);
    EXPECT_EQ(emu.CallGuard("ReleaseInterface", nullptr), 0);
}

TEST(OrvEmuBaseTest, AFinishedCallThatDoesNotStandIsRefusedUnlessListed) {
    ProbeEmu emu;
    IOrvEmu* proxy = asEmu(emu.AcquireInterface("IOrvEmuSync"));
    emu.postCheck = false;
    EXPECT_EQ(proxy->CpuGo(), ORV_EMU_REFUSED);
    EXPECT_EQ(emu.goCalls, 1) << "the call was made, its result does not stand";
    EXPECT_EQ(proxy->KivTerm(), ORV_EMU_LINK_FAILED);
    proxy->ReleaseInterface(nullptr);
    // ReleaseInterface has no result to replace, so a failed check afterwards changes nothing: the
    // call has already run.
    EXPECT_EQ(emu.releaseCalls, 1);
}

TEST(OrvEmuBaseTest, CallsThroughTheProxyAreSerialisedPerObject) {
    ProbeEmu emu;
    IOrvEmu* proxy = asEmu(emu.AcquireInterface("IOrvEmuSync"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([proxy] {
            for (int i = 0; i < 500; ++i)
                proxy->CpuStep();
        });
    // The joins must come before the checks, as the counters are final only then and the threads
    // still use the local emulator.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(emu.overlapped) << "two callers were inside the emulator at once";
    // Four threads of 500 steps each give 2000; a smaller number would mean that calls were lost
    // or refused.
    EXPECT_EQ(emu.nestedCalls, 2000) << "an emulator method may call its own proxy again";
}
