// The diagnostics program's command line as the program takes it: the input is its argument vector (the
// arguments split at zero bytes, the last one the access word of the profile), joined into the raw line
// and searched for the file argument, then read into the settings that the connection, its choices and
// the main dialog's command buttons are made from.

#include "diag/Sondrel/ConnectionClass.h"
#include "diag/Sondrel/SondrelConnection.h"
#include "diag/Sondrel/SondrelStart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\0', start);
        arguments.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const std::string word = arguments.size() > 1 ? arguments.back() : "mechanic";
    if (arguments.size() > 1)
        arguments.pop_back();

    const std::string line = sondrel::rawCommandLine(arguments);
    const std::string file = sondrel::firstFileArgument(arguments);
    if (!file.empty() && line.find(file) == std::string::npos)
        std::abort(); // the file argument is one of the arguments
    const sondrel::SondrelSettings settings = sondrel::readCommandLine(line, file, word);
    if (settings.internalLevel > 4 && settings.internalLevel != 10)
        std::abort();
    if (settings.updateFile != file)
        std::abort();

    // What the settings decide: the choices handed to the connection module and the line it reports.
    sondrel::SondrelConnection connection(settings.internalLevel);
    const bool skipsVerify = settings.internalLevel >= 10;
    if ((connection.choices().find(";FlashVerify=0") != std::string::npos) != skipsVerify)
        std::abort();
    if ((connection.connectLine().find("FLASH verification skipped") != std::string::npos) != skipsVerify)
        std::abort();

    // The emulator kind selects the connection class, and with it the command buttons.
    const sondrel::ConnectionClass kind = sondrel::connectionClass(true, settings.emulatorKind, 0);
    const sondrel::ConnectionClass expected =
        settings.emulatorKind == "Strovik"  ? sondrel::ConnectionClass::Strovik
        : settings.emulatorKind == "QVTnet" ? sondrel::ConnectionClass::QvtnetFamily
        : settings.emulatorKind == "WEX"    ? sondrel::ConnectionClass::WexFamily
                                            : sondrel::ConnectionClass::None;
    if (expected == sondrel::ConnectionClass::None || kind != expected)
        std::abort();
    // Every known kind offers Get Info and the update; a short JTAG caption only stands on a JTAG button.
    for (const char* link : {"PPORT", "OrvComUSB"})
        for (bool strovik : {false, true}) {
            const sondrel::ButtonStates buttons = sondrel::buttonStates(kind, link, strovik);
            if (!buttons.getInfo || !buttons.updateFirmware || (buttons.testJtagShort && !buttons.testJtag))
                std::abort();
        }
    return 0;
}
