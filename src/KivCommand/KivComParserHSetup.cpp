#include "KivCommand/KivComParserHSetup.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivTrace/events/CevServEngine.h"

namespace {

const char* const setupTable[] = {
    "evtlist: EVT LIST ! list current Complex Events settings",
    "evtactivate: EVT ACTIVATE ! activate current Complex Events settings",
    "evtsuspend: EVT SUSPEND ! suspend activity of Complex Events",
    "evtclear: EVT CLEAR ! clear Complex Events",
    "evtsave: EVT SAVE $filename(string) ! save Complex Events settings to   file",
    "evtload: EVT LOAD $filename(string) ! load Complex Events settings from file",
    "evtdelete: EVT DELETE $object(string) ! delete all links from/to object",
    "evtset:  EVT $object(string) = $value(value)  ! set value of an object",
    "evtset:  EVT $object(string) = $from[string*1-20]  ! make links to given object",
    "evtdescr: EVT DESCR $descr(all) ! set description of Complex Events",
    "evtmatchc:    EVT $match(string) CLEAR ! clear match",
    "evtmatchv:    EVT $match(string) = $value(value)  ! set value in match",
    "evtmatchv:    EVT $match(string) = $from(value) TO $to(value) ! set range in match",
    "evtmatchp:    EVT $match(string) = PATTERN $pattern(string)  ! set pattern in match",
    "evtmatchv_in: EVT $match(string) INCLUDE $value(value)  ! include value in match",
    "evtmatchv_in: EVT $match(string) INCLUDE $from(value) TO $to(value) ! include range in match",
    "evtmatchp_in: EVT $match(string) INCLUDE PATTERN $pattern(string)  ! include pattern in match",
    "evtmatchv_ex: EVT $match(string) EXCLUDE $value(value)  ! exclude value from match",
    "evtmatchv_ex: EVT $match(string) EXCLUDE $from(value) TO $to(value) ! exclude range from match",
    "evtmatchp_ex: EVT $match(string) EXCLUDE PATTERN $pattern(string)  ! exclude pattern from match",
    "!evtcheck: EVT CHECK ! check definition of current Complex Events settings",
    nullptr,
};

const char* const wex186Table[] = {
    "evtsave: EVT SAVE $filename(string) ! save Complex Events settings to   file",
    "evtload: EVT LOAD $filename(string) ! load Complex Events settings from file",
    "evtactivate: EVT ACTIVATE ! activate current Complex Events settings",
    "evtclear: EVT CLEAR ! clear Complex Events",
    nullptr,
};

constexpr const char* wex186 = "WEX186";

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

bool isWex186(KivTarget& target) {
    const char* family = target.kind().targetClass;
    return family != nullptr && std::strcmp(family, wex186) == 0;
}

// The separator a match tag puts between the match and its value: "=", "include" or "exclude".
const char* matchVerb(const std::string& tag) {
    if (tag.ends_with("_in"))
        return " include ";
    if (tag.ends_with("_ex"))
        return " exclude ";
    return " = ";
}

// A name without an extension of its own is a setup file's: "setup" is "setup.stp", "../setup" too. A
// link is the name of the file it leads to, which is the one meant, whatever it is called.
std::string setupFileName(const std::string& name) {
    const std::size_t part = name.find_last_of('/');
    if (name.find('.', part == std::string::npos ? 0 : part + 1) != std::string::npos)
        return name;
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return name;
    return name + ".stp";
}

} // namespace

KivComParserHSetup::KivComParserHSetup(std::string_view name, const char* family) : KivComParser(name) {
    addCommands(family != nullptr && std::strcmp(family, wex186) == 0 ? wex186Table : setupTable);
    setTitle("Complex Events Setup control");
}

KivComParserHSetup::~KivComParserHSetup() {
    shutdown();
}

CevServ* KivComParserHSetup::eventsEngine(KivTarget& target) {
    KivTargetOrvEmu* module = target.getOrvEmuTarget();
    return module != nullptr ? module->getEventsEngine() : nullptr;
}

bool KivComParserHSetup::matchLine(const std::string& match, KivCommandParams& params, std::string& line) {
    line = match + " = ";
    if (const char* value = params.getString("value", 0)) {
        line += value;
        return true;
    }
    const std::int32_t words = params.getCount("from");
    if (words == 3 && strcasecmp(params.getString("from", 1), "TO") == 0) {
        line += text(params.getString("from", 0)) + " to " + text(params.getString("from", 2));
        return true;
    }
    if (words == 2 && strcasecmp(params.getString("from", 0), "PATTERN") == 0) {
        line += "pattern " + text(params.getString("from", 1));
        return true;
    }
    return false;
}

std::int32_t KivComParserHSetup::executeCommand(const char* tag, KivCommandParams& params,
                                                KivCommandInput* input, std::ostream* out) {
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    KivKey<KivCommandEval> eval(evalGate);
    KivKey<KivTarget> target(targetGate);
    if (!target) {
        stream << "ERROR: No access to target\n";
        return -1;
    }
    const std::string word = tag != nullptr ? tag : "";
    // A file is named from the command window's folder, as every file command names it.
    std::string file = text(params.getString("filename", 0));
    if (input != nullptr && !file.empty())
        file = input->resolvePath(file);
    CevServ* engine = eventsEngine(*target);
    if (engine == nullptr) {
        // The 80186 hardware-event setup knows only the four requests.
        const bool request =
            word == "evtactivate" || word == "evtclear" || word == "evtsave" || word == "evtload";
        if (isWex186(*target) && request)
            return requestSetup(*target, word, file, stream);
        stream << "ERROR: Complex events are not available for this target\n";
        return -1;
    }

    std::string line;
    std::string confirmation;
    bool refresh = true;
    if (word == "evtlist") {
        stream << "Current settings in form of commands:\n";
        engine->saveScript(stream, 0);
        stream << "End of listing\n";
        refresh = false;
    } else if (word == "evtdescr") {
        line = "descr " + text(params.getString("descr", 0));
    } else if (word == "evtactivate" || word == "evtsuspend" || word == "evtclear") {
        line = word.substr(3);
    } else if (word == "evtdelete") {
        line = "delete " + text(params.getString("object", 0));
    } else if (word == "evtcheck") {
        line = "check";
    } else if (word == "evtsave") {
        line = "save " + file;
        confirmation = "Complex events saved";
        refresh = false;
    } else if (word == "evtload") {
        line = "load " + file;
        confirmation = "Complex events loaded";
    } else if (word == "evtset") {
        const std::string object = text(params.getString("object", 0));
        // The object descriptors come first in the table and take every "=" line, so a match object's
        // line is turned into the match form here.
        if (!engine->isMatch(object.c_str()) || !matchLine(object, params, line)) {
            line = object + "=";
            if (const char* value = params.getString("value", 0)) {
                line += value;
            } else {
                for (std::int32_t i = 0; i < params.getCount("from"); ++i)
                    line += " " + text(params.getString("from", i));
            }
        }
    } else if (word == "evtmatchc") {
        line = text(params.getString("match", 0)) + " clear";
    } else if (word == "evtmatchv" || word == "evtmatchv_in" || word == "evtmatchv_ex") {
        line = text(params.getString("match", 0)) + matchVerb(word);
        if (const char* value = params.getString("value", 0))
            line += value;
        else
            line += text(params.getString("from", 0)) + " to " + text(params.getString("to", 0));
    } else if (word == "evtmatchp" || word == "evtmatchp_in" || word == "evtmatchp_ex") {
        line = text(params.getString("match", 0)) + matchVerb(word) + "pattern " +
               text(params.getString("pattern", 0));
    } else {
        stream << "ERROR: Command defined, but not implemented\n";
        return -1;
    }

    if (!line.empty()) {
        std::string error;
        // A line the engine took can still hand back a text: what the check found, one line each after
        // a line feed, or a delete that found no such input or output. It is the answer, not a failure.
        if (engine->execute(line.c_str(), error, 1) != 0) {
            for (std::size_t at = 0; at < error.size();) {
                const std::size_t end = std::min(error.find('\n', at), error.size());
                if (end > at)
                    stream << error.substr(at, end - at) << "\n";
                at = end + 1;
            }
            error.clear();
        } else if (error.empty()) {
            error = "The event hardware refused the change";
        }
        if (!error.empty()) {
            stream << "ERROR: " << error << "\n";
            return -1;
        }
    }
    if (!confirmation.empty())
        stream << confirmation << "\n";
    if (refresh)
        engine->refresh();
    return 1;
}

std::int32_t KivComParserHSetup::requestSetup(KivTarget& target, const std::string& tag,
                                              const std::string& file, std::ostream& out) {
    std::string request;
    const char* confirmation = nullptr;
    if (tag == "evtactivate") {
        request = "a";
    } else if (tag == "evtclear") {
        request = "c";
    } else {
        request = (tag == "evtsave" ? "s" : "l") + setupFileName(file);
        confirmation = tag == "evtsave" ? "Complex events saved\n" : "Complex events loaded\n";
    }
    KivKey<KivGuiRequests> gui(kivGuiRequestsGate);
    std::string error;
    const int answer = gui ? gui->sendGuiRequest21(target.name(), request, &error) : 0;
    // Without a main thread to apply it nothing happens, and saying it was done would be wrong.
    if (answer == 0) {
        out << "ERROR: No access to the GUI manager\n";
        return -1;
    }
    // The main thread has handled it by now: a file that did not read or write, or a range that stopped
    // the apply, is said here rather than confirmed.
    if (answer < 0) {
        out << "ERROR: " << error << "\n";
        return -1;
    }
    if (confirmation != nullptr)
        out << confirmation;
    return 1;
}
