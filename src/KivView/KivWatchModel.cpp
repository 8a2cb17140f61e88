/*
 * Keeps the watch list as one flat vector of expressions in which each entry names its parent by
 * index: -1 is top level and -2 marks an entry for removal. Insertion and purging renumber those
 * indices, and the expanded flags are worked out again from them afterwards. Reading evaluates an
 * entry and records whether its value stayed, changed or failed, which later picks the row's
 * colour. Edits evaluate an assignment built from the entry's text, and commands that may need a
 * halted CPU go through withCpuAccess. The host hears about row changes and asks the user the
 * questions.
 */
#include "KivView/KivWatchModel.h"

#include "KivView/KivWatchSettings.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// The database's type codes of a label and of a function: a locals window lists neither.
constexpr std::uint32_t labelType = 13;
constexpr std::uint32_t functionType = 57;
// Arrays up to this last index expand whole; longer ones ask for a range.
constexpr std::int32_t rangeDialogFrom = 50;
// Expansions of this many children and more show the wait dialog.
constexpr std::int32_t waitDialogFrom = 21;

// The cast matters because isalpha does not accept a negative char value. An empty name fails the
// test too, since its first character is the terminator.
bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// Text made only of blanks and tabs becomes empty. Once a first character is found a last one
// exists too, so the second search cannot fail.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// With no host given, the built-in default one stands in, so the methods here call host_ without
// checking it.
KivWatchModel::KivWatchModel(Host* host) : host_(host ? host : &defaultHost_) {}

KivWatchModel::~KivWatchModel() {
    evalGate.disconnect();
    symAccGate.disconnect();
    cpuGate.disconnect();
}

// The item's flags carry the radix a format shows its value in; 0 leaves it to the type.
std::uint32_t KivWatchModel::flagsOf(std::int32_t viewFormat) {
    switch (viewFormat) {
    case watchFormat::Binary:
        return 2;
    case watchFormat::Hexadecimal:
        return 16;
    case watchFormat::Decimal:
        return 10;
    default:
        return 0;
    }
}

// --- Settings ------------------------------------------------------------------------------------------

void KivWatchModel::readSettings() {
    KivWatchSettings settings;
    {
        // The settings are copied out and the key is let go at the end of this block, because each
        // insertion below evaluates its expression and calls the host. Without a configuration the
        // model stays as it is.
        KivKey<KivConfig> config{kivConfigGate};
        if (!config)
            return;
        settings = readWatchSettings(*config, title_);
    }
    enableRunAccess_ = settings.enableRunAccess;
    for (std::size_t i = 0; i < settings.entries.size(); ++i) {
        const KivWatchSettings::Entry& stored = settings.entries[i];
        // Entries go in by their stored order, so a parent that stands before its child keeps its
        // index: the insertion point is already past it.
        insertExpression(int(i), stored.text, stored.parent, stored.viewFormat);
    }
}

// Expanded children are stored as entries of their own with their parent's index. The expanded
// flags are not stored, as they follow from the parents on loading.
void KivWatchModel::writeSettings() {
    KivWatchSettings settings;
    settings.enableRunAccess = enableRunAccess_;
    for (const auto& e : exprs_)
        settings.entries.push_back({e->item.expression, e->parent, e->viewFormat});
    KivKey<KivConfig> config{kivConfigGate};
    if (config)
        writeWatchSettings(*config, title_, settings);
}

// --- Entries and their tree ----------------------------------------------------------------------------

void KivWatchModel::insertExpression(int index, const std::string& text, std::int32_t parent,
                                     std::int32_t viewFormat) {
    // Both the position and the parent passed in count in the list as it is before the insertion.
    // Parents at or past the position move up by one: inserting at 2 turns a parent of 2 into 3
    // and leaves a parent of 1 alone. Negative parents are not indices and stay.
    index = std::clamp(index, 0, size());
    for (auto& e : exprs_)
        if (e->parent >= 0 && e->parent >= index)
            ++e->parent;
    if (parent >= 0 && parent >= index)
        ++parent;
    auto added = std::make_unique<KivWatchViewExpr>(&evalGate);
    added->item.expression = text;
    added->item.setFlags(flagsOf(viewFormat));
    added->item.evaluate(&added->value);
    added->parent = parent;
    added->viewFormat = viewFormat;
    exprs_.insert(exprs_.begin() + index, std::move(added));
    // The selection stays on the same entry, which has just moved down a row.
    if (selected_ >= index)
        ++selected_;
    recomputeExpanded();
    host_->rowInserted(index);
    host_->scrollTo(index);
}

// An entry counts as expanded when at least one other names it as parent. Parents outside the
// list, as stored settings might hold, are passed over.
void KivWatchModel::recomputeExpanded() {
    for (auto& e : exprs_)
        e->expanded = 0;
    for (auto& e : exprs_)
        if (e->parent >= 0 && e->parent < size())
            exprs_[std::size_t(e->parent)]->expanded = 1;
}

// Marks everything below the entry for purgeMarked, but normally not the entry itself. Overwriting
// the parent also means an entry is queued as a child only once, so the walk ends even if stored
// parents form a loop.
void KivWatchModel::markSubtree(int index) {
    // A worklist rather than recursion: stored parents can chain as deep as the list is long.
    std::vector<int> pending{index};
    while (!pending.empty()) {
        const int parent = pending.back();
        pending.pop_back();
        for (int i = 0; i < size(); ++i)
            if (exprs_[std::size_t(i)]->parent == parent) {
                exprs_[std::size_t(i)]->parent = -2;
                pending.push_back(i);
            }
    }
}

// Removes the entries whose parent is -2. Direct children of a removed entry that are not marked
// themselves survive and move to the top level, so a caller that wants a whole branch gone must
// run markSubtree first.
void KivWatchModel::purgeMarked() {
    std::vector<int> removed;
    bool lifted = false;
    for (int i = 0; i < size();) {
        if (exprs_[std::size_t(i)]->parent != -2) {
            ++i;
            continue;
        }
        // Parents are renumbered before the erase, while i still means the entry that goes. With
        // parents -1, 0, 1 and entry 1 marked, the third entry's parent becomes -1 and it then
        // slides to index 1. The index does not advance after an erase, because the next entry has
        // moved into its place.
        for (auto& e : exprs_) {
            if (e->parent == i) {
                e->parent = -1;
                lifted = true;
            } else if (e->parent > i) {
                --e->parent;
            }
        }
        exprs_.erase(exprs_.begin() + i);
        removed.push_back(i);
        if (selected_ > i)
            --selected_;
        else if (selected_ == i)
            selected_ = -1;
    }
    recomputeExpanded();
    for (auto at = removed.rbegin(); at != removed.rend(); ++at)
        host_->rowRemoved(*at);
    // Lifted entries and everything below them lose a level of indentation.
    if (lifted)
        for (int i = 0; i < size(); ++i)
            host_->rowChanged(i);
}

// Counts the steps up to a top-level entry: with parents -1, 0, 1 the third entry has depth 2. The
// bound on depth ends the walk if the parents form a loop, and the result is then capped at the
// list's size.
int KivWatchModel::getDepth(int index) const {
    int depth = 0;
    for (int at = index; at >= 0 && at < size() && depth <= size();) {
        const std::int32_t parent = exprs_[std::size_t(at)]->parent;
        if (parent < 0)
            return depth;
        ++depth;
        at = parent;
    }
    return std::min(depth, size());
}

void KivWatchModel::collapseEntry(int index) {
    if (index < 0 || index >= size())
        return;
    exprs_[std::size_t(index)]->expanded = 0;
    markSubtree(index);
    purgeMarked();
    host_->rowChanged(index);
}

void KivWatchModel::expandEntry(int index) {
    if (index < 0 || index >= size())
        return;
    KivWatchViewExpr* parent = exprs_[std::size_t(index)].get();
    const std::uint32_t kind = parent->item.resultKind;
    if (!hasChildren(kind))
        return;
    // The count is unsigned, so it is capped to fit the signed range used below. No children gives
    // a last index of -1, and the loop then does not run.
    const std::int32_t count = std::int32_t(std::min<std::uint32_t>(parent->item.getChildCount(), INT32_MAX));
    std::int32_t first = 0, last = count - 1;
    const auto finish = [&] {
        exprs_[std::size_t(index)]->expanded = 1;
        host_->rowChanged(index);
    };
    // An array of 51 elements ends at index 50 and expands whole; one of 52 asks, with 0 to 50
    // offered as the range.
    if (kind == EXPR_RESULT_ARRAY && last > rangeDialogFrom) {
        first = 0;
        last = rangeDialogFrom;
        if (!host_->askRange(first, last))
            return finish();
        if (first < 0 || last < 0 || first > last) {
            host_->message({"Illegal element range!", "Error!", platform::MessageButtons::Ok,
                            platform::MessageIcon::Warning});
            return finish();
        }
        // The end of the range is cut to the last element. If the chosen start lies past it,
        // nothing is inserted and no wait dialog opens.
        last = std::min(last, count - 1);
    }
    // Both ends are included, so 0 to 20 is 21 children and opens the dialog, while 0 to 19 does
    // not.
    const bool wait = last >= first + waitDialogFrom - 1;
    if (wait)
        host_->openWait();
    int at = index + 1;
    for (std::int32_t n = first; n <= last; ++n) {
        if (wait) {
            // Cancelling stops further insertion but keeps the children already in the list.
            if (host_->waitCancelled())
                break;
            if (n % 5 == 0)
                host_->setWaitText("Inserting item " + std::to_string(n) + "...");
        }
        // The parent moves only when an entry goes in above it, which never happens here.
        KivWatchViewExpr& owner = *exprs_[std::size_t(index)];
        const std::string child = owner.item.getChildExpression(&owner.value, std::uint32_t(n));
        if (child.empty())
            continue;
        // The position moves on only when a child really goes in, so skipped empty ones leave no
        // gap. Children take over the view format of their parent.
        insertExpression(at++, child, index, owner.viewFormat);
    }
    if (wait)
        host_->closeWait();
    finish();
}

void KivWatchModel::toggleEntry(int index) {
    if (index < 0 || index >= size() || !hasChildren(exprs_[std::size_t(index)]->item.resultKind))
        return;
    if (exprs_[std::size_t(index)]->expanded == 1)
        collapseEntry(index);
    else
        expandEntry(index);
}

// Reads one entry and sets its read state: 1 for an unchanged value, 2 for a failed evaluation, 3
// for a changed text. Going from 5 to 7 gives 3; reading 7 again gives 1 and redraws the row so it
// loses its colour; a further 7 returns without a redraw.
void KivWatchModel::readExpr(int index) {
    if (index < 0 || index >= size())
        return;
    KivWatchViewExpr& e = *exprs_[std::size_t(index)];
    const std::string previous = e.item.valueText;
    const std::int32_t noted = e.readState;
    e.readState = 1;
    if (e.item.evaluate(&e.value) == 0) {
        if (e.item.valueText != previous)
            e.readState = 3;
        else if (noted == 1)
            return;
    } else {
        // After a failure the last text that was shown stays, and the read state tells that it is
        // old.
        e.item.valueText = previous;
        e.readState = 2;
    }
    host_->rowChanged(index);
}

void KivWatchModel::readAll() {
    for (int i = 0; i < size(); ++i)
        readExpr(i);
}

// With all set, the formats are changed first and one readAll follows, only if some entry
// differed. Otherwise the format goes to the given entry, or the selected one for a negative
// index, and to everything below it.
void KivWatchModel::setViewFormat(std::int32_t format, bool all, int index) {
    if (all) {
        bool changed = false;
        for (auto& e : exprs_)
            if (e->viewFormat != format) {
                e->viewFormat = format;
                e->item.setFlags(flagsOf(format));
                changed = true;
            }
        if (changed)
            readAll();
        return;
    }
    if (index < 0)
        index = selected_;
    if (index < 0 || index >= size())
        return;
    std::vector<int> pending{index};
    // Stored parents can form a loop; this record keeps an entry from being handled twice. The
    // children are visited even when the entry already has the format.
    std::vector<bool> seen(exprs_.size(), false);
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        if (seen[std::size_t(at)])
            continue;
        seen[std::size_t(at)] = true;
        KivWatchViewExpr& e = *exprs_[std::size_t(at)];
        if (e.viewFormat != format) {
            e.viewFormat = format;
            e.item.setFlags(flagsOf(format));
            readExpr(at);
        }
        for (int i = 0; i < size(); ++i)
            if (exprs_[std::size_t(i)]->parent == at)
                pending.push_back(i);
    }
}

// Does work only when the evaluator's age has grown since the last refresh. If the symbol
// accessor's age has grown as well, the list is rebuilt from the locals; otherwise the present
// entries are just read again. Each key is held for its own block, since the evaluation that
// follows locks the evaluator itself.
void KivWatchModel::refresh() {
    std::uint32_t evalAge = 0;
    {
        KivKey<KivEval> eval{evalGate};
        if (!eval)
            return;
        evalAge = eval->getAge();
    }
    if (evalAge <= lastEvalAge_)
        return;
    std::uint32_t symAge = lastSymAge_;
    {
        KivKey<KivSymAcc> acc{symAccGate};
        if (acc)
            symAge = acc->getAge();
    }
    lastEvalAge_ = evalAge;
    if (symAge > lastSymAge_) {
        lastSymAge_ = symAge;
        reloadLocals();
    } else {
        readAll();
    }
}

void KivWatchModel::reloadLocals() {
    std::vector<std::string> names;
    {
        KivKey<KivSymAcc> acc{symAccGate};
        if (!acc)
            return;
        // The old entries go only once the accessor is at hand, so the list survives when it is
        // not available.
        for (auto& e : exprs_)
            e->parent = -2;
        purgeMarked();
        KivExprValue key;
        std::uint32_t record[11] = {};
        for (const char* name = acc->getFirst(&key, record); name != nullptr;
             name = acc->getNext(&key, record)) {
            if (isNameStart(name[0]) && record[2] != labelType && record[2] != functionType)
                names.emplace_back(name);
        }
    }
    // Evaluating locks the evaluator, which reaches the same accessor: the names are inserted after the
    // walk has let go of it.
    for (const std::string& name : names)
        insertExpression(size(), name, -1, 0);
}

bool KivWatchModel::cpuFeatureRunAccess() {
    KivKey<KivLoCpu> cpu{cpuGate};
    return cpu && cpu->isSupported(KivLoCpu::FEATURE_ACCESS_WHILE_RUNNING) != 0;
}

// Runs the action, halting the CPU around it when it is running and cannot be accessed meanwhile.
// The result is true exactly when the action was run. The update flag decides what happens without
// a CPU layer: an update is still tried, a read is given up.
bool KivWatchModel::withCpuAccess(const char* caption, bool update, const std::function<void()>& action) {
    bool stopFirst = false;
    {
        KivKey<KivLoCpu> cpu{cpuGate};
        if (!cpu) {
            if (!update)
                return false;
            action();
            return true;
        }
        stopFirst = cpu->isSupported(KivLoCpu::FEATURE_ACCESS_WHILE_RUNNING) == 0 && cpu->isRunning();
    }
    if (!stopFirst) {
        action();
        return true;
    }
    // A set enableRunAccess_ counts as consent given in advance, so the question is skipped.
    if (enableRunAccess_ == 0 &&
        host_->message({runAccessQuestion, caption, platform::MessageButtons::OkCancel,
                        platform::MessageIcon::Question}) != platform::AnswerOk)
        return false;
    // The question may have taken a while: the layer is asked again.
    KivKey<KivLoCpu> cpu{cpuGate};
    if (!cpu) {
        if (update)
            action();
        return update;
    }
    // The order matters: the status is held before the stop and released after the restart, and
    // the action lies between stop and go. The key stays held throughout.
    cpu->holdStatus(KivLoCpu::Hold);
    cpu->stop();
    action();
    cpu->go(0);
    cpu->holdStatus(KivLoCpu::ReleaseSilently);
    return true;
}

// --- What a row shows -----------------------------------------------------------------------------------

std::string KivWatchModel::columnText(int row, int column) const {
    if (row < 0 || row >= size())
        return {};
    const KivWatchViewExpr& e = *exprs_[std::size_t(row)];
    switch (column) {
    case 0:
        // Each level of the tree indents the expression by four blanks.
        return std::string(std::size_t(getDepth(row)) * 4, ' ') + e.item.expression;
    case 1:
        // An entry that has no value text shows its message instead. One that failed after an
        // earlier success still has its old text and shows that.
        return e.item.valueText.empty() ? e.item.message : e.item.valueText;
    case 2:
        return e.item.addressText;
    case 3:
        return e.item.typeText;
    default:
        return "???";
    }
}

int KivWatchModel::image(int row) const {
    if (row < 0 || row >= size())
        return 12;
    const KivWatchViewExpr& e = *exprs_[std::size_t(row)];
    // Kinds 2 to 5 have two pictures side by side, the expanded one second: kind 3 gives 6 when
    // closed and 7 when expanded.
    const int expanded = e.expanded == 1 ? 1 : 0;
    switch (e.item.resultKind) {
    case 1:
        return 10;
    case 2:
        return 4 + expanded;
    case 3:
        return 6 + expanded;
    case 4:
        return expanded;
    case 5:
        return 2 + expanded;
    case 6:
        return 8;
    default:
        return 12;
    }
}

std::uint32_t KivWatchModel::valueColour(int row) const {
    if (row < 0 || row >= size())
        return 0;
    switch (exprs_[std::size_t(row)]->readState) {
    case 2:
        return greyColour;
    case 3:
        return redColour;
    default:
        return 0;
    }
}

// --- Selection and commands ---------------------------------------------------------------------------

void KivWatchModel::select(int row) {
    // A row outside the list clears the selection, and the host is told only when the selection
    // really changes.
    const int wanted = row >= 0 && row < size() ? row : -1;
    if (wanted == selected_)
        return;
    selected_ = wanted;
    host_->selectionChanged();
}

// An expression already in the list, even as a child, is scrolled to and selected rather than
// added twice. The comparison is by exact text.
void KivWatchModel::addExpression(const std::string& text) {
    for (int i = 0; i < size(); ++i)
        if (exprs_[std::size_t(i)]->item.expression == text) {
            host_->scrollTo(i);
            select(i);
            return;
        }
    insertExpression(size(), text, -1, 0);
}

void KivWatchModel::deleteSelected() {
    const int row = selected_;
    if (row < 0 || row >= size())
        return;
    // Only the entry itself is marked, so its children are lifted to the top level, unlike in
    // collapseEntry. The row was noted beforehand because the purge resets the selection.
    exprs_[std::size_t(row)]->parent = -2;
    purgeMarked();
    select(row < size() ? row : size() - 1);
}

void KivWatchModel::deleteAll() {
    if (host_->message({"Are you sure?", "About to delete all expressions!",
                        platform::MessageButtons::OkCancel, platform::MessageIcon::Question}) !=
        platform::AnswerOk)
        return;
    for (auto& e : exprs_)
        e->parent = -2;
    purgeMarked();
    select(-1);
}

void KivWatchModel::readSelected() {
    const int row = selected_;
    if (row < 0 || row >= size())
        return;
    withCpuAccess(readingCaption, false, [&] { readExpr(row); });
}

void KivWatchModel::readAllCommand() {
    withCpuAccess(readingCaption, false, [&] { readAll(); });
}

void KivWatchModel::changeExpression(int row, const std::string& text) {
    if (row < 0 || row >= size())
        return;
    KivWatchViewExpr& e = *exprs_[std::size_t(row)];
    if (text == e.item.expression)
        return;
    e.item.expression = trimmed(text);
    e.item.evaluate(&e.value);
    e.expanded = 0;
    host_->rowChanged(row);
}

// Answers the opposite of what it is given, with a beep when the action is not allowed, so callers
// can leave on true.
bool KivWatchModel::ruleOut(bool allowed) {
    if (!allowed)
        host_->beep();
    return !allowed;
}

bool KivWatchModel::canEditValue() const {
    if (selected_ < 0 || selected_ >= size())
        return false;
    const KivExprItem& item = exprs_[std::size_t(selected_)]->item;
    switch (item.resultKind) {
    case 0:
        return true;
    case 5:
        return item.numberValid;
    case 1:
    case 2:
        return item.symbolBacked;
    default:
        return false;
    }
}

// Assigns by evaluating text such as "count=5" in a temporary item, which leaves the entry's own
// expression and value untouched. The caller must read the entry again to show the result. Zero
// means success, and the message is filled only on failure.
int KivWatchModel::assign(const KivWatchViewExpr& entry, const std::string& right, std::string* message) {
    KivExprItem temporary(&evalGate);
    temporary.expression = entry.item.expression + "=" + right;
    const int result = temporary.evaluate();
    if (result != 0 && message)
        *message = temporary.message;
    return result;
}

void KivWatchModel::editValue(const std::string& text) {
    if (ruleOut(canEditValue()))
        return;
    const int row = selected_;
    std::string message;
    int result = -1;
    if (!withCpuAccess(updatingCaption, true,
                       [&] { result = assign(*exprs_[std::size_t(row)], text, &message); })) {
        host_->beep();
        return;
    }
    // Reading through readExpr compares with the old text, so a value that the edit changed is
    // marked as changed.
    if (result == 0)
        readExpr(row);
    else
        host_->message(
            {message, "Expression error!", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
}

const std::string& KivWatchModel::exactValue(const KivExprItem& item) {
    return item.exactText.empty() ? item.valueText : item.exactText;
}

void KivWatchModel::write() {
    const int row = selected_;
    if (row < 0 || row >= size())
        return;
    KivWatchViewExpr& e = *exprs_[std::size_t(row)];
    const std::uint32_t kind = e.item.resultKind;
    if (ruleOut((kind == 1 || kind == 2) && e.item.symbolBacked))
        return;
    // The value read, not its text: a float or a value shown in a narrower radix would be written back
    // changed.
    if (assign(e, exactValue(e.item), nullptr) != 0)
        return host_->beep();
    e.item.evaluate(&e.value);
    host_->rowChanged(row);
}

void KivWatchModel::step(int delta) {
    const int row = selected_;
    if (row < 0 || row >= size())
        return;
    const KivExprItem& item = exprs_[std::size_t(row)]->item;
    const std::uint32_t kind = item.resultKind;
    if (ruleOut(kind == 0 || ((kind == 1 || kind == 2) && item.symbolBacked)))
        return;
    // The step starts from the value last read, not from what the target holds now. The sign is
    // written as the operator: a value of 5 and a delta of -2 give "5-2".
    const std::string right =
        exactValue(item) + (delta < 0 ? "-" : "+") + std::to_string(delta < 0 ? -delta : delta);
    int result = -1;
    if (!withCpuAccess(updatingCaption, true,
                       [&] { result = assign(*exprs_[std::size_t(row)], right, nullptr); })) {
        host_->beep();
        return;
    }
    if (result == 0)
        readExpr(row);
    else
        host_->beep();
}

// Where the CPU can be accessed while running, the setting stays on and cannot be toggled off.
void KivWatchModel::toggleRunAccess() {
    enableRunAccess_ = cpuFeatureRunAccess() ? 1 : (enableRunAccess_ ? 0 : 1);
}

// Not a plain query: it also switches the setting on when the CPU has the feature, and
// writeSettings will then store it.
bool KivWatchModel::runAccessChecked() {
    if (cpuFeatureRunAccess())
        enableRunAccess_ = 1;
    return enableRunAccess_ != 0;
}

// --- Drag and drop ------------------------------------------------------------------------------------

int KivWatchModel::dropText(const std::string& text, int row, int fromSelf) {
    // Without a source row in this list the text comes from elsewhere: a duplicate is only
    // selected, with -1 as the answer, and a new one goes to the end. A drag within the list
    // inserts a copy at the top level with the source's format, and finishMove then removes the
    // source.
    if (fromSelf < 0 || fromSelf >= size()) {
        for (int i = 0; i < size(); ++i)
            if (exprs_[std::size_t(i)]->item.expression == text) {
                host_->scrollTo(i);
                select(i);
                return -1;
            }
        insertExpression(size(), text, -1, 0);
        return size() - 1;
    }
    const int at = row >= 0 && row < size() ? row : size();
    insertExpression(at, text, -1, exprs_[std::size_t(fromSelf)]->viewFormat);
    return at;
}

void KivWatchModel::finishMove(int row, int dropIndex) {
    // The copy inserted above the source has pushed it down: moving row 4 to 1 leaves the source
    // at 5. Moving row 1 to 4 leaves it at 1. Children of the source do not travel with it but are
    // lifted to the top level.
    if (dropIndex >= 0 && dropIndex < row)
        ++row;
    if (row < 0 || row >= size())
        return;
    exprs_[std::size_t(row)]->parent = -2;
    purgeMarked();
}
