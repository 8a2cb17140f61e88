/*
 * Runs an analysis session of the performance window as a state machine, along with its file
 * commands. activate() arms the engine and starts the host's timer; from then on timerStep()
 * compares the processor's running state and the engine's pass status with runState_ to move on.
 * enabled_ covers the whole session and decides which commands are offered, while capturing_ marks
 * the part in which data is being gathered. A finished session arms itself again once the
 * processor stops, until stop() or an error ends it.
 */
#include "KivTrace/perf/KivPerfAnlModel.h"

#include <utility>

#include "KivTrace/perf/KivPerfAnlPicture.h"
#include "KivTrace/perf/PrfAnl.h"
#include "platform/MessageSink.h"

namespace {

// An empty text shows no box, so callers can pass on an engine error that has no wording.
void showError(const std::string& text) {
    if (!text.empty())
        platform::showMessage({text, "", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
}

bool askYes(const std::string& text) {
    return platform::showMessage({text, "", platform::MessageButtons::YesNo,
                                  platform::MessageIcon::Question}) == platform::AnswerYes;
}

} // namespace

KivPerfAnlModel::KivPerfAnlModel(KivPerfAnlHost& host, PrfAnl* engine, PrfAnlTarget* cpu,
                                 std::string docTitle)
    : host_(host), engine_(engine), cpu_(cpu), docTitle_(std::move(docTitle)) {}

void KivPerfAnlModel::startUp() {
    std::string name;
    if (engine_ != nullptr && engine_->getFileName(name))
        host_.setTitle(title());
    host_.redraw();
}

// Without a processor object the answer is "not running".
bool KivPerfAnlModel::running() const {
    return cpu_ != nullptr && cpu_->isRunning();
}

bool KivPerfAnlModel::isCommandEnabled(int id) const {
    switch (id) {
    case Activate:
    case Settings:
    case Clear:
    case OpenFile:
    case SaveAs:
        // Without an engine (a target without the hardware, or one whose target went) these do nothing,
        // so they are not offered either.
        return engine_ != nullptr && !enabled_;
    case Stop:
        return enabled_ != 0;
    default:
        return false;
    }
}

void KivPerfAnlModel::onCommand(int id) {
    // Repeats the check made for the menu, so a command arriving in the wrong state does nothing.
    if (!isCommandEnabled(id))
        return;
    switch (id) {
    case Activate:
        activate();
        break;
    case Stop:
        stop();
        break;
    case Clear:
        clearSettings();
        break;
    case OpenFile:
        openFile();
        break;
    case SaveAs:
        saveAs();
        break;
    default:
        break;
    }
}

// The state changes only after the engine has accepted, so every refusal leaves the session off
// with no timer running. The settings dialog is closed before that, and stays closed if the engine
// then refuses.
void KivPerfAnlModel::activate() {
    if (engine_ == nullptr || enabled_)
        return;
    if (running()) {
        showError("Cannot activate analysis when processor is running.\nStop processor and try once again");
        runState_ = IdleRunning;
        return;
    }
    if (host_.isSettingsDialogOpen()) {
        if (!askYes(
                "SETTINGS dialog box should be closed before analysis is activated.\nDo you want to close "
                "the dialog box now ?"))
            return;
        host_.closeSettingsDialog();
    }
    std::string error;
    if (!engine_->activate(error)) {
        showError(error);
        return;
    }
    enabled_ = 1;
    capturing_ = 0;
    status("Analysis enabled");
    host_.startTimer();
    runState_ = Armed;
    pass_ = 1;
}

// Does not touch the engine: each caller gets here after the engine was told to disable.
void KivPerfAnlModel::endAnalysis() {
    enabled_ = 0;
    capturing_ = 0;
    status("Analysis disabled");
    host_.killTimer();
}

// While Armed nothing has been captured, so the session ends at once. During a pass the engine is
// disabled but enabled_ and the timer stay on, because timerStep() still has to collect the
// results and finish the abort. In Finished the last pass has already disabled the engine, so only
// the session is closed.
void KivPerfAnlModel::stop() {
    std::string error;
    switch (runState_) {
    case Armed:
        status("Analysis disabled");
        host_.killTimer();
        enabled_ = 0;
        capturing_ = 0;
        if (!engine_->disable(error))
            showError(error);
        runState_ = Idle;
        break;
    case Capturing:
    case Interrupted:
        status("Aborting ...");
        if (!engine_->disable(error))
            showError(error);
        runState_ = runState_ == Capturing ? Aborting : AbortingStopped;
        break;
    case Finished:
        endAnalysis();
        runState_ = IdleRunning;
        break;
    default:
        break;
    }
}

void KivPerfAnlModel::readResults() {
    // A failed read is reported and the session goes on; the view is redrawn either way.
    if (!engine_->readResults())
        showError("Error reading Performance Analysis results");
    host_.redraw();
}

// The common way out when an engine call fails in a step: disable, end the session and settle in
// the idle state that fits the processor.
void KivPerfAnlModel::errorStep(bool isRunning) {
    std::string error;
    if (!engine_->disable(error))
        showError(error);
    endAnalysis();
    runState_ = isRunning ? IdleRunning : Idle;
}

void KivPerfAnlModel::finishAborted(std::int32_t next) {
    status("Finished");
    readResults();
    endAnalysis();
    runState_ = next;
}

// Arms the engine for another run within the same session, so enabled_ and the timer are left as
// they are. On failure errorStep() has already ended the session, and the caller must not set a
// state of its own.
bool KivPerfAnlModel::reactivate(bool isRunning) {
    std::string error;
    if (!engine_->activate(error)) {
        showError(error);
        errorStep(isRunning);
        return false;
    }
    pass_ = 1;
    runState_ = Armed;
    return true;
}

// One tick makes at most one state transition, not counting the error exit. busy_ turns away a
// tick that arrives while an earlier step is still under way.
void KivPerfAnlModel::timerStep() {
    if (busy_ || engine_ == nullptr)
        return;
    busy_ = 1;
    // Read once, so all decisions of this step rest on the same answer.
    const bool isRunning = running();
    const std::uint32_t passes = engine_->passes();
    std::uint8_t passStatus = 0;
    // The status of the pass, or the error step when it cannot be had.
    const auto queried = [&] {
        if (engine_->queryStatus(passStatus))
            return true;
        // The state is already final after this, so callers only have to leave their case.
        errorStep(isRunning);
        return false;
    };
    std::string error;
    switch (runState_) {
    case Armed:
        if (isRunning) {
            capturing_ = 1;
            status(perfAnlCapturingText(pass_, passes));
            runState_ = Capturing;
        }
        break;
    case Capturing:
        // A stopped processor is only noted here; the next tick asks in Interrupted whether the
        // pass was complete.
        if (!isRunning) {
            runState_ = Interrupted;
        } else if (queried() && passStatus == 1) {
            status("Finishing ...");
            readResults();
            // With three passes, the ends of passes 1 and 2 raise pass_ to 2 and 3, and the end of
            // pass 3 disables the engine and finishes. With one pass the first end is the last.
            if (pass_ >= passes) {
                if (!engine_->disable(error)) {
                    showError(error);
                    errorStep(isRunning);
                    break;
                }
                capturing_ = 0;
                status("Finished");
                runState_ = Finished;
            } else {
                ++pass_;
                status(perfAnlCapturingText(pass_, passes));
            }
        }
        break;
    case Finished:
        // Waits for the processor to stop, the same condition that activate() sets for arming.
        if (!isRunning)
            reactivate(isRunning);
        break;
    case Aborting:
        // The pass being aborted may end while the processor runs or after it stops, so both
        // states wait for status 1 before reading.
        if (!isRunning) {
            runState_ = AbortingStopped;
        } else if (queried() && passStatus == 1) {
            finishAborted(IdleRunning);
        }
        break;
    case AbortingStopped:
        // A processor started again during the abort ends the session without reading results.
        if (isRunning) {
            endAnalysis();
            runState_ = IdleRunning;
        } else if (queried() && passStatus == 1) {
            finishAborted(Idle);
        }
        break;
    case Interrupted:
        if (!queried())
            break;
        // The pass was complete when the processor stopped: its results are read and the engine is
        // armed again. If it was not, a restarted processor begins again at pass 1; until then the
        // state stays.
        if (passStatus == 1) {
            status("Finishing ...");
            readResults();
            capturing_ = 0;
            status("Finished");
            reactivate(isRunning);
        } else if (isRunning) {
            capturing_ = 1;
            pass_ = 1;
            status(perfAnlCapturingText(pass_, passes));
            runState_ = Capturing;
        }
        break;
    default:
        break;
    }
    // Every case leaves with break to reach this line; a return from inside the switch would block
    // all later ticks.
    busy_ = 0;
}

void KivPerfAnlModel::clearSettings() {
    if (engine_ == nullptr || !askYes("Clear all settings.\nAre you sure ?"))
        return;
    engine_->clearAll();
    host_.redraw();
    if (host_.isSettingsDialogOpen())
        host_.refillSettingsDialog();
}

std::string KivPerfAnlModel::title() const {
    // Takes the document title up to its first space, or all of it if there is none: "Perf 1" with
    // file "a.dat" gives "Perf - {a.dat}".
    std::string t = docTitle_.substr(0, docTitle_.find(' '));
    std::string name;
    if (engine_ != nullptr && engine_->getFileName(name))
        t += " - {" + name + "}";
    return t;
}

// Answering No or failing to save does not stop the caller; there is no way to cancel from here.
void KivPerfAnlModel::askToSaveChanges() {
    if (engine_ == nullptr || !engine_->isModified())
        return;
    std::string name;
    if (engine_->getFileName(name)) {
        if (askYes("Would you like to save the changes made in \"" + name + "\" ?")) {
            std::string error;
            if (!engine_->save(name, error))
                showError(error);
        }
    } else if (askYes("Would you like to save the changes made in a new file ?")) {
        saveAs();
    }
}

void KivPerfAnlModel::openFile() {
    std::string path;
    if (engine_ == nullptr || !host_.chooseFile(false, path))
        return;
    // Asked only after a file was chosen, so cancelling the choice has no effect, and before
    // load(), while the engine still holds the changes.
    askToSaveChanges();
    std::string error;
    const bool loaded = engine_->load(path, error);
    // The name is read back from the engine whether or not loading succeeded, so the title matches
    // what it now reports.
    host_.setTitle(title());
    if (!loaded)
        showError(error);
    host_.redraw();
    if (host_.isSettingsDialogOpen())
        host_.refillSettingsDialog();
}

void KivPerfAnlModel::saveAs() {
    std::string path;
    if (engine_ == nullptr || !host_.chooseFile(true, path))
        return;
    std::string before;
    engine_->getFileName(before);
    std::string error;
    if (!engine_->save(path, error)) {
        showError(error);
        return;
    }
    std::string after;
    engine_->getFileName(after);
    // Saving under the same name leaves the title alone.
    if (after != before)
        host_.setTitle(title());
}

// Refuses only when the user declines to abort a capture. Clearing capturing_ here also keeps a
// following destroy() from disabling the engine a second time.
bool KivPerfAnlModel::canClose() {
    if (capturing_) {
        if (!askYes("Performance Analysis is in progress.\nDo you really want to close the window and abort "
                    "analysis session ?"))
            return false;
        askToSaveChanges();
        std::string error;
        if (engine_ != nullptr)
            engine_->disable(error);
        host_.killTimer();
        enabled_ = 0;
        capturing_ = 0;
        return true;
    }
    askToSaveChanges();
    return true;
}

// The pointers are dropped without a call to the engine or a question about saving. With engine_
// null, isCommandEnabled() turns every command down and timerStep() returns at once.
void KivPerfAnlModel::engineGone() {
    host_.killTimer();
    engine_ = nullptr;
    cpu_ = nullptr;
    enabled_ = 0;
    capturing_ = 0;
    pass_ = 0;
    runState_ = Idle;
    status(PRF_ANL_NOT_SUPPORTED);
}

// Ends a capture still in progress without asking, since the window is already going; an error
// from disable() is not shown.
void KivPerfAnlModel::destroy() {
    if (capturing_ && engine_ != nullptr) {
        std::string error;
        engine_->disable(error);
        host_.killTimer();
        enabled_ = 0;
        capturing_ = 0;
    }
    askToSaveChanges();
}
