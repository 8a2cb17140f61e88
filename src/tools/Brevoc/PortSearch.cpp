/*
 * Finds a working link to an emulator from a specification and a list of choices. lookupEmulator
 * goes through the emulator kinds and searchKind picks one of three ways for each; two of these
 * end in openAndVerify. Below that, openChannel reads the port, makes the link, sets its
 * parameters, opens it and takes the protocol's lock, in that order. Cancellation and the versions
 * found live in the shared connectState(), and a set cancelled flag ends the search. A rejected
 * channel goes back through releaseChannel, which tells factory links from through-server ones.
 */
#include "tools/Brevoc/PortSearch.h"

#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "interfaces/IOrvComDevName.h"
#include "platform/DismissAnswer.h"
#include "platform/MessageSink.h"
#include "platform/ParallelPort.h"
#include "tools/Brevoc/ConnectSpec.h"
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/ConnectionFile.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brevoc {

namespace {

constexpr const char* PROBLEM_CAPTION = "Problem connecting to an emulator";

// The pattern may hold one or two %s; with one, `b` is passed but ignored. The result is cut at
// 1023 characters.
std::string format(const char* pattern, const std::string& a, const std::string& b = {}) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b.c_str());
    return buffer;
}

bool sameText(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    // Text of nothing but blanks returns early, because substr throws when npos is its start. For
    // " COM ", first is 1 and the last non-blank is 3, so 3 characters remain.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Every character that is no letter or digit becomes '_'.
std::string mutexSafe(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return out;
}

// The protocol's link lock, tried again after each pause for ten seconds in all. The pauses go through
// the search's replaceable wait, so the limit is counted in the same time as every other wait here.
bool waitLinkLock(IOrvProtocol& protocol, OrvLockHandle lock) {
    constexpr int LIMIT_MS = 10000;
    constexpr int STEP_MS = 50;
    // The lock is tried at 0, 50, 100 and so on up to 10000 ms, which makes 201 tries and 200
    // pauses. The limit is tested after the try, so the last pause is still followed by one.
    for (int waited = 0;; waited += STEP_MS) {
        if (protocol.LockWait(lock, 0))
            return true;
        if (waited >= LIMIT_MS)
            return false;
        connectWait(STEP_MS);
    }
}

// The protocol and the link of a through-server connection, which the search itself made.
struct ServerLink {
    OrvComTCP* link = nullptr;
};
// One instance serves the whole process, so a single through-server link is on record at a time.
// makeLink fills it in and releaseChannel compares against it.
ServerLink& serverLink() {
    static ServerLink instance;
    return instance;
}

} // namespace

// Asks the broker for an object under the IOrvCom interface name, on which the cast below relies.
// Null comes back when there is no broker or it gives no object.
IOrvCom* BrokerLinkFactory::create(const std::string& className) {
    IOrvAPI* broker = getOrvAPI();
    if (!broker)
        return nullptr;
    IOrvInterface* object = broker->ObjectCreate("IOrvCom", className.c_str(), "");
    return static_cast<IOrvCom*>(object);
}

void BrokerLinkFactory::release(IOrvCom* link) {
    if (IOrvAPI* broker = getOrvAPI())
        broker->ObjectRelease(link);
}

// Puts a question to the user, or with noGui reports its text and returns what dismissAnswer gives
// for the same buttons. Where the answer counts, callers compare it with Yes or Retry and take
// anything else as a refusal.
int PortSearch::ask(const std::string& text, const std::string& caption, int buttons, int icon) {
    if (connectState().options.noGui) {
        connectState().report(text);
        return platform::dismissAnswer(static_cast<platform::MessageButtons>(buttons));
    }
    platform::MessageRequest request;
    request.text = text;
    request.caption = caption;
    request.buttons = static_cast<platform::MessageButtons>(buttons);
    request.icon = static_cast<platform::MessageIcon>(icon);
    return platform::showMessage(request);
}

// Runs one round of the search per pass of the loop and returns an open link or null. Null means a
// cancel, a connection file with an error, or a failed search under the `only` option; any other
// failure asks whether to retry.
IOrvCom* PortSearch::lookupEmulator(const std::string& givenSpecification, const std::string& choices,
                                    ComProtocolDummy& protocol) {
    ConnectState& state = connectState();
    const int error = int(platform::MessageIcon::Error);
    const int retryCancel = int(platform::MessageButtons::RetryCancel);
    protocol_ = &protocol;
    // Clears protocol_ on each way out, so the member does not outlive the caller's object. After
    // that, releaseChannel skips its detach step.
    struct Forget {
        IOrvProtocol*& protocol;
        ~Forget() { protocol = nullptr; }
    } forget{protocol_};
    for (;;) {
        parallelCount_ = -1;
        state.firmwareVersion = 0;
        state.serialNumber = 0;
        state.emulatorName.clear();
        state.cancelled = false;
        state.messageLevel = 1;

        // The given specification is copied anew each round, so after Retry a connection file
        // named behind '@' is read again.
        std::string specification = givenSpecification;
        if (!specification.empty() && specification.front() == '@') {
            ConnectionFileContent content = readConnectionFile(specification.substr(1));
            if (!content.error.empty()) {
                state.report(content.error);
                return nullptr;
            }
            specification = content.specification;
        }

        IOrvCom* link = nullptr;
        std::string found;
        // The kind named by the specification goes first, provided the choices allow it. A name
        // with '*', '?' or a backslash is left to the list below.
        std::string kindName = entryText(specification, "Emu");
        if (!kindName.empty() && findEntry(choices.c_str(), "Emu", kindName.c_str(), nullptr) &&
            kindName.find_first_of("*?\\") == std::string::npos) {
            auto kind = makeEmulatorKind(kindName, &protocol);
            link = searchKind(*kind, choices, specification);
            // The kind's protocol lock covers the search alone and is given back whether or not a
            // link was found.
            releaseKindLock(*kind);
            found = kind->name;
        }
        if (!link && state.options.only)
            return nullptr;
        if (!link) {
            const char* emu = entryList(choices, "Emu");
            if (!emu) {
                // Nothing can be searched without kinds, so Retry ends as Cancel does.
                ask(choices, "Bad parameter", retryCancel, error);
                state.cancelled = true;
                return nullptr;
            }
            // Kinds are tried in list order until one gives a link or the user cancels. The list
            // is not filtered, so a kind already tried above takes its turn again.
            for (const char* at = emu; at && !link && !state.cancelled; at = nextListItem(at)) {
                std::string item;
                listItem(at, item);
                auto kind = makeEmulatorKind(trim(item), &protocol);
                link = searchKind(*kind, choices, specification);
                releaseKindLock(*kind);
                found = kind->name;
            }
        }
        if (link) {
            // A cancel may arrive during the last steps of a successful search; the link is then
            // given up rather than returned.
            if (state.cancelled) {
                releaseChannel(link);
                return nullptr;
            }
            state.emulatorName = found;
            return link;
        }
        if (state.cancelled)
            return nullptr;
        if (ask(format("%s emulator cannot be found", choices), "Emulator lookup failed", retryCancel,
                error) != platform::AnswerRetry) {
            state.cancelled = true;
            return nullptr;
        }
    }
}

IOrvCom* PortSearch::searchKind(EmulatorKind& kind, const std::string& choices,
                                const std::string& specification) {
    switch (kind.search()) {
    case EmulatorKind::Search::Fallback:
        return connectWithFallback(kind, choices, specification);
    case EmulatorKind::Search::Network:
        return connectNetworkKind(kind, choices, specification);
    default:
        return searchPorts(kind, choices, specification);
    }
}

// Runs verify at level 1 on a link that openAndVerify has accepted, unless the firmware version is
// 1, the mark of boot mode. A link that fails is released and null returned; YES lets the search
// go on, any other answer cancels it.
IOrvCom* PortSearch::testedPort(EmulatorKind& kind, IOrvCom* link, const std::string& specification) {
    ConnectState& state = connectState();
    if (state.firmwareVersion == 1 || kind.verify(link, 1))
        return link;
    releaseChannel(link);
    if (ask("To try other ports and modes click YES\nTo abort click NO.",
            format("%s communication channel testing failed on port %s", kind.name, specification),
            int(platform::MessageButtons::YesNo), int(platform::MessageIcon::Error)) != platform::AnswerYes)
        state.cancelled = true;
    return nullptr;
}

// Tries the specification as given and returns the link or null. With null, goOn is true only when
// the user answers YES to an automatic search. A cancel, or `only` together with onlyEnds after a
// failed open, ends without a question.
IOrvCom* PortSearch::trySpecification(EmulatorKind& kind, const std::string& specification,
                                      const std::string& choices, bool onlyEnds, bool& goOn) {
    ConnectState& state = connectState();
    goOn = false;
    IOrvCom* link = openAndVerify(kind, specification, choices);
    std::string caption = PROBLEM_CAPTION;
    if (link) {
        if (state.cancelled) {
            releaseChannel(link);
            return nullptr;
        }
        std::string test = entryText(specification, "Test");
        // Three things waive the level 1 test: FlashVerify=0 in the choices, boot mode (version
        // 1), and a Test entry whose value begins with 0.
        if (choices.find("FlashVerify=0") != std::string::npos || state.firmwareVersion == 1 ||
            (!test.empty() && test[0] == '0'))
            return link;
        if (kind.verify(link, 1))
            return link;
        releaseChannel(link);
        caption = "Communication channel test failed";
    } else if (onlyEnds && state.options.only) {
        return nullptr;
    }
    if (state.cancelled)
        return nullptr;
    if (ask("Connection parameters:\n\n" + specification +
                "\n\nTo automatically try other ports and modes click YES.\nTo abort click NO.",
            caption, int(platform::MessageButtons::YesNo),
            int(platform::MessageIcon::Error)) != platform::AnswerYes) {
        state.cancelled = true;
        return nullptr;
    }
    goOn = true;
    return nullptr;
}

// Tries the given specification first, then the items of the Port list in the choices. LPT and COM
// items run through port numbers, while a USB item ends the walk with its own result, so items
// behind it are not tried.
IOrvCom* PortSearch::searchPorts(EmulatorKind& kind, const std::string& choices, const std::string& given) {
    ConnectState& state = connectState();
    std::string specification = given;
    std::string logSuffix;
    // A specification of nothing but a Log entry only says how every port is to log.
    std::string key;
    if (entryKey(specification.c_str(), key) > 0 && ::strcasecmp(key.c_str(), "Log") == 0 &&
        !nextEntry(specification.c_str()) && entryValue(specification.c_str())) {
        // With "Log=full" as the whole specification, the ports tried read "Port=COM1;Log=full"
        // and so on. Clearing the text skips the attempt on a given port.
        logSuffix = ";Log=" + entryText(specification, "Log");
        specification.clear();
    }
    if (!specification.empty()) {
        bool goOn = true;
        if (IOrvCom* link = trySpecification(kind, specification, choices, true, goOn))
            return link;
        if (!goOn)
            return nullptr;
    }

    const char* ports = entryList(choices, "Port");
    if (!ports) {
        state.report("No port specified: " + choices);
        return nullptr;
    }
    for (const char* at = ports; at && !state.cancelled; at = nextListItem(at)) {
        std::string item;
        listItem(at, item);
        item = trim(item);
        if (sameText(item, "LPT")) {
            // A result of -1 means the driver cannot be used, and the loop then runs zero times.
            // Otherwise all modes of one port come before the next port.
            int count = enumParallelPorts(nullptr);
            for (int n = 1; n <= count && !state.cancelled; ++n)
                for (const std::string& mode : kind.parallelModes()) {
                    std::string port = "Port=LPT" + std::to_string(n) + ";Mode=" + mode + logSuffix;
                    if (IOrvCom* link = openAndVerify(kind, port, choices))
                        if (IOrvCom* tested = testedPort(kind, link, port))
                            return tested;
                    // The loop over modes has no cancel test of its own, so a NO in testedPort is
                    // caught here.
                    if (state.cancelled)
                        return nullptr;
                }
        } else if (sameText(item, "COM")) {
            for (int n = 1; n <= 4 && !state.cancelled; ++n) {
                std::string port = "Port=COM" + std::to_string(n) + logSuffix;
                if (IOrvCom* link = openAndVerify(kind, port, choices))
                    if (IOrvCom* tested = testedPort(kind, link, port))
                        return tested;
            }
        } else if (sameText(item, "USB")) {
            std::string port;
            if (IOrvCom* lister = factory_.create("OrvComUSB")) {
                if (auto* names =
                        static_cast<IOrvComDevName*>(lister->AcquireInterface(IORV_COM_DEV_NAME_NAME))) {
                    int count = names->Enumerate();
                    for (int i = 0; i < count && port.empty(); ++i) {
                        char name[128] = {};
                        // A result above 128, the buffer size, rejects the name and the next
                        // device is looked at. The first name that fits ends the loop.
                        int needed = names->GetDeviceName(i, sizeof name, name);
                        if (needed > 0 && needed <= int(sizeof name))
                            port = std::string("Port=USB ") + name + logSuffix;
                    }
                    lister->ReleaseInterface(names);
                }
                factory_.release(lister);
            }
            // If no device gave a name, port is empty, and openChannel turns an empty
            // specification into null.
            return openAndVerify(kind, port, choices);
        } else {
            state.report("Wrong name of communication DLL: " + item + " - skipping");
        }
    }
    return nullptr;
}

// Treats each Port item as a link class to be opened directly. The first class that can be created
// decides the result, even if its probe does not open. A name that gives no object moves on to the
// next item, except RLinkUSB, which ends the search.
IOrvCom* PortSearch::connectWithFallback(EmulatorKind& kind, const std::string& choices,
                                         const std::string& specification) {
    ConnectState& state = connectState();
    if (!specification.empty()) {
        bool goOn = true;
        if (IOrvCom* link = trySpecification(kind, specification, choices, false, goOn))
            return link;
        if (!goOn)
            return nullptr;
    }
    const char* ports = entryList(choices, "Port");
    if (!ports) {
        state.report("No port specified: " + choices);
        return nullptr;
    }
    for (const char* at = ports; at; at = nextListItem(at)) {
        std::string item;
        listItem(at, item);
        item = trim(item);
        // The probe uses the class CFandor, but the specification built below keeps the name
        // RLinkUSB, which readPort maps to that class again.
        std::string className = sameText(item, "RLinkUSB") ? "CFandor" : item;
        IOrvCom* probe = factory_.create(className);
        if (!probe) {
            state.report("Wrong name of communication DLL: " + item + " - skipping");
            if (sameText(item, "RLinkUSB"))
                return nullptr;
            continue;
        }
        std::string port;
        // The probe is closed and released before openAndVerify makes its own link to the same
        // port. If it did not open, port stays empty and the result is null.
        if (probe->Open()) {
            port = "Port=" + item;
            probe->Close();
        }
        factory_.release(probe);
        return openAndVerify(kind, port, choices);
    }
    return nullptr;
}

// Builds the link itself instead of going through openChannel, and runs no verify. Host and port
// come from the specification, or from the choices when that is empty: "Port=NET lab1:5000" gives
// "lab1" and "5000".
IOrvCom* PortSearch::connectNetworkKind(EmulatorKind& kind, const std::string& choices,
                                        const std::string& specification) {
    std::string text = specification.empty() ? choices : specification;
    std::string host;
    std::string port;
    if (auto net = text.find("NET"); net != std::string::npos) {
        std::size_t at = text.find_first_not_of(" \t", net + 3);
        std::size_t colon = at == std::string::npos ? at : text.find(':', at);
        if (colon != std::string::npos) {
            host = text.substr(at, colon - at);
            std::size_t digits = text.find_first_not_of(" \t", colon + 1);
            while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
                port += text[digits++];
        }
    }
    IOrvCom* link = factory_.create("CWilbex");
    if (link) {
        link->ParamSet("ip", host.c_str());
        link->ParamSet("port", port.c_str());
        if (!link->Open()) {
            ask("Connection parameters:\n\n" + text + "\n\nIncorrect host name (IP address) " + host +
                    " or IP port number " + port + ".",
                PROBLEM_CAPTION, int(platform::MessageButtons::Ok), int(platform::MessageIcon::Error));
            factory_.release(link);
            link = nullptr;
        }
    } else {
        connectState().report("WARNING: Communication DLL CWilbex cannot be loaded");
    }
    // When no link came about, null is attached, which drops a link the protocol held before.
    if (kind.protocol)
        kind.protocol->Attach(link);
    return link;
}

// Returns a link that passed verify at level 0, was found in boot mode, or needs no check because
// the choices say FlashVerify=0. The state's firmwareVersion is then the kind's version, 1 or 0
// respectively. Any other link is released.
IOrvCom* PortSearch::openAndVerify(EmulatorKind& kind, const std::string& specification,
                                   const std::string& choices) {
    ConnectState& state = connectState();
    if (state.cancelled)
        return nullptr;
    // The wish stays in shared_ until openLink uses and clears it, so it is set again for each
    // attempt.
    if (findEntry(choices.c_str(), "Shared", "*", nullptr))
        shared_ = true;
    IOrvCom* link = openChannel(kind, specification);
    if (!link)
        return nullptr;
    if (state.cancelled) {
        releaseChannel(link);
        return nullptr;
    }
    if (choices.find("FlashVerify=0") != std::string::npos) {
        state.firmwareVersion = 0;
        state.serialNumber = 0;
        return link;
    }
    if (kind.verify(link, 0)) {
        state.firmwareVersion = kind.firmwareVersion;
        state.serialNumber = kind.serialNumber;
        return link;
    }
    // A true answer from report skips the boot check and leads straight to the release below.
    if (!sameText(kind.name, "Strovik") && !state.report("Checking boot mode ...")) {
        link->Reset();
        connectWait(100);
        const char boot[] = "\n\n\n\nboot";
        // Eight bytes go out: four line feeds and the word, without the terminating zero.
        if (link->tx(8, reinterpret_cast<const unsigned char*>(boot)) == 8) {
            connectWait(500);
            const std::string loader = "*** LOADER";
            std::size_t matched = 0;
            unsigned char c = 0;
            // Reads while bytes are waiting and the text is incomplete. `matched` counts the
            // loader text's characters seen in a row and falls back to 0 on a mismatch.
            while (matched < loader.size() && link->rxNoWait(1, &c) == 1)
                matched = c == static_cast<unsigned char>(loader[matched]) ? matched + 1 : 0;
            if (matched == loader.size() && !state.report("Boot loader found - getting emulator ID ...")) {
                link->Reset();
                connectWait(100);
                const char info[] = "\n\n\n\ninfo";
                link->tx(8, reinterpret_cast<const unsigned char*>(info));
                connectWait(500);
                std::string id;
                // The limit of 200 characters keeps a device that never stops sending from holding
                // the loop.
                while (id.size() < 200 && link->rxNoWait(1, &c) == 1)
                    id += static_cast<char>(c);
                state.report("ID: " + id);
                // The first letter alone decides: an answer starting with 'W' is accepted for a
                // kind whose name starts with 'W', and no letters but 'S' and 'W' count.
                if (!id.empty() && !kind.name.empty() && id[0] == kind.name[0] &&
                    (id[0] == 'S' || id[0] == 'W')) {
                    // trySpecification and testedPort read version 1 as the sign to skip their
                    // level 1 verify. releaseChannel resets it if report stops the work here.
                    state.firmwareVersion = 1;
                    state.serialNumber = 0;
                    if (!state.report(kind.name + " emulator found in boot mode"))
                        return link;
                } else {
                    state.report("Different emulator found in boot mode - skipping it");
                }
            }
        }
    }
    releaseChannel(link);
    return nullptr;
}

// Returns an open channel or null. Parameters are set before Open, and the protocol is attached
// only to an open link. Each of the three helpers releases the link itself when it returns false,
// so nothing is left to release here.
IOrvCom* PortSearch::openChannel(EmulatorKind& kind, const std::string& specification) {
    ConnectState& state = connectState();
    state.messageLevel = 0;
    state.report(specification.empty() ? "Trying " + kind.name + " ..."
                                       : "Trying " + kind.name + " on " + specification + " ...");
    state.messageLevel = 1;
    if (specification.empty())
        return nullptr;
    ChannelPort port;
    if (!readPort(specification, port))
        return nullptr;
    bool throughServer = false;
    IOrvCom* link = makeLink(specification, port.className, throughServer);
    if (!link)
        return nullptr;
    // The version is a whole number with two decimal places: 405 is shown as 4.05.
    char version[64];
    std::snprintf(version, sizeof version, " ver. %d.%02d loaded", link->Version() / 100,
                  link->Version() % 100);
    state.report("Communication DLL " + port.className + version);
    state.installLinkLog(link);
    if (!setLinkParameters(link, specification, port, throughServer) ||
        !openLink(link, specification, port) || !lockProtocol(kind, link, specification))
        return nullptr;
    state.report("Channel " + specification + " opened");
    char info[ORV_TEXT_BUFFER_SIZE] = {};
    if (link->ParamGetValue("*info", info))
        state.report(std::string("DETAILS: ") + info);
    return link;
}

// Turns the Port entry into a port kind, a link class and the values setLinkParameters needs, and
// reports what is wrong when it returns false. The LPT, COM and RLinkUSB patterns come first; what
// is left is told apart by its first three letters.
bool PortSearch::readPort(const std::string& specification, ChannelPort& port) {
    ConnectState& state = connectState();
    std::string value;
    if (findEntry(specification.c_str(), "Port", "LPT?", &value)) {
        port.kind = PortKind::Parallel;
        port.className = "CDolvan";
        port.number = value.substr(3);
        return true;
    }
    if (findEntry(specification.c_str(), "Port", "COM?", &value)) {
        port.kind = PortKind::Serial;
        port.className = "CTemmis";
        port.number = value.substr(3);
        return true;
    }
    if (findEntry(specification.c_str(), "Port", "RLinkUSB", &value)) {
        port.kind = PortKind::RLink;
        port.className = "CFandor";
        return true;
    }
    if (!findEntry(specification.c_str(), "Port", "*", &value)) {
        state.report("WARNING: No port specified");
        return false;
    }
    port.portText = value;
    std::string head = value.substr(0, 3);
    if (sameText(head, "NET")) {
        auto colon = value.find(':');
        if (colon == std::string::npos) {
            state.report("WARNING: Unknown port " + specification +
                         " (LPTx, COMx, NET host:port, USB xxx are allowed)");
            return false;
        }
        // atoi gives 0 for text without digits, so a missing number is refused just as zero is.
        // "NET lab1:5000" gives port 5000 and, after the trim below, host "lab1".
        port.tcpPort = std::atoi(value.c_str() + colon + 1);
        if (port.tcpPort <= 0) {
            state.report("WARNING: Bad TCIP port in " + specification);
            return false;
        }
        port.host = trim(value.substr(3, colon - 3));
        if (port.host.empty()) {
            state.report("WARNING: Bad TCIP host in " + specification);
            return false;
        }
        port.kind = PortKind::Network;
        port.className = "CGarnel";
        return true;
    }
    if (sameText(head, "USB")) {
        // The device is looked up already here because the lookup decides the link class as well
        // as the path.
        auto [usbClass, path] = findUsbDevice(value);
        if (usbClass.empty()) {
            state.report("WARNING: Device " + value + " does not exist");
            return false;
        }
        port.kind = PortKind::Usb;
        port.className = usbClass;
        port.devicePath = path;
        return true;
    }
    state.report("WARNING: Unknown port " + specification + " (LPTx, COMx, NET xxx or USB xxx are allowed)");
    return false;
}

// The way a link is made decides who frees it: factory links go back to the factory, while an
// OrvComTCP made with new is recorded in serverLink() for releaseChannel to delete. If the server
// or its module fails, the object is deleted here, before it is recorded.
IOrvCom* PortSearch::makeLink(const std::string& specification, const std::string& className,
                              bool& throughServer) {
    ConnectState& state = connectState();
    std::string server = entryText(specification, "KivServer");
    if (server.empty()) {
        IOrvCom* link = factory_.create(className);
        if (!link)
            state.report("WARNING: Communication DLL " + className + " cannot be loaded");
        return link;
    }
    // The last colon splits the text: "lab1:7000" gives "lab1" and 7000. Without a colon, substr
    // takes the whole text as the host and the port is 0.
    auto colon = server.rfind(':');
    std::string serverHost = server.substr(0, colon);
    int serverPort = colon == std::string::npos ? 0 : std::atoi(server.c_str() + colon + 1);
    auto* remote = new OrvComTCP;
    if (!remote->ConnectServer(serverHost.c_str(), serverPort)) {
        state.report("Cannot connect to KivServer on " + serverHost + ":" + std::to_string(serverPort));
        delete remote;
        return nullptr;
    }
    state.message("Connection to KivServer on " + serverHost + " port " + std::to_string(serverPort) +
                      " established",
                  0);
    if (!remote->OpenRemoteModule(className.c_str())) {
        state.report("WARNING: DLL file " + className + " cannot be loaded - skipping this port");
        remote->DisconnectServer();
        delete remote;
        return nullptr;
    }
    serverLink().link = remote;
    throughServer = true;
    return remote;
}

// Sets the parameters that must be in place before Open, chosen by port.kind. False comes back
// only for a parallel port beyond the number found, and the link is then already released.
bool PortSearch::setLinkParameters(IOrvCom* link, const std::string& specification, const ChannelPort& port,
                                   bool throughServer) {
    ConnectState& state = connectState();
    std::string log = entryText(specification, "Log");
    link->ParamSet("_log", hasEntry(specification, "Log") ? log.c_str() : "0");
    switch (port.kind) {
    case PortKind::Usb:
        link->ParamSet("device", port.devicePath.c_str());
        break;
    case PortKind::Network:
        link->ParamSet("ip", port.host.c_str());
        link->ParamSet("port", std::to_string(port.tcpPort).c_str());
        break;
    case PortKind::Parallel: {
        // The ports counted are those of this machine, which says nothing about a server's ports,
        // so a through-server link skips the test.
        if (!throughServer) {
            int count = enumParallelPorts(nullptr);
            if (std::atoi(port.number.c_str()) > count) {
                state.report("Parallel port LPT" + port.number + " does not exist ...");
                releaseChannel(link);
                return false;
            }
        }
        link->ParamSet("port", port.number.c_str());
        bool hasMode = hasEntry(specification, "Mode");
        auto modeHolds = [&](const char* mode) {
            return hasMode && findEntry(specification.c_str(), "Mode", mode, nullptr);
        };
        // Links below version 4.00 take a number in `epp`, others a text in `mode`. Mode=EPP
        // becomes "1" or "EPP,V4,VAUTO"; with no Mode entry it is "0" or the STD text.
        if (link->Version() < 400) {
            link->ParamSet("epp", modeHolds("AUTO") ? "3" : modeHolds("EPP") ? "1" : "0");
        } else {
            const char* mode = modeHolds("AUTO")   ? "AUTO,V4,VAUTO"
                               : modeHolds("BDIR") ? "BDIR,V4,VAUTO"
                               : modeHolds("EPP")  ? "EPP,V4,VAUTO"
                                                   : "STD,V4,VAUTO";
            link->ParamSet("mode", mode);
        }
        break;
    }
    case PortKind::Serial:
        link->ParamSet("port", port.number.c_str());
        link->ParamSet("xon", "0");
        if (hasEntry(specification, "Baud"))
            link->ParamSet("baud", entryText(specification, "Baud").c_str());
        break;
    case PortKind::RLink:
        break;
    }
    if (hasEntry(specification, "_hist") && !sameText(log, "full"))
        link->ParamSet("_hist", entryText(specification, "_hist").c_str());
    // The entry's value becomes part of the parameter's name: with the value "abc", the parameter
    // "@abc" is set to an empty text.
    if (hasEntry(specification, "@"))
        link->ParamSet(("@" + entryText(specification, "@")).c_str(), "");
    return true;
}

// For a USB port in shared mode, the device's lock is held across Open, so that openers of the
// same device take turns. On failure the link is released first and the lock after it.
bool PortSearch::openLink(IOrvCom* link, const std::string& specification, const ChannelPort& port) {
    ConnectState& state = connectState();
    bool lockedDevice = false;
    if (shared_) {
        link->ParamSet("sharedmode", "yes");
        if (port.kind == PortKind::Usb)
            lockedDevice = acquireConnectionLock(port.portText);
        shared_ = false;
    }
    if (!link->Open()) {
        state.report("Cannot open " + specification + ".");
        char error[ORV_TEXT_BUFFER_SIZE] = {};
        // The error text is fetched before releaseChannel closes the link and gives it up.
        link->LastError(error);
        if (*error)
            state.report(std::string("Error: ") + error);
        releaseChannel(link);
        if (lockedDevice)
            releaseConnectionLock();
        return false;
    }
    // The device is open: the next opener may go ahead. The device's lock goes before the protocol's link
    // lock is taken, as both may carry the same name and this platform's locks do not nest across handles.
    if (lockedDevice)
        releaseConnectionLock();
    return true;
}

// Attaches the protocol to the link and takes its lock, which stays in kind.lock until
// releaseKindLock. A kind without a protocol needs neither, and a null lock from LockCreate means
// going on without one.
bool PortSearch::lockProtocol(EmulatorKind& kind, IOrvCom* link, const std::string& specification) {
    if (!kind.protocol)
        return true;
    // An earlier port may have left its lock behind, since releaseChannel does not touch it.
    releaseKindLock(kind);
    kind.protocol->Attach(link);
    kind.lock = kind.protocol->LockCreate();
    if (kind.lock && !waitLinkLock(*kind.protocol, kind.lock)) {
        connectState().report("Cannot lock access to " + specification + ".");
        // The lock was never obtained, so it is destroyed without LockRelease.
        kind.protocol->LockDestroy(kind.lock);
        kind.lock = nullptr;
        kind.protocol->Attach(nullptr);
        releaseChannel(link);
        return false;
    }
    return true;
}

// Gives up a link and clears the versions read from it. A protocol attached to this link is
// detached first, so it keeps no pointer to an object about to go. A null link still unlocks the
// sync object and clears the versions.
void PortSearch::releaseChannel(IOrvCom* link) {
    ConnectState& state = connectState();
    if (state.currentSync)
        state.currentSync->Unlock();
    if (link && protocol_ && protocol_->GetCom() == link)
        protocol_->Attach(nullptr);
    if (link) {
        link->Close();
        ServerLink& server = serverLink();
        // A through-server link came from new, not from the factory, so it is deleted here once
        // its remote module and connection are closed.
        if (server.link && static_cast<IOrvCom*>(server.link) == link) {
            server.link->CloseRemoteModule();
            server.link->DisconnectServer();
            delete server.link;
            server.link = nullptr;
        } else {
            factory_.release(link);
        }
    }
    state.firmwareVersion = 0;
    state.serialNumber = 0;
}

// Sets kind.lock to null at the end, so a second call does nothing.
void PortSearch::releaseKindLock(EmulatorKind& kind) {
    if (!kind.lock || !kind.protocol)
        return;
    kind.protocol->LockRelease(kind.lock);
    kind.protocol->LockDestroy(kind.lock);
    kind.lock = nullptr;
}

// Returns true only when the caller must give the lock back through releaseConnectionLock. If
// there is a currentSync, that object is locked instead and the answer is false; releaseChannel
// unlocks it.
bool PortSearch::acquireConnectionLock(const std::string& portText) {
    // "USB Orv-12:A" loses its first four characters and becomes "OrvSync_Orv_12_A".
    std::string name = "OrvSync_" + mutexSafe(portText.size() > 4 ? portText.substr(4) : "");
    if (IOrvSync* sync = connectState().currentSync) {
        sync->Create(name.c_str(), 0);
        sync->Lock(-1);
        return false;
    }
    if (!connectionLock_.create(name, false))
        return false;
    // A holder that died leaves the lock abandoned, which counts as taken.
    auto result = connectionLock_.lock(-1);
    haveConnectionLock_ =
        result == platform::NamedMutex::Wait::Acquired || result == platform::NamedMutex::Wait::Abandoned;
    if (!haveConnectionLock_)
        connectionLock_.close();
    return haveConnectionLock_;
}

void PortSearch::releaseConnectionLock() {
    if (!haveConnectionLock_)
        return;
    connectionLock_.unlock();
    connectionLock_.close();
    haveConnectionLock_ = false;
}

// Returns the link class and path of the named USB device, or two empty texts. An exact name wins;
// then, unless `only` is set, another device of the same product may take its place; last comes
// the OrvComUSB_FTD class.
std::pair<std::string, std::string> PortSearch::findUsbDevice(const std::string& portText) {
    std::string wanted = portText.size() > 4 ? portText.substr(4) : "";
    std::pair<std::string, std::string> answer;
    IOrvCom* lister = factory_.create("OrvComUSB");
    if (lister) {
        if (auto* names = static_cast<IOrvComDevName*>(lister->AcquireInterface(IORV_COM_DEV_NAME_NAME))) {
            int count = names->Enumerate();
            auto text = [&](int i, bool path) {
                char buffer[256] = {};
                int needed = path ? names->QueryDevice(i, "device", sizeof buffer, buffer)
                                  : names->GetDeviceName(i, 101, buffer);
                // `path` counts as 0 or 1, so the limit is 101 for a name and 101 + 155 = 256, the
                // buffer size, for a path. Anything beyond it becomes an empty text.
                return needed > 0 && needed <= 101 + 155 * path ? std::string(buffer) : std::string();
            };
            for (int i = 0; i < count && answer.first.empty(); ++i) {
                std::string name = text(i, false);
                std::string path = text(i, true);
                if (!name.empty() && sameText(name, wanted) && !path.empty())
                    answer = {"OrvComUSB", path};
            }
            if (answer.first.empty() && !connectState().options.only && count > 0) {
                // "Strovik:0042" gives the product "Strovik"; without a colon the whole text is
                // compared.
                std::string product = wanted.substr(0, wanted.find(':'));
                for (int j = 0; j < count && answer.first.empty(); ++j) {
                    std::string name = text(j, false);
                    char productText[256] = {};
                    int needed = names->GetDeviceProduct(j, sizeof productText, productText);
                    if (needed <= 0 || !sameText(productText, product) || name.empty())
                        continue;
                    // Once the product matches, a device that is the only one present is taken
                    // without asking. With several, the user is asked, and a NO moves on to the
                    // next.
                    if (count == 1 || sameText(name, wanted) ||
                        ask(format("USB device %s not found or is in use.\nDo you want to connect to %s "
                                   "instead?",
                                   wanted, name),
                            PROBLEM_CAPTION, int(platform::MessageButtons::YesNo),
                            int(platform::MessageIcon::Question)) == platform::AnswerYes) {
                        std::string path = text(j, true);
                        if (!path.empty())
                            answer = {"OrvComUSB", path};
                    }
                }
            }
            lister->ReleaseInterface(names);
        }
        factory_.release(lister);
    }
    if (!answer.first.empty())
        return answer;
    if (IOrvCom* ftd = factory_.create("OrvComUSB_FTD")) {
        if (ftd->Open()) {
            char device[ORV_TEXT_BUFFER_SIZE] = {};
            // The device text has only to begin with the wanted name, in any letter case. An empty
            // name compares no characters and so matches.
            if (ftd->ParamGetValue("device", device) &&
                ::strncasecmp(device, wanted.c_str(), wanted.size()) == 0)
                answer = {"OrvComUSB_FTD", device};
            ftd->Close();
        }
        factory_.release(ftd);
    }
    return answer;
}

// Tries LPT1 to LPT4 and returns how many were met before the first one not found, free or not, or
// -1 if the driver cannot be used. With LPT1 free, LPT2 busy and LPT3 missing, the result is 2 and
// the table reads 0, 0x80000000, 0, 0.
int PortSearch::enumParallelPorts(std::uint32_t* table) {
    // This build counts as the NT family: ports are asked of the driver, never read from a BIOS table,
    // so their entries hold no base address.
    constexpr std::uint32_t IN_USE = 0x80000000u;
    ConnectState& state = connectState();
    std::uint32_t entries[4] = {};
    int count = 0;
    int opened = 0;
    bool failed = false;
    for (int n = 1; n <= 4 && !failed; ++n) {
        platform::ParallelPortDevice device;
        std::string error;
        std::string port = "LPT" + std::to_string(n);
        // `continue` goes on with the outer loop and leaves the entry at 0, while `break` reaches
        // the lines below the switch, which count the port and mark it as in use.
        switch (device.open(n, &error)) {
        case platform::ParallelOpen::Opened:
            ++count;
            ++opened;
            continue;
        case platform::ParallelOpen::NotFound:
            // A missing LPT1 is taken as a missing driver; a later gap only ends the count.
            if (n == 1) {
                state.report("PARALWEX parallel port driver not installed.");
                count = -1;
            }
            failed = true;
            continue;
        case platform::ParallelOpen::Busy:
            state.report("PARALWEX driver error: Device " + port + " in use.");
            break;
        case platform::ParallelOpen::InUseByOrvane:
            state.report("PARALWEX driver error: Device " + port + " in use by Orvane program");
            break;
        case platform::ParallelOpen::NoSlots:
            state.report("PARALWEX driver error: No slots in PARALWEX driver.");
            // Running out of slots voids the ports counted so far, and -1 also holds back the
            // summary below.
            count = -1;
            failed = true;
            continue;
        case platform::ParallelOpen::Failed:
            state.report("PARALWEX driver error: " + error);
            break;
        }
        entries[n - 1] |= IN_USE;
        ++count;
    }
    if (count >= 0) {
        if (opened == 0)
            state.report("PARALWEX driver installed - all parallel port in use");
        else if (opened == 1)
            state.report("PARALWEX driver installed - 1 parallel port found");
        else
            state.report("PARALWEX driver installed - " + std::to_string(opened) + " parallel ports found");
    }
    std::memcpy(parallelTable_, entries, sizeof entries);
    parallelCount_ = count;
    // A given table needs room for as many entries as parallelTable_ has; null asks for the count
    // alone.
    if (table)
        std::memcpy(table, parallelTable_, sizeof parallelTable_);
    return parallelCount_;
}

} // namespace brevoc
