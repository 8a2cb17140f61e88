/*
 * Lists the devices the interface dialog can offer by asking the link modules, the port search and
 * the operating system. Link objects are created for one question and released again before the
 * method returns. Serial ports are probed by opening and locking the device, without sending
 * anything.
 */
#include "tools/Brevoc/LinkDeviceScan.h"

#include "interfaces/IOrvComDevName.h"
#include "tools/Brevoc/PortSearch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brevoc {

namespace {

// The longest item text of a USB device.
constexpr std::size_t MAX_ITEM = 100;

} // namespace

std::vector<DeviceItem> LinkDeviceScan::usbItems() {
    std::vector<DeviceItem> items;
    if (IOrvCom* lister = links_.create("OrvComUSB")) {
        if (auto* names = static_cast<IOrvComDevName*>(lister->AcquireInterface(IORV_COM_DEV_NAME_NAME))) {
            const int count = names->Enumerate();
            for (int i = 0; i < count; ++i) {
                char name[MAX_ITEM + 1] = {};
                const int needed = names->GetDeviceName(i, sizeof name, name);
                // A name that cannot be fetched into the buffer still yields an entry: just "USB "
                // and marked as in use.
                const bool readable = needed > 0 && needed <= static_cast<int>(sizeof name);
                const bool inUse = !readable || names->GetDeviceState(i) == ORV_DEVICE_IN_USE;
                // The cut to 100 characters comes before the mark is added, so a long name cannot
                // push " (in use)" off the end.
                std::string text = ("USB " + std::string(readable ? name : "")).substr(0, MAX_ITEM);
                if (inUse)
                    text += " (in use)";
                items.push_back({text, inUse ? ImageUsbInUse : ImageUsb});
            }
            lister->ReleaseInterface(names);
        }
        links_.release(lister);
    }
    if (auto device = openedDevice("OrvComUSB_FTD"))
        items.push_back({"USB " + *device, ImageUsb, false});
    return items;
}

std::vector<ParallelPortEntry> LinkDeviceScan::parallelPorts() {
    // The top bit of a table entry is the in-use flag and the rest is the port's value: 0x80000378
    // becomes 0x378, in use.
    constexpr std::uint32_t IN_USE = 0x80000000u;
    PortSearch search(links_);
    std::uint32_t table[4] = {};
    const int count = search.enumParallelPorts(table);
    std::vector<ParallelPortEntry> ports;
    // The second bound keeps the loop inside the four-entry table whatever count is reported.
    for (int n = 1; n <= count && n <= 4; ++n)
        ports.push_back({n, table[n - 1] & ~IN_USE, (table[n - 1] & IN_USE) != 0});
    return ports;
}

SerialPortState LinkDeviceScan::serialPort(int number) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(serialDevicePath(number).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EBUSY ? SerialPortState::InUse : SerialPortState::Absent;
    // Not shared: a port another program holds locked counts as in use.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    // Closing the descriptor has already dropped a lock taken here, so the probe does not leave
    // the port occupied.
    return locked ? SerialPortState::InUse : SerialPortState::Free;
}

bool LinkDeviceScan::rlinkPresent() {
    return openedDevice("CFandor").has_value();
}

// Nothing means that the link could not be created or opened; an empty string means that it opened
// but gave no "device" value. rlinkPresent relies on this difference. The link is released on both
// paths, but closed only if it opened.
std::optional<std::string> LinkDeviceScan::openedDevice(const char* className) {
    IOrvCom* link = links_.create(className);
    if (!link)
        return std::nullopt;
    std::optional<std::string> device;
    if (link->Open()) {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        device = link->ParamGetValue("device", value) == 1 ? value : "";
        link->Close();
    }
    links_.release(link);
    return device;
}

std::string serialDevicePath(int number) {
    const std::string setting = "SPORT_COM" + std::to_string(number);
    // A variable that is set but empty counts as not set.
    if (const char* device = std::getenv(setting.c_str()); device && *device)
        return device;
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 is /dev/ttyS2; zero and negative
    // numbers also give /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
}

} // namespace brevoc
