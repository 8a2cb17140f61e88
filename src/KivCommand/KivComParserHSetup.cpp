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

// Hands the line to the engine and prints what it answers; false, after the error, where it refused.
bool executeLine(CevServ& engine, const std::string& line, std::ostream& out) {
    std::string error;
    // A line the engine took can still hand back a text: what the check found, one line each after
    // a line feed, or a delete that found no such input or output. It is the answer, not a failure.
    if (engine.execute(line.c_str(), error, 1) != 0) {
        for (std::size_t at = 0; at < error.size();) {
            const std::size_t end = std::min(error.find('\n', at), error.size());
            if (end > at)
                out << error.substr(at, end - at) << "\n";
            at = end + 1;
        }
        return true;
    }
    if (error.empty())
        error = "The event hardware refused the change";
    out << "ERROR: " << error << "\n";
    return false;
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

// One EVT command as the engine takes it: the script line it becomes, the text that confirms it and
// whether the windows show the engine again afterwards.
struct KivComParserHSetup::EngineLine {
    const std::string& word;
    KivCommandParams& params;
    const std::string& file;
    CevServ& engine;
    std::ostream& out;
    std::string line{};
    std::string confirmation{};
    bool refresh = true;
};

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
    if (engine == nullptr)
        return withoutEngine(*target, word, file, stream);
    EngineLine command{word, params, file, *engine, stream};
    if (!makeEngineLine(command)) {
        stream << "ERROR: Command defined, but not implemented\n";
        return -1;
    }
    if (!command.line.empty() && !executeLine(*engine, command.line, stream))
        return -1;
    if (!command.confirmation.empty())
        stream << command.confirmation << "\n";
    if (command.refresh)
        engine->refresh();
    return 1;
}

std::int32_t KivComParserHSetup::withoutEngine(KivTarget& target, const std::string& word,
                                               const std::string& file, std::ostream& out) {
    // The 80186 hardware-event setup knows only the four requests.
    const bool request =
        word == "evtactivate" || word == "evtclear" || word == "evtsave" || word == "evtload";
    if (isWex186(target) && request)
        return requestSetup(target, word, file, out);
    out << "ERROR: Complex events are not available for this target\n";
    return -1;
}

bool KivComParserHSetup::makeEngineLine(EngineLine& command) {
    static const struct {
        const char* tag;
        void (*make)(EngineLine& command);
    } commands[] = {
        {"evtlist", &listLine},
        {"evtdescr", &describeLine},
        {"evtactivate", &wordLine},
        {"evtsuspend", &wordLine},
        {"evtclear", &wordLine},
        {"evtdelete", &deleteLine},
        {"evtcheck", &checkLine},
        {"evtsave", &saveLine},
        {"evtload", &loadLine},
        {"evtset", &setLine},
        {"evtmatchc", &matchClearLine},
        {"evtmatchv", &matchValueLine},
        {"evtmatchv_in", &matchValueLine},
        {"evtmatchv_ex", &matchValueLine},
        {"evtmatchp", &matchPatternLine},
        {"evtmatchp_in", &matchPatternLine},
        {"evtmatchp_ex", &matchPatternLine},
    };
    for (const auto& entry : commands)
        if (command.word == entry.tag) {
            entry.make(command);
            return true;
        }
    return false;
}

void KivComParserHSetup::listLine(EngineLine& command) {
    command.out << "Current settings in form of commands:\n";
    command.engine.saveScript(command.out, 0);
    command.out << "End of listing\n";
    command.refresh = false;
}

void KivComParserHSetup::describeLine(EngineLine& command) {
    command.line = "descr " + text(command.params.getString("descr", 0));
}

// "activate", "suspend" and "clear": the command's own word after "evt".
void KivComParserHSetup::wordLine(EngineLine& command) {
    command.line = command.word.substr(3);
}

void KivComParserHSetup::deleteLine(EngineLine& command) {
    command.line = "delete " + text(command.params.getString("object", 0));
}

void KivComParserHSetup::checkLine(EngineLine& command) {
    command.line = "check";
}

void KivComParserHSetup::saveLine(EngineLine& command) {
    command.line = "save " + command.file;
    command.confirmation = "Complex events saved";
    command.refresh = false;
}

void KivComParserHSetup::loadLine(EngineLine& command) {
    command.line = "load " + command.file;
    command.confirmation = "Complex events loaded";
}

void KivComParserHSetup::setLine(EngineLine& command) {
    KivCommandParams& params = command.params;
    const std::string object = text(params.getString("object", 0));
    // The object descriptors come first in the table and take every "=" line, so a match object's
    // line is turned into the match form here.
    if (command.engine.isMatch(object.c_str()) && matchLine(object, params, command.line))
        return;
    command.line = object + "=";
    if (const char* value = params.getString("value", 0)) {
        command.line += value;
        return;
    }
    for (std::int32_t i = 0; i < params.getCount("from"); ++i)
        command.line += " " + text(params.getString("from", i));
}

void KivComParserHSetup::matchClearLine(EngineLine& command) {
    command.line = text(command.params.getString("match", 0)) + " clear";
}

void KivComParserHSetup::matchValueLine(EngineLine& command) {
    KivCommandParams& params = command.params;
    command.line = text(params.getString("match", 0)) + matchVerb(command.word);
    if (const char* value = params.getString("value", 0))
        command.line += value;
    else
        command.line += text(params.getString("from", 0)) + " to " + text(params.getString("to", 0));
}

void KivComParserHSetup::matchPatternLine(EngineLine& command) {
    KivCommandParams& params = command.params;
    command.line = text(params.getString("match", 0)) + matchVerb(command.word) + "pattern " +
                   text(params.getString("pattern", 0));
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
