/*
 * Runs the dialog's test commands on the link that SondrelConnection holds. The link test picks
 * one of two test classes by emulator name and turns the outcome into a bool. The chain
 * configuration creates its two objects from the host and gives them back in the same call. The
 * command entry instead keeps its library and function pointer between calls, until unload() or a
 * failed client Init() drops both.
 */
#include "diag/Sondrel/SondrelCommands.h"

#include "diag/Sondrel/UsbConnectionTest.h"
#include "diag/Sondrel/legacy/LegacyLinkTests.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IUOrvJtag.h"

#include <strings.h>

namespace sondrel {

namespace {

constexpr int kLinkTestOutputLevel = 99;

// The buffers start zeroed, so a source that writes nothing yields an empty string; the driver and
// "*err" lines are then left out, while the ERROR line is written regardless.
void logFailure(UsbConnectionTest& test, IOrvCom* link, std::ostream& log) {
    char text[ORV_TEST_ERROR_SIZE] = {};
    test.LastError(text);
    log << "\nERROR: " << text << "\n";
    char driver[ORV_TEXT_BUFFER_SIZE] = {};
    link->LastError(driver);
    if (driver[0])
        log << "  FROM Driver: " << driver << "\n";
    char err[ORV_TEXT_BUFFER_SIZE] = {};
    if (link->ParamGetValue("*err", err) && err[0])
        log << "  *err=" << err << "\n";
}

} // namespace

bool onTestConnection(const SondrelConnection& connection, std::ostream* log,
                      const TestConnectionChoice& choice, LegacyClock& clock) {
    IOrvCom* link = connection.link();
    if (!link || !log)
        return false;
    if (connection.isStrovik()) {
        UsbConnectionTest test(clock);
        test.SetOutput(log, kLinkTestOutputLevel);
        test.LinkAttach("Com", link);
        test.Init();
        // With a selection neither named test runs here, and true is returned whether or not a
        // callback is set, so it says nothing about the state of the link.
        if (choice.selection) {
            if (choice.selectTests)
                choice.selectTests(*test.asInterface());
            return true;
        }
        *log << "\nTest Connection STARTED.\n\n";
        if (!test.Execute("Reliability")) {
            logFailure(test, link, *log);
            return false;
        }
        *log << "\nNO ERRORS - reliability test passed.\n\n";
        if (choice.withPerformance && !test.Execute("PerfTest")) {
            logFailure(test, link, *log);
            return false;
        }
        *log << "\nTest Connection DONE - NO ERRORS.\n\n";
        return true;
    }

    LegacyLinkTests tests(clock);
    tests.setTestLink(link);
    tests.setTestOutput(log);
    if (connection.linkName() == "SPORT") {
        *log << "SERIAL PORT DETECTED - PARALLEL PORT LOOP TEST\n";
        return tests.parallelLoopTest() != 0;
    }
    // The command answers what the runs gave, so a caller never takes a failed link for a good one.
    return tests.testConnection();
}

void onTestJtag(const SondrelConnection& connection) {
    IOrvAPI* host = connection.host();
    if (!host || !isStrovikProduct(connection.link()))
        return;
    auto* jtag = static_cast<IOrvJtag*>(host->ObjectCreate("IOrvJtag", "OrvJtag", ""));
    auto* configure = static_cast<IUOrvJtag*>(host->ObjectCreate("IUOrvJtag", "UOrvJtag", ""));
    if (jtag && configure) {
        jtag->LinkAttach("ComLink", connection.link());
        configure->Configure(jtag, nullptr);
    }
    // The sheet's object was given the chain object in Configure(), so it is released first. Each
    // is checked alone, since one may exist when the other could not be created.
    if (configure)
        host->ObjectRelease(configure);
    if (jtag)
        host->ObjectRelease(jtag);
}

void CommandEntry::open(IOrvTest* client, const SondrelConnection& connection, std::ostream* log) {
    if (!client)
        return;
    if (!entry_) {
        // Named as the loader of the original platform takes it, which adds the library suffix itself.
        if (!library_.open(programFolder_ + "/bin/OrvTestGUI.dll") &&
            !library_.open("OrvTestGUI.dll", {programFolder_}))
            return;
        entry_ = library_.function<Entry>("OrvTestGUI");
        if (!entry_) {
            library_.close();
            return;
        }
    }
    // Asked on each call, even with the library already loaded, so the entry point is not handed a
    // client whose Init() failed.
    if (!client->Init()) {
        char text[ORV_TEST_ERROR_SIZE] = {};
        client->LastError(text);
        if (log)
            *log << "JTAG initialization failed:\n"
                 << "  " << text << "\n";
        entry_ = nullptr;
        library_.close();
        return;
    }
    const char* name = isStrovikProduct(connection.link()) ? "JTAG" : "TEST";
    entry_(nullptr, name);
    entry_(client, name);
}

void CommandEntry::close() {
    if (entry_)
        entry_(nullptr, nullptr);
}

void CommandEntry::unload() {
    // The window is closed through entry_, which points into the library, so this call must come
    // before the pointer is cleared and the library unloaded.
    close();
    entry_ = nullptr;
    library_.close();
}

} // namespace sondrel
