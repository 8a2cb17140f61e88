/*
 * Sorts a link into one class by ordered rules, then derives from that class which commands are
 * enabled. Neither function keeps state, so the states can be worked out anew whenever the link
 * changes.
 */
#include "diag/Sondrel/ConnectionClass.h"

#include <cctype>

namespace sondrel {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative values, which a plain char above
    // 127 may give.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

ConnectionClass connectionClass(bool connected, std::string_view emulatorName, int firmwareVersion) {
    if (!connected)
        return ConnectionClass::None;
    if (equalsIgnoringCase(emulatorName, "Strovik"))
        return ConnectionClass::Strovik;
    // The order decides: a name beginning with Q at version 1 is BootMode, which leaves only Get
    // Info and Update Firmware enabled, while "Strovik" at version 1 stays Strovik.
    if (firmwareVersion == 1)
        return ConnectionClass::BootMode;
    // Unlike the Strovik name, the first letter must be upper case.
    if (emulatorName.starts_with('Q'))
        return ConnectionClass::QvtnetFamily;
    if (emulatorName.starts_with('W'))
        return ConnectionClass::WexFamily;
    return ConnectionClass::None;
}

ButtonStates buttonStates(ConnectionClass kind, std::string_view linkName, bool strovikProduct) {
    ButtonStates states;
    const bool strovik = kind == ConnectionClass::Strovik;
    const bool qvtnet = kind == ConnectionClass::QvtnetFamily;
    const bool known = kind != ConnectionClass::None;
    states.getInfo = known;
    states.updateFirmware = known;
    states.testConnection = strovik || (qvtnet && linkName == "PPORT");
    states.testChoice = strovik || qvtnet;
    states.jtagCmd = strovik || qvtnet;
    states.testJtag = strovik || qvtnet;
    states.testJtagShort = strovik && !strovikProduct;
    return states;
}

} // namespace sondrel
