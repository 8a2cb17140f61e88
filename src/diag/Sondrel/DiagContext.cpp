/*
 * Gives the diagnostics commands one way to reach the link, the log, the clock and the user. Where
 * a hook is empty, pause() and ask() fall back to the real wait and message box.
 */
#include "diag/Sondrel/DiagContext.h"

#include "interfaces/IOrvProtocol.h"

#include <chrono>
#include <strings.h>
#include <thread>

namespace sondrel {

IOrvCom* linkOf(IOrvInterface* object) {
    if (!object)
        return nullptr;
    const char* name = object->InterfaceName();
    // The reported name picks the cast, so a protocol must report its name; an object without a
    // name is taken as a link.
    if (name && strcasecmp(name, IORV_PROTOCOL_NAME) == 0)
        return static_cast<IOrvProtocol*>(object)->GetCom();
    return static_cast<IOrvCom*>(object);
}

void DiagContext::useConnection(const SondrelConnection& connection) {
    broker = connection.host();
    connect = connection.connectModule();
    linkObject = connection.connectResult();
}

IOrvCom* DiagContext::link() const {
    return linkOf(linkObject);
}

std::string DiagContext::emulatorName() const {
    // Needs both the module and its object; a null name becomes "" because a std::string cannot be
    // built from null.
    const char* name = connect && linkObject ? connect->GetEmulatorName(linkObject) : nullptr;
    return name ? name : "";
}

void DiagContext::pause(int ms) const {
    if (wait)
        wait(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int DiagContext::ask(const platform::MessageRequest& request) const {
    return message ? message(request) : platform::showMessage(request);
}

void DiagContext::write(const std::string& text) const {
    if (log)
        *log << text << std::flush;
}

} // namespace sondrel
