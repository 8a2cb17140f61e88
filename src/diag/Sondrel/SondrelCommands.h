#pragma once
// The main dialog's test commands without their window: Test Connection (the Strovik line's link tests
// or the older units' tests), Test JTAG (the chain layer's configuration sheet on the emulator's link)
// and JTAG Cmd (the command-entry library on the JTAG test library's object).

#include "diag/Sondrel/SondrelConnection.h"
#include "diag/Sondrel/legacy/LegacyClock.h"
#include "platform/Library.h"

#include <functional>
#include <ostream>
#include <string>

class IOrvTest;

namespace sondrel {

struct TestConnectionChoice {
    bool withPerformance = true;
    // The test choice "Selection": the caller shows the test selection dialog for the object.
    bool selection = false;
    std::function<void(IOrvTest&)> selectTests;
};

// False without a link or log, or when a Strovik test failed (its text, the driver's and "*err" logged).
bool onTestConnection(const SondrelConnection& connection, std::ostream* log,
                      const TestConnectionChoice& choice, LegacyClock& clock = LegacyClock::system());

// Shows the chain layer's configuration sheet for a chain object on the link; quietly nothing without a
// host, a Strovik product or either object.
void onTestJtag(const SondrelConnection& connection);

// The command-entry library and its entry point, loaded on first use and kept until unloaded.
class CommandEntry {
public:
    using Entry = void (*)(IOrvTest* test, const char* name);

    explicit CommandEntry(std::string programFolder) : programFolder_(std::move(programFolder)) {}
    ~CommandEntry() { unload(); }
    CommandEntry(const CommandEntry&) = delete;
    CommandEntry& operator=(const CommandEntry&) = delete;

    // JTAG Cmd: opens the command-entry window on `client`, named "JTAG" for a Strovik product, else
    // "TEST". A library or export that is missing is silent; an `Init` that fails is logged and the
    // library unloaded, so that the next press loads it afresh.
    void open(IOrvTest* client, const SondrelConnection& connection, std::ostream* log);
    // Closes the command-entry window (Connect does this), keeping the library.
    void close();
    // Closes the window and unloads the library (Done).
    void unload();
    bool loaded() const { return entry_ != nullptr; }

private:
    std::string programFolder_;
    platform::Library library_;
    Entry entry_ = nullptr;
};

} // namespace sondrel
