/*
 * Carries out the dialog's operations on the engine and keeps a copy of its ranges for display.
 * Rows are copied by fill() in engine order, so a row index serves for getItem() too, while
 * modifying, removing and toggling go by the row's name. After a successful change the copy is
 * brought up to date before the host redraws the view. Operations other than viewAt() reset the
 * press count, so its alternation between start and end begins anew.
 */
#include "KivTrace/perf/KivPerfAnlDlgModel.h"

#include <atomic>
#include <cstdio>

#include "KivTrace/perf/PrfAnl.h"
#include "platform/MessageSink.h"

namespace {

// Set for the lifetime of a model, so isOpen() can answer without having an object.
std::atomic<bool> dialogOpen{false};

// Keeps the part before the first colon: "ABC:View" becomes "ABC:PerformanceAnalysisSettings". The
// search starts at 1, so a title whose only colon is its first character is returned unchanged,
// like one with no colon.
std::string settingsTitle(const std::string& viewTitle) {
    const std::size_t colon = viewTitle.find(':', 1);
    if (colon == std::string::npos)
        return viewTitle;
    return viewTitle.substr(0, viewTitle.find(':')) + ":PerformanceAnalysisSettings";
}

} // namespace

KivPerfAnlDlgModel::KivPerfAnlDlgModel(PrfAnl& engine, KivPerfAnlDlgHost& host, const std::string& viewTitle)
    : engine_(engine), host_(host), title_(settingsTitle(viewTitle)) {
    dialogOpen = true;
    fill();
}

KivPerfAnlDlgModel::~KivPerfAnlDlgModel() {
    dialogOpen = false;
}

bool KivPerfAnlDlgModel::isOpen() {
    return dialogOpen;
}

// The engine has no separate method setting: exactly one pass is read as RealTime, any other count
// as Statistical. Statistical chosen with the count still at 1 therefore turns back to RealTime at
// the next fill().
void KivPerfAnlDlgModel::fill() {
    rows_.clear();
    PrfAnlItem item;
    for (std::uint32_t i = 0; engine_.getItem(i, item); ++i) {
        char range[40];
        // Pads to at least four hex digits, so 0x80 and 0x1FF give "0080 - 01FF"; the casts match
        // the long format.
        std::snprintf(range, sizeof range, "%04lX - %04lX", static_cast<unsigned long>(item.start),
                      static_cast<unsigned long>(item.end));
        rows_.push_back(
            {item.enabled != 0, item.name, range, "[\"" + item.startExpr + "\" - \"" + item.endExpr + "\"]"});
    }
    method_ = engine_.passes() == 1 ? RealTime : Statistical;
    passes_ = static_cast<int>(engine_.passes());
    // With the last of three rows selected and one removed, 2 becomes 1; an empty list gives -1,
    // no selection. The size is cast to int because -1 compared as unsigned would count as huge.
    if (selected_ >= static_cast<int>(rows_.size()))
        selected_ = static_cast<int>(rows_.size()) - 1;
}

void KivPerfAnlDlgModel::select(int row) {
    viewAtClicks_ = 0;
    selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

void KivPerfAnlDlgModel::setFields(const std::string& name, const std::string& from, const std::string& to) {
    viewAtClicks_ = 0;
    name_ = name;
    from_ = from;
    to_ = to;
}

// Only tests that something was typed; whether the expressions are acceptable is for the engine to
// decide.
bool KivPerfAnlDlgModel::canAdd() const {
    return !name_.empty() && !from_.empty() && !to_.empty();
}

bool KivPerfAnlDlgModel::canReplace() const {
    return canAdd() && selected_ >= 0;
}

void KivPerfAnlDlgModel::failed(const std::string& error) {
    platform::showMessage({error, "", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
    host_.focusName();
}

void KivPerfAnlDlgModel::add() {
    viewAtClicks_ = 0;
    std::string error;
    if (!engine_.addRange(name_, from_, to_, true, error)) {
        failed(error);
        return;
    }
    fill();
    host_.redrawView();
}

void KivPerfAnlDlgModel::replace() {
    viewAtClicks_ = 0;
    if (selected_ < 0)
        return;
    std::string error;
    // The old name from the row identifies the range and the field gives the new one, so this can
    // also rename.
    if (!engine_.modifyRange(rows_[selected_].name, name_, from_, to_, true, error)) {
        failed(error);
        return;
    }
    fill();
    host_.redrawView();
}

// Copies the range into the fields and leaves the engine untouched; replace() is what writes an
// edit back.
void KivPerfAnlDlgModel::change() {
    viewAtClicks_ = 0;
    PrfAnlItem item;
    if (selected_ < 0 || !engine_.getItem(static_cast<std::uint32_t>(selected_), item))
        return;
    name_ = item.name;
    from_ = item.startExpr;
    to_ = item.endExpr;
    host_.focusName();
}

void KivPerfAnlDlgModel::remove() {
    viewAtClicks_ = 0;
    if (selected_ < 0 || !engine_.removeRange(rows_[selected_].name))
        return;
    fill();
    host_.redrawView();
}

void KivPerfAnlDlgModel::clearAll() {
    viewAtClicks_ = 0;
    if (platform::showMessage({"Clear all settings.\nAre you sure ?", "", platform::MessageButtons::YesNo,
                               platform::MessageIcon::Question}) != platform::AnswerYes)
        return;
    engine_.clearAll();
    selected_ = -1;
    fill();
    host_.redrawView();
}

void KivPerfAnlDlgModel::viewAt() {
    PrfAnlItem item;
    if (selected_ < 0 || !engine_.getItem(static_cast<std::uint32_t>(selected_), item))
        return;
    // The first press shows the start, the second the end, the third the start again. The pattern
    // keeps the title's prefix, so "ABC:PerformanceAnalysisSettings" gives "ABC:*".
    ++viewAtClicks_;
    const std::size_t colon = title_.find(':');
    const std::string pattern = colon == std::string::npos ? "*" : title_.substr(0, colon) + ":*";
    host_.showAddress(pattern, viewAtClicks_ % 2 == 1 ? item.start : item.end);
}

void KivPerfAnlDlgModel::setMethod(int method) {
    viewAtClicks_ = 0;
    method_ = method == RealTime ? RealTime : Statistical;
    if (method_ != RealTime)
        return;
    // Real-time means one pass, so the engine is set at once, and the view is redrawn only if its
    // count differed.
    passes_ = 1;
    if (engine_.passes() != 1) {
        engine_.setPasses(1);
        host_.redrawView();
    }
}

void KivPerfAnlDlgModel::setPasses(int passes) {
    viewAtClicks_ = 0;
    // Stored even when the engine will not get it, so a refill shows the number as typed.
    passes_ = passes;
    // Half-typed or cleared numbers do not reach the engine: a measurement has at least one pass.
    if (passes < 1 || static_cast<std::uint32_t>(passes) == engine_.passes())
        return;
    engine_.setPasses(static_cast<std::uint32_t>(passes));
    host_.redrawView();
}

void KivPerfAnlDlgModel::toggle(int row) {
    viewAtClicks_ = 0;
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    const bool on = !rows_[row].enabled;
    // The copied row flips only after the engine agrees, which keeps both alike without a full
    // fill().
    if (on ? engine_.enableRange(rows_[row].name) : engine_.disableRange(rows_[row].name)) {
        rows_[row].enabled = on;
        host_.redrawView();
    }
}

void KivPerfAnlDlgModel::setEnabled(bool on) {
    // toggle() inverts, so a range already in the wanted state must be left out.
    if (selected_ >= 0 && rows_[selected_].enabled != on)
        toggle(selected_);
    viewAtClicks_ = 0;
}
