/*
 * Decides which processor of a JTAG chain file a target uses, or that it is a single device. open
 * sets the starting state, and refresh then reloads the file, rebuilds the list of free processors
 * and reports what prevents a complete choice. The radio buttons, the browse result and accept all
 * go through refresh as well, so the list follows the current fileName. When getTargetCpuName
 * gives a name, file and processor are fixed by the target.
 */
#include "JtagChainChoice.h"

#include "OrvJtag/JtagChainFile.h"
#include "TargetSpecification.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

namespace {

// Replaces up to three "%s" marks in a single pass. Inserted text is not scanned again, so a file
// called "a%s.cfg" cannot use up the next argument.
std::string format(const char* pattern, const std::string& a, const std::string& b = {},
                   const std::string& c = {}) {
    // Each pattern takes its texts in order; a text with its own "%" stays as it is.
    std::string out;
    const std::string* args[] = {&a, &b, &c};
    int next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 3) {
            out += *args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

bool isBypass(const std::string& type) {
    // Only the first six letters count, in any case: "bypass8" is a bypass device, "BYP" is not.
    return type.size() >= 6 && strncasecmp(type.c_str(), "BYPASS", 6) == 0;
}

} // namespace

JtagChainChoice::JtagChainChoice(std::string programFolder, MessageSink sink)
    : programFolder_(std::move(programFolder)), sink_(std::move(sink)) {}

void JtagChainChoice::enableForFile(bool enable) {
    listEnabled = fileEnabled = browseEnabled = enable;
}

bool JtagChainChoice::open() {
    // The target dictates its processor here, so the file name is derived from its configuration
    // name and the controls are locked. refresh keeps them locked by the same test.
    if (getTargetCpuName()) {
        singleDeviceEnabled = false;
        useFile = true;
        fileName = getTargetCfgName() + ".cfg";
        enableForFile(false);
        processorName = getTargetCpuName();
    } else if (!usedNames.empty()) {
        singleDeviceEnabled = false;
        useFile = true;
        listEnabled = true;
        fileEnabled = browseEnabled = false;
    } else {
        enableForFile(useFile);
    }
    return refresh();
}

bool JtagChainChoice::refresh() {
    if (!useFile) {
        enableForFile(false);
        return true;
    }
    enableForFile(getTargetCpuName() == nullptr);
    if (fileName.empty())
        return false;
    // The entry selected in the old list outranks processorName, so a reload keeps the user's
    // pick. The index is clamped first: 5 in a list of three becomes 2, and -1 becomes 0. This
    // must happen before the list is cleared.
    std::string wanted = processorName;
    if (!processors.empty())
        wanted = processors[std::size_t(std::clamp(selected, 0, int(processors.size()) - 1))];
    processors.clear();
    selected = -1;

    // A relative name is taken from the program folder; the working folder is never changed, as other
    // threads resolve their own files meanwhile. A chain written inline ("!" and its devices, as the ARM
    // settings page stores it) is no file name and is read as it is.
    const bool asGiven = fileName[0] == '/' || fileName[0] == '!';
    const std::string path = asGiven ? fileName : programFolder_ + "/" + fileName;
    JtagChainFile chain(JtagChainFile::mainProgramTypes(), JtagChainFile::MainProgramLimit);
    if (!chain.loadOk(path.c_str())) {
        if (!openErrorReported_) {
            sink_(format("Cannot open %s file", fileName), "File open error");
            openErrorReported_ = true;
        }
        return false;
    }
    // Remembering the path keeps the notice from returning on each refresh of the same file;
    // another path is reported anew.
    if (chain.getLeftOut() > 0 && leftOutReported_ != path) {
        sink_(format("%s file: %s", fileName, chain.leftOutText()), "JTAG chain too long");
        leftOutReported_ = path;
    }
    int used = 0, available = 0;
    std::string availableNames;
    for (int i = 0; i < chain.getDeviceCount(); ++i) {
        std::string name, type;
        chain.getDevice(i, &name, nullptr, &type, nullptr);
        if (isBypass(type))
            continue;
        // Names used by other targets are counted but not listed. The count later tells a file
        // without processors from one whose processors are all taken.
        if (std::find(usedNames.begin(), usedNames.end(), name) != usedNames.end()) {
            ++used;
            continue;
        }
        processors.push_back(name);
        if (strcasecmp(name.c_str(), wanted.c_str()) == 0)
            selected = int(processors.size()) - 1;
        if (available++ > 0)
            availableNames += "\n\t";
        availableNames += name;
    }
    title.clear();
    for (char c : chain.getProperty("TITLE"))
        title += c == '\n' ? std::string("\r\n") : std::string(1, c);

    const bool found = selected >= 0;
    if (!getTargetCpuName()) {
        // When the processor is not fixed by the target, a missing name is no error: the first
        // free processor is selected instead. The messages below are then reached only with an
        // empty list.
        if (selected < 0 && !processors.empty())
            selected = 0;
        if (selected >= 0 && available > 0)
            return true;
    }
    if (found)
        return true;
    std::string message;
    // Example: one used processor and one bypass device give available 0 and used 1, so the
    // "already used" text is chosen.
    if (available == 0 && used == 0)
        message =
            format("No processors defined in %s file.\n\nProbably wrong file was specified.\n", fileName);
    else if (available == 0)
        message = format("All processors in %s file already used.\n\nNo more processors to choose from.\n",
                         fileName);
    else if (!wanted.empty() && std::find(usedNames.begin(), usedNames.end(), wanted) != usedNames.end())
        message = format("Processor name '%s' already used.\nAvailable processors are:\n\n\t%s\n\n", wanted,
                         availableNames);
    else if (!wanted.empty())
        message = format("Processor '%s' not found in %s file.\nAvailable processors are:\n\n\t%s\n\n",
                         wanted, fileName, availableNames);
    else
        message =
            format("Processor name not specified.\nAvailable processors are:\n\n\t%s\n\n", availableNames);
    sink_(message, "Wrong processor name");
    return false;
}

void JtagChainChoice::chooseSingleDevice() {
    useFile = false;
    refresh();
}

void JtagChainChoice::chooseFile() {
    useFile = true;
    // The flag is cleared for this one refresh and set again after it, so later refreshes do not
    // repeat the open error until the next switch to the file.
    openErrorReported_ = false;
    refresh();
    openErrorReported_ = true;
}

void JtagChainChoice::browsed(const std::string& path) {
    const std::string prefix = programFolder_ + "/";
    // With program folder "/opt/kiv", "/opt/kiv/boards/a.cfg" becomes "boards/a.cfg". The slash in
    // the prefix keeps "/opt/kivx/a.cfg" from matching.
    fileName = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
    refresh();
}

bool JtagChainChoice::accept() {
    if (useFile && (fileName.empty() || processors.empty()))
        return false;
    // The file is read once more, so the decision rests on its present content and not on the list
    // shown earlier.
    if (!refresh())
        return false;
    if (!useFile) {
        fileName.clear();
        processorName.clear();
    } else if (selected >= 0) {
        processorName = processors[std::size_t(selected)];
    }
    return true;
}
