// A device library with the two exports: devices "B" and "A" (in that order), three processors on "B"
// and one on "A". The name of device 2 is longer than any buffer a caller passes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int DBG_Get_Devices_Names(int index, char* buffer,
                                                                            int size) {
    if (index == -1)
        return std::getenv("DRAVCOM_LONG_NAME") != nullptr ? 3 : 2;
    const std::string name = index == 0 ? "B" : index == 1 ? "A" : std::string(300, 'L');
    if (buffer != nullptr && size > 0)
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", name.c_str());
    return static_cast<int>(name.size());
}

extern "C" __attribute__((visibility("default"))) int DBG_Device_Query(const char* device, int code) {
    if (code != 1 || device == nullptr)
        return -1;
    return std::strcmp(device, "B") == 0 ? 3 : 1;
}
