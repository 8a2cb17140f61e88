// The virtual-I/O plug-in's life and its choice of style: what the target sees when it creates, links,
// initialises, notifies and terminates it.

#include "VioTestSupport.h"

#include "KivLo/OrvErrMsg.h"

namespace {

using Style = OrvVio::Style;

class VioPlugIn : public VioFixture {};

TEST_F(VioPlugIn, AnswersAsThePlugInInterfaceAndLinksOnlyItsThreeServices) {
    EXPECT_STREQ(vio.InterfaceName(), "IOrvVio");
    EXPECT_EQ(vio.InterfaceVersion(), 100);
    EXPECT_STREQ(vio.Name(), "OrvVio");
    // Interface names are matched without regard to case, here and in AttachInterface below.
    EXPECT_NE(vio.AcquireInterface("iorverror"), nullptr);
    EXPECT_EQ(vio.AcquireInterface("IOrvEmu"), nullptr);
    EXPECT_EQ(vio.AcquireInterface(nullptr), nullptr);
    EXPECT_TRUE(vio.AttachInterface("iorvterminal", &terminal));
    EXPECT_FALSE(vio.AttachInterface("IOrvDeb", &terminal));
    EXPECT_FALSE(vio.AttachInterface(nullptr, &terminal));
    EXPECT_EQ(vio.Reserved10(1, 2, 3), 0);
    EXPECT_EQ(vio.Reserved11(), 0);
}

// Which style Auto finds for the handler symbols a program defines and what the emulator offers.
TEST_F(VioPlugIn, AutoDetectionFollowsTheProgramsSymbolsAndTheEmulator) {
    // One row is a program's symbol table with its addresses, whether the emulator offers DX, and
    // what Auto must make of the two. The status text also labels the row in a failure message.
    struct Case {
        std::map<std::string, std::uint32_t> code;
        bool dx;
        Style style;
        bool dccMode;
        const char* dccTerminal;
        const char* status;
    };
    const Case cases[] = {
        {{}, false, Style::Disabled, false, "off", "Auto (not active).\n"},
        {{{"orvprint", 0x100}}, false, Style::orvprint, false, "off", "Auto orvprint (at 0x00000100).\n"},
        {{{"_orvprint", 0x104}}, false, Style::orvprint, false, "off", "Auto orvprint (at 0x00000104).\n"},
        {{{"_orvane_dccenable", 0x200}, {"___dotsyscall", 0x1F00}},
         false,
         Style::orvprint,
         true,
         "on",
         "Auto orvprint (DCC mode).\n"},
        {{{"orvane_dccenable", 0x200}}, true, Style::orvprint, true, "on", "Auto orvprint (DCC mode).\n"},
        {{{"__dotsyscall", 0x1F00}}, true, Style::GHS, false, "off", "Auto GHS (at 0x00001F00).\n"},
        {{{"___dotsyscall", 0x1F08}}, false, Style::GHS, false, "off", "Auto GHS (at 0x00001F08).\n"},
        {{}, true, Style::LinuxDCC, false, "off", "Auto LinuxDCC (active).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        symbols.code = c.code;
        module.script->OfferDx(c.dx);
        // The Term at the end of the previous round left the plug-in uninitialised, so a round
        // needs its own Init.
        ASSERT_EQ(vio.Init(0, 0), nullptr);
        // Init may talk to the emulator as well; clearing the log leaves just the calls that
        // "enable auto" makes.
        module.script->ClearCallLog();
        EXPECT_EQ(run("enable auto"), nullptr);
        EXPECT_EQ(vio.style(), c.style);
        EXPECT_TRUE(vio.autoStyle());
        EXPECT_EQ(vio.dccMode(), c.dccMode);
        const std::string calls = module.calls();
        // The log is searched for single entries, so their order and any other calls between them
        // do not matter here.
        EXPECT_NE(calls.find("ParamSet semihosting_enabled=0"), std::string::npos) << calls;
        EXPECT_NE(calls.find(std::string("ParamSet DccTerminal=") + c.dccTerminal), std::string::npos)
            << calls;
        if (c.dccMode) {
            EXPECT_EQ(calls.find("BreakSetAttr"), std::string::npos) << "DCC mode places no breakpoint";
        }
        EXPECT_EQ(run("status"), nullptr);
        EXPECT_EQ(printed.text, c.status);
        vio.Term();
    }
}

TEST_F(VioPlugIn, HandlerBreakpointCarriesTheBreakTypeAndIsClearedOnTerm) {
    symbols.code = {{"__dotsyscall", 0x1F00}};
    // The break type is set first because enabling the style is what places the breakpoint, at the
    // address of the handler symbol.
    EXPECT_EQ(run("option breaktype 8"), nullptr);
    EXPECT_EQ(run("enable GHS"), nullptr);
    EXPECT_TRUE(vio.handlerSet());
    EXPECT_NE(module.calls().find("BreakSetAttr 0x1F00 0x149"), std::string::npos) << module.calls();
    // Drops the calls that placed the breakpoint, so the comparison below sees what Init does and
    // nothing else.
    module.script->ClearCallLog();
    // Init on an initialised object terminates it first.
    EXPECT_EQ(vio.Init(0, 0), nullptr);
    // The whole log is compared: the attributes are changed before the breakpoint is cleared, and
    // Init places no new one.
    EXPECT_EQ(module.calls(), "BreakSetAttr 0x1F00 0x8040\nBreakClr 0x1F00\n");
    EXPECT_FALSE(vio.handlerSet());
}

TEST_F(VioPlugIn, InitOnARunningDccChannelStopsItsThread) {
    EXPECT_EQ(run("enable linuxdcc"), nullptr);
    // Enabling the style is enough to start the thread; no status event is needed.
    EXPECT_TRUE(vio.dccThreadRunning());
    EXPECT_EQ(vio.Init(0, 0), nullptr);
    EXPECT_FALSE(vio.dccThreadRunning());
    EXPECT_EQ(vio.style(), Style::Disabled);
}

TEST_F(VioPlugIn, SemihostingParameterDecidesTheStyleAtInitAndOnConfigurationEvents) {
    // Set before Init, which reads the parameter to choose the first style.
    module.script->SetParam("semihosting_enabled", "1");
    ASSERT_EQ(vio.Init(0, 0), nullptr);
    EXPECT_EQ(vio.style(), Style::SWI);

    module.script->SetParam("semihosting_enabled", "0");
    // The event carries no data, so the plug-in has to ask the emulator for the new value itself.
    vio.OnEvent(ORV_VIO_EVENT_CONFIG, nullptr);
    EXPECT_EQ(vio.style(), Style::Disabled);

    module.script->SetParam("semihosting_enabled", "1");
    vio.OnEvent(ORV_VIO_EVENT_CONFIG, nullptr);
    EXPECT_EQ(vio.style(), Style::SWI) << "a disabled plug-in follows the emulator";

    // Neither a style the user chose nor Auto is overridden.
    symbols.code = {{"__dotsyscall", 0x1F00}};
    EXPECT_EQ(run("enable GHS"), nullptr);
    vio.OnEvent(ORV_VIO_EVENT_CONFIG, nullptr);
    EXPECT_EQ(vio.style(), Style::GHS);
    // With no symbols and no DX, Auto settles on Disabled. Then autoStyle() alone tells it from a
    // plug-in that is simply disabled and would follow the emulator.
    symbols.code.clear();
    module.script->OfferDx(false);
    EXPECT_EQ(run("enable auto"), nullptr);
    vio.OnEvent(ORV_VIO_EVENT_CONFIG, nullptr);
    EXPECT_EQ(vio.style(), Style::Disabled);
    EXPECT_TRUE(vio.autoStyle());
}

TEST_F(VioPlugIn, EventsAndStopsAreIgnoredUntilInitAndAfterTerm) {
    symbols.code = {{"__dotsyscall", 0x1F00}};
    // The fixture has already called Init, so this Term brings about the state under test.
    // TearDown calls Term once more, so a second call has to be harmless.
    vio.Term();
    vio.OnEvent(ORV_VIO_EVENT_LOADED, nullptr);
    EXPECT_FALSE(vio.handlerSet());
    // The address matches the symbol, yet the answer is 0, which means the stop is not a virtual
    // I/O call.
    EXPECT_EQ(vio.HandleStop(0x1F00), 0);
}

TEST_F(VioPlugIn, ProgramLoadedEventAppliesTheStyleAgain) {
    // Without DX and with an empty symbol table Auto has nothing to find yet.
    module.script->OfferDx(false);
    EXPECT_EQ(run("enable auto"), nullptr);
    EXPECT_EQ(vio.style(), Style::Disabled);
    // The symbol appears after Auto was chosen. The loaded event must repeat the search without a
    // second enable command.
    symbols.code = {{"orvprint", 0x300}};
    vio.OnEvent(ORV_VIO_EVENT_LOADED, nullptr);
    EXPECT_EQ(vio.style(), Style::orvprint);
    EXPECT_EQ(vio.handlerAddress(), 0x300u);
}

TEST_F(VioPlugIn, StopsElsewhereAreNotVirtualIoAndCountNothing) {
    symbols.code = {{"orvprint", 0x300}};
    EXPECT_EQ(run("enable orvprint"), nullptr);
    // Four bytes past the handler at 0x300: only the exact address counts.
    EXPECT_EQ(vio.HandleStop(0x304), 0);
    for (auto counter : {OrvVio::handledStops, OrvVio::handledCalls, OrvVio::handledMilliseconds})
        EXPECT_EQ(vio.counter(counter), 0);

    putText(0x4000, "hello");
    // In this style R0 holds the address of the text, and the zero byte written by putText ends
    // it.
    setRegisters(0x4000);
    EXPECT_EQ(vio.HandleStop(0x300), ORV_VIO_RETURN);
    EXPECT_EQ(terminal.text(), "hello");
    EXPECT_EQ(vio.counter(OrvVio::handledStops), 1);
    EXPECT_EQ(vio.counter(OrvVio::handledCalls), 1);
}

TEST_F(VioPlugIn, StatusEventWakesTheDccThreadOnlyWhenTheWordChangesToRunning) {
    EXPECT_EQ(run("enable linuxdcc"), nullptr);
    status(0x80);
    // Stopped, the thread drains the channel for six passes and then sleeps in 100 ms waits; a loaded
    // machine may take far longer than those passes would need to reach that state.
    ASSERT_TRUE(eventually([&] { return vio.counter(OrvVio::dccReadsEmpty) >= 6; }));
    // One word of the channel, with its character in the first byte.
    const std::uint8_t word[] = {'A', 0, 0, 0};
    module.script->QueueTargetBytes(word, 4);
    status(0x80); // unchanged: no wake
    // Gives a thread that was woken by mistake the time to take the word from the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counted before the running status is sent, because from then on the thread may empty the
    // queue at any moment.
    const int before = module.script->TargetChunksLeft();
    status(0x02); // running: wakes the thread at once
    EXPECT_TRUE(eventually([&] { return terminal.text() == "A"; }, 80));
    EXPECT_EQ(before, 1) << "an unchanged status word must not wake the thread";
}

TEST_F(VioPlugIn, WithoutTerminalConsoleOutputIsDroppedAndReportedAsWritten) {
    // Attaching null takes away the terminal that the fixture attached.
    vio.AttachInterface("IOrvTerminal", nullptr);
    symbols.code = {{"__dotsyscall", 0x1F00}};
    EXPECT_EQ(run("enable GHS"), nullptr);
    putText(0x4000, "lost");
    // R0 selects the call, R2 points to the text and R3 gives its length of 4. The result replaces
    // the call code in R0.
    setRegisters(0x40001, 1, 0x4000, 4);
    EXPECT_EQ(vio.HandleStop(0x1F00), ORV_VIO_RETURN);
    EXPECT_EQ(module.script->Register(0), 4u) << "the target is told its text was written";
    EXPECT_EQ(vio.printTargetText(0x4000, -1), 1);
    // Output can be dropped, but input has no source, so the read reports -1.
    EXPECT_EQ(vio.consoleRead(0x5000, 10), -1);
}

TEST_F(VioPlugIn, CancelInputAbortsAWaitingConsoleRead) {
    // No read is waiting, so there is nothing to cancel.
    EXPECT_FALSE(vio.CancelInput());
    // A terminal whose Read blocks until Control(-1) arrives, as a window does while the user
    // types nothing.
    struct Blocking final : public IOrvTerminal {
        const char* InterfaceName() override { return "IOrvTerminal"; }
        int InterfaceVersion() override { return 100; }
        const char* Name() override { return "Blocking"; }
        int Version() override { return 100; }
        IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
        void ReleaseInterface(IOrvInterface*) override {}
        int Control(int code) override {
            if (code == -1)
                cancelled = true;
            return 0;
        }
        int PutChar(int) override { return 1; }
        int Write(const char*, int length) override { return length; }
        int Puts(const char*) override { return 0; }
        bool HasInput() override { return false; }
        int GetChar() override { return -1; }
        int Read(char*, int) override {
            while (!cancelled)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return -1;
        }
        int ReadLine(char*, int) override { return -1; }
        // Set by the cancelling thread and polled by the reading thread, hence atomic.
        std::atomic<bool> cancelled{false};
    } blocking;
    vio.AttachInterface("IOrvTerminal", &blocking);
    // The read needs its own thread because it blocks. Once cancelled it gives 0, although the
    // terminal's Read returned -1; this keeps it apart from the -1 of a read without a terminal.
    std::thread reader([&] { EXPECT_EQ(vio.consoleRead(0x5000, 10), 0); });
    // Cancelling before the read has begun would return false and leave the reader blocked, and
    // the join below would then never return.
    EXPECT_TRUE(eventually([&] { return vio.IsReadingInput(); }));
    EXPECT_TRUE(vio.CancelInput());
    // The reader has left consoleRead once it is joined, so the flag below is checked without a
    // race.
    reader.join();
    EXPECT_FALSE(vio.IsReadingInput());
}

// The error a stop leaves is what the CPU layer shows: it reads it through an error object linked to
// the plug-in.
TEST_F(VioPlugIn, StopErrorIsReadThroughALinkedErrorObject) {
    symbols.code = {{"__dotsyscall", 0x1F00}};
    EXPECT_EQ(run("enable GHS"), nullptr);
    // A call code that this style does not handle; it comes back in hexadecimal in the error text.
    setRegisters(0x20006);
    EXPECT_EQ(vio.HandleStop(0x1F00), -4);
    // Made after the stop and given the plug-in itself, from which it fetches the text.
    OrvErrMsg shown(&vio);
    EXPECT_STREQ(shown.getText(), "VIOGHS: Unhandled SYSCALL code in R0 (0x20006)- execution stopped");
    EXPECT_EQ(vio.counter(OrvVio::handledStops), 1) << "a failed call is a handled stop";
}

} // namespace
