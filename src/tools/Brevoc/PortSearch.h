#pragma once
// The emulator search: for each allowed kind and port, open the link module, check that an emulator of
// that kind answers, ask the user where a search may go on, and hand back the open link.

#include "tools/Brevoc/EmulatorKind.h"
#include "tools/Brevoc/EmulatorSearch.h"

#include "platform/NamedMutex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brevoc {

// Where link objects come from: the broker by class name, or a test's own objects.
class LinkFactory {
public:
    virtual ~LinkFactory() = default;
    virtual IOrvCom* create(const std::string& className) = 0;
    virtual void release(IOrvCom* link) = 0;
};

class BrokerLinkFactory final : public LinkFactory {
public:
    IOrvCom* create(const std::string& className) override;
    void release(IOrvCom* link) override;
};

class PortSearch final : public EmulatorSearch {
public:
    explicit PortSearch(LinkFactory& factory) : factory_(factory) {}

    IOrvCom* lookupEmulator(const std::string& specification, const std::string& choices,
                            ComProtocolDummy& protocol) override;
    void releaseChannel(IOrvCom* link) override;

    IOrvCom* searchPorts(EmulatorKind& kind, const std::string& choices, const std::string& specification);
    IOrvCom* openAndVerify(EmulatorKind& kind, const std::string& specification, const std::string& choices);
    IOrvCom* openChannel(EmulatorKind& kind, const std::string& specification);
    // The link class and device path for a "USB <name>" port text; an empty class when none is found.
    std::pair<std::string, std::string> findUsbDevice(const std::string& portText);
    // The number of parallel ports, or -1 without the port driver.
    int enumParallelPorts(std::uint32_t* table);

private:
    // What a specification's "Port" entry names: the kind of port, the link class that drives it and
    // where it leads.
    enum class PortKind { Parallel, Serial, RLink, Network, Usb };
    struct ChannelPort {
        PortKind kind = PortKind::Parallel;
        std::string className;
        std::string number;
        std::string host;
        int tcpPort = 0;
        std::string devicePath;
        std::string portText;
    };
    // The steps of openChannel; each failure is reported and ends the attempt.
    bool readPort(const std::string& specification, ChannelPort& port);
    // The port's link object, made here or, with a "KivServer" entry, by the server; null when neither can.
    IOrvCom* makeLink(const std::string& specification, const std::string& className, bool& throughServer);
    // The link's parameters from the port and the specification; false (the link released) when the
    // parallel port does not exist.
    bool setLinkParameters(IOrvCom* link, const std::string& specification, const ChannelPort& port,
                           bool throughServer);
    // Opens the link, under the connection lock of a shared USB device; false (the link released) when it
    // cannot be opened.
    bool openLink(IOrvCom* link, const std::string& specification, const ChannelPort& port);
    // The kind's protocol on the link with its lock taken; false (the link released) when the lock cannot be.
    bool lockProtocol(EmulatorKind& kind, IOrvCom* link, const std::string& specification);

    IOrvCom* searchKind(EmulatorKind& kind, const std::string& choices, const std::string& specification);
    IOrvCom* connectWithFallback(EmulatorKind& kind, const std::string& choices,
                                 const std::string& specification);
    IOrvCom* connectNetworkKind(EmulatorKind& kind, const std::string& choices,
                                const std::string& specification);
    // The caller's specification tried first, tested unless told not to; on failure the user is asked
    // whether to go on with the allowed ports (`goOn`). "-only" ends the search when `onlyEnds`.
    IOrvCom* trySpecification(EmulatorKind& kind, const std::string& specification,
                              const std::string& choices, bool onlyEnds, bool& goOn);
    // A link of a port specification tried in a loop: a communication test, and on failure the question
    // whether to go on; null means go on, unless the cancel flag is set.
    IOrvCom* testedPort(EmulatorKind& kind, IOrvCom* link, const std::string& specification);
    void releaseKindLock(EmulatorKind& kind);
    bool acquireConnectionLock(const std::string& portText);
    void releaseConnectionLock();
    // A question or error box; without a user interface nothing is shown and the answer is the negative one.
    int ask(const std::string& text, const std::string& caption, int buttons, int icon);

    LinkFactory& factory_;
    // The caller's protocol during a search; a link given back is taken off it.
    IOrvProtocol* protocol_ = nullptr;
    bool shared_ = false;
    bool haveConnectionLock_ = false;
    platform::NamedMutex connectionLock_;
    int parallelCount_ = -1;
    std::uint32_t parallelTable_[4] = {};
};

} // namespace brevoc
