/*
 * Builds the connection in stages and answers questions about it. A host must be set first, by
 * useHost() or initHost(), then createConnectModule() and connect() follow, each using the pointer
 * stored before it. The first two stages return at once when already done, while connect() closes
 * the old link and starts again. Queries that need the connection module fall back to an empty
 * text, -1 or false without it or a link. Teardown runs the other way: disconnect(), then
 * releaseConnectModule().
 */
#include "diag/Sondrel/SondrelConnection.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"

#include <strings.h>

namespace sondrel {

namespace {
constexpr int kNoFlashVerifyLevel = 10;
} // namespace

bool isStrovikProduct(IOrvCom* link) {
    if (!link)
        return false;
    char product[ORV_TEXT_BUFFER_SIZE] = {};
    // Seven characters are compared, so "STROVIK-2" matches and "Strov" does not.
    return link->ParamGetValue("*product", product) && strncasecmp(product, "Strovik", 7) == 0;
}

bool isUsbLink(IOrvCom* link) {
    const char* name = link ? link->Name() : nullptr;
    return name && strcasecmp(name, "OrvComUSB") == 0;
}

std::string SondrelConnection::initHost(const std::string& programFolder) {
    // A host from useHost() ends here too, so no folder is needed then.
    if (host_)
        return {};
    if (programFolder.empty())
        return "INTERNAL ERROR: Cannot initialize program path data.";
    // The broker is looked for below the program's folder, never below the working folder.
    setOrvAPIFolder(programFolder.c_str());
    host_ = getOrvAPI();
    if (!host_)
        return "INTERNAL ERROR: Cannot get access to OrvAPI.\n\nProbably cause: missing file OrvAPI.dll.";
    host_->SetDllFolder(programFolder.c_str());
    return {};
}

std::string SondrelConnection::createConnectModule() {
    if (connectModule_)
        return {};
    if (host_)
        connectModule_ = static_cast<IOrvConnect*>(host_->ObjectCreate("IOrvConnect", "OrvConnect", ""));
    // A failed creation leaves the pointer null, so the next call tries again.
    return connectModule_ ? std::string() : "INTERNAL ERROR: Cannot obtain IOrvConnect interface";
}

std::string SondrelConnection::choices() const {
    std::string text = "Emu=Strovik;Port=USB;Test=0;Log=0";
    if (internalLevel_ >= kNoFlashVerifyLevel)
        text += ";FlashVerify=0";
    return text + ";NoShared";
}

void SondrelConnection::connect(std::ostream* log, void* parentWindow) {
    disconnect();
    if (!connectModule_)
        return;
    connectModule_->SetLogStream(log);
    connectModule_->SetParentWindow(parentWindow);
    connectResult_ = connectModule_->Connect("", choices().c_str());
    if (!connectResult_)
        return;
    // The interface name decides the cast. For an IOrvCom both pointers refer to the same object;
    // for an IOrvProtocol connectResult_ stays the protocol and link_ is the IOrvCom acquired from
    // it.
    const char* kind = connectResult_->InterfaceName();
    if (kind && strcasecmp(kind, "IOrvCom") == 0)
        link_ = static_cast<IOrvCom*>(connectResult_);
    else if (kind && strcasecmp(kind, "IOrvProtocol") == 0)
        link_ = static_cast<IOrvCom*>(connectResult_->AcquireInterface("IOrvCom"));
    // disconnect() acts only on a set link_, so it would not give this object back later.
    if (!link_) {
        // An object of another interface is of no use to any command: give it back at once.
        connectModule_->Disconnect(connectResult_);
        connectResult_ = nullptr;
    }
}

std::string SondrelConnection::connectLine() const {
    std::string line = "OK: " + connectionText();
    if (internalLevel_ >= kNoFlashVerifyLevel)
        line += ";FLASH verification skipped";
    return line;
}

void SondrelConnection::disconnect() {
    if (connectModule_ && link_)
        connectModule_->Disconnect(link_);
    // Cleared in every case, so a repeated call finds no link and closes nothing twice.
    connectResult_ = nullptr;
    link_ = nullptr;
}

// Leaves link_ as it is, and disconnect() cannot close a link without the module, so an open link
// has to be disconnected before this call.
void SondrelConnection::releaseConnectModule() {
    if (connectModule_ && host_)
        host_->ObjectRelease(connectModule_);
    connectModule_ = nullptr;
}

std::string SondrelConnection::emulatorName() const {
    if (!link_ || !connectModule_)
        return {};
    const char* name = connectModule_->GetEmulatorName(link_);
    return name ? name : "";
}

int SondrelConnection::firmwareVersion() const {
    return link_ && connectModule_ ? connectModule_->GetFirmwareVersion(1) : -1;
}

int SondrelConnection::serialNumber() const {
    return link_ && connectModule_ ? connectModule_->GetSerialNumber(1) : -1;
}

std::string SondrelConnection::connectionText() const {
    if (!link_ || !connectModule_)
        return {};
    const char* text = connectModule_->GetConnectSpec(link_);
    return text ? text : "";
}

std::string SondrelConnection::linkName() const {
    const char* name = link_ ? link_->Name() : nullptr;
    return name ? name : "";
}

bool SondrelConnection::isUsbLink() const {
    // Qualified because the member of the same name hides the free function.
    return sondrel::isUsbLink(link_);
}

bool SondrelConnection::isStrovik() const {
    return link_ && strcasecmp(emulatorName().c_str(), "Strovik") == 0;
}

ConnectionClass SondrelConnection::connectionClass() const {
    return sondrel::connectionClass(connected(), emulatorName(), firmwareVersion());
}

ButtonStates SondrelConnection::buttonStates() const {
    return sondrel::buttonStates(connectionClass(), linkName(), isStrovikProduct(link_));
}

bool SondrelConnection::startsUpdateSequence() const {
    // The name must match exactly here, whereas isStrovik() takes any case.
    return isUsbLink() && emulatorName() == "Strovik";
}

} // namespace sondrel
