// The serial link library "SPORT" of the interface protocol: instances of serial links with the
// parameters "port" (the COM number), "baud" and "_log". The host setting "SPORT_COM<n>" in the
// environment names the terminal that stands for COM<n>; without it COM<n> is /dev/ttyS<n-1>.

#include "SerialPort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "interfaces/IOrvCom.h"

// Keeps a fixed table of link instances and exposes them as C functions that take an integer
// handle. DLLInit hands out the handle, which is the index of a table slot; ParamSet stores
// settings as text, Open turns them into a device and a speed, and tx, rx and txrx then move bytes
// through the instance's SerialPort. Settings are read only at Open, so a change on an open link
// needs another Open. A handle with no instance behind it yields a failure value such as 0, null
// or -1.
#define SPORT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// How long a receive waits for the bytes it asks for.
constexpr int receiveTimeoutMs = 1000;
constexpr int maxInstances = 16;

// Settings are held as the text the caller gave; the baud text is first checked when
// SerialPort::open looks it up. Destroying an instance also closes its device, through the
// destructor of SerialPort.
struct Instance {
    std::string port = "1";
    std::string baud = "9600";
    std::string log = "0";
    sim::SerialPort serial;
    std::string lastError;
};

std::mutex tableMutex;
std::unique_ptr<Instance> instances[maxInstances];

// Handles run from 0 to 15, and the range is tested before the table is indexed. A freed or unused
// slot gives null. The table keeps ownership, so the pointer lasts only until DLLTerm on the same
// handle.
Instance* find(int handle) {
    std::lock_guard lock(tableMutex);
    return handle >= 0 && handle < maxInstances ? instances[handle].get() : nullptr;
}

// Takes a null instance so that callers can pass the result of find straight in. Names must match
// exactly, including case.
std::string* paramOf(Instance* instance, const char* name) {
    if (instance == nullptr || name == nullptr)
        return nullptr;
    if (std::strcmp(name, "port") == 0)
        return &instance->port;
    if (std::strcmp(name, "baud") == 0)
        return &instance->baud;
    if (std::strcmp(name, "_log") == 0)
        return &instance->log;
    return nullptr;
}

// With port "3" and no SPORT_COM3 in the environment the result is /dev/ttyS2. An empty setting
// counts as unset, and text that atoi reads as 0 or less falls back to /dev/ttyS0.
std::string deviceOf(const std::string& port) {
    std::string setting = "SPORT_COM" + port;
    if (const char* device = std::getenv(setting.c_str()); device != nullptr && *device != '\0')
        return device;
    int number = std::atoi(port.c_str());
    return "/dev/ttyS" + std::to_string(number > 0 ? number - 1 : 0);
}

// No size is passed in, so the caller's buffer must hold ORV_TEXT_BUFFER_SIZE bytes; longer text
// is cut to leave room for the terminating zero.
void copyText(char* buffer, const std::string& text) {
    if (buffer == nullptr)
        return;
    std::size_t length = std::min<std::size_t>(text.size(), ORV_TEXT_BUFFER_SIZE - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace

// Takes the lowest free slot, so a handle given back by DLLTerm is handed out again. With all
// sixteen in use the result is -1.
SPORT_EXPORT int DLLInit() {
    std::lock_guard lock(tableMutex);
    for (int i = 0; i < maxInstances; ++i)
        if (!instances[i]) {
            instances[i] = std::make_unique<Instance>();
            return i;
        }
    return -1;
}

SPORT_EXPORT void DLLTerm(int handle) {
    std::lock_guard lock(tableMutex);
    if (handle >= 0 && handle < maxInstances)
        instances[handle].reset();
}

SPORT_EXPORT const char* InterfaceName(int handle) {
    return find(handle) ? IORV_COM_NAME : nullptr;
}
SPORT_EXPORT int InterfaceVersion(int handle) {
    return find(handle) ? IORV_COM_VERSION : 0;
}
SPORT_EXPORT const char* Name(int handle) {
    return find(handle) ? "SPORT" : nullptr;
}
SPORT_EXPORT int Version(int handle) {
    return find(handle) ? 100 : 0;
}
SPORT_EXPORT int ParamCount(int handle) {
    return find(handle) ? 3 : 0;
}
SPORT_EXPORT int ParamGetName(int handle, int index, char* buffer) {
    static const char* names[] = {"port", "baud", "_log"};
    if (!find(handle) || index < 0 || index >= 3)
        return 0;
    copyText(buffer, names[index]);
    return 1;
}
SPORT_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    std::string* value = paramOf(find(handle), name);
    if (value == nullptr)
        return 0;
    copyText(buffer, *value);
    return 1;
}
// Any text is accepted here; an unusable port or speed shows up as a failed Open.
SPORT_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    std::string* target = paramOf(find(handle), name);
    if (target == nullptr || value == nullptr)
        return 0;
    *target = value;
    return 1;
}
SPORT_EXPORT int Open(int handle) {
    Instance* instance = find(handle);
    if (instance == nullptr)
        return 0;
    if (!instance->serial.open(deviceOf(instance->port), instance->baud)) {
        // Copied into the instance because LastError reads only this text; it stays until Reset or
        // the next failed Open.
        instance->lastError = instance->serial.error();
        return 0;
    }
    return 1;
}
SPORT_EXPORT int Close(int handle) {
    Instance* instance = find(handle);
    if (instance == nullptr)
        return 0;
    instance->serial.close();
    return 1;
}
SPORT_EXPORT int IsOpened(int handle) {
    Instance* instance = find(handle);
    return instance != nullptr && instance->serial.isOpen() ? 1 : 0;
}
// Forgets the error text only; the link stays open or closed as it was.
SPORT_EXPORT int Reset(int handle) {
    Instance* instance = find(handle);
    if (instance == nullptr)
        return 0;
    instance->lastError.clear();
    return 1;
}
SPORT_EXPORT int tx(int handle, int count, const unsigned char* bytes) {
    Instance* instance = find(handle);
    return instance != nullptr ? instance->serial.send(bytes, count) : -1;
}
// The wait of one second covers the whole request, so the result can be less than size.
SPORT_EXPORT int rx(int handle, int size, unsigned char* buffer) {
    Instance* instance = find(handle);
    return instance != nullptr ? instance->serial.receive(buffer, size, receiveTimeoutMs) : -1;
}
SPORT_EXPORT int rxNoWait(int handle, int size, unsigned char* buffer) {
    Instance* instance = find(handle);
    return instance != nullptr ? instance->serial.receiveWaiting(buffer, size) : 0;
}
SPORT_EXPORT int txrx(int handle, int txCount, const unsigned char* txBytes, int rxSize,
                      unsigned char* rxBuffer) {
    // After an incomplete send no answer is awaited. Otherwise the result is the count from rx,
    // which can fall short of rxSize.
    if (tx(handle, txCount, txBytes) != txCount)
        return -1;
    return rx(handle, rxSize, rxBuffer);
}
SPORT_EXPORT void LastError(int handle, char* buffer) {
    Instance* instance = find(handle);
    copyText(buffer, instance != nullptr ? instance->lastError : std::string());
}
