// The C3x emulator object's identity and what it tells its host: the methods it implements, its version
// and logo, its information text, and the host's callback object that refused breakpoints are told to.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "modules/emu_c3x/OrvEmuUrdoTexts.h"

#include <cstdio>
#include <string>

using namespace emu_urdo;

namespace {

// Answers the host's questions about this object and carries messages back to it. KivIsImplemented
// searches this list and nothing else, so a method is reported as present only if its name stands
// here, and a new one has to be added by hand. KivInfo builds its text from the current link and
// trace board, so the answer changes with connection and initialisation. notifyHost reaches
// whatever object KivSetCallback stored last.
constexpr const char* IMPLEMENTED[] = {
    "KivIsImplemented", "KivLogo",          "KivVersion",      "KivEscape",
    "KivConnect",       "KivGetConfig",     "KivSetConfig",    "KivInit",
    "CpuStatus",        "CpuReset",         "CpuGo",           "CpuStop",
    "CpuStep",          "CpuRegListGet",    "CpuRegListSet",   "MemRead",
    "MemWrite",         "BreakSet",         "BreakClr",        "BreakClear",
    "BreakSetAttr",     "BreakGetAttr",     "EventsConnect",   "EventsDisconnect",
    "ExecuteCmd",       "CpuPCTraceGet",    "TraceInit",       "TraceSetFormat",
    "TraceGetFormat",   "TraceMaxCount",    "TraceSize",       "TraceStart",
    "TraceStop",        "TraceStartDefine", "TraceStopDefine", "TraceStatus",
    "TraceGetSamples",  "TraceSetQuery",    "TraceFind"};

} // namespace

// An unknown name is not an error: the call returns OK and the answer is in the flag alone.
std::uint32_t OrvEmuUrdo::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    if (!flag)
        return ORV_EMU_BAD_ARGUMENT;
    *flag = 0;
    for (const char* name : IMPLEMENTED)
        if (equalNoCase(fun, name))
            *flag = 1;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivVersion(std::uint16_t* version) {
    // The version in hundredths, 234 for the 2.34 that KivLogo prints; the two must change
    // together.
    if (version)
        *version = 234;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivLogo(char* logo) {
    // The host's buffer must hold ORV_TEXT_BUFFER_SIZE characters, the bound used here.
    if (logo)
        std::snprintf(logo, ORV_TEXT_BUFFER_SIZE, "%s v.%d.%d", "ETMS320", 2, 34);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivInfo(std::uint8_t index, char* info) {
    if (!info || index != 0) {
        if (info)
            info[0] = '\0';
        return ORV_EMU_BAD_ARGUMENT;
    }
    std::string text;
    char line[ORV_TEXT_BUFFER_SIZE];
    if (transport_.bridge()) {
        std::snprintf(line, sizeof line, "QVTnet firmware ver. %x\n", unsigned(firmware_));
        text += line;
        if (createdLink_) {
            const int version = createdLink_->Version();
            // The link's version is in hundredths too, and the two-digit form keeps the zero: 105
            // prints as 1.05.
            std::snprintf(line, sizeof line, "Urdo: %s %d.%.2d\n", createdLink_->Name(), version / 100,
                          version % 100);
            text += line;
        }
    }
    if (activeTrace_) {
        std::snprintf(line, sizeof line, "Trace: %ld samples depth", long(activeTrace_->MaxCount()));
        text += line;
    } else {
        text += "Trace: N/A";
    }
    copyOut(info, text);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivSetCallback(std::uint32_t callback, void* object) {
    // Other callback numbers are accepted but ignored; a null object under number 0 turns
    // notifications off.
    if (callback == 0)
        callback_ = static_cast<IOrvEmuHostCallback*>(object);
    return ORV_EMU_OK;
}

void OrvEmuUrdo::notifyHost(const char* text) {
    if (callback_)
        callback_->Notify(text, 0, 0);
}
