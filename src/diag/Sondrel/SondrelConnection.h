#pragma once
// What the main dialog's commands share once Connect has run: the module host, the connection module,
// the object it handed back, the open link behind it and the internal-mode level the program runs at.
// The commands read the emulator's kind and the link's properties from here, so they need no window.

#include "diag/Sondrel/ConnectionClass.h"

#include <ostream>
#include <string>

class IOrvAPI;
class IOrvCom;
class IOrvConnect;
class IOrvInterface;

namespace sondrel {

// `ParamGetValue("*product")` of the link begins with "Strovik" (any case). No link: false.
bool isStrovikProduct(IOrvCom* link);

// The link's own name is "OrvComUSB" (any case). No link: false.
bool isUsbLink(IOrvCom* link);

class SondrelConnection {
public:
    explicit SondrelConnection(int internalLevel = 0) : internalLevel_(internalLevel) {}
    SondrelConnection(const SondrelConnection&) = delete;
    SondrelConnection& operator=(const SondrelConnection&) = delete;

    // A host handed in (a test's broker) instead of the one of the program's folder.
    void useHost(IOrvAPI* host) { host_ = host; }
    // The module host of the program's folder (or the one handed in earlier); empty on success, else the
    // message the user is shown. Once there it stays.
    std::string initHost(const std::string& programFolder);
    // Creates the connection module on first use; empty on success, else the message to show.
    std::string createConnectModule();
    // "Emu=Strovik;Port=USB;Test=0;Log=0", ";FlashVerify=0" from level 10 on, then ";NoShared".
    std::string choices() const;
    // Hands the module the log stream and the parent window and connects; the link is what the
    // returned object is or carries. Needs the connection module.
    void connect(std::ostream* log, void* parentWindow);
    // "OK: " and the connection's text, with ";FLASH verification skipped" from level 10 on.
    std::string connectLine() const;
    // Closes the open link, if any.
    void disconnect();
    // A command gave the link back to the connection module itself: forget it without closing it again.
    void linkGivenBack() {
        connectResult_ = nullptr;
        link_ = nullptr;
    }
    // Gives the connection module back to the host; the host itself stays (the program releases it at
    // its end).
    void releaseConnectModule();

    IOrvAPI* host() const { return host_; }
    IOrvConnect* connectModule() const { return connectModule_; }
    // The object Connect returned: what test objects get as "ComLink".
    IOrvInterface* connectResult() const { return connectResult_; }
    IOrvCom* link() const { return link_; }
    bool connected() const { return link_ != nullptr; }
    int internalLevel() const { return internalLevel_; }
    void setInternalLevel(int level) { internalLevel_ = level; }

    // Asked of the connection module for the open link; empty or -1 without one.
    std::string emulatorName() const;
    int firmwareVersion() const;
    int serialNumber() const;
    std::string connectionText() const;
    // The link's own name ("OrvComUSB", "PPORT", "SPORT"), empty without a link.
    std::string linkName() const;
    bool isUsbLink() const;
    bool isStrovik() const;
    ConnectionClass connectionClass() const;
    ButtonStates buttonStates() const;
    // A Strovik over USB: the update sequence starts after connecting.
    bool startsUpdateSequence() const;

private:
    int internalLevel_;
    IOrvAPI* host_ = nullptr;
    IOrvConnect* connectModule_ = nullptr;
    IOrvInterface* connectResult_ = nullptr;
    IOrvCom* link_ = nullptr;
};

} // namespace sondrel
