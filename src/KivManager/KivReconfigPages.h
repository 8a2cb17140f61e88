#pragma once
// The link pages of a target's reconfiguration sheet: which page the communication module's kind asks
// for, the values the page starts with, and the module parameters its confirmed values become. The
// sheet itself is a window; this is what it shows and what it changes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IOrvCom;

struct KivLinkPages {
    enum class Page { None, Serial, Parallel, Debugger, ModuleParams };
    Page page = Page::None;

    // Serial: "COM" and the port number, and the baud rate.
    std::string serialPort;
    std::string serialBaud;

    // Parallel: port index from 0, address, the note on why EPP is unavailable, and the mode flags.
    std::int32_t parallelPort = 0;
    std::string parallelAddress;
    std::string parallelNote;
    bool eppCapable = true;
    // -1 when the page offers no EPP choice, else 0 or 1.
    std::int32_t epp = 0;
    // -1 in the port's delay mode, else 0 or 1.
    std::int32_t autoMode = 0;

    // Debug device.
    std::string device;
    std::string process;
};

// What the module's version and driver say about EPP: the note, or "" when EPP may be chosen. The driver
// check runs only on the platform family whose port driver reports its version.
std::string parallelPortNote(std::int32_t moduleVersion, const std::string& info,
                             const std::string& cpuFamily, bool driverReportsVersion);

// The page for the link module and its starting values. `connected`: a target that is not connected
// offers both EPP and AUTO.
KivLinkPages readLinkPages(IOrvCom& link, const std::string& cpuFamily, bool connected,
                           bool driverReportsVersion);

// Writes the confirmed page values back as module parameters. False, with nothing written for the port,
// when the serial port text does not name a "COM" port.
bool applyLinkPages(IOrvCom& link, const KivLinkPages& pages);

class IOrvEmu;
class KivLoCpuI186;
class KivTarget186;
class RPServer;

// Everything the reconfiguration sheet shows, in the order its pages are added.
struct KivReconfigSheet {
    // Cpu186 stands for the 80186 target's two processor pages, CPU type and clock.
    enum class PageKind { Server, Link, Arm, Jtag, Cpu186 };
    std::string title;
    std::vector<PageKind> pages;
    // Shown one page at a time with Back, Next and Finish in place of the tabs.
    bool wizard = false;

    KivLinkPages link;
    // The module parameter page edits this object directly.
    IOrvCom* linkModule = nullptr;
    // The ARM page edits the emulator directly.
    IOrvEmu* emulator = nullptr;
    // The 80186 pages edit the target and its CPU layer directly.
    KivTarget186* target186 = nullptr;
    KivLoCpuI186* cpu186 = nullptr;
    // The 80186 target's record-protocol server: its serial or parallel page is bound to it, reading the
    // server's port when entered and setting it on OK.
    RPServer* recordServer = nullptr;
    bool recordParallel = false;

    std::string serverAddress;
    std::int32_t serverPort = 2000;

    std::string boardCfg;
    std::string boardDid;
    bool boardConfigured = false;
    std::vector<std::string> didsInUse;
};

// Shows the sheet modally; true when the user confirmed it. The window layer installs it.
using KivReconfigSheetRunner = std::function<bool(KivReconfigSheet& sheet)>;
void setReconfigSheetRunner(KivReconfigSheetRunner runner);
bool hasReconfigSheet();
// False (cancelled) without a runner.
bool runReconfigSheet(KivReconfigSheet& sheet);
