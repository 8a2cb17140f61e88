#pragma once
// The lister of the emulators plugged in by USB: each present device of the class with its state,
// identity and serial number, optionally only those of chosen models.

#include "interfaces/IOrvComDevName.h"
#include "platform/UsbDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UsbDeviceRecord {
    int state = ORV_DEVICE_FREE;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t did = 0; // bcdDevice
    std::uint16_t model = 0;
    std::uint16_t usbVersion = 0;
    std::string path;
    // Missing when what the device is could not be read, even without access; it is listed with its path
    // alone.
    std::optional<std::string> productName;
    std::optional<std::string> serialText;
};

class DevEnumUSB final : public IOrvComDevName {
public:
    static constexpr int MAX_DEVICES = 32;
    static constexpr int MAX_MODELS = 32;
    static constexpr int MAX_CLASS_NAME = 31;

    DevEnumUSB();

    const char* InterfaceName() override { return IORV_COM_DEV_NAME_NAME; }
    int InterfaceVersion() override { return IORV_COM_DEV_NAME_VERSION; }
    const char* Name() override { return "DevEnumUSB"; }
    int Version() override { return 112; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    void SetDeviceClass(const void* source, int kind) override;
    int Enumerate() override;
    int Unused9() override { return 0; }
    int GetDeviceState(int index) override;
    int GetDeviceProduct(int index, int size, char* buffer) override;
    int GetDeviceName(int index, int size, char* buffer) override;
    int QueryDevice(int index, const char* key, int size, char* buffer) override;
    int AddModel(int model) override;
    int SetModels(int count, const int* models) override;
    const int* GetSerialNumbers() override { return serials_; }
    const int* GetDeviceStates() override { return states_; }

    int classKind() const { return kind_; }
    const platform::UsbClassId& classId() const { return classId_; }
    const std::vector<UsbDeviceRecord>& devices() const { return devices_; }

private:
    void clearList();
    // The record of a device that opened; nothing when it is to be dropped.
    std::optional<UsbDeviceRecord> describe(const std::string& path, platform::UsbHandle& device) const;
    bool modelAccepted(std::uint16_t model) const;
    const UsbDeviceRecord* device(int index) const;

    int kind_ = ORV_DEVICE_CLASS_NONE;
    std::string className_;
    platform::UsbClassId classId_{};
    std::vector<int> models_;
    std::vector<UsbDeviceRecord> devices_;
    int serials_[MAX_DEVICES + 1];
    int states_[MAX_DEVICES + 1];
};
