/*
 * Translates between a communication module's text parameters and the values a link page edits.
 * readLinkPages picks the page from the module's name and fills it, the installed runner lets the
 * user change the sheet, and applyLinkPages writes the values back. Both directions must agree on
 * the encodings: the port offset, and bit 1 for EPP and bit 2 for AUTO.
 */
#include "KivManager/KivReconfigPages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "interfaces/IOrvCom.h"

namespace {

bool sameName(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return false;
    // The loop ends at the first terminator of either text, so the last comparison is true only
    // when both end together: "COM" against "com1" leaves 0 against '1' and fails.
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool paramValue(IOrvIParam& object, const char* name, std::string& value) {
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    // value keeps its old content on failure; paramText relies on this to return an empty text for
    // a parameter the module does not give.
    if (object.ParamGetValue(name, buffer) == 0)
        return false;
    value = buffer;
    return true;
}

std::string paramText(IOrvIParam& object, const char* name) {
    std::string value;
    paramValue(object, name, value);
    return value;
}

// The mode bits a "mode" text carries: EPP, and AUTO unless it is only the tail of "VAUTO".
std::int32_t modeBits(const std::string& mode) {
    std::int32_t bits = mode.find("EPP") != std::string::npos ? 1 : 0;
    // Each occurrence is tested, not just the first: "VAUTO,EPP" yields 1 because its only AUTO
    // follows a V, while "VAUTO,EPP,AUTO" yields 3.
    for (std::size_t at = mode.find("AUTO"); at != std::string::npos; at = mode.find("AUTO", at + 1))
        if (at == 0 || mode[at - 1] != 'V')
            bits |= 2;
    return bits;
}

} // namespace

std::string parallelPortNote(std::int32_t moduleVersion, const std::string& info,
                             const std::string& cpuFamily, bool driverReportsVersion) {
    std::string note;
    // Versions count in hundredths: 235 is printed as 2.35, and 240 is the lowest that passes.
    if (moduleVersion < 240) {
        char text[200];
        std::snprintf(
            text, sizeof text,
            "NOTE: Parallel port will only work in Standard mode because CDolvan.DLL version %d.%02d is "
            "too old. Version 2.40 is required.",
            moduleVersion / 100, moduleVersion % 100);
        note = text;
    } else if (driverReportsVersion) {
        const std::size_t at = info.find("VER=");
        // atoi stops at the first character that is no digit, so "VER=1.90" reads as 1 and earns
        // the note while "VER=2.10" reads as 2 and does not. An info text without "VER=" adds no
        // note.
        if (at != std::string::npos && std::atoi(info.c_str() + at + 4) < 2)
            note = "NOTE: Parallel port will only work in Standard mode because PARALWEX driver is too old. "
                   "Please "
                   "install newest version.";
    }
    // Checked last and by assignment, so this note replaces one set above; the page shows a single
    // reason.
    if (cpuFamily.find("WEX186") != std::string::npos)
        note = "NOTE: Parallel port will only work in Standard mode because WEX186 emulator does not support "
               "EPP "
               "mode.";
    return note;
}

KivLinkPages readLinkPages(IOrvCom& link, const std::string& cpuFamily, bool connected,
                           bool driverReportsVersion) {
    KivLinkPages pages;
    const char* name = link.Name();
    if (sameName(name, "SPORT")) {
        pages.page = KivLinkPages::Page::Serial;
        pages.serialPort = "COM" + paramText(link, "port");
        pages.serialBaud = paramText(link, "baud");
    } else if (sameName(name, "PPORT")) {
        pages.page = KivLinkPages::Page::Parallel;
        // The module counts ports from 1 and the page from 0. A missing port parameter reads as 0
        // and so becomes -1.
        pages.parallelPort = std::atoi(paramText(link, "port").c_str()) - 1;
        pages.parallelAddress = paramText(link, "addr");
        pages.parallelNote =
            parallelPortNote(link.Version(), paramText(link, "*info"), cpuFamily, driverReportsVersion);
        // The note doubles as the verdict: any text in it rules EPP out.
        pages.eppCapable = pages.parallelNote.empty();
        // A delay with a minus sign also rules EPP out, but leaves the note as it is; autoMode -1
        // marks the case.
        if (paramText(link, "delay").starts_with('-')) {
            pages.eppCapable = false;
            pages.autoMode = -1;
        }
        pages.epp = pages.eppCapable ? 0 : -1;
        if (pages.eppCapable) {
            std::string epp;
            // A module that has an "epp" parameter supplies the two bits as a number; for others
            // they are derived from the "mode" text.
            std::int32_t bits =
                paramValue(link, "epp", epp) ? std::atoi(epp.c_str()) : modeBits(paramText(link, "mode"));
            if (!connected)
                bits = 3;
            pages.epp = (bits & 1) != 0 ? 1 : 0;
            pages.autoMode = (bits & 2) != 0 ? 1 : 0;
        }
    } else if (sameName(name, "DRAVCOM")) {
        pages.page = KivLinkPages::Page::Debugger;
        pages.device = paramText(link, "device");
        pages.process = paramText(link, "pid");
    } else if (link.ParamCount() > 0) {
        pages.page = KivLinkPages::Page::ModuleParams;
    }
    return pages;
}

bool applyLinkPages(IOrvCom& link, const KivLinkPages& pages) {
    switch (pages.page) {
    case KivLinkPages::Page::Serial: {
        // Only a "COM" port names a port number; anything else would set the port to a stray text.
        const std::string& port = pages.serialPort;
        // The size test requires at least one character after the prefix: "COM3" passes and sets
        // the port to "3", a bare "COM" is refused before the baud rate is written too.
        if (port.size() <= 3 || !sameName(port.substr(0, 3).c_str(), "COM"))
            return false;
        link.ParamSet("port", port.substr(3).c_str());
        link.ParamSet("baud", pages.serialBaud.c_str());
        return true;
    }
    case KivLinkPages::Page::Parallel: {
        link.ParamSet("port", std::to_string(pages.parallelPort + 1).c_str());
        link.ParamSet("addr", pages.parallelAddress.c_str());
        if (pages.eppCapable && pages.epp >= 0) {
            // With epp 1 and autoMode 0 the bits are 1: a module with "epp" gets "1", another gets
            // "VAUTO,EPP", which modeBits reads back as 1.
            const std::int32_t bits = (pages.epp > 0 ? 1 : 0) + (pages.autoMode > 0 ? 2 : 0);
            std::string ignored;
            if (paramValue(link, "epp", ignored))
                link.ParamSet("epp", std::to_string(bits).c_str());
            else
                link.ParamSet("mode", (std::string("VAUTO") + ((bits & 1) != 0 ? ",EPP" : ",STD") +
                                       ((bits & 2) != 0 ? ",AUTO" : ""))
                                          .c_str());
        }
        return true;
    }
    case KivLinkPages::Page::Debugger:
        link.ParamSet("device", pages.device.c_str());
        link.ParamSet("pid", pages.process.c_str());
        return true;
    // The None and ModuleParams pages carry no values of their own to write back, so confirming
    // them succeeds at once.
    default:
        return true;
    }
}

namespace {

KivReconfigSheetRunner& sheetRunner() {
    // Constructed on first use, so a runner can be installed even while other static objects are
    // still being initialised.
    static KivReconfigSheetRunner runner;
    return runner;
}

} // namespace

void setReconfigSheetRunner(KivReconfigSheetRunner runner) {
    sheetRunner() = std::move(runner);
}

bool hasReconfigSheet() {
    return static_cast<bool>(sheetRunner());
}

bool runReconfigSheet(KivReconfigSheet& sheet) {
    // Calling an empty std::function throws, hence the test before the call.
    return sheetRunner() && sheetRunner()(sheet);
}
