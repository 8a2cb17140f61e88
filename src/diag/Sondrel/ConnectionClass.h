#pragma once
// Which commands of the main dialog an open link allows, by the class of emulator behind it.

#include <string_view>

namespace sondrel {

enum class ConnectionClass { None, Strovik, BootMode, QvtnetFamily, WexFamily };

// `connected` false gives None; otherwise the first rule that holds: the name "Strovik" (any case),
// firmware version 1 (the flash programming loader), a name beginning with Q, with W, else None.
ConnectionClass connectionClass(bool connected, std::string_view emulatorName, int firmwareVersion);

struct ButtonStates {
    bool getInfo = false;
    bool updateFirmware = false;
    bool testConnection = false;
    bool testChoice = false;
    bool jtagCmd = false;
    bool testJtag = false;
    bool testJtagShort = false; // caption "Test ..." instead of "Test JTAG ..."
};

// `linkName` is the link's own name ("PPORT" for the parallel port); `strovikProduct` whether the
// product on the link is a Strovik.
ButtonStates buttonStates(ConnectionClass kind, std::string_view linkName, bool strovikProduct);

} // namespace sondrel
