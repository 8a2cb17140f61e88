#include "shell/TargetSpec.h"

#include <cctype>

#include "platform/Paths.h"

namespace {

constexpr const char* syntaxHelp =
    "Syntax of target specification is as follows:\n\n"
    "  /target=cfgname:cpuname\n\n"
    "where:\n\n"
    "  cfgname - name of CFG file with JTAG chain definition (without extension).\n"
    "  cpuname - name of CPU in that file.\n\n";

} // namespace

TargetSpecResult parseTargetSpec(std::string_view spec, const std::string& programFolder) {
    TargetSpecResult result;
    result.text = syntaxHelp;
    const std::size_t colon = spec.find(':');
    const bool oneColon =
        colon != std::string_view::npos && spec.find(':', colon + 1) == std::string_view::npos;
    if (!oneColon || colon == 0 || colon + 1 >= spec.size() ||
        !std::isalnum(static_cast<unsigned char>(spec[colon + 1]))) {
        result.error = "Target specification syntax error";
        return result;
    }
    const std::string cfgName(spec.substr(0, colon));
    const std::string cpuName(spec.substr(colon + 1));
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
