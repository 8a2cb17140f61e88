/*
 * Keeps a window's register rows sorted by name and moves values between them and the target.
 * Names become rows through the symbol gate, refreshRow gives them values, and writeText sends a
 * new value and leaves it to a later refresh to read it back. onTimer and onUpdateMsg decide from
 * ages and messages which rows to refresh, and loadSettings restores the rows and ends with a
 * first onTimer. Row and menu notices pass through rowsChanged and menuChanged, which hold them
 * back while a Batch is open, so that a bulk operation reports once.
 */
#include "KivView/KivSfrModel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <utility>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivView/KivRegFieldBits.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

namespace {

constexpr const char* neverRead = "(never read)";
constexpr const char* writeOnly = "(write only)";

std::string format(const char* fmt, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A definition with neither access flag counts as readable; only write without read does not.
bool readable(std::uint32_t flags) {
    return (flags & (REG_READ | REG_WRITE)) != REG_WRITE;
}
bool readOnly(std::uint32_t flags) {
    return (flags & (REG_READ | REG_WRITE)) == REG_READ;
}
bool writeOnlyReg(std::uint32_t flags) {
    return (flags & (REG_READ | REG_WRITE)) == REG_WRITE;
}
// A size of 0 stands for 32 bits. Taken literally, it would make the mask in readText 0 and turn
// every integer value into 0.
int sizeOf(const RegDef& def) {
    return def.size == 0 ? 32 : def.size;
}

// The text a value edit starts from: without the markers of unread values, "0" when nothing is left.
std::string editableText(const std::string& shown) {
    std::string text = shown;
    for (const char* marker : {writeOnly, neverRead})
        if (const auto at = text.find(marker); at != std::string::npos)
            text.erase(at);
    text = trim(text);
    return text.empty() ? "0" : text;
}

// The order of the rows: by name without regard to case, names that differ only in case by their bytes.
bool sortsBefore(const std::string& a, const std::string& b) {
    // Comparing bytes on a tie gives names that differ only in case a fixed order, "ACC" before
    // "acc". findRow depends on this: its search for "acc" passes over "ACC" and its exact
    // comparison then succeeds.
    const int folded = ::strcasecmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
}

} // namespace

// Gives nothing for empty text, for anything left over after the number and for values out of
// range. "-1.5e3" gives -1500, while ".5", "1e" and "1 2" are refused.
std::optional<double> parseRegisterFloat(const std::string& text) {
    const std::string t = trim(text);
    // Only the full decimal form, every part with its digits: strtod would also take "7.", "inf", "nan"
    // and hexadecimal floats.
    std::size_t at = t.size() > 0 && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    auto digits = [&] {
        const std::size_t first = at;
        while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])))
            ++at;
        return at > first;
    };
    if (!digits())
        return std::nullopt;
    // The comma operator steps over the point before digits() runs, so at least one digit must
    // follow it.
    if (at < t.size() && t[at] == '.' && (++at, !digits()))
        return std::nullopt;
    if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
        ++at;
        if (at < t.size() && (t[at] == '+' || t[at] == '-'))
            ++at;
        if (!digits())
            return std::nullopt;
    }
    if (at != t.size())
        return std::nullopt;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // refuse a good number. "1e400" has the right form and is refused only by the test below.
    errno = 0;
    const double value = std::strtod(t.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A null host is replaced by the model's own default, so host_ is called without a check
// everywhere else.
KivSfrModel::KivSfrModel(Host* host) : host_(host != nullptr ? host : &defaultHost_) {}

// The window leaves the auto-refresh client here, and the client is asked for anew, so the source
// function must still be callable when the model is destroyed.
KivSfrModel::~KivSfrModel() {
    if (AutoRefreshClient* client = autoRefreshSource_ ? autoRefreshSource_() : nullptr;
        client != nullptr && autoRefreshWindow_ != nullptr)
        client->remove(autoRefreshWindow_);
    symAccGate.disconnect();
    evalGate.disconnect();
}

// With batches nested, only the outermost one brings the count to 0 and reports. Each flag is
// cleared before its call, so a change made from within the callback is not lost or reported
// twice.
KivSfrModel::Batch::~Batch() {
    if (--model_.batch_ > 0)
        return;
    if (std::exchange(model_.rowsDirty_, false))
        model_.rowsChanged();
    if (std::exchange(model_.menuDirty_, false))
        model_.menuChanged();
}

void KivSfrModel::rowsChanged() {
    if (batch_ > 0)
        rowsDirty_ = true;
    else
        host_->rowsChanged();
}
void KivSfrModel::titleChanged() {
    host_->titleChanged();
}
// Besides telling the host, this brings maxRegAge_ up to date with the rows. UpdateDefinition
// takes that age as its baseline, so a change to the set of rows has to end here; otherwise newly
// added registers could later pass for redefined ones.
void KivSfrModel::menuChanged() {
    if (batch_ > 0) {
        menuDirty_ = true;
        return;
    }
    maxRegAge_ = computeMaxRegAge();
    host_->menuChanged();
}
void KivSfrModel::message(const std::string& text, const std::string& caption) {
    host_->message(text, caption);
}

// A row keeps the manager it was made with, which need not be the current one after the target has
// changed. Only the pointers are compared, nothing is called through the old one, and callers get
// null when they differ.
IRegManager* KivSfrModel::managerOf(const KivSfrElem& row) const {
    IRegManager* current = regManager();
    return row.manager != nullptr && row.manager == current ? row.manager : nullptr;
}

// --- Rows ------------------------------------------------------------------------------------------------

// The rows stay sorted, so a name is found by halving.
int KivSfrModel::findRow(const std::string& name) const {
    // lower_bound finds the first row that does not sort before the name, and the exact comparison
    // decides whether it is the one. The answer is -1 for a missing name, and an index holds only
    // until rows are inserted or removed.
    const auto at = std::lower_bound(
        rows_.begin(), rows_.end(), name,
        [](const KivSfrElem& row, const std::string& wanted) { return sortsBefore(row.name, wanted); });
    return at != rows_.end() && at->name == name ? int(at - rows_.begin()) : -1;
}

// Each step needs the one before: the name gives the key, the key gives the manager and number,
// and these give the definition. If one fails there is no row, so an unknown name adds nothing to
// the list. The texts are left to fillColumns.
std::optional<KivSfrElem> KivSfrModel::makeRow(KivSymAccWithWrite& acc, const std::string& name) {
    KivSfrElem row;
    row.name = name;
    IRegManager* manager = nullptr;
    std::uint32_t number = 0;
    if (!acc.parseKey(&row.value, name.c_str()) ||
        !acc.getRegisterDefinition(&row.value, &manager, &number) || manager == nullptr ||
        !manager->getRegister(int(number), &row.def))
        return std::nullopt;
    row.manager = manager;
    row.regIndex = int(number);
    return row;
}

// Returns where the row went, or -1 without symbol access or a definition. The caller still has to
// fill the columns and report the change.
int KivSfrModel::addRow(int position, const std::string& name) {
    KivKey<KivSymAccWithWrite> acc{symAccGate};
    if (!acc)
        return -1;
    std::optional<KivSfrElem> row = makeRow(*acc, name);
    if (!row)
        return -1;
    // The list keeps its rows sorted by name, so the position asked for only says where the item is
    // offered: the row goes where the sorted list puts it, after the names that sort equal to it.
    position = int(std::upper_bound(rows_.begin(), rows_.end(), row->name,
                                    [&](const std::string& wanted, const KivSfrElem& other) {
                                        return sortsBefore(wanted, other.name);
                                    }) -
                   rows_.begin());
    rows_.insert(rows_.begin() + position, std::move(*row));
    // The selection stays on its register: with row 3 selected, an insertion at 3 or above it
    // makes that row 4. No selection, -1, is below every position and stays as it is.
    if (selected_ >= position)
        ++selected_;
    return position;
}

// Callers may pass the result straight to refreshRow, which ignores -1. When the name is new,
// addRow takes a second key while this one is held, so the gate must allow nested keys on one
// thread.
int KivSfrModel::addOrUpdateRow(const std::string& name, std::int64_t ageLimit) {
    KivKey<KivSymAccWithWrite> acc{symAccGate};
    if (!acc)
        return -1;
    KivExprValue key;
    IRegManager* manager = nullptr;
    std::uint32_t number = 0;
    if (!acc->parseKey(&key, name.c_str()) || !acc->getRegisterDefinition(&key, &manager, &number) ||
        manager == nullptr)
        return -1;
    // A negative limit switches this test off. With a limit of 7, a register of age 7 or less is
    // left alone and one of age 8 is updated.
    if (ageLimit >= 0 && manager->getRegisterAge(int(number)) <= std::uint64_t(ageLimit))
        return -1;
    int index = findRow(name);
    if (index >= 0) {
        // The key, manager and number are replaced together, as they belong to one state of the
        // symbols. The row's status is kept, unlike that of a new row, which starts at 0.
        KivSfrElem& row = rows_[std::size_t(index)];
        row.value = key;
        row.manager = manager;
        row.regIndex = int(number);
        manager->getRegister(int(number), &row.def);
    } else {
        index = addRow(0, name);
        if (index < 0)
            return -1;
        rows_[std::size_t(index)].status = 0;
    }
    fillColumns(rows_[std::size_t(index)], *acc);
    rowsChanged();
    return index;
}

void KivSfrModel::fillColumns(KivSfrElem& row, KivSymAccWithWrite& acc) {
    row.addressText.clear();
    CpuAddress address{};
    if (acc.getAddress(&row.value, &address, 0)) {
        std::string space;
        bool hidden = false;
        if (KivKey<CpuAddressUniverse> universe{acc.addressUniverse()})
            if (CpuAddressSpace* s = universe->getSpace(address.space)) {
                space = s->getDescription();
                // A space whose description begins with "__" leaves the address column empty. For
                // a space described as "DATA", address 0x40 is shown as "(DATA)0x0040"; without a
                // description the brackets are left out.
                hidden = space.rfind("__", 0) == 0;
            }
        if (!hidden)
            row.addressText = (space.empty() ? "" : "(" + space + ")") +
                              format("0x%04lX", static_cast<unsigned long>(address.value));
    }
    // This discards the value shown so far: a read-write register gets an empty text, the others a
    // marker. A refresh must follow before the row shows a value again.
    const std::uint32_t flags = row.def.flags;
    if ((flags & (REG_READ | REG_WRITE)) == (REG_READ | REG_WRITE))
        row.valueText.clear();
    else
        row.valueText = writeOnlyReg(flags) ? writeOnly : neverRead;
    row.attrText = attrText(row);
}

std::string KivSfrModel::attrText(const KivSfrElem& row) const {
    const std::uint32_t flags = row.def.flags;
    std::vector<std::string> words;
    if ((flags & (REG_READ | REG_WRITE)) == (REG_READ | REG_WRITE))
        words.push_back("RdWr");
    else if (flags & REG_READ)
        words.push_back("Read");
    else if (flags & REG_WRITE)
        words.push_back("Write");
    if (flags & REG_VOLATILE)
        words.push_back("Volatile");
    if (flags & REG_ONDEMAND)
        words.push_back("OnDemand");
    if (flags & REG_REFRESH_NONE)
        words.push_back("Refresh=no");
    if (flags & REG_REFRESH_MYSELF)
        words.push_back("Refresh=myself");
    if (flags & REG_REFRESH_GROUP)
        words.push_back("Refresh=group");
    if (flags & REG_REFRESH_ALLREG)
        words.push_back("Refresh=allreg");
    if (flags & REG_RESTORE)
        words.push_back("Restore");
    // The initial value is fetched from the manager rather than from the row's copy, and only if
    // the row's manager is still the current one. Otherwise the word stands without a number.
    if (flags & REG_INIT) {
        RegDef def;
        if (IRegManager* manager = managerOf(row);
            manager != nullptr && manager->getRegister(row.regIndex, &def))
            words.push_back(format("Init=0x%08X", def.init));
        else
            words.push_back("Init");
    }
    if (flags & REG_NOSAVE)
        words.push_back("NoSave");
    if (flags & REG_READSAVE)
        words.push_back("ReadSave");
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : ",") + w;
    return text;
}

// Reads the target and formats the value, with ok false and an empty text on failure. The fixed
// widths of the float formats leave leading spaces, which trim removes before such a text is
// edited or written back.
std::string KivSfrModel::readText(KivSfrElem& row, KivSymAccWithWrite& acc, bool& ok) {
    const int size = sizeOf(row.def);
    if (acc.isFloat(&row.value)) {
        if (size == 64) {
            double value = 0;
            ok = acc.read(&row.value, &value);
            return ok ? format("%18.010lg", value) : std::string();
        }
        float value = 0;
        ok = acc.read(&row.value, &value);
        return ok ? format("%15.07g", double(value)) : std::string();
    }
    std::uint64_t value = 0;
    ok = acc.read(&row.value, &value);
    // 64 is left out because shifting a 64-bit value by 64 is undefined. For 12 bits the mask is
    // 0xFFF and the width (12 + 3) / 4 = 3 digits, so a raw 0x1A005 is shown as "0x005".
    if (size < 64)
        value &= (std::uint64_t(1) << size) - 1;
    return ok ? format("0x%0*" PRIX64, (size + 3) / 4, value) : std::string();
}

// A frozen window and an index outside the list are ignored, so callers need not test findRow's
// -1. The mode decides two things: whether a new text marks the row as changed, and whether an
// on-demand register is read.
void KivSfrModel::refreshRow(int index, int mode) {
    if (frozen_ || index < 0 || index >= int(rows_.size()))
        return;
    KivSfrElem& row = rows_[std::size_t(index)];
    const std::string old = row.valueText;
    const std::uint32_t oldStatus = row.status;
    // The bits in topBits are worked out anew by each refresh; the others are carried over.
    std::uint32_t status = row.status & ~KivSfrElem::topBits;
    std::string text = old;
    const std::uint32_t flags = row.def.flags;
    KivKey<KivSymAccWithWrite> acc{symAccGate};
    if (!acc) {
        text = "???";
        status |= KivSfrElem::notCurrent;
    } else if ((flags & REG_ONDEMAND) && mode != CompareWithOnDemand) {
        // An on-demand register is not read here: it keeps its last text, or the never-read marker
        // if it has none. Only CompareWithOnDemand gets past this branch to the read.
        status |= KivSfrElem::notCurrent;
        if (!old.empty() && old != neverRead)
            status |= KivSfrElem::valid;
        else
            text = neverRead;
    } else if (readable(flags)) {
        bool ok = false;
        std::string read = readText(row, *acc, ok);
        if (ok) {
            text = read;
            status |= KivSfrElem::valid;
        } else {
            text = "???";
            status |= KivSfrElem::notCurrent;
        }
    } else if (old.find(writeOnly) == std::string::npos) {
        text = old.empty() ? writeOnly : old + " " + writeOnly;
    }
    // This also applies right after a successful read, so an on-demand row can be valid and not
    // current at once.
    if (flags & REG_ONDEMAND)
        status |= KivSfrElem::onDemand | KivSfrElem::notCurrent;
    // TextOnly is for rows whose text was just reset or never filled. Comparing with that empty
    // text would mark each of them as changed.
    if (mode != TextOnly && text != old)
        status |= KivSfrElem::changed;
    row.valueText = text;
    row.status = status;
    if (status != oldStatus || text != old)
        rowsChanged();
}

void KivSfrModel::refreshAll(int mode) {
    Batch batch(*this);
    for (int i = 0; i < int(rows_.size()); ++i)
        refreshRow(i, mode);
}

// Once the user alters the rows they no longer stand for the loaded register set. All flags go,
// automatic loading included, so saveSettings then stores it as off. The title is told only if a
// set was loaded, since only then could it name the file.
void KivSfrModel::clearRseFlags() {
    const bool loaded = (rseFlags_ & rseLoaded) != 0;
    rseFlags_ = 0;
    if (loaded)
        titleChanged();
}

void KivSfrModel::deleteRow() {
    if (selected_ < 0 || selected_ >= int(rows_.size()))
        return;
    rows_.erase(rows_.begin() + selected_);
    // The index is kept, so the next row becomes the selected one. Deleting the bottom row selects
    // the one above it, and deleting the only row gives -1.
    if (selected_ >= int(rows_.size()))
        selected_ = int(rows_.size()) - 1;
    clearRseFlags();
    rowsChanged();
    menuChanged();
}

void KivSfrModel::deleteAll() {
    if (!host_->askOkCancel("Are you sure?", "About to delete all registers from this window!"))
        return;
    rows_.clear();
    selected_ = -1;
    clearRseFlags();
    rowsChanged();
    menuChanged();
}

void KivSfrModel::addAllRegisters() {
    // The names are copied first and the key is released at the end of the block, so the message
    // box below does not hold up the gate.
    std::vector<std::string> names;
    {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        if (!acc)
            return;
        KivExprValue key;
        for (const char* name = acc->getFirst(&key, nullptr); name != nullptr;
             name = acc->getNext(&key, nullptr))
            names.emplace_back(name);
    }
    // The limit holds only while the window counts as new: 50 names are added, 51 add nothing. On
    // a window already in use the command adds any number.
    if (newWindow_ && names.size() > 50) {
        message("There is more than 50 registers in this window\nThese registers are not added "
                "automatically\nPlease use right-mouse menu to add them manually",
                "Large number of registers");
        return;
    }
    addRows(names);
}

void KivSfrModel::showRegisters(const std::vector<int>& regIndices) {
    IRegManager* manager = regManager();
    if (manager == nullptr)
        return;
    std::vector<std::string> names;
    names.reserve(regIndices.size());
    for (const int index : regIndices)
        if (RegDef def; manager->getRegister(index, &def))
            names.emplace_back(def.name);
    addRows(names);
}

// Rows for new names are built aside, sorted and merged in one pass, which spares moving the tail
// of the list for each name. rows_ keeps its order and length until the merge, so findRow works
// throughout the loop.
void KivSfrModel::addRows(const std::vector<std::string>& names) {
    Batch batch(*this);
    {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        if (!acc)
            return;
        std::vector<KivSfrElem> added;
        for (const std::string& name : names) {
            if (findRow(name) >= 0) {
                addOrUpdateRow(name);
                continue;
            }
            if (std::optional<KivSfrElem> row = makeRow(*acc, name)) {
                fillColumns(*row, *acc);
                added.push_back(std::move(*row));
            }
        }
        const auto byName = [](const KivSfrElem& a, const KivSfrElem& b) {
            return sortsBefore(a.name, b.name);
        };
        std::stable_sort(added.begin(), added.end(), byName);
        // A new name given twice is not caught by findRow above, because neither copy is in rows_
        // yet. The sort puts the copies side by side, as unique needs.
        added.erase(std::unique(added.begin(), added.end(),
                                [](const KivSfrElem& a, const KivSfrElem& b) { return a.name == b.name; }),
                    added.end());
        if (!added.empty()) {
            // The merge shifts the rows, so the selected one is remembered by its name and looked
            // up again afterwards.
            const std::string selectedName =
                selected_ >= 0 ? rows_[std::size_t(selected_)].name : std::string();
            std::vector<KivSfrElem> merged;
            merged.reserve(rows_.size() + added.size());
            std::merge(std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()),
                       std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                       std::back_inserter(merged), byName);
            rows_ = std::move(merged);
            if (selected_ >= 0)
                selected_ = findRow(selectedName);
            rowsChanged();
        }
    }
    // The values are read last, when the rows have their final places. A name that got no row
    // gives -1 and is passed over.
    for (const std::string& name : names)
        refreshRow(findRow(name), TextOnly);
    menuChanged();
}

void KivSfrModel::afterAddDialog() {
    clearRseFlags();
    menuChanged();
}

// --- Commands on a row -----------------------------------------------------------------------------------

bool KivSfrModel::writeText(KivSfrElem& row, const std::string& text) {
    const std::uint32_t flags = row.def.flags;
    // True although nothing is written: false tells the callers that the text could not be
    // evaluated, and they would show an error.
    if (readOnly(flags))
        return true;
    std::uint64_t bits = 0;
    // The key lives only inside the lambda, so it is released before the evaluator's gate is taken
    // below.
    const bool isFloat = [&] {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        return acc && acc->isFloat(&row.value);
    }();
    if (isFloat) {
        // An unchecked scan would write whatever it left in the buffer for text that is not a number.
        const std::optional<double> value = parseRegisterFloat(text);
        if (!value)
            return false;
        // The register receives the bit pattern, not the number: 1.0 for a 32-bit register becomes
        // 0x3F800000 on a little-endian host. The double has to be narrowed to float first, as its
        // first four bytes alone are no float.
        if (sizeOf(row.def) == 64) {
            std::memcpy(&bits, &*value, 8);
        } else {
            const float single = float(*value);
            std::memcpy(&bits, &single, 4);
        }
    } else {
        KivKey<KivEval> eval{evalGate};
        std::uint32_t value = 0;
        if (!eval || eval->evaluate(text.c_str(), value) != 0)
            return false;
        bits = value;
    }
    // The text shown is still the old one; the mark stands until a refresh reads the register
    // back.
    row.status |= KivSfrElem::notCurrent;
    {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        if (acc)
            acc->write(&row.value, &bits);
    }
    // A register that cannot be read back shows what was last written to it, such as "0x12 (write
    // only)".
    if (writeOnlyReg(flags))
        row.valueText = text + " " + writeOnly;
    rowsChanged();
    return true;
}

// Runs one of two editors in a loop: the bit editor while editorMode_ is 0 or more, the plain
// entry when it is negative or the register is a float. Either can ask for the other, which
// changes editorMode_ and starts the loop again without writing. The choice stays in the member,
// so the next edit opens the same editor. Cancelling leaves the register as it is.
void KivSfrModel::editRow() {
    if (selected_ < 0 || !checkFrozen("Editing"))
        return;
    const int index = selected_;
    int mode = 0;
    for (;;) {
        KivSfrElem& row = rows_[std::size_t(index)];
        std::string text = editableText(row.valueText);
        const bool isFloat = [&] {
            KivKey<KivSymAccWithWrite> acc{symAccGate};
            return acc && acc->isFloat(&row.value);
        }();
        std::string result;
        bool again = false;
        if (editorMode_ >= 0 && !isFloat) {
            std::uint32_t value = 0;
            if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
                value = std::uint32_t(std::strtoul(text.c_str() + 2, nullptr, 16));
            else if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')
                value = std::uint32_t(std::strtol(text.c_str(), nullptr, 10));
            const auto edited = host_->editBits(row, value, mode);
            if (!edited)
                return;
            if (edited->mode == -1) {
                editorMode_ = -1;
                continue;
            }
            result = edited->text;
            // Mode 1 writes the value and opens the editor again on the same row, in that mode;
            // another mode ends the edit after this write.
            again = edited->mode == 1;
            mode = edited->mode;
        } else {
            const auto entered = host_->enterValue(row.name + "=", text);
            if (!entered)
                return;
            if (entered->advanced) {
                editorMode_ = 0;
                continue;
            }
            result = entered->text;
        }
        if (!writeText(rows_[std::size_t(index)], result)) {
            message("Cannot evaluate the expression!", "Error");
            return;
        }
        if (!again)
            return;
    }
}

void KivSfrModel::writeRow() {
    if (selected_ < 0 || !checkFrozen("Updating"))
        return;
    KivSfrElem& row = rows_[std::size_t(selected_)];
    std::string text = row.valueText;
    // The text shown is the value to write, so "0x12 (write only)" sends 0x12. When the marker was
    // all there was, nothing is left to send and the editor opens instead.
    if (const auto at = text.find(writeOnly); at != std::string::npos)
        text = text.substr(0, at);
    text = trim(text);
    if (text.empty()) {
        editRow();
        return;
    }
    if (!writeText(row, text))
        message(text, "Cannot calculate value to be written");
}

void KivSfrModel::stepRow(int delta) {
    if (selected_ < 0)
        return;
    KivSfrElem& row = rows_[std::size_t(selected_)];
    const std::uint32_t flags = row.def.flags;
    bool isFloat = false;
    {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        isFloat = acc && acc->isFloat(&row.value);
    }
    // Tested before the freeze, so the user is not asked to unfreeze the window for a step that
    // could not be made anyway.
    if (readOnly(flags) || isFloat) {
        host_->beep();
        return;
    }
    if (!checkFrozen("Changing"))
        return;
    // A new key is taken because checkFrozen may have shown a question and refreshed the rows. The
    // step starts from the value read now, not from the text shown, which may be old.
    KivKey<KivSymAccWithWrite> acc{symAccGate};
    std::uint64_t value = 0;
    if (!acc || !acc->read(&row.value, &value)) {
        host_->beep();
        return;
    }
    row.status |= KivSfrElem::notCurrent;
    // The step is sign-extended and the sum wraps: -1 becomes 64 one bits, and added to 5 it gives
    // 4.
    value += std::uint64_t(std::int64_t(delta));
    acc->write(&row.value, &value);
    rowsChanged();
}

void KivSfrModel::readRow() {
    if (selected_ < 0 || !checkFrozen("Reading"))
        return;
    // This mode also reads an on-demand register, which readAll leaves at its last text.
    refreshRow(selected_, CompareWithOnDemand);
}

void KivSfrModel::readAll() {
    refreshAll(Compare);
}

// --- Refresh ---------------------------------------------------------------------------------------------

void KivSfrModel::onTimer() {
    // Works in two stages. The first compares the age of the symbols and renews the rows'
    // definitions, or opens the add dialog for a new window; the second compares the age of the
    // data and refreshes the values. Without symbol access nothing happens, and the next tick
    // tries again.
    bool full = false;
    bool openDialog = false;
    {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        if (!acc)
            return;
        KivServer* server = symAccGate.connectedServer();
        // The server is compared as well as the age, since another server may report an age no
        // higher than the last one seen, which the age test alone would miss.
        const bool reconnected = server != seenServer_;
        seenServer_ = server;
        const std::uint32_t age = acc->getAge();
        if (reconnected || age > lastAge_) {
            lastAge_ = std::max(lastAge_, age);
            if (newWindow_) {
                // Cleared before the dialog opens, so a tick that arrives while it is open does
                // not open a second one.
                newWindow_ = false;
                openDialog = true;
            } else {
                Batch batch(*this);
                // The names are already in the list, so the rows are updated in place and the
                // index stays good.
                for (std::size_t i = 0; i < rows_.size(); ++i)
                    addOrUpdateRow(rows_[i].name);
                menuChanged();
            }
            full = true;
        }
    }
    // The dialog waits until the block above has released its key, so the gate is not held while
    // the user chooses.
    if (openDialog)
        host_->addRegistersDialog();
    // The freeze is tested only here: a frozen window still takes up new symbols and opens the
    // dialog, but reads no values.
    if (frozen_)
        return;
    std::uint32_t dataAge = 0;
    {
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        if (!acc)
            return;
        dataAge = acc->getDataAge(nullptr);
    }
    // lastAge_ serves both ages, so data count as new only when their age exceeds the highest seen
    // of either kind. A full pass reads in any case, because it has just reset the value texts.
    if (!full && dataAge <= lastAge_)
        return;
    lastAge_ = std::max(lastAge_, dataAge);
    refreshAll(full ? TextOnly : Compare);
}

std::uint32_t KivSfrModel::computeMaxRegAge() {
    std::uint32_t age = 0;
    for (const KivSfrElem& row : rows_)
        if (IRegManager* manager = managerOf(row))
            age = std::max(age, manager->getRegisterAge(row.regIndex));
    return age;
}

void KivSfrModel::onUpdateMsg(std::uintptr_t code, std::intptr_t lParam) {
    Batch batch(*this);
    switch (code) {
    case UpdateRunning:
    case UpdateAll:
        refreshAll(Compare);
        return;
    case UpdateDefinition: {
        // The old maximum is kept as the limit below, and the new one is stored before anything
        // else. If no register of the window is newer than before, the definitions that changed
        // are not shown here and the rows stay as they are.
        const std::uint32_t before = maxRegAge_;
        maxRegAge_ = computeMaxRegAge();
        host_->menuChanged();
        if (maxRegAge_ <= before)
            return;
        std::vector<std::string> names;
        // The names are copied because the loop below changes the rows they come from.
        for (const KivSfrElem& row : rows_)
            names.push_back(row.name);
        // With a limit of 7, a row of age 5 gives -1 and is left alone, while one of age 8 gets
        // its new definition and is read again.
        for (const std::string& name : names)
            refreshRow(addOrUpdateRow(name, before), TextOnly);
        return;
    }
    case UpdateStopped:
        // When the target stops, only registers marked volatile are read again.
        for (int i = 0; i < int(rows_.size()); ++i)
            if (rows_[std::size_t(i)].def.flags & REG_VOLATILE)
                refreshRow(i, Compare);
        return;
    case UpdateMyself:
    case UpdateGroup: {
        // For these two codes lParam is a pointer to the register written, which must stay valid
        // during the call. Either pointer being null ends the message.
        const auto* written = reinterpret_cast<const KivUpdateRegister*>(lParam);
        if (written == nullptr || written->registers == nullptr)
            return;
        std::vector<int> groups;
        if (code == UpdateGroup) {
            const int count = written->registers->getMembershipCount(int(written->number));
            for (int i = 0; i < count; ++i) {
                int group = -1;
                if (written->registers->getMembership(int(written->number), i, &group))
                    groups.push_back(group);
            }
        }
        for (int i = 0; i < int(rows_.size()); ++i) {
            const KivSfrElem& row = rows_[std::size_t(i)];
            // A register number means something only within its own manager, so rows of another
            // one are passed over before the numbers are compared.
            if (row.manager != written->registers)
                continue;
            if (row.regIndex == int(written->number)) {
                refreshRow(i, Compare);
                if (code == UpdateMyself)
                    return;
                continue;
            }
            if (code != UpdateGroup)
                continue;
            // One group in common is enough, and the break keeps a row that shares several from
            // being read twice. If the register written is in groups 2 and 5, a row in 1 and 5 is
            // refreshed at its second membership.
            const int count = row.manager->getMembershipCount(row.regIndex);
            for (int m = 0; m < count; ++m) {
                int group = -1;
                if (row.manager->getMembership(row.regIndex, m, &group) &&
                    std::find(groups.begin(), groups.end(), group) != groups.end()) {
                    refreshRow(i, Compare);
                    break;
                }
            }
        }
        return;
    }
    default:
        return;
    }
}

void KivSfrModel::toggleFrozen() {
    frozen_ = !frozen_;
    titleChanged();
    // frozen_ must already be false here, since refreshRow does nothing while it is set. The
    // comparison is with the texts kept during the freeze, so what changed meanwhile is marked.
    if (!frozen_)
        refreshAll(Compare);
    rowsChanged();
}

// True means the caller may go on, either because the window was not frozen or because the user
// agreed to unfreeze it. In the second case the rows have been refreshed before this returns.
bool KivSfrModel::checkFrozen(const std::string& action) {
    if (!frozen_)
        return true;
    if (!host_->askYesNo(action + " is not allowed if window is frozen\nDo you want to unfreeze it?",
                         "Window is frozen"))
        return false;
    toggleFrozen();
    return true;
}

// Gives milliseconds from 200 to 5000, rounded up to a full 100: 0.25 becomes 300, 0.1 becomes 200
// and 7 becomes 5000. The negated test also sends NaN to 200, and large numbers are caught before
// the conversion, which they could overflow.
std::uint32_t KivSfrModel::intervalFromSeconds(double seconds) {
    std::uint32_t ms = 0;
    if (!(seconds > 0))
        ms = 200;
    else if (seconds > 5)
        ms = 5000;
    else
        ms = std::uint32_t(seconds * 1000);
    ms = std::max<std::uint32_t>(ms, 200);
    if (ms % 100 != 0)
        ms += 100 - ms % 100;
    return std::min<std::uint32_t>(ms, 5000);
}

void KivSfrModel::applyAutoRefresh(bool enabled, int mode, double seconds) {
    arEnabled_ = enabled;
    // title() uses the mode as an index into three names, so it must stay from 0 to 2. The
    // settings are kept even when there is no client to pass them to.
    arMode_ = std::clamp(mode, 0, 2);
    arInterval_ = intervalFromSeconds(seconds);
    titleChanged();
    AutoRefreshClient* client = autoRefreshSource_ ? autoRefreshSource_() : nullptr;
    if (client == nullptr || autoRefreshWindow_ == nullptr)
        return;
    if (enabled)
        client->add(autoRefreshWindow_, arInterval_, arMode_);
    else
        client->remove(autoRefreshWindow_);
}

// --- Texts -----------------------------------------------------------------------------------------------

std::string KivSfrModel::settingsObject() const {
    // The first word of the title names the section the settings are kept under, so windows whose
    // titles begin with the same word share it. Without a space, find gives npos and the whole
    // title is taken.
    return documentTitle_.substr(0, documentTitle_.find(' '));
}

std::string KivSfrModel::title() const {
    std::string text = settingsObject();
    // Only one state is shown, in the order frozen, auto refresh, loaded register set.
    if (frozen_)
        return text + " FROZEN";
    if (arEnabled_) {
        static const char* const modes[] = {"Real-Time", "Stop CPU if necessary", "Stop CPU"};
        // 2000 ms is shown as "2 sec" and 1500 ms as "1.50 sec".
        const std::string interval = arInterval_ % 1000 == 0
                                         ? format("%lu sec", static_cast<unsigned long>(arInterval_ / 1000))
                                         : format("%3.2lf sec", arInterval_ / 1000.0);
        return text + " - Auto Refresh (" + modes[arMode_] + ") : " + interval;
    }
    if ((rseFlags_ & rseLoaded) && !rseFile_.empty())
        text += " " + rseFile_;
    return text;
}

std::string KivSfrModel::tipText(int index, int column) const {
    if (index < 0 || index >= int(rows_.size()))
        return {};
    const KivSfrElem& row = rows_[std::size_t(index)];
    IRegManager* manager = managerOf(row);
    if (column == 0) {
        if (manager == nullptr)
            return {};
        std::string help = manager->getRegisterHelp(row.regIndex);
        return help.substr(0, help.find_first_of("\r\n"));
    }
    if (column != 1)
        return {};
    std::string text = row.valueText;
    if (text.rfind("0x", 0) != 0 || manager == nullptr)
        return text;
    const std::uint32_t value = std::uint32_t(std::strtoul(text.c_str() + 2, nullptr, 16));
    text = format("0x%X=%lu", value, static_cast<unsigned long>(value));
    const int fields = manager->getFieldCount(row.regIndex);
    if (fields > 0)
        text += "\nFields:";
    for (int f = 0; f < fields; ++f) {
        RegFieldDef field;
        if (!manager->getField(row.regIndex, f, &field))
            continue;
        const std::uint32_t v = regFieldValue(field, value);
        // A field of one bit is shown in decimal, as "=1", and a wider one in hexadecimal, as
        // "=0x1F".
        text += std::string("\n   ") + field.name +
                (regFieldBitCount(field) == 1 ? format("=%d", int(v)) : format("=0x%X", v));
    }
    return text;
}

// --- Settings --------------------------------------------------------------------------------------------

void KivSfrModel::loadSettings() {
    const std::string object = settingsObject();
    bool loaded = false;
    bool hasCount = false;
    std::vector<std::string> names;
    std::int32_t mode = arMode_, interval = std::int32_t(arInterval_);
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::string file;
        std::uint32_t loadMode = 0;
        if (config->readString(1, object.c_str(), "RSEFile", file))
            rseFile_ = file;
        if (config->readUInt(1, object.c_str(), "RSELoadMode", loadMode))
            rseFlags_ = loadMode & rseAutoLoad;
        std::int32_t count = 0;
        // Whether a count was stored matters besides its value: a stored 0 is a window the user
        // left empty, no count is one never saved, and only the latter is treated as new below.
        hasCount = config->readCount(1, object.c_str(), "Count", count);
        for (std::int32_t i = 0; i < count; ++i) {
            std::string name;
            if (config->readString(1, object.c_str(), ("Reg" + std::to_string(i)).c_str(), name))
                names.push_back(name);
        }
        // Auto refresh always starts off; the user is told so in the dialog.
        std::int32_t enabled = 0;
        config->readInt(1, object.c_str(), "AREnable", enabled);
        config->readInt(1, object.c_str(), "ARMode", mode);
        config->readInt(1, object.c_str(), "ARInterval", interval);
    }
    arMode_ = std::clamp(mode, 0, 2);
    // A negative interval becomes a very large number in the conversion and so ends at 5000, not
    // at 200.
    arInterval_ = std::clamp<std::uint32_t>(std::uint32_t(interval), 200, 5000);
    if ((rseFlags_ & rseAutoLoad) && !rseFile_.empty()) {
        loaded = loadRegisterSet(rseFile_, 0);
        if (loaded) {
            // What the register set wrote is shown; the first tick need not read it again.
            if (KivKey<KivSymAccWithWrite> acc{symAccGate}) {
                seenServer_ = symAccGate.connectedServer();
                lastAge_ = std::max({lastAge_, acc->getAge(), acc->getDataAge(nullptr)});
            }
        }
    }
    // The stored names are used only when no register set was loaded, so the two lists do not mix.
    if (!loaded) {
        Batch batch(*this);
        for (const std::string& name : names) {
            const int index = addRow(int(rows_.size()), name);
            if (index >= 0) {
                rows_[std::size_t(index)].status = 0;
                if (KivKey<KivSymAccWithWrite> acc{symAccGate})
                    fillColumns(rows_[std::size_t(index)], *acc);
            }
        }
        newWindow_ = !hasCount && opensDialogs_;
    }
    rowsChanged();
    menuChanged();
    titleChanged();
    // Comes last because it needs the rows in place for the first refresh, and newWindow_ decided
    // to know whether to open the dialog.
    onTimer();
}

void KivSfrModel::saveSettings() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const std::string object = settingsObject();
    // The count tells loadSettings how many names to read, so names with higher numbers left from
    // a longer list do no harm.
    config->writeInt(1, object.c_str(), "Count", std::int32_t(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        config->writeString(1, object.c_str(), ("Reg" + std::to_string(i)).c_str(), rows_[i].name);
    config->writeInt(1, object.c_str(), "AREnable", arEnabled_ ? 1 : 0);
    config->writeInt(1, object.c_str(), "ARMode", arMode_);
    config->writeInt(1, object.c_str(), "ARInterval", std::int32_t(arInterval_));
    config->writeString(1, object.c_str(), "RSEFile", rseFile_);
    // Only the automatic-loading bit is stored; that a set is loaded holds for this run alone.
    config->writeUInt(1, object.c_str(), "RSELoadMode", rseFlags_ & rseAutoLoad);
}
