/*
 * Builds the stack of JTAG objects for one emulator and hands out its interfaces by name. Open
 * makes one of two low-level objects, and AcquireInterface creates the TAP and memory objects on
 * top of the current one when first asked. The module owns what it creates, while LinkAttach can
 * put a foreign low-level object, which it does not own, in the place of its own.
 */
#include "OrvWigler.h"

#include "WiglerJtagAcc.h"
#include "WiglerJtagTri.h"
#include "WiglerPacketLow.h"
#include "WiglerRegisterLow.h"

#include <new>
#include <strings.h>

namespace {
constexpr const char* INTERFACE_NAMES[] = {"IOrvJtagLow", "IOrvJtagAcc", "IOrvJtagTri"};
constexpr const char* LOW_LINK = "IOrvJtagLow";
} // namespace

OrvWigler* OrvWiglerCreate() {
    return new (std::nothrow) OrvWigler;
}

void OrvWiglerDestroy(OrvWigler* module) {
    delete module;
}

OrvWigler::OrvWigler() = default;
OrvWigler::~OrvWigler() = default;

IOrvJtagLow* OrvWigler::ownLow() const {
    if (packetLow_)
        return packetLow_.get();
    return registerLow_.get();
}

// The upper objects were built on a low-level one, so they go first. Pointers handed out earlier
// are dead after this, including on a repeated Open.
void OrvWigler::destroyObjects() {
    acc_.reset();
    tri_.reset();
    registerLow_.reset();
    packetLow_.reset();
    current_ = nullptr;
}

int OrvWigler::Open(QvtEmulator* emulator, const char* access) {
    destroyObjects();
    // A null name counts as "wig"; both pass false to the packet object. Unrecognised names select
    // the register object.
    if (!access || !strcasecmp(access, "wig") || !strcasecmp(access, "Strovik")) {
        packetLow_.reset(new (std::nothrow) WiglerPacketLow(access && !strcasecmp(access, "Strovik")));
        if (packetLow_)
            packetLow_->Attach(emulator);
    } else {
        registerLow_.reset(new (std::nothrow) WiglerRegisterLow);
        if (registerLow_) {
            registerLow_->Attach(emulator);
            // The stream is handed over here, so SetTraceStream has to be called before Open to
            // take effect.
            registerLow_->setTraceStream(trace_);
        }
    }
    current_ = ownLow();
    return 1;
}

void* OrvWigler::AcquireInterface(const char* name) {
    if (!name)
        return nullptr;
    if (!strcasecmp(name, "IOrvJtagLow"))
        return current_;
    if (!strcasecmp(name, "IOrvJtagAcc")) {
        if (!acc_ && current_)
            acc_.reset(new (std::nothrow) WiglerJtagAcc(current_));
        // The cast comes before the conversion to void*, so the caller gets the address of the
        // interface part; ReleaseInterface compares against the same address.
        return static_cast<IOrvJtagAcc*>(acc_.get());
    }
    if (!strcasecmp(name, "IOrvJtagTri")) {
        if (!tri_ && current_)
            tri_.reset(new (std::nothrow) WiglerJtagTri(current_));
        return static_cast<IOrvJtagTri*>(tri_.get());
    }
    return nullptr;
}

void OrvWigler::ReleaseInterface(void* object) {
    if (!object)
        return;
    if (object == static_cast<IOrvJtagAcc*>(acc_.get()))
        acc_.reset();
    else if (object == static_cast<IOrvJtagTri*>(tri_.get()))
        tri_.reset();
}

// Returns 0 when the link is taken and 1 for an unknown name. `object` must have been an
// IOrvJtagLow pointer when it became void*, and null restores the module's own object. Attach
// before acquiring the upper interfaces, as they are built on the link current at their creation.
int OrvWigler::LinkAttach(const char* name, void* object) {
    if (!name || strcasecmp(name, LOW_LINK))
        return 1;
    current_ = object ? static_cast<IOrvJtagLow*>(object) : ownLow();
    return 0;
}

const char* OrvWigler::InterfaceGetName(int index) {
    return index >= 0 && index < 3 ? INTERFACE_NAMES[index] : "";
}

const char* OrvWigler::LinkGetName(int index) {
    return index == 0 ? LOW_LINK : "";
}

// Null means that the module's own low-level object is in use; a foreign one is returned as it is.
void* OrvWigler::LinkGetInterface(int) {
    return current_ == ownLow() ? nullptr : current_;
}

std::ostream* OrvWigler::SetTraceStream(std::ostream* stream) {
    trace_ = stream;
    return stream;
}
