// The parallel-port link module "CDolvan" as the tests need it: instances over the parallel-port
// driver stand-in, with the parameters "port" (LPTWEX number) and "epp". Only writing is needed: the
// unit at the other end answers over its serial line.

#include "interfaces/IOrvCom.h"
#include "platform/ParallelPort.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#define CDOLVAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Port {
    std::map<std::string, std::string> parameters{{"port", "1"}, {"epp", "0"}};
    platform::ParallelPortDevice device;
    bool opened = false;
    std::string error;
};

// Guards ports and nextHandle, but not the contents of a Port.
std::mutex portsMutex;
std::map<int, std::unique_ptr<Port>> ports;
int nextHandle = 1;

// Returns null for an unknown handle. The lock covers only the lookup, so the pointer may be used
// only until DLLTerm erases that handle.
Port* port(int handle) {
    std::lock_guard lock(portsMutex);
    const auto found = ports.find(handle);
    return found == ports.end() ? nullptr : found->second.get();
}

// Cuts text to leave room for the terminator. strncpy fills the rest with zeros, so buffer must
// hold all ORV_TEXT_BUFFER_SIZE bytes even for short text.
void give(char* buffer, const std::string& text) {
    if (buffer != nullptr)
        std::strncpy(buffer, text.substr(0, ORV_TEXT_BUFFER_SIZE - 1).c_str(), ORV_TEXT_BUFFER_SIZE);
}

} // namespace

CDOLVAN_EXPORT int DLLInit() {
    std::lock_guard lock(portsMutex);
    ports[nextHandle] = std::make_unique<Port>();
    // Handles count up from 1 and are not reused, so one passed to DLLTerm finds nothing
    // afterwards.
    return nextHandle++;
}
CDOLVAN_EXPORT void DLLTerm(int handle) {
    std::lock_guard lock(portsMutex);
    ports.erase(handle);
}
CDOLVAN_EXPORT const char* InterfaceName(int handle) {
    return port(handle) ? IORV_COM_NAME : nullptr;
}
CDOLVAN_EXPORT int InterfaceVersion(int handle) {
    return port(handle) ? IORV_COM_VERSION : 0;
}
CDOLVAN_EXPORT const char* Name(int handle) {
    return port(handle) ? "CDolvan" : nullptr;
}
CDOLVAN_EXPORT int Version(int handle) {
    return port(handle) ? 100 : 0;
}
CDOLVAN_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    Port* p = port(handle);
    // Only names already in the map are accepted; operator[] below would otherwise add a new one.
    if (p == nullptr || name == nullptr || value == nullptr || p->parameters.count(name) == 0)
        return 0;
    p->parameters[name] = value;
    return 1;
}
CDOLVAN_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    Port* p = port(handle);
    if (p == nullptr || name == nullptr || p->parameters.count(name) == 0)
        return 0;
    give(buffer, p->parameters[name]);
    return 1;
}
CDOLVAN_EXPORT int Open(int handle) {
    Port* p = port(handle);
    if (p == nullptr)
        return 0;
    std::string reason;
    p->opened =
        p->device.open(std::atoi(p->parameters["port"].c_str()), &reason) == platform::ParallelOpen::Opened;
    // Success clears an earlier error. With port 2 and the reason "busy" the text is "Cannot open
    // LPTWEX2: busy".
    p->error =
        p->opened ? "" : "Cannot open LPTWEX" + p->parameters["port"] + (reason.empty() ? "" : ": " + reason);
    return p->opened ? 1 : 0;
}
// A known handle gives 1 even when the port was not open.
CDOLVAN_EXPORT int Close(int handle) {
    Port* p = port(handle);
    if (p == nullptr)
        return 0;
    p->device.close();
    p->opened = false;
    return 1;
}
CDOLVAN_EXPORT int IsOpened(int handle) {
    Port* p = port(handle);
    return p != nullptr && p->opened ? 1 : 0;
}
CDOLVAN_EXPORT int Reset(int handle) {
    // Leaves the device alone and only reports whether it is open.
    return IsOpened(handle);
}
// An unknown handle and a failed write both give a negative result, but only the latter sets an
// error text, which stays until the next Open.
CDOLVAN_EXPORT int tx(int handle, int count, const unsigned char* bytes) {
    Port* p = port(handle);
    if (p == nullptr)
        return -1;
    const int written = p->device.write(bytes, count);
    if (written < 0)
        p->error = "Parallel port write failed";
    return written;
}
CDOLVAN_EXPORT void LastError(int handle, char* buffer) {
    Port* p = port(handle);
    // An unknown handle gives empty text, so old buffer contents are overwritten either way.
    give(buffer, p != nullptr ? p->error : std::string());
}
