/*
 * Keeps the state behind a port selection dialog and turns it into a connection specification. The
 * constructor takes what may be offered from the choices and what is preselected from the given
 * specification, then rescan lists the devices found and clicks one of them. The setters change
 * their fields and end in update, which rebuilds the specification from those fields. A value that
 * is to survive must therefore be in a field before update runs, since the old text is cleared
 * there.
 */
#include "tools/Brevoc/SelectInterfaceModel.h"

#include "tools/Brevoc/ConnectSpec.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace brevoc {

namespace {

// Written as a choices entry so that entryItems can split it like the caller's own list.
constexpr const char* DEFAULT_SPEEDS = "Baud=9600,19200,38400,57600,115200";
// More than display text: addItem and update search an item's text for this mark to learn that the
// port is taken.
constexpr const char* IN_USE = " (in use)";

bool has(const std::string& line, const char* key, const char* valuePattern = "*") {
    return findEntry(line.c_str(), key, valuePattern, nullptr) == 1;
}

// Every item of the first entry whose key is `key`.
std::vector<std::string> entryItems(const std::string& line, const char* key) {
    std::vector<std::string> items;
    std::string item;
    for (const char* at = entryList(line, key); at; at = nextListItem(at))
        if (listItem(at, item) > 0)
            items.push_back(item);
    return items;
}

bool startsWith(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

// The port number after the three letters of "LPT<n>" or "COM<n>".
int portNumber(const std::string& text) {
    // atoi stops at the first character that is no digit, so "LPT1 at 378 (in use)" gives 1. Text
    // of three characters or fewer gives 0.
    return text.size() > 3 ? std::atoi(text.c_str() + 3) : 0;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

} // namespace

SelectInterfaceModel::SelectInterfaceModel(std::string choices, std::string specification, DeviceScan& scan,
                                           std::string defaultServerHost)
    : choices_(std::move(choices)), specification_(std::move(specification)), scan_(scan),
      defaultServerHost_(std::move(defaultServerHost)) {
    serverButtonShown_ = has(choices_, "KivServer");
    advancedButtonShown_ = has(choices_, "_hist") || has(choices_, "Log");

    speeds_ = entryItems(choices_, "Baud");
    // The defaults stand in only for a missing entry. An entry that yields no items leaves the
    // list empty, and update then falls back to 9600.
    if (!has(choices_, "Baud"))
        speeds_ = entryItems(DEFAULT_SPEEDS, "Baud");
    selectedSpeed_ = speeds_.empty() ? -1 : 0;

    modes_ = {"STD"};
    autoOffered_ = has(choices_, "Mode", "AUTO");
    autoMark_ = autoOffered_;
    for (const char* mode : {"BDIR", "EPP"})
        if (has(choices_, "Mode", mode))
            modes_.push_back(mode);
    // Nothing is left to select when the choices name STD and neither BDIR nor EPP. Without any
    // "Mode" entry the selection stays offered, with STD alone.
    modeSelectionOffered_ = !(modes_.size() == 1 && has(choices_, "Mode", "STD"));

    log_ = entryText(choices_, "Log");
    const std::string specLog = entryText(specification_, "Log");
    // An empty or "0" log in the specification does not override the one from the choices. The
    // history below differs: there an entry in the specification wins even when its text is empty.
    if (!specLog.empty() && specLog != "0")
        log_ = specLog;
    history_ = entryText(choices_, "_hist");
    if (has(specification_, "_hist"))
        history_ = entryText(specification_, "_hist");

    // An offered automatic mode starts marked only if the specification asks for it.
    if (autoOffered_)
        autoMark_ = has(specification_, "Mode", "AUTO");
    if (modeSelectionOffered_) {
        for (const char* mode : {"BDIR", "EPP", "STD"}) {
            if (!has(specification_, "Mode", mode))
                continue;
            for (std::size_t i = 0; i < modes_.size(); ++i)
                if (modes_[i] == mode)
                    selectedMode_ = static_cast<int>(i);
            // The first mode named in the specification decides, even if it is not among those
            // offered; the selection then stays where it was.
            break;
        }
    }
    const std::string baud = entryText(specification_, "Baud");
    for (std::size_t i = 0; i < speeds_.size(); ++i)
        if (!baud.empty() && speeds_[i] == baud)
            selectedSpeed_ = static_cast<int>(i);

    // Has to come last: it leads to update, which reads the fields set above and clears the
    // specification they were taken from.
    rescan();
}

void SelectInterfaceModel::rescan() {
    // Copied before anything is selected, because the click at the end rewrites the specification.
    const std::string wanted = entryText(specification_, "Port");
    address_.clear();
    items_.clear();
    parallel_.clear();
    selected_ = -1;

    if (has(choices_, "Port", "USB*"))
        for (DeviceItem& item : scan_.usbItems())
            addItem(std::move(item), wanted);
    if (has(choices_, "Port", "LPT*")) {
        parallel_ = scan_.parallelPorts();
        for (const ParallelPortEntry& port : parallel_) {
            DeviceItem item;
            item.text = "LPT" + std::to_string(port.number);
            if (port.base)
                item.text += " at " + hex(port.base);
            if (port.inUse)
                item.text += IN_USE;
            item.image = port.inUse ? ImageParallelInUse : ImageParallel;
            addItem(std::move(item), wanted);
        }
    }
    if (has(choices_, "Port", "COM*")) {
        // Only COM1 to COM4 are probed. A port in use is still listed, with its mark, while an
        // absent one is left out.
        for (int n = 1; n <= 4; ++n) {
            const SerialPortState state = scan_.serialPort(n);
            if (state == SerialPortState::Absent)
                continue;
            const bool inUse = state == SerialPortState::InUse;
            addItem(
                {"COM" + std::to_string(n) + (inUse ? IN_USE : ""), inUse ? ImageSerialInUse : ImageSerial},
                wanted);
        }
    }
    if (has(choices_, "Port", "NET*")) {
        // The choices give the default address and the wanted port is read after them, so its
        // fields win. For "NET lab:5000" the text from the fifth character on is "lab:5000".
        const std::size_t net = choices_.find("NET");
        if (net != std::string::npos)
            readNetText(choices_.substr(net + 3));
        if (startsWith(wanted, "NET"))
            readNetText(wanted.size() > 4 ? wanted.substr(4) : "");
        addItem({"Ethernet", ImageEthernet}, wanted);
    }
    // The false keeps this item from being picked by addItem when no port is wanted; the fallback
    // below may still take it if it is first in the list.
    if (has(choices_, "Port", "RLinkUSB") && scan_.rlinkPresent())
        addItem({"RLinkUSB", ImageUsb, false}, wanted);

    // With no match the first item is taken, even one in use; update then keeps connecting
    // disabled.
    if (selected_ < 0 && !items_.empty())
        selected_ = 0;
    if (selected_ >= 0)
        clickItem(selected_);
}

void SelectInterfaceModel::addItem(DeviceItem item, const std::string& wanted) {
    const bool inUse = item.text.find(IN_USE) != std::string::npos;
    // The first match keeps the selection. Without a wanted port that is the first free item that
    // may be selected by itself; "Ethernet" matches any wanted text beginning with NET, since the
    // address is not part of the item's text.
    if (selected_ < 0) {
        const bool ethernet = item.text == "Ethernet";
        // The item is not in the list yet, so the current size is the index it is about to get.
        if (wanted.empty()
                ? (!inUse && item.autoSelectable)
                : (ethernet ? startsWith(wanted, "NET") : strcasecmp(item.text.c_str(), wanted.c_str()) == 0))
            selected_ = static_cast<int>(items_.size());
    }
    items_.push_back(std::move(item));
}

// "<address>:<port>" after white space; the address stops at ':' or the end of the item. Fields the
// text leaves out keep what they hold.
void SelectInterfaceModel::readNetText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ':' && text[end] != ';' && text[end] != ',' &&
           !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    // "lab:5000" gives the address "lab" and the port 5000, while ":5000" changes the port alone.
    if (end > at)
        ipAddress_ = text.substr(at, end - at);
    if (end < text.size() && text[end] == ':')
        tcpPort_ = std::atoi(text.c_str() + end + 1);
}

// Zero stands both for a port that is not listed and for one whose base is not known.
std::uint32_t SelectInterfaceModel::parallelBase(int number) const {
    for (const ParallelPortEntry& port : parallel_)
        if (port.number == number)
            return port.base;
    return 0;
}

void SelectInterfaceModel::clickItem(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return;
    selected_ = index;
    const std::string& text = items_[index].text;
    // Clicking a parallel port replaces an address typed in earlier with the port's own base, or
    // with nothing when the base is zero. Other ports leave the field alone, as update writes it
    // for parallel ports only.
    if (!text.empty() && (text[0] == 'L' || text[0] == 'l')) {
        const std::uint32_t base = parallelBase(portNumber(text));
        address_ = base ? hex(base) : "";
    }
    update();
}

void SelectInterfaceModel::setAddress(const std::string& text) {
    // Keeps at most four characters.
    address_ = text.substr(0, 4);
    update();
}

void SelectInterfaceModel::setAutoModeDetect(bool marked) {
    autoMark_ = marked;
    update();
}

void SelectInterfaceModel::selectSpeed(int index) {
    if (index >= 0 && index < static_cast<int>(speeds_.size()))
        selectedSpeed_ = index;
    update();
}

void SelectInterfaceModel::selectMode(int index) {
    if (index >= 0 && index < static_cast<int>(modes_.size()))
        selectedMode_ = index;
    // Without this update would go on writing AUTO in place of the mode just chosen.
    autoMark_ = false;
    update();
}

void SelectInterfaceModel::setIpAddress(const std::string& text) {
    ipAddress_ = text;
    update();
}

void SelectInterfaceModel::setTcpPort(int port) {
    tcpPort_ = port;
    update();
}

void SelectInterfaceModel::toggleServer() {
    // An empty host is what marks the server as off, so an empty default host leaves it off.
    if (serverHost_.empty()) {
        serverHost_ = defaultServerHost_;
        serverPort_ = DEFAULT_TCP_PORT;
    } else {
        serverHost_.clear();
    }
    update();
}

void SelectInterfaceModel::advancedAccepted(const std::string& log, const std::string& history,
                                            const std::string& parFile) {
    if (has(choices_, "Log")) {
        log_ = log;
        history_ = history;
        parFile_ = parFile;
    }
    update();
}

// Returns the message to show when no port is selected; no value means that connecting can go on.
std::optional<std::string> SelectInterfaceModel::connect() const {
    if (selected_ < 0)
        return std::string(SELECT_PORT_FIRST);
    return std::nullopt;
}

// Builds the specification anew from the selected item and the fields, and sets the visible group
// and the connect state to suit. For "LPT1 at 378" with the automatic mode marked it writes Port
// LPT1, Mode AUTO and Addr 378. Without a selection the specification stays as it is.
void SelectInterfaceModel::update() {
    if (selected_ < 0)
        return;
    specification_.clear();
    const std::string& text = items_[selected_].text;
    const bool parallel = startsWith(text, "LPT");
    // "RLinkUSB" does not begin with USB, so like Ethernet it gets no server entry and hides the
    // button; the host is kept for the next port that can use it.
    if (parallel || startsWith(text, "COM") || startsWith(text, "USB")) {
        if (has(choices_, "KivServer")) {
            serverButtonShown_ = true;
            if (!serverHost_.empty())
                addValue(specification_, "KivServer",
                         (serverHost_ + ":" + std::to_string(serverPort_)).c_str());
        }
    } else {
        serverButtonShown_ = false;
    }

    if (parallel) {
        group_ = GroupParallel;
        const int number = portNumber(text);
        addValue(specification_, "Port", ("LPT" + std::to_string(number)).c_str());
        if (modeSelectionOffered_)
            addValue(specification_, "Mode", autoMark_ ? "AUTO" : modes_[selectedMode_].c_str());
        if (!address_.empty())
            addValue(specification_, "Addr", address_.c_str());
        // A port with a known base cannot be connected while its address field is empty; one
        // without a base needs no address.
        connectEnabled_ = parallelBase(number) == 0 || !address_.empty();
    } else if (startsWith(text, "COM")) {
        group_ = GroupSerial;
        addValue(specification_, "Port", ("COM" + std::to_string(portNumber(text))).c_str());
        const std::string speed = speeds_.empty() ? "9600" : speeds_[selectedSpeed_ < 0 ? 0 : selectedSpeed_];
        addValue(specification_, "Baud", speed.c_str());
        connectEnabled_ = true;
    } else if (startsWith(text, "USB")) {
        group_ = GroupUsb;
        addValue(specification_, "Port", text.c_str());
        connectEnabled_ = true;
    } else if (strcasecmp(text.c_str(), "RLINKUSB") == 0) {
        addValue(specification_, "Port", text.c_str());
        connectEnabled_ = true;
    } else {
        group_ = GroupEthernet;
        // The default is stored in the field too, so it stays in force after this call.
        if (tcpPort_ == 0)
            tcpPort_ = DEFAULT_TCP_PORT;
        addValue(specification_, "Port", ("NET " + ipAddress_ + ":" + std::to_string(tcpPort_)).c_str());
        connectEnabled_ = !ipAddress_.empty();
    }
    // Comes after the branches because they set the flag from the port kind alone; a port in use
    // overrides them.
    if (text.find(IN_USE) != std::string::npos)
        connectEnabled_ = false;

    if (!log_.empty() && log_ != "0")
        addValue(specification_, "Log", log_.c_str());
    if (parallel && !history_.empty())
        addValue(specification_, "_hist", history_.c_str());
    if (!parFile_.empty())
        addValue(specification_, "@", parFile_.c_str());
}

} // namespace brevoc
