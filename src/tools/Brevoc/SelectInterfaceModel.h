#pragma once
// What "Select Communication Interface" edits: the device list a re-scan fills, the parameter controls
// of the selected item, and the specification built from them. The window only mirrors this state;
// where devices come from is handed in, so the rules are tested without hardware or windows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevoc {

// Item images of the device list.
enum DeviceImage {
    ImageParallel = 0,
    ImageSerial = 1,
    ImageEthernet = 2,
    ImageParallelInUse = 3,
    ImageSerialInUse = 4,
    ImageUsb = 5,
    ImageUsbInUse = 6
};

// Parameter groups shown for the selected item; none before the first item is clicked.
enum ParameterGroup { GroupNone = -1, GroupParallel = 0, GroupSerial = 1, GroupEthernet = 2, GroupUsb = 3 };

struct DeviceItem {
    std::string text;
    int image = ImageUsb;
    // Items a re-scan never picks on its own when no port is wanted.
    bool autoSelectable = true;
};

struct ParallelPortEntry {
    int number = 0;
    std::uint32_t base = 0; // 0 when the address is not known
    bool inUse = false;
};

enum class SerialPortState { Free, InUse, Absent };

// Where a re-scan finds devices.
class DeviceScan {
public:
    virtual ~DeviceScan() = default;
    // "USB <name>" items of the USB link and of the FTDI link, in that order.
    virtual std::vector<DeviceItem> usbItems() = 0;
    virtual std::vector<ParallelPortEntry> parallelPorts() = 0;
    virtual SerialPortState serialPort(int number) = 0;
    virtual bool rlinkPresent() = 0;
};

class SelectInterfaceModel {
public:
    static constexpr const char* SELECT_PORT_FIRST = "Select communication port first";
    static constexpr const char* NOT_IMPLEMENTED = "Not implemented yet";
    static constexpr int DEFAULT_TCP_PORT = 2000;

    // Opens with the completed choices and the starting specification, then re-scans.
    SelectInterfaceModel(std::string choices, std::string specification, DeviceScan& scan,
                         std::string defaultServerHost);

    void rescan();
    void clickItem(int index);
    void setAddress(const std::string& text);
    void setAutoModeDetect(bool marked);
    void selectSpeed(int index);
    void selectMode(int index);
    void setIpAddress(const std::string& text);
    void setTcpPort(int port);
    // Button 1030: the server host is filled with the default or emptied.
    void toggleServer();
    // "Advanced ..." ended with OK; taken over only when the choices have a `Log` entry.
    void advancedAccepted(const std::string& log, const std::string& history, const std::string& parFile);
    // "Connect": the message to show when the dialog must stay, nothing when it ends with OK.
    std::optional<std::string> connect() const;
    std::string autoDetect() const { return NOT_IMPLEMENTED; }

    const std::string& specification() const { return specification_; }
    const std::vector<DeviceItem>& items() const { return items_; }
    int selected() const { return selected_; }
    int group() const { return group_; }
    bool connectEnabled() const { return connectEnabled_; }
    bool serverButtonShown() const { return serverButtonShown_; }
    bool advancedButtonShown() const { return advancedButtonShown_; }
    const std::vector<std::string>& speeds() const { return speeds_; }
    int selectedSpeed() const { return selectedSpeed_; }
    const std::vector<std::string>& modes() const { return modes_; }
    int selectedMode() const { return selectedMode_; }
    bool autoModeOffered() const { return autoOffered_; }
    bool autoModeDetect() const { return autoMark_; }
    bool modeSelectionOffered() const { return modeSelectionOffered_; }
    const std::string& address() const { return address_; }
    const std::string& ipAddress() const { return ipAddress_; }
    int tcpPort() const { return tcpPort_; }
    const std::string& serverHost() const { return serverHost_; }
    const std::string& logText() const { return log_; }
    const std::string& historyText() const { return history_; }
    const std::string& parFileText() const { return parFile_; }

private:
    void addItem(DeviceItem item, const std::string& wanted);
    void update();
    void readNetText(const std::string& text);
    std::uint32_t parallelBase(int number) const;

    std::string choices_;
    std::string specification_;
    DeviceScan& scan_;
    std::string defaultServerHost_;
    std::vector<DeviceItem> items_;
    std::vector<ParallelPortEntry> parallel_;
    int selected_ = -1;
    int group_ = GroupNone;
    bool connectEnabled_ = false;
    bool serverButtonShown_ = false;
    bool advancedButtonShown_ = false;
    std::vector<std::string> speeds_;
    int selectedSpeed_ = -1;
    std::vector<std::string> modes_;
    int selectedMode_ = 0;
    bool autoOffered_ = false;
    bool autoMark_ = false;
    bool modeSelectionOffered_ = false;
    std::string address_;
    std::string ipAddress_ = "localhost";
    int tcpPort_ = DEFAULT_TCP_PORT;
    std::string serverHost_;
    int serverPort_ = DEFAULT_TCP_PORT;
    std::string log_;
    std::string history_;
    std::string parFile_;
};

} // namespace brevoc
