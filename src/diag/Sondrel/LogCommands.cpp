#include "diag/Sondrel/LogCommands.h"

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

} // namespace sondrel
