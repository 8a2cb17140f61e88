/*
 * Carries out the trace commands: switching capture, saving and loading trace files, choosing
 * visible fields, filtering, time-stamp display and module options. The constructor picks one of
 * two descriptor tables, connectLinks finds the target's trace cursor, and executeCommand routes
 * each tag to a handler, most of which work on that cursor. The new-trace form bypasses the cursor
 * and passes its text to an extended trace module. Field visibility belongs to one object and has
 * its own lock, while the time-stamp flags and filter conditions are shared by all objects under
 * another. A result of -1 follows an error line.
 */
#include "KivCommand/KivComParserTrace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "KivCommand/KivCommandInput.h"
#include "KivCommand/OrvTerminalOS.h"
#include "KivLo/KivLoTrace.h"
#include "KivManager/KivTarget.h"
#include "KivTrace/KivTraceQuery.h"
#include "KivTrace/KivTraceTime.h"
#include "core/KivGateManager.h"
#include "interfaces/IOrvXTrace.h"

namespace {

// The word before the colon is the tag executeCommand receives. Several lines may share a tag, and
// the handler then tells the forms apart by which parameters are present. A new tag here also
// needs a branch in executeCommand, or it ends in the "not implemented" error.
const char* const traceTable[] = {
    "traces: TRACE ! display trace status",
    "lt:     TRACE LIST   $from[value*0-1] $to[value*0-1]",
    "lt:     TRACE LIST   $from(value) TO $to(value)",
    "lt:     TRACE LIST   $from(value) L  $len(value) ! list trace samples",
    "tracee: TRACE ON",
    "tracee: TRACE ENABLE ! enable   capturing samples into trace buffer",
    "traced: TRACE OFF",
    "traced: TRACE DISABLE ! disable capturing samples into trace buffer",
    "tracesave: TRACE SAVE $name(string) ! save trace to binary file",
    "tracesave: TRACE SAVE $name(string) FORMAT $format(string) ! save trace to binary file",
    "traceload: TRACE LOAD $name(string) ! load trace from binary file",
    "tracefields: TRACE FIELDS $fields[string*0-30] ! list/specify trace fields visible",
    "traceexport: TRACE EXPORT $name(string) FORMAT $format(string)",
    "traceexport: TRACE EXPORT $name(string) $from(value) TO $to(value) FORMAT $format(string) ! export "
    "trace "
    "fields to file in given format LIST or EXCEL",
    "tracetsmode: TRACE TSTAMPMODE $mode(string) $unit(string) ! set trace timestamp mode and unit for TRACE "
    "EXPORT and LIST commands",
    "tracetsmode: TRACE TSTAMPMODE $mode(string) ! set trace timestamp mode for TRACE EXPORT and LIST "
    "commands",
    "tracetsmode: TRACE TSTAMPMODE $unit(string) ! set trace timestamp unit for TRACE EXPORT and LIST "
    "commands",
    "tracetsmode: TRACE TSTAMPMODE ! display trace timestamp mode and unit for TRACE EXPORT and LIST "
    "commands",
    "tracefilter: TRACE FILTER OFF ! do not filter trace",
    "tracefilter: TRACE FILTER $field(string) = $value(value) ! filter trace on given value of a field",
    "* Short forms of general commands",
    "tracee: TRON",
    "traced: TROFF",
    "lt: LT $from[value*0-1] $to[value*0-1]",
    "lt: LT $from(value) TO $to(value)",
    "lt: LT $from(value) L  $len(value) ! short forms of TRACE LIST|ON|OFF commands",
    "=WEX186",
    "* WEX186 specific commands",
    "trclear:   TRACE CLEAR ! clear current trace",
    "trtime:    TSTAMP|TRTIME ! display current state of trace",
    "trtimeon:  TSTAMP|TRTIME ON ! enable trace timestamp",
    "trtimeoff: TSTAMP|TRTIME OFF ! disable trace timestamp",
    "trtimemix: TSTAMP|TRTIME MIX ! set trace timestamp mode to mixed",
    "lt: LISTTRACE $from[value*0-1] $to[value*0-1]",
    "lt: LISTTRACE $from(value) TO $to(value)",
    "lt: LISTTRACE $from(value) L  $len(value) ! same as TRACE LIST",
    "!traceopt: TRACE OPTION $name(string) = $value(string) ! set trace option",
    "!traceopt: TRACE OPTION! get all trace options",
    nullptr,
};

// Both forms share one tag: without $cmd the parameter is null, and runNewTrace sends the module
// an empty text.
const char* const newTraceTable[] = {
    "tracenew: TRACE!Display trace status",
    "tracenew: TRACE $cmd(all)!Trace specific commands (use trace help for more details)",
    nullptr,
};

// The state every trace set of the program shares. Two shells may run trace commands at once, so it
// is read and written under one lock.
struct SharedTraceState {
    std::mutex lock;
    std::uint32_t timeStampFlags = 0;
    std::vector<KivTraceQuery> conditions;
};

// The function-local static is built on first use, and the language makes that safe when two
// threads arrive together.
SharedTraceState& shared() {
    static SharedTraceState state;
    return state;
}

// The trace-option escapes of the module-family trace layer and the room the module gets for its text.
constexpr std::uint32_t setOptionCode = 0xFF000000u;
constexpr std::uint32_t getOptionsCode = 0xFF000001u;
constexpr std::size_t optionTextSize = 4096;

// A null never matches, not even another null, so callers may pass an absent parameter straight
// in.
bool equalWord(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Two accepted spellings of one word and the flag bits they stand for.
struct Ident {
    const char* names[2];
    std::uint32_t bits;
};

constexpr Ident modeIdents[] = {
    {{"Abs", "Absolute"}, KivTraceTimeFlags::absolute},
    {{"Rel", "Relative"}, KivTraceTimeFlags::relative},
    {{"Del", "Delta"}, KivTraceTimeFlags::delta},
};
constexpr Ident unitIdents[] = {
    {{"Cyc", "Cycles"}, KivTraceTimeFlags::cycles},
    {{"nsec", "nanosec"}, KivTraceTimeFlags::nanoseconds},
    {{"usec", "microsec"}, KivTraceTimeFlags::microseconds},
    {{"msec", "millisec"}, KivTraceTimeFlags::milliseconds},
    {{"sec", "seconds"}, KivTraceTimeFlags::seconds},
};

// Writes bits only on a match, so a failed search leaves the caller's value alone and the same
// word can be tried on another table.
template <std::size_t N> bool findIdent(const Ident (&idents)[N], const char* word, std::uint32_t& bits) {
    for (const Ident& ident : idents)
        for (const char* name : ident.names)
            if (equalWord(word, name)) {
                bits = ident.bits;
                return true;
            }
    return false;
}

} // namespace

// Takes the shared lock itself. std::mutex is not recursive, so a caller must not already hold
// that lock.
std::uint32_t KivComParserTrace::timeStampFlags() {
    std::lock_guard hold(shared().lock);
    return shared().timeStampFlags;
}

void KivComParserTrace::setTimeStampFlags(std::uint32_t flags) {
    std::lock_guard hold(shared().lock);
    shared().timeStampFlags = flags;
}

KivComParserTrace::KivComParserTrace(std::string_view name)
    : KivComParser(name), cursorGate(std::string(name) + ".traceCursor") {
    // The object's name alone decides the table, and it is fixed for the object's life.
    addCommands(name.find(".NewTrace") != std::string_view::npos ? newTraceTable : traceTable);
    setTitle("TRACE access");
}

KivComParserTrace::~KivComParserTrace() {
    shutdown();
}

void KivComParserTrace::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    // Without a target the cursor gate is left unconnected here, and only the new-trace command
    // can get past the cursor test in executeCommand.
    if (links.target == nullptr)
        return;
    // The target's activation makes the cursor, named after the target (the 80186's after its kind),
    // before it builds the chain.
    for (const char* suffix : {".KivTraceCursorOrvEmu", ".KivTraceCursor186"})
        if (auto* typed = dynamic_cast<KivTraceCursor*>(
                KivGateManager::instance()->findServer(links.target->name() + suffix))) {
            // The first suffix that yields a cursor wins. A server of another type fails the cast
            // and is passed over like an absent one.
            cursorGate.connect(typed);
            return;
        }
}

// The base class has no module, so the new-trace commands answer "not installed" unless a derived
// class overrides this.
IOrvXTrace* KivComParserTrace::extendedTrace(KivTarget&) {
    return nullptr;
}

// An index past the stored flags counts as visible, which agrees with the value fitVisibility
// gives to new entries.
bool KivComParserTrace::isFieldVisible(std::uint32_t field) const {
    std::lock_guard hold(visibilityLock_);
    return field >= visible_.size() || visible_[field] != 0;
}

// Only grows the flags and never resets them, so choices made earlier survive: with 3 flags stored
// and 5 fields, fields 3 and 4 are added as visible and the first three keep their state.
void KivComParserTrace::fitVisibility(std::uint32_t fieldCount) {
    std::lock_guard hold(visibilityLock_);
    if (visible_.size() < fieldCount)
        visible_.resize(fieldCount, 1);
}

std::int32_t KivComParserTrace::executeCommand(const char* tag, KivCommandParams& params,
                                               KivCommandInput* input, std::ostream* out) {
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    // A null tag becomes the empty word, which matches no branch below and is safe to compare.
    const std::string word = tag != nullptr ? tag : "";
    // Handled before the cursor test because this form works through the target's module and needs
    // no cursor.
    if (word == "tracenew")
        return runNewTrace(params, stream);

    // The key lives until this method returns, so the reference handed to each handler is meant
    // for the length of the command only.
    KivKey<KivTraceCursor> cursor(cursorGate);
    if (!cursor) {
        stream << "ERROR: No trace in this configuration\n";
        return -1;
    }
    // Neither this command nor traceopt uses the cursor, yet both stand after its test and are
    // refused when there is no trace.
    if (word == "tracetsmode")
        return timeStampMode(params, stream);
    if (word == "traceopt")
        return option(params, stream);
    // Must run before the handlers: fields() indexes visible_ directly for every field of the
    // cursor and relies on the vector being at least that long.
    fitVisibility(cursor->getFieldCount());
    // The status is printed first, as the argument is evaluated before the call; a source error
    // then adds its line and turns the result into -1. The lt branch works the same way.
    if (word == "traces")
        return reportSourceError(showStatus(*cursor, stream), stream);
    if (word == "tracee") {
        // Asking for the state the trace already has is answered as a success, and setActive is
        // not called.
        if (cursor->isActive() != 0) {
            stream << "Trace already active.\n";
            return 1;
        }
        // A zero from setActive is a refusal. The trace layer is asked for its reason, and the
        // general text about a running CPU is used only when it gives none.
        if (cursor->setActive(1) == 0) {
            const std::string reason = recordingRefusal(true);
            if (reason.empty())
                stream << "ERROR: Cannot enable trace while CPU is running\n";
            else
                stream << "ERROR: Cannot enable trace: " << reason << "\n";
            return -1;
        }
        stream << "Trace activated.\n";
        return 1;
    }
    if (word == "traced") {
        if (cursor->isActive() == 0) {
            stream << "Trace already inactive.\n";
            return 1;
        }
        if (cursor->setActive(0) == 0) {
            stream << "ERROR: Cannot deactivate trace\n";
            return -1;
        }
        stream << "Trace deactivated.\n";
        return 1;
    }
    if (word == "tracesave")
        return save(*cursor, params, input, stream);
    if (word == "traceload")
        return load(*cursor, params, input, stream);
    if (word == "tracefields")
        return fields(*cursor, params, stream);
    if (word == "tracefilter")
        return filter(*cursor, params, stream);
    if (word == "lt")
        return reportSourceError(list(*cursor, params, input, stream), stream);
    if (word == "traceexport")
        return exportTrace(*cursor, params, input, stream);
    if (word == "trclear") {
        if (cursor->setMode(KivTraceCursor::modeClear, 0, 0, 0) == 0)
            stream << "ERROR: Cannot set trace mode\n";
        return 1;
    }
    // One handler serves all four tags, so the tag goes along to tell it which mode to set, or
    // that it should only report.
    if (word == "trtime" || word == "trtimeon" || word == "trtimeoff" || word == "trtimemix")
        return recordingMode(*cursor, word.c_str(), stream);
    // Reached when a tag matches no branch above, including one that is in the table but was never
    // given a handler.
    stream << "ERROR: Command defined, but not implemented\n";
    return -1;
}

// The module's answer carries its own verdict. Null or empty means success with nothing to print,
// a leading '*' marks a message, and other text is an error: "*ok" prints "ok" and returns 1,
// while "bad" prints an error line and returns -1.
std::int32_t KivComParserTrace::runNewTrace(KivCommandParams& params, std::ostream& out) {
    KivKey<KivTarget> target(targetGate);
    IOrvXTrace* module = target ? extendedTrace(*target) : nullptr;
    if (module == nullptr) {
        out << "\033[5mTrace module not installed - command skipped\033[25m\n";
        return 1;
    }
    const char* command = params.getString("cmd", 0);
    OrvTerminalOS terminal(&out);
    const char* answer = module->Execute(command != nullptr ? command : "", &terminal);
    if (answer == nullptr || *answer == 0)
        return 1;
    if (*answer == '*') {
        out << (answer + 1) << "\n";
        return 1;
    }
    out << "\033[4mERROR: " << answer << "\033[24m\n";
    return -1;
}

// Passes the result through when there is no target, no trace layer or no source error. Otherwise
// the error wins even over a command that succeeded, so that samples which are not the emulator's
// record are not reported as good.
std::int32_t KivComParserTrace::reportSourceError(std::int32_t result, std::ostream& out) {
    KivKey<KivTarget> target(targetGate);
    KivLoTrace* layer = target ? target->parts().loTrace : nullptr;
    const std::string error = layer != nullptr ? layer->sourceError() : std::string();
    if (error.empty())
        return result;
    out << "ERROR: " << error << "\n";
    return -1;
}

std::string KivComParserTrace::recordingRefusal(bool on) {
    KivKey<KivTarget> target(targetGate);
    KivLoTrace* layer = target ? target->parts().loTrace : nullptr;
    return layer != nullptr ? layer->recordingRefusal(on) : std::string();
}

// The sample range is shown only for an inactive trace, as the active case returns first.
std::int32_t KivComParserTrace::showStatus(KivTraceCursor& cursor, std::ostream& out) {
    out << "Trace status:\n";
    if (cursor.isActive() != 0) {
        out << "  Trace is active.\n";
        return 1;
    }
    out << "  Trace is inactive.\n";
    KivTraceSampleIndex first = 0;
    KivTraceSampleIndex last = 0;
    // getRange is asked only when the trace is not empty, and its failure is reported as an empty
    // trace too. The signed casts below let an index held as 0xFFFFFFEC print as -20.
    if (cursor.isEmpty() != 0 || cursor.getRange(&first, &last) == 0)
        out << "  Trace is empty.\n";
    else
        out << "  Samples " << static_cast<std::int32_t>(first) << " .. " << static_cast<std::int32_t>(last)
            << "\n";
    return 1;
}

std::int32_t KivComParserTrace::save(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                                     std::ostream& out) {
    // Remembered before anything can change it, because the format chosen for this command must
    // not outlast it.
    const std::int32_t previous = cursor.getFormat();
    const char* name = params.getString("name", 0);
    if (name == nullptr || *name == 0) {
        out << "ERROR: No name is specified\n";
        return -1;
    }
    const char* format = params.getString("format", 0);
    if (format != nullptr) {
        std::int32_t chosen = -1;
        std::vector<std::string> names;
        // Walks the cursor's formats until getFormatName returns 0. The loop goes on after a
        // match, which only the first equal name can set, so names holds the full list for the
        // error line.
        for (std::int32_t index = 0;; ++index) {
            std::string each;
            if (cursor.getFormatName(index, each) == 0)
                break;
            if (chosen < 0 && equalWord(each.c_str(), format))
                chosen = index;
            names.push_back(std::move(each));
        }
        // Refused before setFormat is called, so this early return has no format to restore.
        if (chosen < 0) {
            out << "ERROR: Wrong trace format. Allowed formats: ";
            for (const std::string& each : names)
                out << " " << each;
            out << "\n";
            return -1;
        }
        cursor.setFormat(chosen);
    }
    out << "Saving trace ";
    if (format != nullptr)
        out << "(format " << format << ") ";
    out << "to file " << name << "\n";
    std::string message;
    // The path is resolved only for the cursor; the messages keep the name as the user typed it.
    // Without an input the name is used as it stands.
    const std::string path = input != nullptr ? input->resolvePath(name) : name;
    const bool saved = cursor.saveTrace(path.c_str(), message) != 0;
    // Restored before the outcome is looked at, so a failed save puts the old format back as well.
    cursor.setFormat(previous);
    if (!saved) {
        out << "ERROR: " << message << "\n";
        return -1;
    }
    out << "Done.\n";
    return 1;
}

// Prints the name as typed but opens the resolved path. A file without samples gets an extra line
// and still counts as a successful load.
std::int32_t KivComParserTrace::load(KivTraceCursor& cursor, KivCommandParams& params, KivCommandInput* input,
                                     std::ostream& out) {
    const char* name = params.getString("name", 0);
    if (name == nullptr || *name == 0) {
        out << "ERROR: No name is specified\n";
        return -1;
    }
    out << "Loading trace from file " << name << "\n";
    std::string message;
    const std::string path = input != nullptr ? input->resolvePath(name) : name;
    if (cursor.loadTrace(path.c_str(), message) == 0) {
        out << "ERROR: " << message << "\n";
        return -1;
    }
    // The trace is the file's now, and the file's is empty: that is not what a load is done for.
    if (cursor.isEmpty() != 0)
        out << "The trace file " << name << " holds no samples: the trace is empty\n";
    out << "Done.\n";
    return 1;
}

namespace {
// The index of the field of that name in any case; the field count when there is none.
std::uint32_t fieldNamed(KivTraceCursor& cursor, const char* name) {
    const std::uint32_t count = cursor.getFieldCount();
    for (std::uint32_t field = 0; field < count; ++field) {
        // A field without a description is skipped, so it cannot be found by name. If two fields
        // share a name, the lower index is returned.
        const KivTraceField* each = cursor.getField(field);
        if (each != nullptr && equalWord(each->name.c_str(), name))
            return field;
    }
    return count;
}

std::int32_t unknownField(const char* name, std::ostream& out) {
    out << "ERROR: Unknown name of field: " << name << " specified.\n";
    return -1;
}
} // namespace

// Works in four steps: split the parameters into names, check them all, apply them in order, then
// list the shown and hidden fields. Without names the flags stay as they are and only the list is
// printed.
std::int32_t KivComParserTrace::fields(KivTraceCursor& cursor, KivCommandParams& params, std::ostream& out) {
    const std::uint32_t count = cursor.getFieldCount();
    // The names stand apart or joined by commas, as the answer lists them.
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < params.getCount("fields"); ++i) {
        const char* each = params.getString("fields", i);
        const std::string given = each != nullptr ? each : "";
        // Empty pieces are dropped: "addr,,data" gives "addr" with from at 0, nothing at 5 and
        // "data" at 6, and then from becomes 11, past the length of 10, which ends the loop.
        for (std::size_t from = 0; from <= given.size();) {
            const std::size_t comma = std::min(given.find(',', from), given.size());
            if (comma > from)
                names.push_back(given.substr(from, comma - from));
            from = comma + 1;
        }
    }
    // Every name is checked before any flag changes, so a wrong one leaves the visible fields alone.
    std::vector<std::uint32_t> indices(names.size(), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        if (equalWord(name, "all")) {
            if (i != 0) {
                out << "ERROR: All allowed only as first paramerer\n";
                return -1;
            }
            // The index stays 0 here but is never used, since the second loop handles "all" at the
            // first place before it reads indices.
            continue;
        }
        const char* bare = (*name == '-' || *name == '+') ? name + 1 : name;
        const std::uint32_t field = fieldNamed(cursor, bare);
        // fieldNamed returns the field count for an unknown name. Letting that through would index
        // one past the last field below.
        if (field == count)
            return unknownField(name, out);
        indices[i] = field;
    }
    // Held to the end because the listing reads the flags as well. isFieldVisible and
    // fitVisibility take the same non-recursive lock and must not be called from here on.
    std::lock_guard hold(visibilityLock_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        if (i == 0 && equalWord(name, "all")) {
            std::fill(visible_.begin(), visible_.end(), 1);
            continue;
        }
        const std::uint32_t field = indices[i];
        if (*name == '-') {
            visible_[field] = 0;
        } else {
            // A bare first name starts a new selection, while a sign adjusts the present one. With
            // addr and data visible, "cyc" leaves only cyc, "+cyc" shows all three and "-addr"
            // leaves data. Bare names after the first simply add to what is visible.
            if (*name != '+' && i == 0)
                std::fill(visible_.begin(), visible_.end(), 0);
            visible_[field] = 1;
        }
    }
    std::string shown;
    std::string hidden;
    for (std::uint32_t field = 0; field < count; ++field) {
        const KivTraceField* each = cursor.getField(field);
        std::string& list = visible_[field] != 0 ? shown : hidden;
        if (!list.empty())
            list += ",";
        list += each != nullptr ? each->name : std::string();
    }
    if (shown.empty())
        out << "No visible fields defined.\n";
    else
        out << "Visible fields: " << shown << "\n";
    if (!hidden.empty())
        out << "Hidden fields: " << hidden << "\n";
    return 1;
}

std::int32_t KivComParserTrace::filter(KivTraceCursor& cursor, KivCommandParams& params, std::ostream& out) {
    const char* name = params.getString("field", 0);
    const char* value = params.getString("value", 0);
    // The OFF form has neither parameter, so a missing name or value is taken as the wish to
    // remove the filter.
    if (name == nullptr || value == nullptr) {
        out << "Clearing filter\n";
        cursor.clearFilter();
        return 1;
    }
    const std::uint32_t count = cursor.getFieldCount();
    // A field the description does not have would filter nothing while it said it did: refused as
    // TRACE FIELDS refuses it, and the filter in force stays.
    if (fieldNamed(cursor, name) == count)
        return unknownField(name, out);
    out << "Filtering field " << name << " with value " << value << "\n";
    SharedTraceState& state = shared();
    std::lock_guard hold(state.lock);
    // Builds one condition per field, at the field's own index, replacing those of the previous
    // command. Only a field with the given name becomes an Equal test; the others keep the default
    // type.
    state.conditions.assign(count, KivTraceQuery{});
    for (std::uint32_t field = 0; field < count; ++field) {
        KivTraceQuery& condition = state.conditions[field];
        condition.field = static_cast<std::int32_t>(field);
        const KivTraceField* each = cursor.getField(field);
        if (each == nullptr)
            continue;
        condition.name = each->name;
        if (equalWord(each->name.c_str(), name)) {
            condition.type = KivTraceQuery::Equal;
            condition.aText = value;
        }
    }
    // The old filter goes before the new value is evaluated, so a value that fails evaluation
    // leaves this command with no filter added.
    cursor.clearFilter();
    // All conditions are evaluated before the first is added, so a failure cannot leave part of a
    // filter behind.
    for (KivTraceQuery& condition : state.conditions) {
        std::string error;
        if (evalQuery(condition, cursor, cursor.getCallback(), error) != 0) {
            out << "ERROR: evalQuery FAILED: " << condition.aText << "\n";
            return -1;
        }
    }
    for (const KivTraceQuery& condition : state.conditions)
        addTraceQuery(cursor, condition, true);
    return 1;
}

std::int32_t KivComParserTrace::timeStampMode(KivCommandParams& params, std::ostream& out) {
    // A single word may arrive under either parameter name, so first takes whichever is present.
    // second is set only when both were given, which keeps a lone unit from being read twice.
    const char* first = params.getString("mode", 0);
    if (first == nullptr)
        first = params.getString("unit", 0);
    const char* second = params.getString("mode", 0) != nullptr ? params.getString("unit", 0) : nullptr;
    if (first != nullptr) {
        std::uint32_t mode = 0;
        std::uint32_t unit = 0;
        // The words are recognised by their spelling, not their place. For "nsec rel", the first
        // word misses the mode table and is found as a unit, and the second then fills the mode
        // that is still open.
        bool haveMode = findIdent(modeIdents, first, mode);
        bool haveUnit = !haveMode && findIdent(unitIdents, first, unit);
        if (second != nullptr) {
            if (!haveMode)
                haveMode = findIdent(modeIdents, second, mode);
            if (!haveUnit)
                haveUnit = findIdent(unitIdents, second, unit);
        }
        // Both words are checked before the lock is taken, so a refused command leaves the shared
        // flags untouched.
        if (!haveMode && !haveUnit) {
            out << "ERROR: Valid <mode> idents are: Abs, Rel or Del\n"
                   "Valid <unit> idents are: Cyc, NSec, USec, MSec and Sec\n";
            return -1;
        }
        std::lock_guard hold(shared().lock);
        std::uint32_t& flags = shared().timeStampFlags;
        // Clears just the bits under the mode mask before setting the new ones, so the unit
        // survives. The unit is replaced the same way, and a command naming one of them keeps the
        // other.
        if (haveMode)
            flags = (flags & ~KivTraceTimeFlags::modeMask) | mode;
        if (haveUnit)
            flags = (flags & ~KivTraceTimeFlags::unitMask) | unit;
        out << "TimeStamp mode set:\n";
    }
    // The block above has ended and released the shared lock, which timeStampFlags takes again;
    // calling it inside the block would lock the same mutex twice. A command without words comes
    // straight here and only reports.
    const std::uint32_t flags = timeStampFlags();
    out << " mode=" << traceTimeModeName(flags, false) << ", units=" << traceTimeUnitName(flags, false)
        << "\n";
    return 1;
}

std::int32_t KivComParserTrace::option(KivCommandParams& params, std::ostream& out) {
    KivKey<KivTarget> target(targetGate);
    if (!target) {
        out << "ERROR: No access to target\n";
        return -1;
    }
    // The trace layer is used only when the target has an emulator target behind it; in the other
    // case the command is refused like one without a layer.
    KivLoTrace* layer = target->getOrvEmuTarget() != nullptr ? target->parts().loTrace : nullptr;
    if (layer == nullptr) {
        out << "ERROR: No access to KivLoTraceOrvEmu\n";
        return -1;
    }
    const char* name = params.getString("name", 0);
    const char* value = params.getString("value", 0);
    // The module reads two text pointers, so the record is two pointer-sized fields.
    const char* record[2] = {nullptr, nullptr};
    // With both texts present the option is set. In the other case the same record asks for all
    // options, with a null first pointer and the second pointing at the buffer to be filled.
    if (name != nullptr && value != nullptr) {
        out << "Setting option " << name << " to " << value << "\n";
        record[0] = name;
        record[1] = value;
        if (layer->escape(setOptionCode, sizeof record, record) == 0) {
            out << "ERROR: Set option FAILED\n";
            return -1;
        }
        return 1;
    }
    out << "Getting all options\n";
    // The module writes a zero-terminated text of its own length; the last byte stays a terminator
    // whatever it writes, so nothing past the buffer is ever read.
    std::string text(optionTextSize, '\0');
    // The module writes into this string's own storage, so the string must not be resized or
    // destroyed until escape returns.
    record[1] = text.data();
    if (layer->escape(getOptionsCode, sizeof record, record) == 0) {
        out << "ERROR: Get option FAILED\n";
        return -1;
    }
    text.back() = 0;
    // Cuts the string to the text received: an answer of "a=1" leaves 3 characters, where printing
    // the whole string would also send the zero bytes that fill the rest of the 4096.
    text.resize(std::strlen(text.c_str()));
    out << "Options:\n" << text << "\n";
    return 1;
}

// The plain trtime tag leaves mode at 0, which skips the setting and only reports the present
// state.
std::int32_t KivComParserTrace::recordingMode(KivTraceCursor& cursor, const char* tag, std::ostream& out) {
    std::int32_t result = 1;
    std::int32_t mode = 0;
    if (std::strcmp(tag, "trtimeon") == 0)
        mode = 1;
    else if (std::strcmp(tag, "trtimeoff") == 0)
        mode = 2;
    else if (std::strcmp(tag, "trtimemix") == 0)
        mode = 3;
    if (mode != 0 && cursor.setMode(KivTraceCursor::modeTimeStamp, mode, 0, 0) == 0) {
        out << "ERROR: Cannot set trace mode\n";
        result = -1;
    }
    // The mode is read back from the cursor, so the line shows what is in force and not what was
    // asked for. After a failed setting it still prints the current mode, but result keeps the -1.
    switch (cursor.getMode(KivTraceCursor::modeTimeStamp)) {
    case 1:
        out << "Trace mode is ON\n";
        return result;
    case 2:
        out << "Trace mode is OFF\n";
        return result;
    case 3:
        out << "Trace mode is MIX\n";
        return result;
    default:
        out << "ERROR: Cannot get trace mode\n";
        return -1;
    }
}
