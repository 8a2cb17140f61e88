/*
 * Runs one load from start to finish and reports it to the view. run() picks the path by file
 * kind: fileBranch() has the target transfer a hex, S-record or binary file, while objectBranch()
 * pumps the target's image and then deals with breakpoints, line marks and symbols. Both leave
 * their outcome in status_ and autoCloseAsked_, which run() passes on at the end. run_.stop is
 * shared with the window's side: progressCallback() turns a stop into a return of 1, and status
 * text is held back while the state is Closing.
 */
#include "KivLoad/KivLoadWorker.h"

#include <chrono>
#include <cstdio>

#include "core/KivframeDebug.h"

namespace {

constexpr std::uint32_t writeFlags = 0x1;
constexpr std::uint32_t verifyFlags = 0x2;
constexpr std::uint32_t firstBlockVerify = 0x20;
// In milliseconds, so about six progress reports a second at most.
constexpr std::int64_t progressInterval = 166;
constexpr std::uint32_t loadingStateMask = 0x80000200u;
constexpr int drmAllBreakpoints = 0;
// The debug-resource layer keeps complex events under kind 4; a load must never clear those.
constexpr int drmLineMarks = 5;

// The text lives in a per-thread buffer that the next call on that thread overwrites, so callers
// copy it into status_ at once. Both switches on with "Code" gives "Code loaded and verified";
// both off gives "Done" whatever the name.
const char* resultText(bool load, bool verify, const char* what) {
    static thread_local std::string text;
    if (load && verify)
        text = std::string(what) + " loaded and verified";
    else if (load)
        text = std::string(what) + " loaded";
    else if (verify)
        text = std::string(what) + " verified";
    else
        text = "Done";
    return text.c_str();
}

} // namespace

// Not moved by changes to the system time, so it suits intervals; the value is no time of day.
std::int64_t KivLoadWorker::steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void KivLoadWorker::status(const std::string& text) {
    if (run_.stop != KivLoadRunState::Closing)
        view_.postStatus(text);
}

// Puts the last address stored by progressCallback() into an error text: with 0x1F00, "Write error
// at 0x%X" becomes "Write error at 0x1F00". The format must hold exactly one unsigned conversion.
std::string KivLoadWorker::at(const char* format) const {
    char text[64];
    std::snprintf(text, sizeof text, format, unsigned(currentAddress_.load()));
    return text;
}

std::int32_t KivLoadWorker::progressCallback(std::uint32_t address, std::uint32_t, std::uintptr_t user) {
    auto* self = reinterpret_cast<KivLoadWorker*>(user);
    if (!self || self->run_.stop != KivLoadRunState::Running)
        return 1;
    // Stored before the interval check, so that at() has the newest address even when no progress
    // text was posted for it.
    self->currentAddress_ = address;
    const std::int64_t now = self->clock_();
    // After a report at 1000 the next is due at 1166; earlier calls return 0 and the transfer goes
    // on without a post.
    if (now < self->nextProgress_)
        return 0;
    self->nextProgress_ = now + progressInterval;
    if (self->run_.stop == KivLoadRunState::Running) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %s at 0x%04lX ...", self->verb_, self->spaceName_.c_str(),
                      static_cast<unsigned long>(address));
        self->view_.postStatus(text);
        self->view_.postProgress(false);
    }
    return 0;
}

// The log is posted only when something was written to the flash terminal. fileBranch() writes the
// errors of beforeLoad() and afterLoad() there itself, which is how they reach this log.
std::string KivLoadWorker::reportFlashError(std::string message) {
    if (!message.empty())
        message += ". ";
    if (flashTerminal_.length() > 0 && run_.stop != KivLoadRunState::Closing)
        view_.postFlashLog(std::string("Programming log:\n\n") + flashTerminal_.text());
    return message;
}

void KivLoadWorker::run() {
    spaceName_.clear();
    // The request gave the stop state back before starting the worker; setting it again here would
    // release a window that began to close meanwhile while the worker still reports to it.
    if (run_.stop != KivLoadRunState::Closing) {
        view_.postStatus("");
        view_.postProgress(true);
    }
    target_.bindFlashTerminal(flashTerminal_);
    if (settings_.isHex() || settings_.isSrec() || settings_.isBinary())
        fileBranch();
    else
        objectBranch();

    if (run_.stop != KivLoadRunState::Closing) {
        view_.postStatus(status_);
        view_.postProgress(true);
    }
    // Countdown and busy are set before postIdle(), so the view finds their final values when it
    // handles the message.
    run_.autoCloseCountdown = autoCloseAsked_ ? 2 : 0;
    run_.busy = false;
    view_.postIdle();
    target_.releaseFlashTerminal();
    if (objectBranchRan_ && settings_.openModules && settings_.loadSymbols)
        target_.openModulesWindow();
    // Last: a closing window waits for this and may go at once.
    run_.stop = KivLoadRunState::Running;
}

void KivLoadWorker::fileBranch() {
    const bool binary = settings_.isBinary();
    const bool hex = settings_.isHex();
    const char* format = binary ? "bin" : hex ? "hex" : "srec";
    const std::uint32_t from = settings_.limitRange ? settings_.fromValue : 0;
    const std::uint32_t to = settings_.limitRange ? settings_.toValue : 0xFFFFFFFF;
    const std::uint32_t loadFlags = settings_.verifyCode ? writeFlags | firstBlockVerify : writeFlags;
    // File and memory are found before the memory layer or the flash programmer hear of a load, so that
    // every load they are told of is also completed.
    std::string fileName = settings_.fileName;
    // The usual extension is tried only when the name as given is missing: "prog" becomes
    // "prog.hex" for a hex file. The completed name is then the one transferred.
    int check = target_.checkFile(fileName);
    if (check == IKivLoadWorkerTarget::FileMissing) {
        fileName += binary ? ".bin" : hex ? ".hex" : ".sre";
        check = target_.checkFile(fileName);
    }
    if (check == IKivLoadWorkerTarget::FileMissing) {
        status_ = "Cannot open file";
        return;
    }
    if (check != IKivLoadWorkerTarget::FileReady) {
        KIV_LOG(KivframeDebug::Plain, "No dataSrc available");
        status_ = "Cannot access memory";
        return;
    }
    // There is no return between here and notifyLoad(3), so an accepted notifyLoad(2) gets its
    // closing call after a failure or cancel too.
    const bool memory = settings_.setStartPc && target_.notifyLoad(2);
    std::optional<std::uint32_t> start;
    int result = 0;
    auto transfer = [&](std::uint32_t flags) {
        // Zero lets the first callback of each transfer through, so a change from "Loading" to
        // "Verifying" shows without waiting out the interval.
        nextProgress_ = 0;
        return target_.transferFile(format, fileName, from, to, settings_.offsetValue, flags,
                                    &progressCallback, reinterpret_cast<std::uintptr_t>(this), start);
    };
    if (settings_.loadCode) {
        verb_ = "Loading";
        // A refusal becomes -2 and so ends in the write-error text with the flash error in the
        // log. afterLoad() is still called, and is told false.
        if (!target_.beforeLoad()) {
            result = -2;
            flashTerminal_.Puts((target_.flashError() + "\n").c_str());
        } else {
            // Read back during a load into flash, the first piece would be written twice; the verify
            // pass after the load reads it all.
            result = transfer(target_.loadsIntoFlash() ? writeFlags : loadFlags);
        }
        // Flash writes may be held back until the end: a load whose last writes fail did not load.
        if (!target_.afterLoad(result == 0) && result == 0) {
            result = -2;
            flashTerminal_.Puts((target_.flashError() + "\n").c_str());
        }
    }
    if (settings_.verifyCode && result == 0) {
        verb_ = "Verifying";
        result = transfer(verifyFlags);
    }
    // 1 is the value progressCallback() returns on a stop, hence "Canceled". Auto-close is asked
    // for only after 0, so a failure stays on view.
    switch (result) {
    case 0:
        status_ = resultText(settings_.loadCode, settings_.verifyCode, binary ? "Binary file" : "File");
        autoCloseAsked_ = settings_.autoClose;
        break;
    case 1:
        status_ = "Canceled";
        break;
    case -1:
        status_ = "Invalid offset/address range";
        break;
    case -2:
        status_ = reportFlashError(at("Write error at 0x%X"));
        break;
    case -3:
        status_ = reportFlashError(at("Read error at 0x%X"));
        break;
    case -4:
        status_ = at("Verify failed at 0x%X");
        break;
    case -5:
        status_ = binary ? "Data transfer failure" : hex ? "Bad HEX file format" : "Bad SREC file format";
        break;
    default:
        status_ = "Data transfer failure";
        break;
    }
    if (memory)
        target_.notifyLoad(3);
    // setPcLinear() stands last in the test, so it is called only after full success and when a
    // file other than a binary gave a start address. A refusal is added to the status, but the
    // load still counts as done.
    if (result == 0 && settings_.setStartPc && start && !binary && !target_.setPcLinear(*start))
        status_ += ". The start address was refused";
}

void KivLoadWorker::objectBranch() {
    objectBranchRan_ = true;
    if (!target_.haveImage()) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivSymDataSrc or targetDataSrc");
        status_ = "No key to kivSymDataSrc or targetDataSrc";
        return;
    }
    const bool memory = settings_.setStartPc && target_.notifyLoad(2);
    ImageTransfer transfer;
    if (settings_.loadCode || settings_.verifyCode)
        transferImage(transfer);
    // Comes before the error and stop checks below, because they return early and an accepted
    // notifyLoad(2) must be closed however the transfer ended.
    if (memory) {
        status("Completing ...");
        if (run_.stop != KivLoadRunState::Closing)
            view_.postProgress(false);
        target_.notifyLoad(3);
    }
    if (!settings_.keepBreakpoints && target_.haveDrm()) {
        target_.drmClear(drmAllBreakpoints);
        target_.drmClear(drmLineMarks);
    }
    // Tested before the stop state, so a load that failed and was also stopped reports its error.
    if (transfer.error) {
        status_ = imageErrorText(transfer);
        return;
    }
    if (run_.stop != KivLoadRunState::Running) {
        status_ = "Cancelled";
        return;
    }
    // Line marks are left out for a verify without a load, but are set when neither was asked for.
    // loadHardwareLines() stands last so that it runs only when the other conditions hold; when it
    // returns false it has already filled status_.
    if (settings_.hardwareLines && target_.haveDrm() &&
        target_.drmSupports(IKivLoadWorkerTarget::HardwareLines) &&
        (settings_.loadCode || !settings_.verifyCode) && !loadHardwareLines())
        return;
    imageLoaded();
}

// One pass over all code spaces, or one pass per space where the universe serves two or more; the
// passes end at the first that fails.
void KivLoadWorker::transferImage(ImageTransfer& transfer) {
    std::vector<CpuAddress> spaces = target_.codeSpaces();
    struct Pass {
        bool all;
        CpuAddress address;
    };
    std::vector<Pass> passes;
    if (spaces.size() >= 2)
        for (const CpuAddress& a : spaces)
            passes.push_back({false, a});
    // With fewer than two spaces passes stays empty and the body runs once with space -1. With
    // three it runs up to three times, skipping spaces that are not served.
    for (std::size_t i = 0; passes.empty() || i < passes.size(); ++i) {
        spaceName_.clear();
        std::int32_t space = -1;
        if (!passes.empty()) {
            const std::optional<bool> served = target_.spaceOf(passes[i].address, spaceName_);
            if (!served) {
                passes.clear(); // no universe: one pass over all spaces
            } else {
                if (!*served)
                    continue;
                space = passes[i].address.space;
                if (spaceName_.empty())
                    spaceName_ = "code";
            }
        }
        pumpPass(space, transfer);
        if (transfer.result < 0) {
            transfer.error = true;
            break;
        }
        if (passes.empty())
            break;
    }
}

void KivLoadWorker::pumpPass(std::int32_t space, ImageTransfer& transfer) {
    const std::uint32_t start = settings_.limitRange ? settings_.fromValue : 0;
    // Both ends are included: 0x100 to 0x1FF gives 0x100. Without a limit the count is 0, and the
    // full range 0 to 0xFFFFFFFF wraps to 0 as well.
    const std::uint32_t count = settings_.limitRange ? settings_.toValue - settings_.fromValue + 1 : 0;
    const std::uint32_t loadFlags = settings_.verifyCode ? writeFlags | firstBlockVerify : writeFlags;
    nextProgress_ = 0;
    auto pump = [&](std::uint32_t flags) {
        return target_.pumpImage(start, count, flags, space, &progressCallback,
                                 reinterpret_cast<std::uintptr_t>(this));
    };
    int& result = transfer.result;
    result = 0;
    if (settings_.loadCode) {
        verb_ = "Loading";
        if (!target_.beforeLoad()) {
            result = -1;
            transfer.flashAccepted = false;
        } else {
            result = pump(target_.loadsIntoFlash() ? writeFlags : loadFlags);
        }
        // afterLoad() stands first in the test so that it runs after a failed or refused load too;
        // with the operands swapped it would be skipped then.
        if (!target_.afterLoad(result == 0) && result == 0) {
            result = -1;
            transfer.flashAccepted = false;
        }
    }
    if (settings_.verifyCode && result == 0) {
        verb_ = "Verifying";
        result = pump(verifyFlags);
    }
}

std::string KivLoadWorker::imageErrorText(const ImageTransfer& transfer) {
    switch (transfer.result) {
    case -4:
        return at("Verify failed at 0x%X");
    case -3:
        return reportFlashError(at("Read error at 0x%X"));
    case -2:
        return reportFlashError(at("Write error at 0x%X"));
    // pumpPass() also uses -1 when beforeLoad() or afterLoad() refuses. flashAccepted marks that
    // case, so the flash's own message replaces the file format text.
    case -1:
        return transfer.flashAccepted ? "File format error" : "Error: " + target_.flashError();
    default:
        return "Data transfer failure";
    }
}

// The hardware's line marks from the image's line bitmaps; false (the status said) when the load ends
// here.
bool KivLoadWorker::loadHardwareLines() {
    const std::optional<std::vector<std::uint32_t>> bitmaps = target_.lineBitmapStarts();
    if (!bitmaps) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivSym");
        status_ = "Cannot load lines";
        return false;
    }
    // Cleared even when breakpoints are kept, and before the loop, so that marks from an earlier
    // image do not mix with the new ones.
    target_.drmClear(drmLineMarks);
    if (run_.stop != KivLoadRunState::Closing)
        view_.postProgress(true);
    for (std::uint32_t startAddress : *bitmaps) {
        if (run_.stop != KivLoadRunState::Running)
            break;
        target_.drmSetLineBitmap(startAddress);
        char text[64];
        std::snprintf(text, sizeof text, "Loading lines at %04lX...",
                      static_cast<unsigned long>(startAddress));
        status(text);
        if (run_.stop != KivLoadRunState::Closing)
            view_.postProgress(false);
    }
    // Also catches a stop that arrived during the last bitmap. Marks set up to then are left in
    // place.
    if (run_.stop != KivLoadRunState::Running) {
        status_ = "Cancelled";
        return false;
    }
    return true;
}

void KivLoadWorker::imageLoaded() {
    // Set first, because a refused start address is appended to this text further down.
    status_ = resultText(settings_.loadCode, settings_.verifyCode, "Code");
    target_.updateRanges();
    autoCloseAsked_ = settings_.autoClose;
    if (settings_.setStartPc && !target_.loadStartPc())
        status_ += ". The start address was refused";
    if (settings_.loadCode)
        target_.refreshAfterLoad();
    // When no symbols were asked for, those the target has open are closed before changeState() is
    // called.
    if (!settings_.loadSymbols) {
        target_.closeSymbols();
        target_.changeState(loadingStateMask);
    }
}
