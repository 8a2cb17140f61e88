/*
 * Opens the JTAG chain behind an emulator link and hands out accesses to it. JtagOpen checks the
 * controller, makes the packet and returns the whole-chain access; SetGeometry, which needs that
 * access open, records the devices; after JtagClose, DeviceOpen gives an access to a single
 * device. Whole-chain and device accesses exclude each other, yet they are built on the same
 * packet and the same shared state. An object linked to another chain object takes both from that
 * one.
 */
#include "OrvJtag.h"

#include "JtagLinkCheck.h"
#include "OrvJtagCfg.h"
#include "OrvJtagCmdExec.h"
#include "OrvJtagUtil.h"
#include "core/OrvAPILocator.h"
#include "core/OrvShMem.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvConnect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Scripts and ":term" lines run in an interpreter of their own, without an output stream.
const char* runWithCommandLanguage(OrvJtag& chain, const char* script, bool oneLine) {
    OrvJtagCmdExec exec;
    exec.attach(&chain, nullptr);
    const char* error = oneLine ? exec.executeLine(script) : exec.executeFile(script, nullptr);
    exec.detach();
    return error;
}

OrvJtag::ScriptRunner& scriptRunner() {
    // A static inside the function is constructed on first use, and it is one runner for all chain
    // objects of the process.
    static OrvJtag::ScriptRunner runner = runWithCommandLanguage;
    return runner;
}

void copyText(char* buffer, const std::string& text) {
    // The caller's buffer must have room for ORV_TEXT_BUFFER_SIZE bytes; longer text is cut to
    // fit, and a null buffer is skipped.
    if (buffer)
        std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%s", text.c_str());
}

bool named(const char* name, const char* expected) {
    return name && strcasecmp(name, expected) == 0;
}

} // namespace

void OrvJtag::setScriptRunner(ScriptRunner runner) {
    scriptRunner() = runner ? std::move(runner) : ScriptRunner(runWithCommandLanguage);
}

OrvJtag::OrvJtag() {
    setInterface(IORV_JTAG_NAME, IORV_JTAG_VERSION);
    setName("OrvJtag");
    setVersion(128);
}

OrvJtag::~OrvJtag() {
    // The accesses were given a pointer to the packet, and the packet borrows the link, so they go
    // in that order. Only a connection made by connectByItself is closed here; a link attached
    // from outside stays with its owner.
    devices_.clear();
    chain_.reset();
    low_.reset();
    if (block_)
        OrvShMem::Close(block_);
    if (connection_) {
        static_cast<IOrvConnect*>(connection_)->Disconnect(link_);
        if (IOrvAPI* api = getOrvAPI())
            api->ObjectRelease(connection_);
    }
}

// ---- the common slots

IOrvInterface* OrvJtag::AcquireInterface(const char* name) {
    if (!name)
        return nullptr;
    // The packet and the access have no common slots: the caller turns the pointer back into them.
    if (std::strcmp(name, IORV_JTAG_NAME) == 0)
        return static_cast<IOrvJtag*>(this);
    if (std::strcmp(name, "IOrvJtagLow") == 0) {
        // Null until an open has passed the controller check, because only then is there a packet.
        IOrvJtagLow* low = packet();
        return reinterpret_cast<IOrvInterface*>(low);
    }
    if (std::strcmp(name, "IOrvJtagAcc") == 0)
        return reinterpret_cast<IOrvInterface*>(static_cast<IOrvJtagAcc*>(chain_.get()));
    if (std::strcmp(name, IORV_COM_NAME) == 0)
        return link_;
    if (std::strcmp(name, IORV_JTAG_CFG_NAME) == 0) {
        if (!cfg_)
            cfg_ = std::make_unique<OrvJtagCfg>();
        return static_cast<IOrvJtagCfg*>(cfg_.get());
    }
    if (std::strcmp(name, IORV_JTAG_UTIL_NAME) == 0) {
        if (!util_)
            util_ = std::make_unique<OrvJtagUtil>();
        return static_cast<IOrvJtagUtil*>(util_.get());
    }
    return nullptr;
}

int OrvJtag::ParamGetName(int index, char* buffer) {
    if (index != 0)
        return 0;
    copyText(buffer, "JtagInit");
    return 1;
}

int OrvJtag::ParamGetValue(const char* name, char* buffer) {
    if (!named(name, "JtagInit"))
        return 0;
    copyText(buffer, jtagInit_);
    return 1;
}

int OrvJtag::ParamSet(const char* name, const char* value) {
    if (named(name, "JtagInit")) {
        jtagInit_ = value ? value : "";
        // An open whole-chain access gets the new text at once; a device access gets it from
        // makeAccess when it is opened.
        if (chain_)
            chain_->setInitScript(jtagInit_.c_str());
        return 1;
    }
    // Accepted here, but neither listed nor readable. The value 1 lets JtagOpen make its own
    // connection when nothing is attached or linked.
    if (named(name, "test")) {
        test_ = value ? std::atoi(value) : 0;
        return 1;
    }
    return 0;
}

int OrvJtag::LinkAttach(const char* linkName, void* object) {
    if (named(linkName, "ComLink")) {
        // The untyped pointer must point to the IOrvInterface base. The name it reports decides
        // whether the cast to the link type is valid: a wrong kind is refused with -1 and the old
        // link stays, while null detaches.
        auto* interface = static_cast<IOrvInterface*>(object);
        if (!interface) {
            link_ = nullptr;
            return 0;
        }
        const char* kind = interface->InterfaceName();
        if (!kind || strcasecmp(kind, IORV_COM_NAME) != 0)
            return -1;
        link_ = static_cast<IOrvCom*>(interface);
        return 0;
    }
    if (named(linkName, IORV_JTAG_NAME)) {
        auto* interface = static_cast<IOrvInterface*>(object);
        const char* kind = interface ? interface->InterfaceName() : nullptr;
        // Unlike with "ComLink", an object of another kind is no error here: it clears the link,
        // as null does, and the call still returns 0.
        linked_ = kind && strcasecmp(kind, IORV_JTAG_NAME) == 0
                      ? static_cast<OrvJtag*>(static_cast<IOrvJtag*>(interface))
                      : nullptr;
        return 0;
    }
    return -1;
}

int OrvJtag::LinkRelease(const char* linkName) {
    if (named(linkName, "ComLink")) {
        link_ = nullptr;
        return 0;
    }
    if (named(linkName, IORV_JTAG_NAME)) {
        linked_ = nullptr;
        return 0;
    }
    return -1;
}

const char* OrvJtag::InterfaceGetName(int index) {
    static const char* const names[] = {IORV_JTAG_NAME, "IOrvJtagCfg", "IOrvJtagUtil"};
    return index >= 0 && index < 3 ? names[index] : nullptr;
}

// ---- shared state

JtagSharedState& OrvJtag::sharedState() {
    // The call passes along the links until it reaches an object that has none, so links must
    // never form a ring. packet() follows the same path.
    return linked_ ? linked_->sharedState() : shared_;
}

// Tries once in the life of the object, even if no link is attached yet. Until a usable block is
// found, shared_ works on its own private state.
void OrvJtag::attachSharedState() {
    if (attached_ || linked_)
        return;
    attached_ = true;
    if (!link_)
        return;
    char product[ORV_TEXT_BUFFER_SIZE] = {};
    if (!link_->ParamGetValue("*product", product))
        product[0] = '\0';
    const std::string name = std::string(SHARED_PREFIX) + product;
    bool created = true;
    // Open with a size counts as creating the block. If that yields nothing, a second Open with
    // size 0 asks for the block that another chain object already made under the same name.
    block_ = OrvShMem::Open(name.c_str(), SHARED_SIZE);
    if (!block_) {
        created = false;
        block_ = OrvShMem::Open(name.c_str(), 0);
    }
    // A block too small for the shared words is given up. With block_ null, usesSharedMemory()
    // stays false, and makeAccess then sets no scan options.
    if (!block_ || OrvShMem::Size(block_) < SHARED_SIZE) {
        if (block_)
            OrvShMem::Close(block_);
        block_ = nullptr;
        return;
    }
    shared_.useBlock(OrvShMem::Data(block_));
    if (created) {
        // Only the creator resets the words, and it unlocks the block after they are written; an
        // existing block keeps its contents apart from the repairs below.
        shared_.reset();
        OrvShMem::Unlock(block_);
        return;
    }
    // A block left by a process that never finished setting it up carries no marker.
    if (shared_.get(JtagSharedState::MARKER_WORD) != JtagSharedState::MARKER) {
        shared_.set(JtagSharedState::MARKER_WORD, JtagSharedState::MARKER);
        shared_.set(JtagSharedState::IN_USE, 0);
    }
    // A count of zero or less means that no present user stands behind the recorded SWD mode, so
    // it is cleared before this object marks the block as in use. A block just given its marker
    // comes through here too.
    if (shared_.get(JtagSharedState::IN_USE) <= 0)
        shared_.set(JtagSharedState::SWD_MODE, 0);
    shared_.set(JtagSharedState::IN_USE, 1);
}

// ---- opening

JtagLowPacket* OrvJtag::packet() {
    return linked_ ? linked_->packet() : low_.get();
}

bool OrvJtag::connectByItself() {
    IOrvAPI* api = getOrvAPI();
    if (!api)
        return false;
    IOrvInterface* object = api->ObjectCreate(IORV_CONNECT_NAME, "OrvConnect", "");
    if (!object)
        return false;
    auto* connect = static_cast<IOrvConnect*>(object);
    IOrvInterface* result = connect->Connect("", "Emu=Strovik;Port=USB");
    const char* kind = result ? result->InterfaceName() : nullptr;
    // Connect may return the link itself or a protocol object that can supply one. Any other
    // result leaves link_ null, and the connecting object is then released; otherwise connection_
    // keeps it for the destructor.
    if (kind && strcasecmp(kind, IORV_COM_NAME) == 0)
        link_ = static_cast<IOrvCom*>(result);
    else if (kind && strcasecmp(kind, "IOrvProtocol") == 0)
        link_ = static_cast<IOrvCom*>(result->AcquireInterface(IORV_COM_NAME));
    if (!link_) {
        api->ObjectRelease(object);
        return false;
    }
    connection_ = object;
    return true;
}

std::unique_ptr<JtagAccess> OrvJtag::makeAccess() {
    // This comes first because it may move shared_ onto the block, and both the state handed to
    // the access and the test of usesSharedMemory() depend on that.
    attachSharedState();
    auto access = std::make_unique<JtagAccess>(packet(), &sharedState(), this, jtagInit_.c_str());
    access->setPause(pause_);
    if (usesSharedMemory())
        access->SetScanOptions(sharedState().get(JtagSharedState::TAP_STATE) == JTAG_TEST_LOGIC_RESET ? -1
                                                                                                      : -2);
    return access;
}

IOrvJtagAcc* OrvJtag::JtagOpen() {
    if (chain_ || openDevices_ > 0)
        return nullptr;
    if (!link_ && !linked_ && !(test_ == 1 && connectByItself()))
        return nullptr;
    if (!packet()) {
        // A controller that fails the check leaves no packet, so the next open checks again.
        if (!link_ || !JtagLinkCheck(link_, pause_))
            return nullptr;
        low_ = std::make_unique<JtagLowPacket>(link_);
    }
    chain_ = makeAccess();
    return chain_.get();
}

IOrvJtagAcc* OrvJtag::DeviceOpen(int i) {
    // A device access is never the first one: the packet comes from an earlier JtagOpen and the
    // geometry from SetGeometry, and the whole-chain access must be closed again.
    if (chain_ || irLengths_.empty() || i < 0 || i >= GetDeviceCount() || devices_[std::size_t(i)] ||
        !packet())
        return nullptr;
    auto access = makeAccess();
    access->setGeometry(int(positive_.size()), positive_.data());
    access->selectDevice(positiveIndex_[std::size_t(i)]);
    devices_[std::size_t(i)] = std::move(access);
    ++openDevices_;
    return devices_[std::size_t(i)].get();
}

int OrvJtag::IsDeviceOpen(int i) {
    return i >= 0 && i < GetDeviceCount() && devices_[std::size_t(i)] ? 1 : 0;
}

void OrvJtag::DeviceClose(int i) {
    if (!IsDeviceOpen(i))
        return;
    // When the last open device closes, the script text from ":term" on runs as one line: of "abc
    // :term x" the runner gets ":term x". It must run before the reset below, while the device
    // still has its access.
    const std::size_t term = jtagInit_.find(":term");
    if (openDevices_ == 1 && term != std::string::npos && scriptRunner())
        scriptRunner()(*this, jtagInit_.c_str() + term, true);
    devices_[std::size_t(i)].reset();
    --openDevices_;
}

int OrvJtag::SetGeometry(int n, const int* irLengths) {
    if (!chain_)
        return 0;
    // No device access can be open here, since JtagOpen refuses while one is and DeviceOpen
    // refuses while chain_ exists. Only empty slots are dropped.
    devices_.clear();
    openDevices_ = 0;
    const int count = n > 0 && irLengths ? n : 0;
    irLengths_.assign(irLengths, irLengths + count);
    positive_.clear();
    positiveIndex_.assign(std::size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        // Lengths 4, 0, 5 give positive_ 4, 5 and positiveIndex_ 0, 0, 1. A zero at the very start
        // has nothing before it and gets -1.
        if (irLengths_[std::size_t(i)] > 0)
            positive_.push_back(irLengths_[std::size_t(i)]);
        // A device without an instruction register takes the entry of the nearest one before it.
        positiveIndex_[std::size_t(i)] = int(positive_.size()) - 1;
    }
    devices_.resize(std::size_t(count));
    return 1;
}

int OrvJtag::GetIRLength(int i) {
    return i >= 0 && i < GetDeviceCount() ? irLengths_[std::size_t(i)] : 0;
}

int OrvJtag::positiveIndex(int i) const {
    return i >= 0 && i < int(positiveIndex_.size()) ? positiveIndex_[std::size_t(i)] : -1;
}

void OrvJtag::SetTag(int kind, const char* text) {
    tagKind_ = kind;
    tagText_ = text ? text : "";
}

const char* OrvJtag::RunInitScript(const char* script) {
    if (!scriptRunner())
        return "no JTAG command language to run the script";
    // A leading '*' marks a command written in the text itself: "*abc" runs the line "abc", while
    // "abc" is run as a script file.
    const bool oneLine = script && script[0] == '*';
    return scriptRunner()(*this, oneLine ? script + 1 : script, oneLine);
}
