/*
 * Loads the device library on first need and wraps its two entry points. The queries go through
 * available(), so callers get -1 or an empty name when it cannot be used.
 */
#include "DravcomLibrary.h"

#include "platform/Paths.h"

#include <cstring>

DravcomLibrary::DravcomLibrary(std::string folder) : folder_(std::move(folder)) {}

bool DravcomLibrary::available() {
    if (!tried_) {
        // Set before the attempt, so a failed load is not repeated on later calls.
        tried_ = true;
        ++attempts_;
        if (library_.open("dravcom.dll", {folder_})) {
            getDevicesNames_ = library_.function<GetDevicesNames>("DBG_Get_Devices_Names");
            deviceQuery_ = library_.function<DeviceQuery>("DBG_Device_Query");
        }
        // Both functions are required; with one missing, the library is closed and counts as
        // unavailable.
        if (!getDevicesNames_ || !deviceQuery_) {
            getDevicesNames_ = nullptr;
            deviceQuery_ = nullptr;
            library_.close();
        }
    }
    return getDevicesNames_ != nullptr;
}

int DravcomLibrary::deviceCount() {
    return available() ? getDevicesNames_(-1, nullptr, 0) : -1;
}

std::string DravcomLibrary::deviceName(int index) {
    if (!available())
        return {};
    char buffer[NameBufferSize + 1] = {};
    const int length = getDevicesNames_(index, buffer, NameBufferSize);
    // The library reports the name's length, which may be longer than what fitted into the buffer.
    if (length <= 0)
        return {};
    // A reported length of 130 is cut to 100, then the name ends at its first zero byte.
    return std::string(buffer, static_cast<std::size_t>(std::min(length, NameBufferSize)))
        .substr(0, std::strlen(buffer));
}

int DravcomLibrary::processorCount(const std::string& device) {
    return available() ? deviceQuery_(device.c_str(), 1) : -1;
}

DravcomLibrary& dravcomLibrary() {
    static DravcomLibrary library(platform::programFolder());
    return library;
}
