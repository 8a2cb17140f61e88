#pragma once
// The USB devices of the emulator line. Each device is a Unix-domain socket in the folder of its
// interface class, below the USB device folder; whoever serves the socket is the device and its driver.
// A handle is one connection: the device counts it as open until the connection ends, so a process
// that dies holding a device lets go of it.

#include "platform/UsbWire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using UsbClassId = std::array<std::uint8_t, 16>; // a GUID in its in-memory byte order

// The interface class that the emulator line's driver registers its devices under,
// {8E16E7F7-A7F7-4DA1-B438-CE5435C094A8}.
inline constexpr UsbClassId USB_EMULATOR_CLASS{0xF7, 0xE7, 0x16, 0x8E, 0xF7, 0xA7, 0xA1, 0x4D,
                                               0xB4, 0x38, 0xCE, 0x54, 0x35, 0xC0, 0x94, 0xA8};

// $KIV_USB_DEVICES when set (tests move it), else a folder "usb" in the owner-only named-object folder.
std::string usbDeviceFolder();
// The class as a folder name: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string usbClassFolderName(const UsbClassId& classId);
// The class's folder below the device folder.
std::string usbClassFolder(const UsbClassId& classId);
// The device paths of the class that answer, in name order.
std::vector<std::string> listUsbDevices(const UsbClassId& classId);

class UsbHandle {
public:
    UsbHandle() = default;
    ~UsbHandle() { close(); }
    UsbHandle(const UsbHandle&) = delete;
    UsbHandle& operator=(const UsbHandle&) = delete;

    // Opens a device path, or one of its pipes as the path followed by "\Pipe%02d". UsbOk or why not.
    std::uint32_t open(std::string_view path);
    // Opens a device path without access to the device: only its descriptors can be read, also while
    // another process holds it.
    std::uint32_t openAttributes(std::string_view path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // One control request. `returned` gets the output bytes the device gave, at most `outSize`.
    std::uint32_t control(std::uint32_t code, const void* input, std::size_t inSize, void* output,
                          std::size_t outSize, std::size_t* returned);

    // Transfers on a pipe, each in two halves so that a caller can have a write and a read under way at
    // once. The device may wait `waitMs` for the transfer; UsbNoReply when that elapsed.
    std::uint32_t startWrite(const void* bytes, std::size_t count, int waitMs);
    std::uint32_t finishWrite(std::size_t* written);
    std::uint32_t startRead(std::size_t size, int waitMs);
    std::uint32_t finishRead(void* buffer, std::size_t size, std::size_t* got);
    // The wait of a started transfer on its own: its outcome is kept, and the finish that follows only
    // fetches it (as a driver's wait for completion and its fetch of the result are two steps).
    std::uint32_t awaitTransfer();
    std::uint32_t write(const void* bytes, std::size_t count, int waitMs, std::size_t* written);
    std::uint32_t read(void* buffer, std::size_t size, int waitMs, std::size_t* got);

    // How long a device may take to answer before the request fails (milliseconds), beyond the wait of
    // a transfer.
    static void setReplyTimeout(int milliseconds);

private:
    std::uint32_t openPipe(const std::string& device, int pipe);
    std::uint32_t exchange(const UsbRequest& request, UsbReply& reply);
    std::uint32_t send(const UsbRequest& request);
    std::uint32_t receive(UsbReply& reply, int timeoutMs);
    // The awaited reply (waiting for it first when nobody did), handed over once.
    std::uint32_t takeAwaited(UsbReply& reply);
    std::uint32_t copyOut(const UsbReply& reply, void* output, std::size_t size, std::size_t* returned);

    int pendingWaitMs_ = 0;
    // A reply that awaitTransfer took, and what receiving it gave.
    bool awaited_ = false;
    std::uint32_t awaitedStatus_ = 0;
    UsbReply awaitedReply_;

    int fd_ = -1;
};

} // namespace platform
