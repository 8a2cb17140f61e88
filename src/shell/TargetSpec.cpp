/*
 * Checks a "cfgname:cpuname" text, puts its two parts in force for the process and looks for the
 * chain file in the program folder. The result starts out as a failure carrying the syntax help,
 * which only full success replaces.
 */
#include "shell/TargetSpec.h"

#include <cctype>

#include "KivSetup/TargetSpecification.h"
#include "platform/Paths.h"

namespace {

constexpr const char* syntaxHelp =
    "Syntax of target specification is as follows:\n\n"
    "  /target=cfgname:cpuname\n\n"
    "where:\n\n"
    "  cfgname - name of CFG file with JTAG chain definition (without extension).\n"
    "  cpuname - name of CPU in that file.\n\n";

} // namespace

TargetSpecResult parseTargetSpec(std::string_view targetText, const std::string& programFolder) {
    TargetSpecResult result;
    result.text = syntaxHelp;
    // Cleared before the checks, so a syntax error leaves no earlier specification in force.
    clearTargetSpecification();
    const std::size_t colon = targetText.find(':');
    const bool oneColon =
        colon != std::string_view::npos && targetText.find(':', colon + 1) == std::string_view::npos;
    // Both sides must be non-empty, and only the first character of the CPU name is checked:
    // "a:b:c", ":b" and "a:-b" fail.
    if (!oneColon || colon == 0 || colon + 1 >= targetText.size() ||
        !std::isalnum(static_cast<unsigned char>(targetText[colon + 1]))) {
        result.error = "Target specification syntax error";
        return result;
    }
    const std::string cfgName(targetText.substr(0, colon));
    const std::string cpuName(targetText.substr(colon + 1));
    // The parts stay in force even when the file is missing; the caller reports that and stops.
    setTargetSpecification(cfgName, cpuName);
    const std::string path = programFolder + "/" + cfgName + ".cfg";
    if (!platform::findExisting(path)) {
        result.error = path + " file does not exist";
        return result;
    }
    result.ok = true;
    result.text = cfgName + "_" + cpuName;
    result.error.clear();
    return result;
}
