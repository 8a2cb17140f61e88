#pragma once
// The outside Dravcom device library, optional: loaded on first use, once, from the program's folder
// only (never through the system's search path, where any "dravcom" would do).

#include "platform/Library.h"

#include <string>
#include <vector>

class DravcomLibrary {
public:
    static constexpr int NameBufferSize = 100;

    explicit DravcomLibrary(std::string folder);

    // Both -1 when the library is not available.
    int deviceCount();
    // The device's name; empty when the library is not available or reports none.
    std::string deviceName(int index);
    int processorCount(const std::string& device);

    bool available();
    int loadAttempts() const { return attempts_; }

private:
    using GetDevicesNames = int (*)(int, char*, int);
    using DeviceQuery = int (*)(const char*, int);

    std::string folder_;
    bool tried_ = false;
    int attempts_ = 0;
    platform::Library library_;
    GetDevicesNames getDevicesNames_ = nullptr;
    DeviceQuery deviceQuery_ = nullptr;
};

// The process's library, in the program's folder.
DravcomLibrary& dravcomLibrary();
