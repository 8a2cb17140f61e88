/*
 * Keeps the list of address ranges to measure, programs the enabled ones into the measuring
 * hardware and turns its tick counts into microseconds and shares. connect asks the hardware for
 * its limits and sizes the result arrays; until it succeeds, adding, changing and measuring are
 * refused. activate then evaluates and checks the ranges and starts a pass, and readResults
 * fetches the counts. Results come back by slot, the position among the enabled items, so list and
 * enabled flags must not change between the two. mutex_ guards the shared state, and registered
 * windows hear of re-evaluated ranges and of the engine's end.
 */
#include "KivTrace/perf/PrfAnl.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "KivTrace/perf/PrfAnlResultWords.h"
#include "interfaces/CevEval.h"
#include "interfaces/IOrvEmu.h"
#include "platform/MessageSink.h"

namespace {

constexpr const char* notSupported = PRF_ANL_NOT_SUPPORTED;
// Given out for every time when the clock is 0, where a division would yield no usable number.
constexpr double noClockMarker = 1.2345678e-07;
constexpr double defaultClockMHz = 10.0;

// find cuts the wanted name too, so an overlong name still matches its stored form.
std::string cutName(const std::string& name) {
    return name.substr(0, PrfAnl::maxNameLength);
}

bool sameName(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The escape {7, query} of the measuring hardware; the answer is `size` bytes, little-endian.
bool perfQuery(IOrvEmu* emu, std::uint8_t query, std::uint16_t size, std::uint32_t& value) {
    const std::uint8_t request[2] = {7, query};
    std::uint8_t answer[4] = {};
    std::uint16_t length = size;
    if (emu->KivEscape(2, request, &length, answer) != ORV_EMU_OK)
        return false;
    value = 0;
    // Builds the value from the highest byte down: 0x10, 0x02, 0, 0 become 0x210. answer has four
    // bytes, so size may be 4 at most. On a failed escape value keeps its old content.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | answer[i];
    return true;
}

// The difference is taken in 32 bits and read as signed, so it also measures across the top of the
// address space: 0xFFFFFFF0 and 0x10 are 32 apart. The widening lets llabs take the most negative
// value.
std::uint64_t distance(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint64_t>(std::llabs(std::int64_t{static_cast<std::int32_t>(a - b)}));
}

} // namespace

void PrfAnl::rebind(IOrvEmu* emu) {
    const std::lock_guard lock(mutex_);
    // Only the pointer is exchanged; limits, result arrays and connected_ stay as the last connect
    // left them.
    emu_ = emu;
}

bool PrfAnl::connect(IOrvEmu* emu) {
    const std::lock_guard lock(mutex_);
    emu_ = emu;
    // connected_ falls first and is raised only at the end, so each early return leaves the engine
    // disconnected. The ranges are kept throughout.
    connected_ = 0;
    if (emu == nullptr)
        return false;
    counts_.clear();
    totals_.clear();
    mins_.clear();
    maxs_.clear();
    std::uint8_t implemented = 0;
    if (emu->KivIsImplemented("PerfEnable", &implemented) != ORV_EMU_OK || implemented == 0)
        return false;
    std::uint32_t gap = 0;
    std::uint32_t size = 0;
    std::uint32_t ranges = 0;
    if (!perfQuery(emu, 1, 4, gap) || !perfQuery(emu, 2, 4, size) || !perfQuery(emu, 3, 4, ranges))
        return false;
    minGap_ = gap;
    minRangeSize_ = size;
    maxRanges_ = ranges;
    // The times take two words for each slot, which prfAnlTicks joins, the counts one.
    counts_.assign(maxRanges_, 0);
    totals_.assign(2 * std::size_t{maxRanges_}, 0);
    mins_.assign(2 * std::size_t{maxRanges_}, 0);
    maxs_.assign(2 * std::size_t{maxRanges_}, 0);
    totalTicks_ = 0;
    auxTicks_ = 0;
    connected_ = 1;
    return true;
}

void PrfAnl::setPasses(std::uint32_t n) {
    const std::lock_guard lock(mutex_);
    if (n == passes_)
        return;
    passes_ = n;
    modified_ = 1;
}

bool PrfAnl::getFileName(std::string& out) const {
    const std::lock_guard lock(mutex_);
    out = fileName_;
    return !fileName_.empty();
}

bool PrfAnl::getItem(std::uint32_t i, PrfAnlItem& out) const {
    const std::lock_guard lock(mutex_);
    if (i >= rangeCount_)
        return false;
    out = items_[i];
    return true;
}

// Takes no lock; the range methods call it with mutex_ held. Case is ignored, so "Main" finds
// "main".
int PrfAnl::find(const std::string& name) const {
    const std::string wanted = cutName(name);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (sameName(items_[i].name, wanted))
            return static_cast<int>(i);
    return -1;
}

bool PrfAnl::evaluate(const std::string& expression, std::uint32_t& value, std::string& error) {
    if (evaluator_ == nullptr) {
        error = "Cannot evaluate " + expression;
        return false;
    }
    std::uint32_t result = 0;
    // EvalError gives null on success; on failure value is left alone and the message becomes the
    // error.
    if (const char* message = evaluator_->EvalError(expression.c_str(), &result); message != nullptr) {
        error = message;
        return false;
    }
    value = result;
    return true;
}

bool PrfAnl::evaluateItem(const std::string&, const std::string& startExpr, const std::string& endExpr,
                          Bounds& bounds, std::string& error) {
    return evaluate(startExpr, bounds.start, error) && evaluate(endExpr, bounds.end, error);
}

bool PrfAnl::checkNameText(const std::string& name, std::string& error) {
    if (name.find(',') == std::string::npos)
        return true;
    error = "Range name \"" + name + "\" cannot contain a comma";
    return false;
}

bool PrfAnl::checkSize(const std::string& name, const Bounds& bounds, std::string& error) const {
    // The sum is made in 64 bits, so a start near 0xFFFFFFFF cannot wrap to a small number and
    // pass. With a minimum of 4, 0x100 to 0x104 is accepted and 0x100 to 0x103 is not. An end
    // below the start fails as well.
    if (std::uint64_t{bounds.end} >= std::uint64_t{bounds.start} + minRangeSize_)
        return true;
    error = "Range \"" + name + "\" is too small or have incorrect address boundaries";
    return false;
}

bool PrfAnl::checkAgainst(const std::string& name, const Bounds& b, const std::string& otherName,
                          const Bounds& o, std::string& error) const {
    // All four pairs of edges must lie more than minGap_ apart. With a gap of 4, a range ending at
    // 0x1FF and one starting at 0x203 are too close; a start at 0x204 will do.
    if (distance(b.start, o.start) <= minGap_ || distance(b.start, o.end) <= minGap_ ||
        distance(b.end, o.start) <= minGap_ || distance(b.end, o.end) <= minGap_) {
        char gap[64];
        std::snprintf(gap, sizeof gap, "\nMin gap size is %lu Bytes.", static_cast<unsigned long>(minGap_));
        error = "A gap between ranges \"" + name + "\" and \"" + otherName + "\" is too small." + gap;
        return false;
    }
    // Catches ranges that cross, such as 0x100-0x200 and 0x180-0x280. A range lying wholly within
    // another, such as 0x140-0x180 in 0x100-0x200, meets neither condition and is accepted if its
    // edges keep the gap.
    if ((o.start <= b.start && b.start <= o.end && o.end <= b.end) ||
        (b.start <= o.start && o.start <= b.end && b.end <= o.end)) {
        error = "Ranges \"" + name + "\" and \"" + otherName + "\" overlap.";
        return false;
    }
    return true;
}

void PrfAnl::zeroResults(PrfAnlItem& item) {
    item.calls = 0;
    item.share = 0;
    item.total = 0;
    item.min = 0;
    item.max = 0;
    item.avg = 0;
}

bool PrfAnl::addRange(const std::string& name, const std::string& startExpr, const std::string& endExpr,
                      bool check, std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!connected_) {
        error = notSupported;
        return false;
    }
    if (name.empty() || startExpr.empty() || endExpr.empty()) {
        error = "Invalid range parameters";
        return false;
    }
    const std::string cut = cutName(name);
    if (check && !checkNameText(cut, error))
        return false;
    // A duplicate is refused even without the check, since the other methods find a range by its
    // name.
    if (find(cut) >= 0) {
        error = "Range with name \"" + cut + "\" is already defined";
        return false;
    }
    // Without the check (a file being read) a range that does not evaluate now is still kept: it is
    // evaluated again before every activation and after every load of symbols.
    Bounds bounds{0, 0};
    // Kept apart from error, so that a range added in spite of a failed evaluation does not report
    // one.
    std::string evalError;
    if (!evaluateItem(cut, startExpr, endExpr, bounds, evalError) && check) {
        error = evalError;
        return false;
    }
    if (check) {
        if (!checkSize(cut, bounds, error))
            return false;
        // Disabled ranges count here as well, whereas activate compares enabled ones only.
        for (const PrfAnlItem& other : items_)
            if (!checkAgainst(cut, bounds, other.name, {other.start, other.end}, error))
                return false;
    }
    PrfAnlItem item;
    item.enabled = 1;
    item.name = cut;
    item.startExpr = startExpr;
    item.endExpr = endExpr;
    item.start = bounds.start;
    item.end = bounds.end;
    items_.push_back(item);
    // Both counters are kept by hand and must follow every change of items_ and of an enabled
    // flag.
    ++rangeCount_;
    ++enabledCount_;
    modified_ = 1;
    return true;
}

bool PrfAnl::modifyRange(const std::string& oldName, const std::string& newName, const std::string& startExpr,
                         const std::string& endExpr, bool check, std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!connected_) {
        error = notSupported;
        return false;
    }
    if (newName.empty() || startExpr.empty() || endExpr.empty()) {
        error = "Invalid range parameters";
        return false;
    }
    const int index = oldName.empty() ? -1 : find(oldName);
    if (index < 0) {
        error = "Range \"" + oldName + "\" cannot be found";
        return false;
    }
    const std::string cut = cutName(newName);
    if (check && !checkNameText(cut, error))
        return false;
    for (int i = 0; i < index; ++i)
        if (sameName(items_[i].name, cut)) {
            error = "Range with name \"" + cut + "\" is already defined";
            return false;
        }
    Bounds bounds{0, 0};
    std::string evalError;
    if (!evaluateItem(cut, startExpr, endExpr, bounds, evalError) && check) {
        error = evalError;
        return false;
    }
    if (check) {
        if (!checkSize(cut, bounds, error))
            return false;
        for (int i = 0; i < index; ++i)
            if (!checkAgainst(cut, bounds, items_[i].name, {items_[i].start, items_[i].end}, error))
                return false;
    }
    // Nothing is written before this point, so a refused change leaves the range as it was. A
    // disabled range becomes enabled by being changed.
    PrfAnlItem& item = items_[index];
    if (!item.enabled)
        ++enabledCount_;
    item.enabled = 1;
    item.name = cut;
    item.startExpr = startExpr;
    item.endExpr = endExpr;
    item.start = bounds.start;
    item.end = bounds.end;
    // Results measured with the earlier definition no longer fit the range.
    zeroResults(item);
    modified_ = 1;
    return true;
}

bool PrfAnl::removeRange(const std::string& name) {
    const std::lock_guard lock(mutex_);
    const int index = connected_ && !name.empty() ? find(name) : -1;
    if (index < 0)
        return false;
    if (items_[index].enabled)
        --enabledCount_;
    items_.erase(items_.begin() + index);
    --rangeCount_;
    modified_ = 1;
    return true;
}

bool PrfAnl::enableRange(const std::string& name) {
    const std::lock_guard lock(mutex_);
    const int index = connected_ && !name.empty() ? find(name) : -1;
    if (index < 0)
        return false;
    // Only a real change touches counter and modified_; enabling twice still returns true.
    if (!items_[index].enabled) {
        items_[index].enabled = 1;
        ++enabledCount_;
        modified_ = 1;
    }
    return true;
}

bool PrfAnl::disableRange(const std::string& name) {
    const std::lock_guard lock(mutex_);
    const int index = connected_ && !name.empty() ? find(name) : -1;
    if (index < 0)
        return false;
    if (items_[index].enabled) {
        items_[index].enabled = 0;
        --enabledCount_;
        modified_ = 1;
    }
    return true;
}

void PrfAnl::clearAll() {
    // Works without a connection too, and leaves the file name alone.
    const std::lock_guard lock(mutex_);
    items_.clear();
    totalTime_ = 0;
    rangeCount_ = 0;
    enabledCount_ = 0;
    passes_ = 1;
    modified_ = 1;
}

void PrfAnl::clearResults() {
    const std::lock_guard lock(mutex_);
    totalTime_ = 0;
    for (PrfAnlItem& item : items_)
        zeroResults(item);
}

bool PrfAnl::updateRanges() {
    const std::lock_guard lock(mutex_);
    if (!connected_)
        return false;
    bool all = true;
    std::string error;
    for (PrfAnlItem& item : items_) {
        // Evaluates into a copy, so a failing end cannot leave a new start beside an old end. The
        // failing item keeps both old bounds and the rest go on.
        Bounds bounds{item.start, item.end};
        if (!evaluate(item.startExpr, bounds.start, error) || !evaluate(item.endExpr, bounds.end, error)) {
            all = false;
            continue;
        }
        item.start = bounds.start;
        item.end = bounds.end;
    }
    // Sent even when some items failed, as others may have moved. Sizes and gaps are not checked
    // here but at activation.
    notifyWindows();
    return all;
}

PrfAnl::~PrfAnl() {
    // One at a time: a window that forgets the engine may let another one go (a frame its dialog).
    while (!windows_.empty()) {
        PrfAnlWindow* window = windows_.front();
        windows_.erase(windows_.begin());
        window->engineGone();
    }
}

void PrfAnl::notifyWindows() {
    // A window may unregister itself while it hears of the change.
    const std::vector<PrfAnlWindow*> windows = windows_;
    for (PrfAnlWindow* window : windows)
        window->postMessage(PRF_ANL_RANGES_MESSAGE, PRF_ANL_RANGES_TAG, 0);
}

void PrfAnl::registerWindow(PrfAnlWindow* window) {
    const std::lock_guard lock(mutex_);
    if (window != nullptr && std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
}

void PrfAnl::unregisterWindow(PrfAnlWindow* window) {
    const std::lock_guard lock(mutex_);
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

bool PrfAnl::activate(std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!connected_) {
        error = notSupported;
        return false;
    }
    // Without a target the call succeeds and leaves the hardware untouched.
    if (target_ == nullptr)
        return true;
    if (!target_->isStateEstablished()) {
        error = "Cannot establish processor state";
        return false;
    }
    if (!target_->hasPower()) {
        error = "Processor has no power";
        return false;
    }
    if (target_->isInReset()) {
        error = "Processor in RESET state";
        return false;
    }
    if (target_->isRunning()) {
        error = "Processor is running";
        return false;
    }
    if (enabledCount_ == 0) {
        error = "No ranges to analyze";
        return false;
    }
    if (enabledCount_ > maxRanges_) {
        char text[80];
        std::snprintf(text, sizeof text, "Too many ranges to analyze, max allowed is %lu",
                      static_cast<unsigned long>(maxRanges_));
        error = text;
        return false;
    }
    // The ranges are checked with their values of now (symbols may have been loaded since they were
    // typed), and the hardware gets the values that were checked.
    std::vector<Bounds> fresh;
    std::vector<const PrfAnlItem*> enabled;
    for (const PrfAnlItem& item : items_) {
        if (!item.enabled)
            continue;
        Bounds bounds{0, 0};
        if (!evaluateItem(item.name, item.startExpr, item.endExpr, bounds, error) ||
            !checkSize(item.name, bounds, error))
            return false;
        // fresh and enabled grow together, so an index means the same range in both; no item is
        // altered until all checks have passed.
        fresh.push_back(bounds);
        enabled.push_back(&item);
    }
    for (std::size_t i = 0; i < fresh.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (!checkAgainst(enabled[i]->name, fresh[i], enabled[j]->name, fresh[j], error))
                return false;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> ends;
    std::size_t k = 0;
    for (PrfAnlItem& item : items_) {
        if (!item.enabled)
            continue;
        // k advances only for enabled items, which picks the bounds stored for the same item
        // above.
        item.start = fresh[k].start;
        item.end = fresh[k].end;
        ++k;
        starts.push_back(item.start);
        ends.push_back(item.end);
    }
    // Ranges are programmed before measuring is enabled, and a failure there skips PerfEnable. A
    // range's place in these arrays is the slot its results are read from later.
    if (emu_->PerfSetRanges(static_cast<std::uint32_t>(starts.size()), starts.data(), ends.data()) !=
            ORV_EMU_OK ||
        emu_->PerfEnable() != ORV_EMU_OK) {
        error = "Activation rejected by OrvEmu layer";
        return false;
    }
    return true;
}

bool PrfAnl::disable(std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!connected_)
        return false;
    if (emu_->PerfDisable() != ORV_EMU_OK) {
        error = "Disable rejected by OrvEmu layer";
        return false;
    }
    return true;
}

bool PrfAnl::queryStatus(std::uint8_t& status) {
    const std::lock_guard lock(mutex_);
    std::uint32_t value = 0;
    if (!connected_ || !perfQuery(emu_, 4, 1, value))
        return false;
    status = static_cast<std::uint8_t>(value);
    return true;
}

void PrfAnl::determineClock() {
    if (clockKnown_)
        return;
    // Set before the outcome is known, so the properties are asked and the warning shown once
    // only.
    clockKnown_ = 1;
    // A clock property of 0 says nothing about the clock; taken as a clock it would turn every time into
    // the marker of a missing one.
    std::uint32_t kHz = 0;
    if (target_ != nullptr && ((target_->getPropertyUInt("TRCFREQ", &kHz) && kHz != 0) ||
                               (target_->getPropertyUInt("CLKFREQ", &kHz) && kHz != 0))) {
        // The properties are in kHz: 25000 gives 25.0 MHz. TRCFREQ is preferred to CLKFREQ.
        clockMHz_ = kHz / 1000.0;
        return;
    }
    platform::showMessage(
        {"Cannot get clock frequency !\nUsing default 10.0 MHz frequency for timing evaluations.", "",
         platform::MessageButtons::Ok, platform::MessageIcon::Warning});
    clockMHz_ = defaultClockMHz;
}

bool PrfAnl::readResults() {
    const std::lock_guard lock(mutex_);
    if (!connected_)
        return false;
    determineClock();
    std::uint32_t total[2] = {};
    std::uint32_t aux[2] = {};
    // The arrays were sized for maxRanges_ slots by connect. If the call fails, the items keep
    // their previous results.
    if (emu_->PerfGetResults(total, aux, counts_.data(), mins_.data(), maxs_.data(), totals_.data()) !=
        ORV_EMU_OK)
        return false;
    totalTicks_ = prfAnlTicks(total, 0);
    auxTicks_ = prfAnlTicks(aux, 0);
    const double clock = clockMHz_;
    // Ticks divided by MHz are microseconds: 2500 ticks at 10 MHz make 250.
    const auto time = [clock](double ticks) { return clock == 0 ? noClockMarker : ticks / clock; };
    totalTime_ = time(static_cast<double>(static_cast<std::int64_t>(totalTicks_)));
    std::uint32_t k = 0;
    for (PrfAnlItem& item : items_) {
        if (!item.enabled)
            continue;
        // Enabled items beyond the last slot keep their earlier results, and the arrays are not
        // read past their end.
        if (k >= maxRanges_)
            break;
        const std::uint64_t ticks = prfAnlTicks(totals_.data(), k);
        item.calls = counts_[k];
        item.total = time(static_cast<double>(ticks));
        item.min = time(static_cast<double>(prfAnlTicks(mins_.data(), k)));
        item.max = time(static_cast<double>(prfAnlTicks(maxs_.data(), k)));
        // Divides whole ticks: 7 ticks in 2 calls average 3. Without calls the average is 0.
        item.avg = time(static_cast<double>(item.calls == 0 ? 0 : ticks / item.calls));
        // Whole percent, rounded down: 377 of 1000 ticks give 37. The test of totalTicks_ prevents
        // a division by zero.
        item.share = ticks == 0 || totalTicks_ == 0 ? 0 : static_cast<double>(ticks * 100 / totalTicks_);
        ++k;
    }
    modified_ = 1;
    return true;
}
