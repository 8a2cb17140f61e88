/*
 * Looks for a parameter file in the place an environment variable names or beside the module, and
 * has the object apply it through ParamSet. Without a readable file nothing happens. Unless the
 * file's text asks for silence, the user first sees the current values next to that text and must
 * agree.
 */
#include "modules/link_usb/UsbMaintenance.h"

#include "platform/MessageSink.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Bounds the search for the silent mark and the text shown; the object gets the file's name, not
// this excerpt.
constexpr std::size_t MAINTENANCE_LIMIT = 2000;
constexpr const char* SEPARATOR = "----------------\n";

std::string currentValues(IOrvIParam& object) {
    std::string lines;
    for (int i = 0; i < object.ParamCount(); ++i) {
        char name[ORV_TEXT_BUFFER_SIZE] = {};
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        // A parameter whose name or value cannot be fetched is left out, and the rest are still
        // listed.
        if (object.ParamGetName(i, name) && object.ParamGetValue(name, value))
            lines += std::string(name) + "=" + value + "\n";
    }
    return lines;
}

} // namespace

std::string maintenanceFilePath(const std::string& modulePath) {
    if (modulePath.empty())
        return {};
    auto slash = modulePath.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : modulePath.substr(0, slash);
    std::string file = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    // "/opt/kiv/link.usb.so" gives the base "link", hence the variable "link_PAR" or the file
    // "/opt/kiv/link.par".
    std::string base = file.substr(0, file.find('.'));
    if (const char* named = std::getenv((base + "_PAR").c_str()); named && *named)
        return named;
    return folder + "/" + base + ".par";
}

void offerMaintenanceFile(IOrvIParam& object, const std::string& modulePath) {
    std::string file = maintenanceFilePath(modulePath);
    if (file.empty())
        return;
    // Only a file: a FIFO would hold the module's start until something wrote to it.
    std::FILE* stream = platform::openFileStream(file, "rb");
    if (!stream)
        return;
    std::string text(MAINTENANCE_LIMIT, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    if (text.find(";-silent") == std::string::npos) {
        platform::MessageRequest question;
        question.caption = "Extra Maintenance Parameters for " + modulePath;
        question.text = std::string("Current:\n") + SEPARATOR + currentValues(object) + SEPARATOR + "\n" +
                        "File: " + file + "\n" + SEPARATOR + text + "\n" + SEPARATOR + "\n" +
                        "Do you want to apply settings from file now?";
        question.buttons = platform::MessageButtons::YesNo;
        question.icon = platform::MessageIcon::Question;
        if (platform::showMessage(question) != platform::AnswerYes)
            return;
    }
    object.ParamSet(("@" + file).c_str(), "");
}
