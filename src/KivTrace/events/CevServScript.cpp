// EVT lines, scripts of them, and .evt files.

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "KivTrace/events/CevServEngine.h"
#include "interfaces/CevEval.h"
#include "interfaces/IOrvEmuEvt.h"
#include "platform/TextLines.h"
#include "platform/UserFiles.h"

namespace {

// The comment the save puts after a combo box value written as its number.
constexpr const char* savedNumberComment = "number used";

// Whether the line assigns a number as the save writes it: decimal, 32 bits, and the save's comment.
bool isSavedNumber(const std::string& line, const std::string& value) {
    // The tests run cheapest first and guard std::stoull: with one to ten digits and nothing else
    // in the value, it can neither throw nor overflow 64 bits. "4294967296" has ten digits and
    // passes the digit test, but is refused by the 32-bit limit.
    const std::size_t comment = line.find(';');
    if (comment == std::string::npos || value.empty() || value.size() > 10 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoull(value) > 0xFFFFFFFFull)
        return false;
    std::string rest = line.substr(comment + 1);
    // When the comment is blank, find_first_not_of gives npos and the whole text is erased; the
    // next line then adds 1 to npos, which wraps to 0, and erases from the start. Both cases are
    // well defined and end in an unequal comparison.
    rest.erase(0, rest.find_first_not_of(" \t"));
    rest.erase(rest.find_last_not_of(" \t\r\n") + 1);
    return rest == savedNumberComment;
}

// A fixed set instead of std::isspace, so the result does not depend on the locale and a negative
// char needs no cast.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmedRight(std::string text) {
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    return text;
}

// Gives text.size() when nothing but blanks is left; callers compare with that to find out that no
// argument or value follows.
std::size_t skipBlanks(const std::string& text, std::size_t pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos;
}

// The words of a text, in the order written.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t p = 0; p < text.size();) {
        p = skipBlanks(text, p);
        std::size_t e = p;
        while (e < text.size() && !isBlank(text[e]))
            ++e;
        // Trailing blanks leave p at the end of the text with no word behind it; without this test
        // "a b " would yield a third, empty word.
        if (e > p)
            found.push_back(text.substr(p, e - p));
        p = e;
    }
    return found;
}

// Whether `text` begins with `word` (any case); for a word with an argument the argument, which must not
// be empty; for one without, nothing but white space may follow.
bool keyword(const std::string& text, const char* word, bool withArgument, std::string* argument = nullptr) {
    const std::size_t length = std::strlen(word);
    if (text.size() < length || strncasecmp(text.c_str(), word, length) != 0)
        return false;
    // The argument keeps its case and any trailing blanks, as only the blanks before it are
    // skipped. On a false return the caller's argument string has not been touched.
    const std::size_t rest = skipBlanks(text, length);
    if (!withArgument)
        return rest == text.size();
    if (rest == text.size())
        return false;
    if (argument != nullptr)
        *argument = text.substr(rest);
    return true;
}

std::string hex(std::uint32_t value) {
    // The longest result is "0x" with eight digits and the terminator, 11 bytes in all. 255
    // becomes "0xff".
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

} // namespace

// The part of the model that runScript puts back when a line fails while being applied. It holds
// full copies, so later changes to the engine do not reach it. snapshot() fills it by position:
// keep the member order and that brace list in step, since swapping the two flags would still
// compile.
struct CevServEngine::Snapshot {
    std::vector<CevObject> objects;
    std::vector<CevLink> links;
    bool modified = false;
    bool suspended = false;
    std::string descriptionText;
};

CevServEngine::Snapshot CevServEngine::snapshot() const {
    return {objects_, links_, modified_, suspended_, descriptionText_};
}

// Uses up the snapshot by moving its vectors and text into the engine, so one snapshot can be
// restored only once.
void CevServEngine::restore(Snapshot&& saved) {
    objects_ = std::move(saved.objects);
    links_ = std::move(saved.links);
    suspended_ = saved.suspended;
    descriptionText_ = std::move(saved.descriptionText);
    // The hardware may have taken part of what was undone: the next run programs it again.
    modified_ = true;
    refresh();
}

// Only whole words count, in any case: "Yes" gives 1 and "OFF" gives 0. An empty result is no
// error; it tells readObjectValue to try the evaluator instead.
std::optional<std::uint32_t> CevServEngine::wordValue(const std::string& text) {
    for (const char* one : {"on", "yes"})
        if (strcasecmp(text.c_str(), one) == 0)
            return 1;
    for (const char* zero : {"off", "no"})
        if (strcasecmp(text.c_str(), zero) == 0)
            return 0;
    return std::nullopt;
}

bool CevServEngine::evaluate(const std::string& text, std::uint32_t& value, std::string& error) const {
    value = 0;
    // Without an evaluator every text is accepted and counts as 0, so in executeMatch that 0 still
    // has to lie within the match's limits.
    if (evaluator_ == nullptr)
        return true;
    // EvalError answers null on success and a message otherwise, which is why a non-null pointer
    // means failure here.
    if (const char* message = evaluator_->EvalError(text.c_str(), &value)) {
        error = message;
        return false;
    }
    return true;
}

// Reports through the error text without failing: each object with findings adds a line of its
// own, led by a line break, as in "\nNAME: ID is 0". Canvas and group objects may have ID 0. The
// "check" line returns success even when findings were added.
void CevServEngine::check(std::string& error) const {
    std::string name;
    for (const CevObject& object : objects_) {
        std::string findings;
        if (object.h == 0)
            findings = "heigth is 0";
        if (object.kind != CevCanvas && object.kind != CevGroup && object.id == 0)
            findings += (findings.empty() ? "" : ", ") + std::string("ID is 0");
        if (findings.empty())
            continue;
        getCommandName(object, name);
        error += "\n" + name + ": " + findings;
    }
}

// Disconnects every changeable, active link that has the named object at either end. The link
// records stay in links_ with state 0; none is erased, so indexes into the vector remain valid.
bool CevServEngine::deleteLinks(const std::string& name, std::string& error, bool apply) {
    bool known = false;
    std::string candidate;
    for (const CevObject& object : objects_) {
        // Only objects that can be an end of a link make the name known; the name of a control,
        // for instance, is answered with the notice below.
        if (!object.isInput() && !object.isOutput())
            continue;
        getCommandName(object, candidate);
        if (strcasecmp(candidate.c_str(), name.c_str()) == 0)
            known = true;
    }
    // Nothing to delete is said, but is no failure: a script goes on past it.
    if (!known) {
        error = "Object " + name + " cannot be deleted";
        return true;
    }
    if (!apply)
        return true;
    std::string from;
    std::string to;
    for (CevLink& link : links_) {
        // Fixed links and links already off are passed over, so the hardware is told only about
        // links that were on.
        if (link.changeable == 0 || link.state != 1)
            continue;
        const CevObject& output = objects_[static_cast<std::size_t>(link.from)];
        const CevObject& input = objects_[static_cast<std::size_t>(link.to)];
        getCommandName(output, from);
        getCommandName(input, to);
        if (strcasecmp(from.c_str(), name.c_str()) != 0 && strcasecmp(to.c_str(), name.c_str()) != 0)
            continue;
        link.state = 0;
        if (events_ != nullptr)
            events_->EventsDisconnect(output.id, input.id);
    }
    return true;
}

// The result alone is ambiguous: false with handled set means the keyword failed and error says
// why, while false with handled cleared means the line is no keyword and execute must try it as an
// object line.
bool CevServEngine::executeKeyword(const std::string& line, std::string& error, bool apply, bool& handled) {
    handled = true;
    std::string argument;
    if (keyword(line, "activate", false)) {
        // A failed commit ends the command here, before activate() is reached.
        if (!commitEditBoxes(error))
            return false;
        if (apply) {
            if (!activate(error))
                return false;
            refresh();
        }
        return true;
    }
    if (keyword(line, "check", false)) {
        check(error);
        return true;
    }
    if (keyword(line, "suspend", false)) {
        // Events the hardware kept enabled are no suspended setup, however the line reads.
        return !apply || suspend(&error);
    }
    if (keyword(line, "clear", false)) {
        if (apply)
            clear();
        return true;
    }
    if (keyword(line, "save", true, &argument)) {
        // Validation stops before the file is touched, so checking a script that contains a save
        // line writes nothing.
        if (!apply)
            return true;
        if (!commitEditBoxes(error))
            return false;
        // Written whole where a link leads; a folder, FIFO or device in the file's place is neither
        // replaced nor waited on.
        std::ostringstream script;
        // The script is built in memory first, with the header, so the saved file starts with "evt
        // clear" and does not build on an earlier setup when its lines are run.
        saveScript(script, 1);
        std::string reason;
        if (!platform::replaceFileContent(argument, script.str(), 0666, &reason)) {
            error = "Cannot create " + argument + " file: " + reason;
            return false;
        }
        return true;
    }
    if (keyword(line, "load", true, &argument)) {
        // Validating a load line validates the nested file as well, so an outer script with a bad
        // nested file is refused before the outer script's own clear() runs.
        if (!loadScript(argument, error, false))
            return false;
        return !apply || loadScript(argument, error, true);
    }
    if (keyword(line, "delete", true, &argument))
        return deleteLinks(argument, error, apply);
    if (keyword(line, "descr", true, &argument)) {
        if (apply)
            descriptionText_ = argument;
        return true;
    }
    handled = false;
    return false;
}

// Handles what follows a match's name: "= entry" replaces the list, "include entry" and "exclude
// entry" add to it, "clear" empties it. An entry is a pattern, a range or a single value.
// Everything is parsed and checked before the first change, so a malformed entry leaves the old
// list alone.
bool CevServEngine::executeMatch(std::int32_t match, const std::string& name, const std::string& rest,
                                 std::string& error, bool apply) {
    const CevObject& object = objects_[static_cast<std::size_t>(match)];
    std::string matchText;
    bool replace = false;
    bool excluding = false;
    if (!rest.empty() && rest[0] == '=') {
        replace = true;
        matchText = rest.substr(skipBlanks(rest, 1));
    } else if (keyword(rest, "include", true, &matchText)) {
    } else if (keyword(rest, "exclude", true, &matchText)) {
        excluding = true;
        // Checked when applying only: while a script is validated, the entries its earlier lines add
        // are not there yet.
        if (apply && object.matches.empty()) {
            error = "Cannot exclude from empty match";
            return false;
        }
    } else if (keyword(rest, "clear", false)) {
        if (apply)
            setMatches(match, 0, nullptr);
        return true;
    } else {
        error = "Wrong match setting command";
        return false;
    }

    CevServMatch entry;
    // Evaluates one bound into value and tests it against the limits of this match, both ends
    // included. Patterns do not pass through here; they are limited by their number of bits
    // instead.
    auto inRange = [&](const std::string& text, std::uint32_t& value) {
        if (!evaluate(text, value, error))
            return false;
        if (value < object.min || value > object.max) {
            char message[512];
            std::snprintf(message, sizeof message, "Value %s out of range (allowed range is: 0x%x .. 0x%x)",
                          text.c_str(), object.min, object.max);
            error = message;
            return false;
        }
        return true;
    };
    std::string bits;
    if (keyword(matchText, "pattern", true, &bits)) {
        // A match whose patternBits is 0 takes values and ranges only.
        if (object.patternBits == 0) {
            error = "Patterns now allowed for this match";
            return false;
        }
        std::size_t count = 0;
        while (count < bits.size() &&
               (bits[count] == '0' || bits[count] == '1' || bits[count] == 'x' || bits[count] == 'X'))
            ++count;
        // std::max keeps a negative patternBits from turning into a huge unsigned limit.
        if (count > static_cast<std::size_t>(std::max(object.patternBits, 0))) {
            char message[128];
            std::snprintf(message, sizeof message, "Too long pattern specified (max %d %s)",
                          object.patternBits, object.patternBits == 1 ? "bit" : "bits");
            error = message;
            return false;
        }
        // The count stops at the first foreign character, so anything but blanks after it is an
        // error: "10z" counts 2 and is refused because the "z" remains.
        if (count == 0 || skipBlanks(bits, count) != bits.size()) {
            error = "Wrong pattern specified (only X01 characters are allowed)";
            return false;
        }
        entry.flags = CevServMatch::Pattern;
        // low collects the mask of bits that matter and high their values, with the first
        // character ending as the highest bit. "1x0" goes through low 1, 2, 5 and high 1, 2, 4:
        // mask 101 and value 100 in binary.
        for (std::size_t i = 0; i < count; ++i) {
            entry.low <<= 1;
            entry.high <<= 1;
            if (bits[i] == '0' || bits[i] == '1')
                entry.low |= 1;
            if (bits[i] == '1')
                entry.high |= 1;
        }
        // The text is kept as typed because saveScript writes it back after "pattern"; the two
        // words could not tell how many leading x there were.
        entry.lowText = bits.substr(0, count);
    } else if (const std::size_t to = matchText.find(" to "); to != std::string::npos) {
        // The separator is four characters long, hence the + 4. In "0x10 to 0x20" it is found at
        // 4, giving "0x10" and "0x20".
        entry.flags = CevServMatch::Range;
        entry.lowText = trimmedRight(matchText.substr(0, to));
        entry.highText = matchText.substr(skipBlanks(matchText, to + 4));
        if (!inRange(entry.lowText, entry.low) || !inRange(entry.highText, entry.high))
            return false;
        // Equal bounds are accepted as a range of one value.
        if (entry.low > entry.high) {
            error = "Wrong range specified";
            return false;
        }
    } else {
        entry.lowText = matchText;
        if (!inRange(entry.lowText, entry.low))
            return false;
    }
    if (!apply)
        return true;
    if (excluding)
        entry.flags |= CevServMatch::Excluding;
    // Emptied only now, after the entry has passed every check above.
    if (replace)
        objects_[static_cast<std::size_t>(match)].matches.clear();
    return addMatch(name, entry.flags, entry.low, entry.lowText, entry.high, entry.highText, error);
}

// Runs one line, or with applyFlag 0 only validates it, and answers 1 or 0. A null, blank or
// comment-only line succeeds and does nothing. On success error may still carry a notice, such as
// the one from deleteLinks.
std::int32_t CevServEngine::execute(const char* text, std::string& error, std::int32_t applyFlag) {
    error.clear();
    const bool apply = applyFlag != 0;
    std::string line = text != nullptr ? text : "";
    line.erase(0, skipBlanks(line, 0));
    const std::string significant = trimmedRight(line.substr(0, line.find(';')));
    if (significant.empty())
        return 1;
    bool handled = false;
    // Keywords get the line with its comment part, so a ";" inside a description or a file name
    // survives; object lines get the text before the ";".
    const bool done = executeKeyword(line, error, apply, handled);
    if (handled)
        return done ? 1 : 0;
    return executeObject(line, significant, error, apply) ? 1 : 0;
}

bool CevServEngine::executeObject(const std::string& line, const std::string& significant, std::string& error,
                                  bool apply) {
    // The name ends at a blank or at "=", so "A=5" and "A = 5" both give the name "A" and the
    // value "5".
    std::size_t end = 0;
    while (end < significant.size() && !isBlank(significant[end]) && significant[end] != '=')
        ++end;
    const std::string name = significant.substr(0, end);
    std::size_t pos = skipBlanks(significant, end);

    // Matches come first because they also accept forms without "=", such as "include" and
    // "clear", which the code below would misread.
    if (const std::int32_t match = findObject(name, CevMatch); match >= 0)
        return executeMatch(match, name, significant.substr(pos), error, apply);

    if (pos >= significant.size()) {
        error = "Incorrect EVT parameter " + line;
        return false;
    }
    pos = skipBlanks(significant, pos + 1); // the "=" is taken as read
    if (pos >= significant.size()) {
        error = "Nothing after = sign";
        return false;
    }
    const std::string value = significant.substr(pos);

    std::uint32_t number = 0;
    bool fits = false;
    if (!readObjectValue(line, name, value, apply, number, fits, error))
        return false;
    // A value that fits is assigned only when the name is a control. Otherwise the right side is
    // taken as output names, so an output called "on" can still be linked to an input although the
    // word reads as 1.
    if (fits && (findObject(name, CevEditBox) >= 0 || findObject(name, CevComboBox) >= 0 ||
                 findObject(name, CevCheckBox) >= 0))
        return !apply || assignValue(name, value, number, error);
    return linkOutputs(name, value, error, apply);
}

bool CevServEngine::readObjectValue(const std::string& line, const std::string& name,
                                    const std::string& value, bool apply, std::uint32_t& number, bool& fits,
                                    std::string& error) {
    // Combo boxes are settled before words and expressions are tried: an item named "on" stands
    // for the item's own number, not for 1.
    if (const std::int32_t combo = findObject(name, CevComboBox); combo >= 0) {
        fits = true;
        return readComboValue(combo, line, name, value, apply, number, error);
    }
    if (const std::optional<std::uint32_t> word = wordValue(value)) {
        fits = true;
        number = *word;
    } else if (evaluator_ != nullptr) {
        fits = evaluator_->EvalError(value.c_str(), &number) == nullptr;
    }
    return true;
}

bool CevServEngine::readComboValue(std::int32_t combo, const std::string& line, const std::string& name,
                                   const std::string& value, bool apply, std::uint32_t& number,
                                   std::string& error) {
    // A combo box keeps its value list in defaultText. Items are compared by command name, without
    // spaces, so an item shown as "Any read" is written "Anyread" in a line.
    const auto items = parseCevValueList(objects_[static_cast<std::size_t>(combo)].defaultText);
    for (const CevValueItem& item : items)
        if (strcasecmp(item.commandName().c_str(), value.c_str()) == 0) {
            number = static_cast<std::uint32_t>(item.number);
            return true;
        }
    // A value without an item of its own is saved as its number with this comment; such a line must
    // load back. A number typed by the user still has to name an item.
    if (isSavedNumber(line, value)) {
        number = static_cast<std::uint32_t>(std::stoull(value));
        return true;
    }
    // Validation lets an unknown item pass; it is refused when the line is applied, and runScript
    // then restores the snapshot.
    if (!apply)
        return true;
    error = value + " is not a valid value of " + name + ". Use one of ";
    for (std::size_t i = 0; i < items.size(); ++i)
        error += (i > 0 ? ", " : "") + items[i].commandName();
    error += ".";
    return false;
}

// A list of outputs to link to the input N, in the order written.
bool CevServEngine::linkOutputs(const std::string& name, const std::string& value, std::string& error,
                                bool apply) {
    std::int32_t input = -1;
    // Gates appear both here and among the outputs below, since a link may enter or leave them.
    // The first kind that knows the name wins.
    for (std::int32_t kind : {CevIn, CevBreak, CevOr, CevAnd})
        if (input < 0)
            input = findObject(name, kind);
    if (input < 0) {
        error = "Object " + name + " is not an input";
        return false;
    }
    // Every name is checked before the first link is made, so a misspelt output at the end of the
    // list changes nothing.
    const std::vector<std::string> outputs = words(value);
    for (const std::string& output : outputs) {
        bool isOutput = false;
        for (std::int32_t kind : {CevOut, CevOr, CevAnd, CevMatch})
            isOutput = isOutput || findObject(output, kind) >= 0;
        if (!isOutput) {
            error = "Object " + output + " is not an output";
            return false;
        }
    }
    if (!apply)
        return true;
    const std::vector<CevLink> links = links_;
    const bool modified = modified_;
    for (const std::string& output : outputs)
        if (!setLink(name, output, error)) {
            // The model goes back to what it was; links the hardware already took stay there.
            links_ = links;
            modified_ = modified;
            return false;
        }
    return true;
}

// Runs a whole script against the engine. Applying starts from a cleared engine, also for a nested
// load, and the first failing line ends the run and brings back the state from before that clear.
// Without apply the model is neither copied nor cleared.
bool CevServEngine::runScript(std::istream& in, std::string& error, bool apply) {
    error.clear();
    std::optional<Snapshot> saved;
    if (apply) {
        saved = snapshot();
        clear();
    }
    std::string line;
    std::string lineError;
    std::size_t length = 0;
    // A line beyond the format's limit is refused, and no more of it than the limit is ever held.
    for (std::int32_t number = 1; platform::readBoundedLine(in, MaxScriptLine, line, length); ++number) {
        std::string rest;
        if (length > MaxScriptLine) {
            lineError = "Line too long (max " + std::to_string(MaxScriptLine) + " characters)";
        } else {
            // The "evt" prefix is optional: "evt clear" and "clear" reach execute as the same
            // line.
            if (keyword(line, "evt", true, &rest))
                line = rest;
            if (execute(line.c_str(), lineError, apply ? 1 : 0) != 0)
                continue;
        }
        // The caller gets the line number, counted from 1, before the message, as in "3: Nothing
        // after = sign". A nested load adds its own number inside the outer one.
        error = std::to_string(number) + ": " + lineError;
        if (saved)
            restore(std::move(*saved));
        return false;
    }
    if (apply) {
        modified_ = true;
        refresh();
    }
    return true;
}

bool CevServEngine::loadScript(const std::string& file, std::string& error, bool apply) {
    // A script that loads itself would otherwise recurse without end.
    if (loadDepth_ >= MaxLoadDepth) {
        error = "Too many nested loads of " + file;
        return false;
    }
    // Counts this call in loadDepth_ for as long as it runs; the destructor counts it out again on
    // every return path.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(loadDepth_);
    // Only a file is read: a FIFO or a device would hold the caller or never end. Should neither the
    // name nor the name with ".evt" open, the name is said with why it did not, unless it names
    // nothing at all.
    std::string name = file;
    std::ifstream in;
    std::string reason;
    if (!platform::openFileForReading(in, name, std::ios::binary, &reason)) {
        // errno has to be read before the second attempt, which may overwrite it.
        const bool nothing = errno == ENOENT;
        // name keeps the spelling that opened, so that the applying pass below opens the same name
        // again.
        name = file + ".evt";
        std::string withExtension;
        if (!platform::openFileForReading(in, name, std::ios::binary, &withExtension)) {
            error = "Cannot open " + file + " file: " + (nothing ? withExtension : reason);
            return false;
        }
    }
    // The whole file is validated before anything is applied, so a syntax error on its last line
    // costs the user nothing of the present setup.
    if (!runScript(in, error, false))
        return false;
    if (!apply)
        return true;
    // The first stream has been read to its end, so the second pass uses a new one.
    std::ifstream again;
    if (!platform::openFileForReading(again, name, std::ios::binary, &reason)) {
        error = "Cannot open " + file + " file: " + reason;
        return false;
    }
    return runScript(again, error, true);
}

// Writes the model as lines that execute can read back. With header set, the file also gets
// section titles, the leading clear and combo boxes at their defaults; without it those boxes are
// left out.
std::int32_t CevServEngine::saveScript(std::ostream& out, std::int32_t header) {
    if (header)
        out << "; Saved EVT - this can be used as Krestovan script\nevt clear\n";
    if (!descriptionText_.empty())
        out << "evt descr " << descriptionText_ << "\n";
    bool controlsSeen = false;
    bool matchesSeen = false;
    std::string name;
    // Puts a section's title before its first entry only, so a section without entries gets none.
    // The three kinds of control share one flag and thus one title.
    auto heading = [&](bool& seen, const char* text) {
        if (header && !seen)
            out << text;
        seen = true;
    };
    for (const CevObject& object : objects_) {
        getCommandName(object, name);
        switch (object.kind) {
        case CevEditBox:
            if (object.text.empty() && object.value == 0)
                break;
            heading(controlsSeen, "; values of controls\n");
            // The text is saved as typed, so an expression stays an expression. The hexadecimal
            // value after ";" is for the reader; loading drops it with the comment.
            out << "evt " << name << "=" << object.text;
            if (!object.disabledByCondition)
                out << " ; " << hex(object.value);
            out << "\n";
            break;
        case CevComboBox: {
            if (!header && object.value == object.defaultValue)
                break;
            heading(controlsSeen, "; values of controls\n");
            const CevValueItem* found = nullptr;
            const auto items = parseCevValueList(object.defaultText);
            for (const CevValueItem& item : items)
                if (static_cast<std::uint32_t>(item.number) == object.value) {
                    found = &item;
                    break;
                }
            if (found != nullptr)
                out << "evt " << name << "=" << found->commandName() << "\n";
            else
                out << "evt " << name << "=" << object.value << " ; " << savedNumberComment << "\n";
            break;
        }
        case CevCheckBox:
            // A box that is on by default and was turned off must say so, or loading the file (which
            // clears to the defaults first) turns it on again.
            if (object.value == 0 && object.defaultValue == 0)
                break;
            heading(controlsSeen, "; values of controls\n");
            out << "evt " << name << (object.value != 0 ? "=on\n" : "=off\n");
            break;
        case CevMatch:
            heading(matchesSeen, "; matches\n");
            if (object.matches.empty()) {
                out << "evt " << name << " clear\n";
                break;
            }
            for (std::size_t i = 0; i < object.matches.size(); ++i) {
                const CevServMatch& entry = object.matches[i];
                // The first plain entry uses "=", which replaces the list, and later ones add to
                // it. A value 5 and a range 1 to 3 become "= 5 ; 0x5" and "include 1 to 3 ; 0x1 to
                // 0x3".
                out << "evt " << name
                    << ((entry.flags & CevServMatch::Excluding) ? " exclude "
                        : i == 0                                ? " = "
                                                                : " include ");
                if (entry.flags & CevServMatch::Range)
                    out << entry.lowText << " to " << entry.highText << " ; " << hex(entry.low) << " to "
                        << hex(entry.high);
                else if (entry.flags & CevServMatch::Pattern)
                    out << " pattern " << entry.lowText;
                else
                    out << entry.lowText << " ; " << hex(entry.low);
                out << "\n";
            }
            break;
        default:
            break;
        }
    }
    bool linksSeen = false;
    std::string from;
    for (const CevLink& link : links_) {
        // Only links a script can make are written; fixed links are left out.
        if (link.state != 1 || link.changeable == 0)
            continue;
        heading(linksSeen, "; links\n");
        // The input goes left of "=", the order linkOutputs expects. An input with several outputs
        // gets one line for each.
        getObjectCommandName(link.to, name);
        getObjectCommandName(link.from, from);
        out << "evt " << name << "=" << from << "\n";
    }
    if (header)
        out << "; End of saved EVT\n";
    return 1;
}
