#pragma once
// The device lister of the USB link: which emulators are plugged in, whether each is free, in use or
// shared, and what each is. A link object hands out a new one through AcquireInterface("IOrvComDevName")
// and deletes it in ReleaseInterface.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_COM_DEV_NAME_NAME = "IOrvComDevName";
constexpr int IORV_COM_DEV_NAME_VERSION = 130;

// Kinds of device class for SetDeviceClass.
enum OrvDeviceClassKind : int {
    ORV_DEVICE_CLASS_NONE = 0,
    ORV_DEVICE_CLASS_NAME = 1,     // a text of up to 31 characters
    ORV_DEVICE_CLASS_GUID = 2,     // 16 bytes
    ORV_DEVICE_CLASS_GUID_TEXT = 3 // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", stored as kind 2
};

// Device states: free, cannot be opened (in use), opened by others in shared mode.
enum OrvDeviceState : int { ORV_DEVICE_FREE = 0, ORV_DEVICE_IN_USE = 1, ORV_DEVICE_SHARED = 2 };

class IOrvComDevName : public IOrvInterface {
public:
    // 7: clears the list and sets the class to look for; a kind it does not know, or a bad GUID text,
    // leaves no class.
    virtual void SetDeviceClass(const void* source, int kind) = 0;
    // 8: lists the present devices of the class; their count.
    virtual int Enumerate() = 0;
    // 9: always 0.
    virtual int Unused9() = 0;
    // 10: the state of device `index`, -1 out of range.
    virtual int GetDeviceState(int index) = 0;
    // 11, 12, 13: the length a text needs, its terminating zero included, copied only when `size` holds
    // it; -1 out of range or when the text is missing. GetDeviceName is "<product>:<serial>".
    virtual int GetDeviceProduct(int index, int size, char* buffer) = 0;
    virtual int GetDeviceName(int index, int size, char* buffer) = 0;
    // Keys, in any case: "device", "vid&pid", "did", "usb_ver", "model".
    virtual int QueryDevice(int index, const char* key, int size, char* buffer) = 0;
    // 14: clears the list and adds one model to the filter (-1 adds the models 2 and 3); 1.
    virtual int AddModel(int model) = 0;
    // 15: replaces the filter with up to 32 models; 0 for a negative count or no list, else 1.
    virtual int SetModels(int count, const int* models) = 0;
    // 16, 17: one entry per listed device, ended by -1.
    virtual const int* GetSerialNumbers() = 0;
    virtual const int* GetDeviceStates() = 0;

protected:
    ~IOrvComDevName() = default;
};
