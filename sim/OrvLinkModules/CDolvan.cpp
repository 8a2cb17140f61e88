// Stand-in of the outside parallel-port link module "CDolvan" (its link's name is "PPORT"): a port of the
// parallel-port driver stand-in, claimed while open, with the parameters "port" (LPTWEX number), "mode",
// "epp", "delay", "timeout" (seconds) and "_log". A unit wired to the port's far end listens on the
// socket "LPTWEX<n>.unit" of the driver's device folder and answers there; without one the bytes only go
// down the driver's cable and nothing comes back. The module is bound both ways the system binds link
// libraries: by its module record, and by export names with an instance handle.

#include "FramedLink.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/ParallelPort.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr const char* NOT_OPEN = "Link not open";

// Outcomes without a fixed wording give the driver's own reason, which may be empty; Open then
// leaves out the colon.
std::string openFailure(platform::ParallelOpen answer, const std::string& reason) {
    switch (answer) {
    case platform::ParallelOpen::NotFound:
        return "no such port";
    case platform::ParallelOpen::Busy:
        return "in use";
    case platform::ParallelOpen::InUseByOrvane:
        return "in use by Orvane program";
    case platform::ParallelOpen::NoSlots:
        return "no slots in the driver";
    default:
        return reason;
    }
}

// Bytes take one of two ways: with a unit's socket attached, FramedLink carries them in both
// directions; without one, tx writes to the device and nothing is received. The link counts as
// open in both cases, which is why opened_ is kept apart from the base's socket.
class CDolvan final : public sim::FramedLink {
public:
    CDolvan()
        : FramedLink("PPORT", 400,
                     {{"port", "1"},
                      {"mode", "STD,V4,VAUTO"},
                      {"epp", "0"},
                      {"delay", "0"},
                      {"timeout", "1"},
                      {"_log", "0"}}) {}
    ~CDolvan() override { CDolvan::Close(); }

    int Open() override {
        // A repeated Open gives up the earlier claim and socket first, and so follows a changed
        // "port".
        Close();
        const std::string number = value("port");
        std::string reason;
        // atoi turns text that is no number into 0, while the messages show the text as it was
        // set.
        const platform::ParallelOpen answer = device_.open(std::atoi(number.c_str()), &reason);
        if (answer != platform::ParallelOpen::Opened) {
            const std::string why = openFailure(answer, reason);
            // For port 3 claimed elsewhere this reads "Cannot open LPTWEX3: in use".
            setErrorText(("Cannot open LPTWEX" + number + (why.empty() ? "" : ": " + why)).c_str());
            return 0;
        }
        const char* folder = std::getenv(platform::PARALLEL_DEVICES_VARIABLE);
        // With the variable unset the folder is empty and the path begins at the root:
        // /LPTWEX1.unit.
        const std::string unit = std::string(folder ? folder : "") + "/LPTWEX" + number + ".unit";
        std::error_code error;
        // Having no socket there is normal and leaves the link open without a unit; with the error
        // argument a missing file gives false instead of an exception. A socket that refuses the
        // connection does fail the Open.
        if (std::filesystem::is_socket(unit, error)) {
            const int socket = sim::connectUnixSocket(unit);
            if (socket < 0) {
                // The port was claimed above and has to be given back, as the link stays closed.
                device_.close();
                setErrorText(("No answer from the unit on LPTWEX" + number).c_str());
                return 0;
            }
            attach(socket);
        }
        opened_ = true;
        clearErrorText();
        return 1;
    }
    // Open and the destructor call this on links that were never opened too, so each step must put
    // up with having nothing to close.
    int Close() override {
        FramedLink::Close();
        device_.close();
        opened_ = false;
        return 1;
    }
    int IsOpened() override { return opened_ ? 1 : 0; }
    int Reset() override {
        if (!opened_) {
            setErrorText(NOT_OPEN);
            return 0;
        }
        // Without a unit there is no far end to tell, and the reset counts as done.
        return connected() ? FramedLink::Reset() : 1;
    }
    int tx(int count, const unsigned char* bytes) override {
        if (!opened_) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        if (connected())
            return FramedLink::tx(count, bytes);
        const int written = device_.write(bytes, count);
        if (written < 0)
            setErrorText("Parallel port write failed");
        return written;
    }
    int rx(int size, unsigned char* buffer) override {
        if (!opened_) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        // Without a unit this returns 0 at once; the "timeout" parameter plays no part.
        return connected() ? FramedLink::rx(size, buffer) : 0;
    }
    int rxNoWait(int size, unsigned char* buffer) override {
        // A closed link gives 0 and leaves the error text alone, unlike rx with its -1.
        return opened_ && connected() ? FramedLink::rxNoWait(size, buffer) : 0;
    }

private:
    platform::ParallelPortDevice device_;
    bool opened_ = false;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<CDolvan, IOrvCom>(record, IORV_COM_NAME, "CDolvan");
}

// The instances of the by-name binding, by handle.
std::mutex instancesMutex;
std::map<int, std::unique_ptr<CDolvan>> instances;
// Handles start at 1 and are not given out again after DLLTerm, so an ended handle finds no
// instance.
int nextHandle = 1;

// The lock covers the lookup only, so a waiting rx does not block other handles. The pointer is
// used after the lock is released, so calls on a handle must have returned before DLLTerm ends it.
CDolvan* instance(int handle) {
    std::lock_guard lock(instancesMutex);
    const auto found = instances.find(handle);
    return found == instances.end() ? nullptr : found->second.get();
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

#define CDOLVAN_EXPORT extern "C" __attribute__((visibility("default")))

CDOLVAN_EXPORT int DLLInit() {
    // Storing the instance and counting up happen under one lock, so two threads cannot get the
    // same handle.
    std::lock_guard lock(instancesMutex);
    instances[nextHandle] = std::make_unique<CDolvan>();
    return nextHandle++;
}
CDOLVAN_EXPORT void DLLTerm(int handle) {
    std::lock_guard lock(instancesMutex);
    // Destroys the link, whose destructor closes it and gives back its port. An unknown handle is
    // ignored.
    instances.erase(handle);
}
CDOLVAN_EXPORT const char* InterfaceName(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->InterfaceName() : nullptr;
}
CDOLVAN_EXPORT int InterfaceVersion(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->InterfaceVersion() : 0;
}
CDOLVAN_EXPORT const char* Name(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->Name() : nullptr;
}
CDOLVAN_EXPORT int Version(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->Version() : 0;
}
CDOLVAN_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    CDolvan* link = instance(handle);
    return link ? link->ParamSet(name, value) : 0;
}
CDOLVAN_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    CDolvan* link = instance(handle);
    return link ? link->ParamGetValue(name, buffer) : 0;
}
CDOLVAN_EXPORT int Open(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->Open() : 0;
}
CDOLVAN_EXPORT int Close(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->Close() : 0;
}
CDOLVAN_EXPORT int IsOpened(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->IsOpened() : 0;
}
CDOLVAN_EXPORT int Reset(int handle) {
    CDolvan* link = instance(handle);
    return link ? link->Reset() : 0;
}
CDOLVAN_EXPORT int tx(int handle, int count, const unsigned char* bytes) {
    CDolvan* link = instance(handle);
    // An unknown handle answers like a link that is not open: -1 here and in rx, 0 in rxNoWait.
    return link ? link->tx(count, bytes) : -1;
}
CDOLVAN_EXPORT int rx(int handle, int size, unsigned char* buffer) {
    CDolvan* link = instance(handle);
    return link ? link->rx(size, buffer) : -1;
}
CDOLVAN_EXPORT int rxNoWait(int handle, int size, unsigned char* buffer) {
    CDolvan* link = instance(handle);
    return link ? link->rxNoWait(size, buffer) : 0;
}
CDOLVAN_EXPORT void LastError(int handle, char* buffer) {
    // An unknown handle empties the text, so the caller does not read what the buffer held before.
    if (CDolvan* link = instance(handle))
        link->LastError(buffer);
    else if (buffer)
        buffer[0] = '\0';
}
