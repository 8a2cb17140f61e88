/*
 * Passes the target's virtual-I/O calls on to one owned OrvVio. The error texts that its Init and
 * Execute return are kept under errorLock_ for errorText to hand out.
 */
#include "KivManager/KivVioPlugIn.h"

#include "KivManager/KivTargetOrvEmu.h"
#include "KivVio/OrvVio.h"
#include "interfaces/IOrvTerminal.h"

void rereadVioSettings(KivTargetOrvEmu& target) {
    if (OrvVio* vio = target.vioPlugIn())
        vio->OnEvent(1, nullptr);
}

KivVioPlugIn::KivVioPlugIn() : vio_(std::make_unique<OrvVio>()) {}

KivVioPlugIn::~KivVioPlugIn() {
    // Covers an owner that never called stop(); after a stop() Term runs a second time.
    vio_->Term();
}

void KivVioPlugIn::link(const char* name, IOrvInterface* partner) {
    vio_->AttachInterface(name, partner);
}

void KivVioPlugIn::start() {
    // A null from Init means success and clears the text left by an earlier start or command.
    setError(vio_->Init(0, 0));
}

void KivVioPlugIn::stop() {
    vio_->Term();
}

int KivVioPlugIn::execute(const char* command, IOrvTerminal* out) {
    const char* error = vio_->Execute(command, out);
    setError(error);
    return error != nullptr ? -1 : 0;
}

void KivVioPlugIn::OnEvent(std::int32_t event, std::uint32_t& status) {
    vio_->OnEvent(event, &status);
}

std::int32_t KivVioPlugIn::serveStop(std::uint32_t address) {
    // The plug-in's answers are the channel's stop requests by number.
    return vio_->HandleStop(address);
}

bool KivVioPlugIn::isWaitingForInput() {
    return vio_->IsReadingInput();
}

void KivVioPlugIn::cancelInput() {
    vio_->CancelInput();
}

void KivVioPlugIn::setError(const char* error) {
    std::lock_guard lock(errorLock_);
    error_ = error != nullptr ? error : "";
}

std::string KivVioPlugIn::errorText() {
    // The copy is made under the lock, so a later command cannot change the text the reader holds.
    std::lock_guard lock(errorLock_);
    return error_;
}

std::unique_ptr<KivVioService> makeVioPlugIn() {
    return std::make_unique<KivVioPlugIn>();
}
