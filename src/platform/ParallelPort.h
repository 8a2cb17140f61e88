#pragma once
// The parallel-port driver of the emulator line as its callers meet it: ports "LPTWEX1".."LPTWEX4", each
// opened alone. Here a device folder (moved by $KIV_PARALLEL_DEVICES) holds one file per port whose
// first word is the driver's answer to an open: "free", "busy", "orvane" (held by another program of
// ours), "noslots", or any other text as the driver's error text. A free port is held with an exclusive
// lock while open, so a second opener finds it busy. Bytes written on an open port are appended to the
// file "LPTWEX<n>.cable" beside it, where a simulated unit reads them; once the device file says "off"
// (the unit at the other end powered down) every write fails.

#include <string>

namespace platform {

constexpr const char* PARALLEL_DEVICES_VARIABLE = "KIV_PARALLEL_DEVICES";

enum class ParallelOpen { Opened, NotFound, Busy, InUseByOrvane, NoSlots, Failed };

class ParallelPortDevice {
public:
    ParallelPortDevice() = default;
    ~ParallelPortDevice() { close(); }
    ParallelPortDevice(const ParallelPortDevice&) = delete;
    ParallelPortDevice& operator=(const ParallelPortDevice&) = delete;

    // Port `number` from 1; `error` gets the driver's text for Failed.
    ParallelOpen open(int number, std::string* error = nullptr);
    void close();
    // Bytes written, or -1 when the port is closed or the unit does not take them.
    int write(const unsigned char* bytes, int count);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
