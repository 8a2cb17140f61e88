// The engine's setup: binding to the hardware, activation, values, links, matches and conditions.

#include "KivTrace/events/CevServEngine.h"

#include <strings.h>

#include <algorithm>

#include "KivTrace/events/CevDefReading.h"
#include "KivTrace/events/CevGeometry.h"
#include "KivTrace/events/OrvEmuEvtProxy.h"
#include "interfaces/CevEval.h"
#include "interfaces/IOrvEmu.h"

namespace {

// Compares without regard to case, so object names typed by a user match in either case.
bool sameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

CevServEngine::CevServEngine() {
    // The metrics are shared by all engines, so creating one puts the initial sizes back for the
    // others too, until the next cevMeasured.
    cevTextMetrics() = CevTextMetrics{};
}

std::int32_t CevServEngine::hitTest(std::int32_t x, std::int32_t y) const {
    return cevHitTest(objects_, x, y);
}

CevServEngine::~CevServEngine() {
    // destroyControls walks objects_, so it runs before the layout is released.
    destroyControls();
    freeLayout();
}

// Chooses who carries out the event calls: the emulator's own interface when it offers one, else a
// proxy owned here. Once the proxy exists, later calls only bind it to the new emulator, which may
// be null.
void CevServEngine::connect(IOrvEmu* emu) {
    if (ownProxy_) {
        ownProxy_->bind(emu);
        return;
    }
    // Only the ready flag drops; events_ keeps its pointer.
    if (emu == nullptr) {
        hardwareReady_ = false;
        return;
    }
    if (IOrvInterface* offered = emu->AcquireInterface(IORV_EMU_EVT_NAME)) {
        events_ = static_cast<IOrvEmuEvt*>(offered);
        hardwareReady_ = true;
        return;
    }
    if (events_ != nullptr)
        return; // the emulator's own interface stays in use
    ownProxy_ = std::make_unique<OrvEmuEvtProxy>();
    ownProxy_->bind(emu);
    events_ = ownProxy_.get();
    std::uint8_t implemented = 0;
    // hardwareReady_ decides whether applyLink and setValue write changes to the hardware at once.
    // With the proxy that requires EventsDisconnect, since a link could otherwise not be taken
    // back. activate depends on events_ alone.
    hardwareReady_ =
        emu->KivIsImplemented("EventsDisconnect", &implemented) == ORV_EMU_OK && implemented != 0;
}

// --- Programming the hardware.

bool CevServEngine::activate(std::string& error) {
    // Writes the whole setup anew: clear, control values, match lists, links, and enabling last.
    // Without an events interface it succeeds and leaves modified_ as it was.
    error.clear();
    if (events_ == nullptr)
        return true;
    // What the hardware answers to the single steps is not looked at: only enabling tells.
    events_->EventsClear();
    for (const CevObject& object : objects_)
        if (object.isControl())
            events_->EventsSetValue(object.id, object.value);
    for (const CevObject& object : objects_) {
        if (object.kind != CevMatch)
            continue;
        events_->EventsMatchClear(object.id);
        for (const CevServMatch& entry : object.matches) {
            // Both numbers are filled in, but count tells how many apply: one for a single value,
            // two for a range or a pattern.
            std::uint32_t parameters[2] = {entry.low, entry.high};
            std::uint32_t kind = CEV_MATCH_VALUE;
            std::uint32_t count = 1;
            // Range is tested first, so an entry with both flags goes out as a range.
            if (entry.flags & CevServMatch::Range) {
                kind = CEV_MATCH_RANGE;
                count = 2;
            } else if (entry.flags & CevServMatch::Pattern) {
                kind = CEV_MATCH_PATTERN;
                count = 2;
            }
            // Exclusion is an offset on the kind, so it combines with value, range and pattern
            // alike.
            if (entry.flags & CevServMatch::Excluding)
                kind += CEV_MATCH_EXCLUDE;
            events_->EventsMatchSet(object.id, kind, count, parameters);
        }
    }
    for (const CevLink& link : links_)
        if (link.state == 1)
            events_->EventsConnect(objects_[static_cast<std::size_t>(link.from)].id,
                                   objects_[static_cast<std::size_t>(link.to)].id);
    // Cleared before enabling, so a failed activation does not leave the engine marked as
    // suspended.
    suspended_ = false;
    if (!events_->EventsEnable()) {
        // The events are off in the emulator: the setup still has to go in before the next run.
        modified_ = true;
        const char* text = events_->GetError();
        error = text != nullptr && *text != '\0' ? text : "Complex events cannot be enabled";
        return false;
    }
    modified_ = false;
    return true;
}

// Unlike activate, this fails without an events interface. suspended_ changes only on success, and
// error may be null when the caller wants no text.
bool CevServEngine::suspend(std::string* error) {
    if (events_ != nullptr && events_->EventsDisable()) {
        suspended_ = true;
        return true;
    }
    if (error != nullptr) {
        const char* text = events_ != nullptr ? events_->GetError() : nullptr;
        *error = text != nullptr && *text != '\0' ? text : "Complex events cannot be suspended";
    }
    return false;
}

// Puts links, values and match lists back to the description's defaults. Dependents are evaluated
// again object by object, so their lists and enabled state follow the reset values.
void CevServEngine::clear() {
    descriptionText_.clear();
    if (events_ != nullptr)
        events_->EventsClear();
    // Links are reset in the engine only; the hardware gets the default ones with the next
    // activate, hence modified_.
    for (CevLink& link : links_)
        if (link.state != link.defaultState) {
            link.state = link.defaultState;
            modified_ = true;
        }
    for (std::int32_t i = 0; i < objectCount(); ++i) {
        CevObject& object = objects_[static_cast<std::size_t>(i)];
        object.value = object.defaultValue;
        if (object.control.present) {
            switch (object.kind) {
            case CevEditBox:
                // The continue goes to the next object, not just out of the switch, so an edit box
                // already at its default text does not propagate.
                if (object.text == object.defaultText)
                    continue;
                object.text = object.defaultText;
                object.control.text.clear();
                modified_ = true;
                break;
            case CevComboBox:
                showValue(object);
                modified_ = true;
                break;
            case CevCheckBox:
                // A check box goes to the hardware right away and leaves modified_ alone, while
                // edit and combo boxes set it.
                if (events_ != nullptr)
                    events_->EventsSetValue(object.id, object.value);
                showValue(object);
                break;
            default:
                break;
            }
        } else if (object.kind == CevEditBox)
            object.text = object.defaultText; // without a window the text would keep an old value
        if (object.kind == CevMatch)
            object.matches.clear();
        propagate(i);
    }
    refresh();
}

// --- Values and links.

bool CevServEngine::commitEditBoxes(std::string& error) {
    // Turns the text typed in the edit boxes into object values. It stops at the first text that
    // cannot be evaluated; boxes earlier in the table have their new values by then. Without an
    // evaluator nothing changes and the result is true.
    error.clear();
    if (evaluator_ == nullptr)
        return true;
    for (CevObject& object : objects_) {
        // Boxes that are unavailable or disabled by a condition keep their value, so bad text in
        // them cannot block the others.
        if (object.kind != CevEditBox || !object.control.present ||
            (object.option & CevObject::NotAvailable) || object.disabledByCondition)
            continue;
        const std::string text = object.control.text.empty() ? "0" : object.control.text;
        std::uint32_t value = 0;
        // wordValue gets the first try; only text it does not take goes to the evaluator, where a
        // returned message means failure and null means that value is filled in.
        if (const std::optional<std::uint32_t> word = wordValue(text))
            value = *word;
        else if (const char* message = evaluator_->EvalError(text.c_str(), &value)) {
            error = message;
            return false;
        }
        object.value = value;
    }
    return true;
}

// Brings the control in line with object.value, and the object itself stays unchanged. Edit boxes
// are not handled here, as their control holds text.
void CevServEngine::showValue(CevObject& object) {
    if (object.kind == CevCheckBox) {
        object.control.checked = object.value != 0;
    } else if (object.kind == CevComboBox) {
        // A value missing from the list shows the first item, and an empty list shows none.
        // Numbers are compared unsigned, so an item of -1 matches 0xFFFFFFFF.
        object.control.selected = object.control.items.empty() ? -1 : 0;
        for (std::size_t i = 0; i < object.control.items.size(); ++i)
            if (static_cast<std::uint32_t>(object.control.items[i].number) == object.value) {
                object.control.selected = static_cast<std::int32_t>(i);
                break;
            }
    }
}

// Stores a new value and passes it on to the dependents. A bad index is ignored, and an object
// without a control still takes the text and value.
void CevServEngine::setValue(std::int32_t index, const std::string& text, std::uint32_t value) {
    if (index < 0 || index >= objectCount())
        return;
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    if (object.control.present) {
        if (object.kind == CevEditBox) {
            // An edit box is not written to the hardware here; activate sends its value.
            object.control.text = text;
        } else if (object.kind == CevCheckBox || object.kind == CevComboBox) {
            if (events_ != nullptr && hardwareReady_ && !events_->EventsSetValue(object.id, value)) {
                showValue(object); // the control goes back to the value the hardware keeps
                return;
            }
            // showValue reads object.value, so the new value is put in for the call and taken out
            // again. The lasting store comes below, shared with objects that have no control.
            const std::uint32_t old = object.value;
            object.value = value;
            showValue(object);
            object.value = old;
        }
    }
    object.text = text;
    object.value = value;
    modified_ = true;
    // Must follow the store, because the dependents' conditions compare against object.value.
    propagate(index);
}

bool CevServEngine::assignValue(const std::string& name, const std::string& text, std::uint32_t value,
                                std::string& error) {
    // The kinds are tried in a fixed order, so an edit box wins over a combo box or check box of
    // the same command name.
    std::int32_t index = findObject(name, CevEditBox);
    if (index < 0)
        index = findObject(name, CevComboBox);
    if (index < 0)
        index = findObject(name, CevCheckBox);
    if (index < 0) {
        error = "Object " + name + " is not the value";
        return false;
    }
    // A check box takes 0 or 1 only; other kinds pass their value on unchecked.
    if (objects_[static_cast<std::size_t>(index)].kind == CevCheckBox && value > 1) {
        error = "Value out of range\n";
        return false;
    }
    setValue(index, text, value);
    return true;
}

// Prepares the toggling of a link: asks the hardware for the opposite of the current state, then
// releases links that exclude the new one. The link's own state is left to the caller. False means
// that the hardware refused, and then no link state has changed.
bool CevServEngine::applyLink(std::int32_t index) {
    CevLink& link = links_[static_cast<std::size_t>(index)];
    const CevObject& from = objects_[static_cast<std::size_t>(link.from)];
    const CevObject& to = objects_[static_cast<std::size_t>(link.to)];
    if (hardwareReady_ && events_ != nullptr) {
        const bool done = link.state == 1 ? events_->EventsDisconnect(from.id, to.id) != 0
                                          : events_->EventsConnect(from.id, to.id) != 0;
        if (!done)
            return false;
    }
    if (link.state != 1) {
        // The hardware drops the old link of an exclusive end by itself.
        const bool exclusiveInput = to.exclusive && (to.kind == CevIn || to.kind == CevBreak);
        // The loop also passes over the link being connected and may write 0 to it, so callers
        // must set its state to 1 after this call, not before.
        for (CevLink& other : links_) {
            if (from.exclusive && other.from == link.from)
                other.state = 0;
            if (exclusiveInput && other.to == link.to)
                other.state = 0;
        }
    }
    return true;
}

// Toggles the link between two objects, whichever of them was dragged: a first drop connects, a
// second disconnects. The result is 0 when done or when there was nothing to do, the option bits
// when an end is not available, and DropFailed when the hardware refused.
std::uint32_t CevServEngine::dropLink(std::int32_t from, std::int32_t over) {
    if (from == over || from < 0 || over < 0 || from >= objectCount() || over >= objectCount())
        return 0;
    for (std::int32_t i = 0; i < linkCount(); ++i) {
        CevLink& link = links_[static_cast<std::size_t>(i)];
        if (!((link.from == from && link.to == over) || (link.from == over && link.to == from)))
            continue;
        // The options of both ends are merged, so one unavailable end is enough to stop the drop.
        const std::uint32_t options =
            objects_[static_cast<std::size_t>(from)].option | objects_[static_cast<std::size_t>(over)].option;
        if ((options & CevObject::NotAvailable) != 0)
            return options;
        if (link.changeable == 0)
            return 0;
        modified_ = true;
        if (!applyLink(i))
            return DropFailed;
        link.state = link.state == 1 ? 0 : 1;
        return 0;
    }
    return 0;
}

// Connects by command name and does not toggle: a link that is already on stays on.
bool CevServEngine::setLink(const std::string& input, const std::string& output, std::string& error) {
    error.clear();
    std::int32_t to = -1;
    // Or and And objects serve as inputs as well as outputs, so they appear in both kind lists; a
    // plain input of the same name is preferred.
    for (std::int32_t kind : {CevIn, CevBreak, CevOr, CevAnd})
        if (to < 0)
            to = findObject(input, kind);
    if (to < 0) {
        error = "Object " + input + " is not an input";
        return false;
    }
    bool candidates = false;
    // Several outputs can share a command name, so the search resumes after the last hit until one
    // has a link to the input in the table.
    for (std::int32_t start = 0;;) {
        std::int32_t from = -1;
        for (std::int32_t kind : {CevOut, CevOr, CevAnd, CevMatch})
            if (from < 0)
                from = findObject(output, kind, start);
        if (from < 0)
            break;
        candidates = true;
        start = from + 1;
        for (std::int32_t i = 0; i < linkCount(); ++i) {
            CevLink& link = links_[static_cast<std::size_t>(i)];
            if (link.from != from || link.to != to)
                continue;
            // A fixed or already connected link counts as success and stays as it is.
            if (link.changeable == 0 || link.state == 1)
                return true;
            if (!applyLink(i))
                return false;
            // Set after applyLink, which may have zeroed this link together with the others of an
            // exclusive end.
            link.state = 1;
            modified_ = true;
            return true;
        }
    }
    // candidates separates two failures: the output exists but the layout has no such link, or no
    // output has that name.
    error = candidates ? "Link to " + input + " from " + output + " is not allowed"
                       : "Object " + output + " is not an output";
    return false;
}

// --- Matches.

bool CevServEngine::addMatch(const std::string& name, std::uint32_t flags, std::uint32_t low,
                             const std::string& lowText, std::uint32_t high, const std::string& highText,
                             std::string& error) {
    // Only the engine's list grows; the hardware gets the entry with the next activate.
    const std::int32_t index = findObject(name, CevMatch);
    if (index < 0) {
        error = "Object " + name + " is not the match";
        return false;
    }
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    // Capacity grows in steps of 20: the 21st entry raises it from 20 to 40.
    if (static_cast<std::int32_t>(object.matches.size()) >= object.matchCapacity)
        object.matchCapacity += CevObject::InitialMatchCapacity;
    object.matches.push_back({flags, low, high, lowText, highText});
    return true;
}

// Replaces the whole list. Zero entries are valid, even with a null pointer, and set the capacity
// to 0.
bool CevServEngine::setMatches(std::int32_t index, std::int32_t count, const CevServMatch* entries) {
    if (index < 0 || index >= objectCount() || count < 0 || (count > 0 && entries == nullptr))
        return false;
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    if (object.kind != CevMatch)
        return false;
    // The old list goes before the new one is copied, so entries must not point into this object's
    // own list, such as the pointer from getMatches.
    object.matches.clear();
    if (count < 1) {
        object.matchCapacity = 0;
        return true;
    }
    // The next multiple of 20 above count: 19 gives 20, while 20 gives 40, so there is room for at
    // least one more.
    object.matchCapacity = (count / CevObject::InitialMatchCapacity + 1) * CevObject::InitialMatchCapacity;
    object.matches.assign(entries, entries + count);
    return true;
}

// The pointer leads into the object's own list and holds only until that list changes. For an
// empty list go by count, not by the pointer.
const CevServMatch* CevServEngine::getMatches(std::int32_t index, std::int32_t& count) const {
    count = 0;
    if (index < 0 || index >= objectCount() || objects_[static_cast<std::size_t>(index)].kind != CevMatch)
        return nullptr;
    const CevObject& object = objects_[static_cast<std::size_t>(index)];
    count = static_cast<std::int32_t>(object.matches.size());
    return object.matches.data();
}

// --- Queries.

const CevObject* CevServEngine::getObject(std::int32_t index) const {
    // Points into objects_, so it must not be kept across a reload of the layout.
    return index >= 0 && index < objectCount() ? &objects_[static_cast<std::size_t>(index)] : nullptr;
}

const CevLink* CevServEngine::getLink(std::int32_t index) const {
    return index >= 0 && index < linkCount() ? &links_[static_cast<std::size_t>(index)] : nullptr;
}

std::uint16_t CevServEngine::getObjectId(std::int32_t index) const {
    const CevObject* object = getObject(index);
    // Only the low 16 bits of the id are returned; 0 also stands for a bad index.
    return object != nullptr ? static_cast<std::uint16_t>(object->id) : 0;
}

// Builds the dotted name used in commands by recursion through the parents. With parent "Trig_1",
// the object "Out A" becomes "Trig1.OutA"; as copy 1 of 2 it is "Trig1[1].OutA". The canvas and
// unnamed parents add nothing. object.parent must be a valid index.
void CevServEngine::getCommandName(const CevObject& object, std::string& name) const {
    name.clear();
    const CevObject& parent = objects_[static_cast<std::size_t>(object.parent)];
    const bool hasParent = &parent != &object && !parent.name.empty();
    std::string used = object.name;
    std::string suffix;
    const std::string copy = object.copyCount > 1 ? "[" + std::to_string(object.copyIndex) + "]" : "";
    if (object.kind != CevCheckBox && !object.name.empty() && object.name[0] == '-' && hasParent) {
        // A "-" object stands for its parent.
        used = parent.name;
        suffix = copy;
    } else if (hasParent) {
        getCommandName(parent, name);
        name += copy + ".";
    }
    // Dropping these signs, the dot included, leaves dots in the result only as separators between
    // levels.
    for (char c : used)
        if (c != ' ' && c != '_' && c != '.' && c != '-')
            name += c;
    name += suffix;
}

void CevServEngine::getObjectCommandName(std::int32_t index, std::string& name) const {
    name.clear();
    if (const CevObject* object = getObject(index))
        getCommandName(*object, name);
}

// A negative kind accepts all kinds, and start lets a caller continue after an earlier hit. The
// comparison uses the stripped command name, so "Trig1.OutA" is found but "Trig_1.Out A" is not.
std::int32_t CevServEngine::findObject(const std::string& name, std::int32_t kind, std::int32_t start) const {
    std::string candidate;
    for (std::int32_t i = std::max(start, 0); i < objectCount(); ++i) {
        const CevObject& object = objects_[static_cast<std::size_t>(i)];
        if (kind >= 0 && object.kind != static_cast<std::uint32_t>(kind))
            continue;
        getCommandName(object, candidate);
        if (sameText(candidate, name))
            return i;
    }
    return -1;
}

bool CevServEngine::isMatch(const char* name) {
    return name != nullptr && findObject(name, CevMatch) >= 0;
}

bool CevServEngine::isInput(std::int32_t index) const {
    const CevObject* object = getObject(index);
    return object != nullptr && object->isInput();
}

bool CevServEngine::isOutput(std::int32_t index) const {
    const CevObject* object = getObject(index);
    return object != nullptr && object->isOutput();
}

bool CevServEngine::isControl(std::int32_t index) const {
    const CevObject* object = getObject(index);
    return object != nullptr && object->isControl();
}

void CevServEngine::getExtent(std::int32_t& width, std::int32_t& height) const {
    // Object 0 is the canvas, so its size is the extent of the whole layout.
    width = objects_.empty() ? 0 : objects_[0].w;
    height = objects_.empty() ? 0 : objects_[0].h;
}

// Tells whether a connected link leads to a break object, leaving aside outputs with "Full" in
// their name, in exactly that case.
bool CevServEngine::hasBreakLink() const {
    for (const CevLink& link : links_)
        if (link.state == 1 && objects_[static_cast<std::size_t>(link.to)].kind == CevBreak &&
            objects_[static_cast<std::size_t>(link.from)].name.find("Full") == std::string::npos)
            return true;
    return false;
}

// --- Controls.

void CevServEngine::createControls() {
    // Gives a fresh control to each object of the kinds below, which is wider than isControl: info
    // fields, buttons and matches get one too.
    for (CevObject& object : objects_) {
        switch (object.kind) {
        case CevEditBox:
        case CevCheckBox:
        case CevComboBox:
        case CevInfo:
        case CevButton:
        case CevMatch:
            break;
        default:
            continue;
        }
        object.control = CevControl{};
        object.control.present = true;
        object.control.enabled = (object.option & CevObject::NotAvailable) == 0;
        if (object.kind == CevEditBox)
            object.control.text = object.text;
        // The items must be in place before showValue, which looks up the selection among them.
        if (object.kind == CevComboBox)
            object.control.items = parseCevValueList(object.defaultText);
        showValue(object);
    }
    controlsCreated_ = true;
    // A separate pass once all controls exist, because applyDisable skips an object without one.
    // The canvas at index 0 is left out.
    for (std::int32_t i = 1; i < objectCount(); ++i)
        if (!objects_[static_cast<std::size_t>(i)].dependents.empty())
            propagate(i);
}

CevControl* CevServEngine::getControl(std::int32_t index) {
    if (index < 0 || index >= objectCount() || !objects_[static_cast<std::size_t>(index)].control.present)
        return nullptr;
    return &objects_[static_cast<std::size_t>(index)].control;
}

void CevServEngine::destroyControls() {
    // With present false again, later value changes touch only the objects.
    for (CevObject& object : objects_)
        object.control = CevControl{};
    controlsCreated_ = false;
}

// --- Conditions.

bool CevServEngine::evalConditions(const CevObject& object, DefHandle record) const {
    // Decides whether the conditions of one record hold. All conditions with a value list must
    // match: with the list 1, 2 a dependency at 2 passes, and one at 3 ends the check with false.
    // If no condition names a known dependency, the result is false. description_ must be set.
    const DefTree& tree = *description_;
    bool result = false;
    std::vector<std::uint32_t> values;
    for (DefHandle condition : cevChildRecords(tree, record, "Condition")) {
        const std::string name = cevIdentText(tree, condition, "Name");
        const bool qualified = name.find('.') != std::string::npos;
        const CevObject* dependency = nullptr;
        for (std::int32_t index : object.dependencies) {
            const CevObject& candidate = objects_[static_cast<std::size_t>(index)];
            // A name with a dot is compared with the qualified name, one without a dot with the
            // plain object name.
            if (sameText(qualified ? qualifiedName(candidate) : candidate.name, name)) {
                dependency = &candidate;
                break;
            }
        }
        if (dependency == nullptr)
            continue;
        // A condition without a value list holds by its mere presence and decides the record at
        // once; later conditions are not looked at.
        if (!cevHasField(tree, condition, "Value"))
            return true;
        const bool numbers = cevNumberList(tree, condition, "Value", values);
        if (!numbers || values.empty() ||
            std::find(values.begin(), values.end(), dependency->value) == values.end())
            return false;
        result = true;
    }
    return result;
}

// Picks the value list that fits the current dependencies and returns whether the object may be
// enabled. An object without such records may be; one whose records all fail may not.
bool CevServEngine::applyValueCond(std::int32_t index) {
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    const DefTree& tree = *description_;
    const auto records = cevChildRecords(tree, object.record, "ValueCond");
    if (records.empty())
        return true;
    DefHandle chosen = 0;
    // The first record that holds wins, so the order in the description matters.
    for (DefHandle record : records)
        if (evalConditions(object, record)) {
            chosen = record;
            break;
        }
    if (chosen == 0)
        return false;
    const std::string list = cevIdentText(tree, chosen, "Value");
    // The value falls back to the default only when the list really changes; with the same list
    // the user's choice survives. The new default is also what clear returns to.
    if (list != object.defaultText) {
        object.defaultText = list;
        object.defaultValue = static_cast<std::uint32_t>(cevNumber(tree, chosen, "Default", 0));
        object.value = object.defaultValue;
    }
    if (object.kind == CevComboBox && object.control.present) {
        object.control.items = parseCevValueList(object.defaultText);
        showValue(object);
        // Fewer than two items leave nothing to choose, so the combo box is disabled.
        if (object.control.items.size() < 2)
            return false;
    }
    return true;
}

// Combines the caller's verdict with the object's own "Disable" records, of which one that holds
// is enough. disabledByCondition records just the latter, and commitEditBoxes uses it to skip the
// box.
void CevServEngine::applyDisable(std::int32_t index, bool enabled) {
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    if (!object.control.present)
        return;
    object.disabledByCondition = false;
    for (DefHandle record : cevChildRecords(*description_, object.record, "Disable"))
        if (evalConditions(object, record)) {
            object.disabledByCondition = true;
            break;
        }
    object.control.enabled = !object.disabledByCondition && enabled;
}

// Walks depth first through all objects that depend on this one. The visiting mark ends cycles: if
// A and B depend on each other, the step from B back to A is skipped. An object reached by two
// separate paths is evaluated once for each.
void CevServEngine::propagate(std::int32_t index) {
    CevObject& object = objects_[static_cast<std::size_t>(index)];
    object.visiting = true;
    // Copied: the recursion below does not change the lists, but it may reach this object's record.
    const std::vector<std::int32_t> dependents = object.dependents;
    for (std::int32_t dependent : dependents) {
        if (objects_[static_cast<std::size_t>(dependent)].visiting)
            continue;
        // The value comes first, as it may change the list and default; then the enabled state;
        // then the object's own dependents, whose conditions read the new value.
        bool enabled = applyValueCond(dependent);
        // Without an events interface every object counts as available.
        if (enabled && events_ != nullptr)
            enabled = events_->EventsIsAvailable(objects_[static_cast<std::size_t>(dependent)].id) != 0;
        applyDisable(dependent, enabled);
        propagate(dependent);
    }
    objects_[static_cast<std::size_t>(index)].visiting = false;
}
