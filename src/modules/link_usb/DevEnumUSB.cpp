/*
 * Lists the USB devices of one device class and answers questions about them by index. The class,
 * given as a binary or text GUID, and an optional model filter decide what Enumerate() collects
 * into one record per device. The query methods read only these records, so they show the state at
 * the last enumeration, not the present one. Setting the class or adding a model empties the list,
 * and indexes then find nothing until Enumerate() runs again.
 */
#include "modules/link_usb/DevEnumUSB.h"

#include "modules/link_usb/GuidText.h"
#include "modules/link_usb/UsbDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The length `text` needs with its terminating zero; copied only when the buffer holds it.
int answerText(const std::string& text, int size, char* buffer) {
    // A null buffer asks for the size alone: "ABC" gives 4, and a buffer of 3 is left untouched.
    int needed = static_cast<int>(text.size()) + 1;
    if (buffer && size >= needed)
        std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(needed));
    return needed;
}

std::string hexWord(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

DevEnumUSB::DevEnumUSB() : classId_(platform::USB_EMULATOR_CLASS) {
    kind_ = ORV_DEVICE_CLASS_GUID;
    clearList();
}

void DevEnumUSB::clearList() {
    devices_.clear();
    // A leading -1 marks both arrays as empty for anyone who reads them up to the end mark.
    serials_[0] = -1;
    states_[0] = -1;
}

void DevEnumUSB::SetDeviceClass(const void* source, int kind) {
    clearList();
    // Stays in force when the source is null, the kind unknown or the text no GUID, and
    // Enumerate() then returns 0.
    kind_ = ORV_DEVICE_CLASS_NONE;
    if (!source)
        return;
    if (kind == ORV_DEVICE_CLASS_NAME) {
        const char* name = static_cast<const char*>(source);
        className_.assign(name, ::strnlen(name, MAX_CLASS_NAME));
        kind_ = kind;
    } else if (kind == ORV_DEVICE_CLASS_GUID) {
        // Copies raw bytes, so the source must hold at least classId_.size() of them.
        std::memcpy(classId_.data(), source, classId_.size());
        kind_ = kind;
    } else if (kind == ORV_DEVICE_CLASS_GUID_TEXT) {
        if (auto parsed = parseGuidText(static_cast<const char*>(source))) {
            classId_ = *parsed;
            // Text ends up as the binary kind, so Enumerate() has one form to handle.
            kind_ = ORV_DEVICE_CLASS_GUID;
        }
    }
}

int DevEnumUSB::Enumerate() {
    clearList();
    if (kind_ != ORV_DEVICE_CLASS_GUID)
        return 0;
    for (const std::string& path : platform::listUsbDevices(classId_)) {
        if (static_cast<int>(devices_.size()) == MAX_DEVICES)
            break;
        platform::UsbHandle device;
        // Any failure to open counts as in use. If even the identity cannot be read, the record
        // keeps just its path and state, without passing the model filter, and asking for its name
        // gives -1.
        if (device.open(path) != platform::UsbOk) {
            UsbDeviceRecord held;
            held.state = ORV_DEVICE_IN_USE;
            held.path = path;
            // Held by another process: what the device is can still be read, so that it keeps its name
            // in the lists while it is in use.
            UsbIdentity identity;
            if (device.openAttributes(path) == platform::UsbOk &&
                readUsbIdentity(device, identity) == platform::UsbOk) {
                if (!modelAccepted(identity.model))
                    continue;
                held.vendor = identity.descriptor.vendor;
                held.product = identity.descriptor.product;
                held.did = identity.descriptor.release;
                held.model = identity.model;
                held.productName = identity.productName;
                held.serialText = identity.serialText;
            }
            devices_.push_back(held);
            continue;
        }
        // A device that describe() rejects leaves no gap, so indexes run on without a break.
        if (auto record = describe(path, device))
            devices_.push_back(*record);
    }
    std::size_t i = 0;
    for (; i < devices_.size(); ++i) {
        const auto& serial = devices_[i].serialText;
        // Reads leading decimal digits: "00123" gives 123, "12A" gives 12, and a missing or
        // non-numeric serial gives 0.
        serials_[i] = serial ? static_cast<int>(std::strtoul(serial->c_str(), nullptr, 10)) : 0;
        states_[i] = devices_[i].state;
    }
    // The end mark follows the last device, so both arrays need room for MAX_DEVICES + 1 entries.
    serials_[i] = -1;
    states_[i] = -1;
    return static_cast<int>(devices_.size());
}

std::optional<UsbDeviceRecord> DevEnumUSB::describe(const std::string& path,
                                                    platform::UsbHandle& device) const {
    UsbIdentity identity;
    if (readUsbIdentity(device, identity) != platform::UsbOk || !modelAccepted(identity.model))
        return std::nullopt;
    std::optional<UsbBulkPipes> pipes;
    // A device without the bulk pipes is left out of the list, not shown as in use.
    if (readUsbPipes(device, pipes) != platform::UsbOk || !pipes)
        return std::nullopt;
    UsbDeviceRecord record;
    record.path = path;
    record.vendor = identity.descriptor.vendor;
    record.product = identity.descriptor.product;
    record.did = identity.descriptor.release;
    record.model = identity.model;
    record.usbVersion = effectiveUsbVersion(identity.descriptor.bcdUsb, pipes->packetSize);
    record.productName = identity.productName;
    record.serialText = identity.serialText;
    std::uint32_t sharing = 0;
    if (readSharingState(device, sharing) != platform::UsbOk)
        return std::nullopt;
    // Bit 0 alone decides that the device is shared. Otherwise opening the output pipe is the
    // test: it is free if the pipe opens and in use if not.
    if (sharing & 1) {
        record.state = ORV_DEVICE_SHARED;
    } else {
        platform::UsbHandle output;
        record.state = output.open(usbPipePath(path, pipes->outIndex)) == platform::UsbOk ? ORV_DEVICE_FREE
                                                                                          : ORV_DEVICE_IN_USE;
    }
    return record;
}

// An empty filter accepts every model, and so does an entry of 0; {2, 3} accepts just those two.
bool DevEnumUSB::modelAccepted(std::uint16_t model) const {
    if (models_.empty())
        return true;
    for (int entry : models_) {
        if (entry == 0 || entry == model)
            return true;
    }
    return false;
}

// Null for an index out of range lets each query answer -1 instead of reading past the list.
const UsbDeviceRecord* DevEnumUSB::device(int index) const {
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return nullptr;
    return &devices_[static_cast<std::size_t>(index)];
}

int DevEnumUSB::GetDeviceState(int index) {
    const UsbDeviceRecord* record = device(index);
    return record ? record->state : -1;
}

int DevEnumUSB::GetDeviceProduct(int index, int size, char* buffer) {
    const UsbDeviceRecord* record = device(index);
    if (!record || !record->productName)
        return -1;
    return answerText(*record->productName, size, buffer);
}

int DevEnumUSB::GetDeviceName(int index, int size, char* buffer) {
    const UsbDeviceRecord* record = device(index);
    if (!record || !record->productName || !record->serialText)
        return -1;
    // Joins name and serial with a colon: "Probe" and "1234" give "Probe:1234", which needs 11
    // bytes.
    return answerText(*record->productName + ":" + *record->serialText, size, buffer);
}

// Keys are compared without regard to case; an unknown key gives -1, like a bad index.
int DevEnumUSB::QueryDevice(int index, const char* key, int size, char* buffer) {
    const UsbDeviceRecord* record = device(index);
    if (!record || !key)
        return -1;
    if (::strcasecmp(key, "device") == 0)
        return record->path.empty() ? -1 : answerText(record->path, size, buffer);
    if (::strcasecmp(key, "vid&pid") == 0) {
        char text[32];
        // Four hex digits with leading zeros: 0x12 and 0xAB give "VID_0012&PID_00AB".
        std::snprintf(text, sizeof text, "VID_%04X&PID_%04X", record->vendor, record->product);
        return answerText(text, size, buffer);
    }
    if (::strcasecmp(key, "did") == 0)
        return answerText(hexWord("DID_%04X", record->did), size, buffer);
    if (::strcasecmp(key, "usb_ver") == 0)
        return answerText(hexWord("%04X", record->usbVersion), size, buffer);
    // Unlike the other numbers, the model is given in decimal and without padding.
    if (::strcasecmp(key, "model") == 0)
        return answerText(hexWord("%u", record->model), size, buffer);
    return -1;
}

int DevEnumUSB::AddModel(int model) {
    clearList();
    // The caller is to keep within the filter's size; a model beyond it is not taken.
    auto add = [this](int value) {
        if (static_cast<int>(models_.size()) < MAX_MODELS)
            models_.push_back(value);
    };
    // -1 stands for models 2 and 3 together and takes two places in the filter.
    if (model == -1) {
        add(2);
        add(3);
    } else {
        add(model);
    }
    return 1;
}

int DevEnumUSB::SetModels(int count, const int* models) {
    if (count < 0 || !models)
        return 0;
    // Replaces the whole filter and cuts it at MAX_MODELS. A count of 0 with a valid pointer
    // empties it, so every model is accepted again.
    models_.assign(models, models + std::min(count, MAX_MODELS));
    return 1;
}
