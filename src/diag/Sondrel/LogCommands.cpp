/*
 * Joins log lines into text, with the saved log wrapping the clipboard form so that both show the
 * lines alike, and tries the help files in a fixed order.
 */
#include "diag/Sondrel/LogCommands.h"

#include "platform/ShellOpen.h"

namespace sondrel {

std::string savedLogText(const std::string& status, const std::vector<std::string>& lines) {
    std::string text = "Sondrel LOG START\n-----------------\nEmulator: " + status + "\n-----------------\n";
    text += clipboardLogText(lines);
    text += "---------------\nSondrel LOG END\n";
    return text;
}

std::string clipboardLogText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

bool openHelpFile() {
    for (const char* name : {"Sondrel.htm", "Sondrel.pdf", "Docs/Sondrel.htm", "Docs/Sondrel.pdf"}) {
        std::string ignored;
        // The error text is dropped, since a name that does not open only leads on to the next.
        if (platform::shellOpen(name, ignored))
            return true;
    }
    return false;
}

} // namespace sondrel
