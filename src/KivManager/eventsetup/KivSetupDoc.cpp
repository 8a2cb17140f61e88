/*
 * Keeps one event setup in memory and moves it between its editors, files and the emulator's event
 * hardware. Readers get copies made under mutex_, so the lock is held neither during file work nor
 * during an apply. Applying sets the signals, clears the comparators and then loads the range
 * lists, whose texts the evaluator behind eval_ turns into numbers. command() ties these parts
 * together, logs failures and tells the views. The views have their own viewsMutex_, and their
 * callbacks run after it is released.
 */
#include "KivManager/eventsetup/KivSetupDoc.h"

#include <fstream>
#include <iterator>

#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "core/KivframeDebug.h"
#include "platform/UserFiles.h"

namespace {

// A range with this word as its high text is a bit pattern, and its low text then holds the bits.
constexpr const char* patternHigh = "pattern";

// The applied lists in order: list, comparator kind, number; address match 3 only without the
// coverage link.
struct ListTarget {
    int list;
    std::uint32_t kind;
    std::uint32_t number;
};
constexpr ListTarget appliedLists[] = {
    {KivSetupContent::AddressMatch1, KivSetupDoc::Address, 1},
    {KivSetupContent::AddressMatch2, KivSetupDoc::Address, 2},
    {KivSetupContent::AddressMatch3, KivSetupDoc::Address, 3},
    {KivSetupContent::DataMatch1, KivSetupDoc::Data, 1},
    {KivSetupContent::DataMatch2, KivSetupDoc::Data, 2},
};

std::int32_t comparator(KivLoDrm& drm, std::uint32_t kind, std::uint32_t number, std::uint32_t mode,
                        std::uint32_t enable, std::uint32_t low, std::uint32_t high) {
    return drm.controlExt(static_cast<std::int32_t>(kind), number, mode, enable, low, high);
}

} // namespace

std::string KivSetupDoc::ApplyResult::message() const {
    if (failedList < 0)
        return {};
    std::string text = "The setup was not applied: the range \"" + failedRange.low + "\"";
    if (!failedRange.high.empty())
        text += " to \"" + failedRange.high + "\"";
    return text + " of " + listTitle(failedList) + " cannot be set.";
}

KivSetupDoc::KivSetupDoc(std::string target) : target_(std::move(target)) {}

KivSetupDoc::~KivSetupDoc() {
    // The views are swapped out first so that their callbacks run without viewsMutex_. They run
    // before the gates are disconnected and the members go, so a view still finds a whole
    // document.
    std::map<int, View> views;
    {
        std::lock_guard lock(viewsMutex_);
        views.swap(views_);
    }
    for (auto& [id, view] : views)
        if (view.gone)
            view.gone();
    drm_.disconnect();
    eval_.disconnect();
}

std::string KivSetupDoc::listTitle(int list) {
    static const char* const titles[] = {"Address Match 1", "Address Match 2", "Address Match 3",
                                         "Data Match 1",    "Data Match 2",    "Data Match 3"};
    return list >= 0 && list < KivSetupContent::ListCount ? titles[list] : "";
}

KivSetupContent KivSetupDoc::content() const {
    std::lock_guard lock(mutex_);
    return content_;
}

// edit works on the live setup with mutex_ held, so it must not call content(), isModified() or
// another method that takes the lock. The views are not told.
void KivSetupDoc::change(const std::function<void(KivSetupContent&)>& edit, bool markModified) {
    std::lock_guard lock(mutex_);
    edit(content_);
    if (markModified)
        modified_ = true;
}

bool KivSetupDoc::isModified() const {
    std::lock_guard lock(mutex_);
    return modified_;
}

void KivSetupDoc::setModifiedFlag(bool modified) {
    std::lock_guard lock(mutex_);
    modified_ = modified;
}

void KivSetupDoc::deleteContents() {
    std::lock_guard lock(mutex_);
    content_ = KivSetupContent::defaultSetup();
    modified_ = true;
}

std::vector<std::uint8_t> KivSetupDoc::saveBytes() const {
    return writeSetupArchive(content());
}

bool KivSetupDoc::loadBytes(std::span<const std::uint8_t> bytes, std::string& error) {
    // A damaged file must not leave half a setup as the target's active one.
    KivSetupContent fresh;
    if (!readSetupArchive(bytes, fresh, error))
        return false;
    {
        std::lock_guard lock(mutex_);
        content_ = std::move(fresh);
        modified_ = true;
    }
    // Runs after the lock's block has ended, because an update that reads content() would
    // otherwise wait for its own thread.
    updateAllViews();
    return true;
}

bool KivSetupDoc::openDocument(const std::string& path, std::string& error) {
    // A folder, FIFO or device given as a setup file would block the main thread or never end.
    std::ifstream in;
    std::string reason;
    if (!platform::openFileForReading(in, path, std::ios::binary, &reason)) {
        error = "Cannot open " + path + ": " + reason;
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    if (!loadBytes(bytes, error)) {
        error = "Cannot load " + path + ": " + error;
        return false;
    }
    return true;
}

bool KivSetupDoc::saveDocument(const std::string& path, std::string& error) const {
    // Written whole where a link leads, and never in place of a folder, a FIFO or a device.
    const std::vector<std::uint8_t> bytes = saveBytes();
    std::string reason;
    if (!platform::replaceFileContent(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0666,
            &reason)) {
        error = "Cannot save " + path + ": " + reason;
        return false;
    }
    return true;
}

// The last character is bit 0. For "1x0" the 0 sets mask 1, the x leaves its bit clear in both,
// and the 1 adds 4 to both: mask 5, value 4. In "0b10" the b ends the reading with mask 3 and
// value 2.
void KivSetupDoc::patternBits(const std::string& text, std::uint32_t& mask, std::uint32_t& value) {
    mask = 0;
    value = 0;
    std::uint32_t bit = 1;
    // After 32 characters the shifted bit becomes 0, which ends the loop; text further left is
    // ignored.
    for (auto at = text.rbegin(); at != text.rend() && bit != 0; ++at, bit <<= 1) {
        const char c = *at;
        if (c == '1') {
            mask |= bit;
            value |= bit;
        } else if (c == '0') {
            mask |= bit;
        } else if (c != 'x' && c != 'X') {
            break;
        }
    }
}

// Ranges ahead of a failing one have already been written when -1 is returned.
int KivSetupDoc::applyRanges(const std::vector<KivSetupRange>& list, std::uint32_t kind, std::uint32_t number,
                             std::uint32_t mode, KivSetupRange* failed) {
    KivKey<KivLoDrm> drm{drm_};
    KivKey<KivEval> eval{eval_};
    if (!drm || !eval)
        return 0;
    for (const KivSetupRange& range : list) {
        // A pattern skips the evaluator and the caller's mode: the mask travels in the low
        // argument and the value in the high one.
        if (range.high == patternHigh) {
            std::uint32_t mask = 0;
            std::uint32_t value = 0;
            patternBits(range.low, mask, value);
            comparator(*drm, kind, number, Pattern, 1, mask, value);
            continue;
        }
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        // The evaluator returns 0 on success. An empty high text makes a single value, so a low of
        // 0x100 becomes 0x100 to 0x100. Texts worth 0x200 and 0x100 fail because low exceeds high;
        // equal ends pass.
        bool ok = eval->evaluate(range.low.c_str(), low) == 0;
        if (ok && !range.high.empty())
            ok = eval->evaluate(range.high.c_str(), high) == 0 && low <= high;
        else
            high = low;
        if (!ok) {
            if (failed != nullptr)
                *failed = range;
            return -1;
        }
        comparator(*drm, kind, number, mode, 1, low, high);
    }
    return 0;
}

KivSetupDoc::ApplyResult KivSetupDoc::applySetup() {
    ApplyResult result;
    const KivSetupContent setup = content();
    KivKey<KivLoDrm> drm{drm_};
    if (!drm)
        return result;
    drm->clearBreaks(KivLoDrm::ComplexEvents, 0);
    for (const KivSetupConnection& connection : setup.connections)
        drm->setSignalBit(connection.source.c_str(), connection.sink.c_str(), 1);
    drm->setSignal("c1", setup.counter1);
    drm->setSignal("c2", setup.counter2);
    drm->setSignal("trcnt", setup.traceCount);
    // One of 4 and 8 is set, and one of 1 and 2: hiActive 1 with risingEdge 0 gives 4 | 2 = 6.
    drm->setSignal("ext", (setup.hiActive != 0 ? 4u : 8u) | (setup.risingEdge != 0 ? 1u : 2u));
    // While the coverage signal drives event 3, address comparator 3 belongs to coverage.
    const bool coverage = drm->getSignalBit("cvr", "e3") > 0;
    if (!coverage) {
        comparator(*drm, Address, allComparators, Clear, 0, 0, 0);
    } else {
        // allComparators would reach comparator 3 as well, so the other two are cleared one at a
        // time.
        comparator(*drm, Address, 1, Clear, 0, 0, 0);
        comparator(*drm, Address, 2, Clear, 0, 0, 0);
    }
    comparator(*drm, Data, allComparators, Clear, 0, 0, 0);
    // Data match 3 is kept with the setup but has no comparator to go to.
    for (const ListTarget& target : appliedLists) {
        if (coverage && target.list == KivSetupContent::AddressMatch3)
            continue;
        if (applyRanges(setup.ranges[target.list], target.kind, target.number, Range, &result.failedRange) !=
            0) {
            // Stops at the first bad range: signals and earlier ranges stay written, applied stays
            // false and the setBreak below is not reached.
            result.failedList = target.list;
            return result;
        }
    }
    drm->setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0);
    result.applied = true;
    return result;
}

// Unlike the "a" request, this leaves the modified mark and the views as they are.
void KivSetupDoc::applyEventSetup() {
    const ApplyResult result = applySetup();
    if (result.failedList >= 0)
        KIV_LOG(1, target_ + ": " + result.message());
}

int KivSetupDoc::command(const std::string& text, std::string* reason) {
    if (reason != nullptr)
        reason->clear();
    if (text.empty())
        return 0;
    const std::string file = text.substr(1);
    std::string error;
    // A case that leaves by break goes on to the error check below, where an empty error still
    // counts as success.
    switch (text[0]) {
    case 's':
        // Saving leaves the modified mark as it was.
        if (!saveDocument(file, error))
            break;
        return 0;
    case 'l':
        // Loading marks the setup modified and updates the views itself.
        if (!openDocument(file, error))
            break;
        return 0;
    case 'a': {
        const ApplyResult applied = applySetup();
        // A setup that stopped at a range is not in the hardware: it stays modified.
        if (applied.failedList >= 0)
            error = applied.message();
        else
            setModifiedFlag(false);
        updateAllViews();
        break;
    }
    case 'X':
        setModifiedFlag(false);
        updateAllViews();
        return 0;
    case 'c':
        deleteContents();
        updateAllViews();
        return 0;
    default:
        return 0;
    }
    if (error.empty())
        return 0;
    KIV_LOG(1, target_ + ": " + error);
    if (reason != nullptr)
        *reason = error;
    return -1;
}

int KivSetupDoc::addView(std::function<void()> update, std::function<void()> gone) {
    std::lock_guard lock(viewsMutex_);
    // Ids count up from 1 and are not reused, so an old id cannot remove a newer view. update is
    // called unchecked and must hold a function.
    views_[nextView_] = {std::move(update), std::move(gone)};
    return nextView_++;
}

void KivSetupDoc::removeView(int id) {
    std::lock_guard lock(viewsMutex_);
    views_.erase(id);
}

void KivSetupDoc::updateAllViews() {
    // The callbacks are copied so that an update may itself add or remove views without locking
    // viewsMutex_ twice; such a change counts from the next call.
    std::vector<std::function<void()>> views;
    {
        std::lock_guard lock(viewsMutex_);
        for (auto& [id, view] : views_)
            views.push_back(view.update);
    }
    for (auto& update : views)
        update();
}
