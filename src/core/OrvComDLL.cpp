/*
 * Forwards the communication interface to a library through a table of function pointers, passing
 * the instance handle first. LoadDLL fills the table after the base class has loaded the library,
 * and UnloadDLL empties it. Each forwarding method tests its own pointer, so a library may lack
 * exports, and calls on an unloaded object end in zero or null. Texts the library writes into a
 * buffer go through copyOut. No lock is taken here, so callers on several threads must arrange
 * their own order.
 */
#include "core/OrvComDLL.h"

#include <cstdio>

namespace {

// The library writes its texts here first; the caller's buffer then gets at most what it can hold.
constexpr std::size_t STAGING_SIZE = 4 * ORV_TEXT_BUFFER_SIZE;

// Runs the call on the staging buffer and returns its result unchanged. The buffer starts zeroed,
// so a library that writes nothing yields an empty text, and the last byte is set to NUL
// afterwards so that the copy ends even if the library left none. A null caller's buffer is
// skipped by copyBoundedText, but the library is still called.
template <typename F> int copyOut(char* buffer, F&& call) {
    char staging[STAGING_SIZE] = {};
    int result = call(staging);
    staging[STAGING_SIZE - 1] = '\0';
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, staging);
    return result;
}

} // namespace

// A constructor has no result to give, so a failed load shows only in the printed line and in the
// object's loaded state.
OrvComDLL::OrvComDLL(const char* name, const char* folder) {
    OrvComDLL::LoadDLL(name, folder);
}

OrvComDLL::~OrvComDLL() {
    OrvComDLL::UnloadDLL();
}

int OrvComDLL::LoadDLL(const char* name, const char* folder) {
    if (!OrvDLL::LoadDLL(name, folder)) {
        // printf's %s must not be given a null pointer, hence the substitutes.
        std::printf("ERROR: OrvDLL::LoadDLL(%s, %s) - FAILED\n", name ? name : "(null)",
                    folder ? folder : "(null)");
        std::fflush(stdout);
        return 0;
    }
    resolveExports();
    return 1;
}

// Clearing the table makes later calls take their missing-export answer instead of jumping into
// unloaded code. The result is 0 whatever the base class returns.
int OrvComDLL::UnloadDLL() {
    OrvDLL::UnloadDLL();
    exports_ = {};
    return 0;
}

// The names must match the library's exports letter for letter, including the lower-case txrx, tx,
// rx and rxNoWait.
void OrvComDLL::resolveExports() {
    bindCommonExports(exports_);
    bindExport(exports_.open, "Open");
    bindExport(exports_.close, "Close");
    bindExport(exports_.isOpened, "IsOpened");
    bindExport(exports_.reset, "Reset");
    bindExport(exports_.txrx, "txrx");
    bindExport(exports_.tx, "tx");
    bindExport(exports_.rx, "rx");
    bindExport(exports_.rxNoWait, "rxNoWait");
    bindExport(exports_.comEscape, "ComEscape");
    bindExport(exports_.lastError, "LastError");
    bindExport(exports_.setLogFun, "SetLogFun");
    bindExport(exports_.setDataReadyCallback, "SetDataReadyCallback");
}

// The returned pointer is the library's own and is not copied, so it must not be used after
// UnloadDLL.
const char* OrvComDLL::InterfaceName() {
    return exports_.interfaceName ? exports_.interfaceName(instanceHandle()) : nullptr;
}
int OrvComDLL::InterfaceVersion() {
    return exports_.interfaceVersion ? exports_.interfaceVersion(instanceHandle()) : 0;
}
const char* OrvComDLL::Name() {
    return exports_.name ? exports_.name(instanceHandle()) : nullptr;
}
int OrvComDLL::Version() {
    return exports_.version ? exports_.version(instanceHandle()) : 0;
}
IOrvInterface* OrvComDLL::AcquireInterface(const char* interfaceName) {
    return exports_.acquireInterface ? exports_.acquireInterface(instanceHandle(), interfaceName) : nullptr;
}
void OrvComDLL::ReleaseInterface(IOrvInterface* object) {
    if (exports_.releaseInterface)
        exports_.releaseInterface(instanceHandle(), object);
}
int OrvComDLL::ParamCount() {
    return exports_.paramCount ? exports_.paramCount(instanceHandle()) : 0;
}
// Without the export the caller's buffer is left untouched; with it the buffer must hold
// ORV_TEXT_BUFFER_SIZE characters, since that is the limit given to the copy.
int OrvComDLL::ParamGetName(int index, char* buffer) {
    if (!exports_.paramGetName)
        return 0;
    return copyOut(buffer,
                   [&](char* staging) { return exports_.paramGetName(instanceHandle(), index, staging); });
}
int OrvComDLL::ParamGetValue(const char* name, char* buffer) {
    if (!exports_.paramGetValue)
        return 0;
    return copyOut(buffer,
                   [&](char* staging) { return exports_.paramGetValue(instanceHandle(), name, staging); });
}
int OrvComDLL::ParamSet(const char* name, const char* value) {
    return exports_.paramSet ? exports_.paramSet(instanceHandle(), name, value) : 0;
}
int OrvComDLL::LinkAttach(const char* linkName, void* object) {
    return exports_.linkAttach ? exports_.linkAttach(instanceHandle(), linkName, object) : 0;
}
int OrvComDLL::LinkRelease(const char* linkName) {
    return exports_.linkRelease ? exports_.linkRelease(instanceHandle(), linkName) : 0;
}
int OrvComDLL::InterfaceGetCount() {
    return exports_.interfaceGetCount ? exports_.interfaceGetCount(instanceHandle()) : 0;
}
const char* OrvComDLL::InterfaceGetName(int index) {
    return exports_.interfaceGetName ? exports_.interfaceGetName(instanceHandle(), index) : nullptr;
}
int OrvComDLL::LinkGetCount() {
    return exports_.linkGetCount ? exports_.linkGetCount(instanceHandle()) : 0;
}
int OrvComDLL::LinkGetID(int index) {
    return exports_.linkGetID ? exports_.linkGetID(instanceHandle(), index) : 0;
}
const char* OrvComDLL::LinkGetName(int index) {
    return exports_.linkGetName ? exports_.linkGetName(instanceHandle(), index) : nullptr;
}
void* OrvComDLL::LinkGetInterface(int index) {
    return exports_.linkGetInterface ? exports_.linkGetInterface(instanceHandle(), index) : nullptr;
}
int OrvComDLL::Open() {
    return exports_.open ? exports_.open(instanceHandle()) : 0;
}
int OrvComDLL::Close() {
    return exports_.close ? exports_.close(instanceHandle()) : 0;
}
int OrvComDLL::IsOpened() {
    return exports_.isOpened ? exports_.isOpened(instanceHandle()) : 0;
}
int OrvComDLL::Reset() {
    return exports_.reset ? exports_.reset(instanceHandle()) : 0;
}
// Uses the library's own exchange rather than OrvCom's tx followed by rx, so what a short send
// does is up to the library.
int OrvComDLL::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    return exports_.txrx ? exports_.txrx(instanceHandle(), txCount, txBytes, rxSize, rxBuffer) : 0;
}
// A missing export gives 0 here and in rx, where the OrvCom defaults give -1.
int OrvComDLL::tx(int count, const unsigned char* bytes) {
    return exports_.tx ? exports_.tx(instanceHandle(), count, bytes) : 0;
}
int OrvComDLL::rx(int size, unsigned char* buffer) {
    return exports_.rx ? exports_.rx(instanceHandle(), size, buffer) : 0;
}
int OrvComDLL::rxNoWait(int size, unsigned char* buffer) {
    return exports_.rxNoWait ? exports_.rxNoWait(instanceHandle(), size, buffer) : 0;
}
int OrvComDLL::ComEscape(int code, void* data) {
    return exports_.comEscape ? exports_.comEscape(instanceHandle(), code, data) : 0;
}
// Reads the library's error text, not the one kept by OrvCom::setErrorText. A null buffer returns
// before the library is asked.
void OrvComDLL::LastError(char* buffer) {
    if (!buffer || !exports_.lastError)
        return;
    copyOut(buffer, [&](char* staging) {
        exports_.lastError(instanceHandle(), staging);
        // copyOut needs an int from the call, and LastError has none to give; the value is not
        // used.
        return 0;
    });
}
// The function goes to the library as it is: OrvCom's replacement of null or 1 by the silent
// default does not happen here, and the log function stored in the base stays unchanged.
void OrvComDLL::SetLogFun(OrvLogFun function, void* context) {
    if (exports_.setLogFun)
        exports_.setLogFun(instanceHandle(), function, context);
}
// Likewise bypasses the base, so OrvCom::dataReady on this object does not call the function given
// here.
void OrvComDLL::SetDataReadyCallback(OrvDataReadyFun function, void* context) {
    if (exports_.setDataReadyCallback)
        exports_.setDataReadyCallback(instanceHandle(), function, context);
}
