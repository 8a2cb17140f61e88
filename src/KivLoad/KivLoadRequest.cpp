/*
 * Takes a load from the button press to the started worker. onLoad evaluates the offset and range
 * first, and only then marks the run busy. Hex, binary and S-record files go straight to the
 * worker, while object files are converted if needed and opened as a symbol database before it
 * starts. Failures up to the opening of the database go through fail, which frees the run again;
 * after a successful start the busy flag stays set.
 */
#include "KivLoad/KivLoadRequest.h"

#include <algorithm>
#include <cctype>

#include "core/KivframeDebug.h"

namespace {

constexpr std::uint32_t loadStateMask = 0x80000200u;
const char* const missingDatabase = "System configuration error - missing database";

// The sizes are compared first because std::equal reads as many characters from the second string
// as the first one has. The unsigned char casts keep characters above 127 valid for toupper.
bool equalsNoCase(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

// "main.abs(x)+lib.abs" gives "main.abs"; a name without either character is returned whole.
std::string KivLoadRequest::baseName(const std::string& fileName) {
    return fileName.substr(0, fileName.find_first_of("+("));
}

std::string KivLoadRequest::extensionOf(const std::string& base) {
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

// For failures after busy was set. The flag is cleared only once the message box returns, so until
// then another onLoad ends at its first test.
void KivLoadRequest::fail(const std::string& text, const std::string& caption, IKivLoadView::Icon icon) {
    view_.messageBox(text, caption, icon);
    run_.busy = false;
    view_.clearStatus();
    view_.refreshControls();
}

void KivLoadRequest::startWorker() {
    // Reset before the worker starts, or a stop left from the previous load would still be in
    // force for this one.
    run_.stop = KivLoadRunState::Running;
    view_.clearStatus();
    view_.refreshControls();
    view_.startWorker();
}

// True means go on, also when no range applies; the stored limits are then left as they were. They
// are written only after both expressions have passed, so a refused range changes neither.
bool KivLoadRequest::evaluateRange() {
    if (!(settings_.loadCode || settings_.verifyCode) || !settings_.limitRange)
        return true;
    const char* problem = nullptr;
    std::uint32_t from = 0, to = 0;
    std::optional<int> result = target_.evaluate(settings_.fromText, from);
    if (!result) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivEval");
        problem = "Cannot specify range in this configuration";
    } else if (*result < 0) {
        problem = "Incorrect 'From' expression!";
    } else if (result = target_.evaluate(settings_.toText, to); !result || *result < 0) {
        problem = "Incorrect 'To' expression!";
    } else if (from > to) {
        // Equal limits are accepted; only a start above the end is refused.
        problem = "Incorrect range specified";
    }
    if (problem) {
        view_.messageBox(problem, "Error", IKivLoadView::Icon::Error);
        return false;
    }
    settings_.fromValue = from;
    settings_.toValue = to;
    return true;
}

// Returns false only after fail has reported the reason, so the caller just returns. kdbName goes
// in as the base name and may be replaced by convert.
bool KivLoadRequest::convertObjectFile(std::string& kdbName) {
    std::string switches;
    // Only custom kinds have switches in the definition; those typed by the user are appended
    // after them.
    if (settings_.fileKind < settings_.customKinds)
        switches = target_.customSwitches(settings_.fileKind).value_or("");
    if (!settings_.converterSwitches.empty())
        switches += (switches.empty() ? "" : " ") + settings_.converterSwitches;
    // Already a database: kdbName stays the base name, and openSymbols replaces the open database
    // directly.
    if (equalsNoCase(settings_.extension, "KDB"))
        return true;
    view_.setStatus("Converting...");
    if (!target_.closeSymbols()) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivSym");
        fail(missingDatabase, "Error!", IKivLoadView::Icon::None);
        return false;
    }
    std::string error;
    if (target_.convert(settings_.fileName, kdbName, error, settings_.forceConversion, switches) != 1) {
        fail(error, "Error", IKivLoadView::Icon::Error);
        return false;
    }
    return true;
}

void KivLoadRequest::onLoad() {
    if (run_.busy)
        return;
    if (settings_.fileName.empty())
        return;
    settings_.offsetValue = 0;
    if (!settings_.offsetText.empty()) {
        std::uint32_t offset = 0;
        const std::optional<int> result = target_.evaluate(settings_.offsetText, offset);
        // Without an evaluator the offset stays 0 and the load goes on, whereas evaluateRange
        // refuses the load in that case.
        if (result && *result < 0) {
            view_.messageBox(settings_.isBinary() ? "Incorrect start address expression!"
                                                  : "Incorrect offset expression!",
                             "Error", IKivLoadView::Icon::Error);
            return;
        }
        if (result)
            settings_.offsetValue = offset;
    }
    // Hex and S-record files are limited by the range too; without evaluating it here the worker would
    // use the limits of an earlier load.
    if (!evaluateRange())
        return;
    // Set after the checks, so that the returns above need not clear it.
    run_.busy = true;
    if (!settings_.isObjectKind()) {
        startWorker();
        return;
    }

    view_.clearStatus();
    view_.refreshControls();
    const std::string base = baseName(settings_.fileName);
    settings_.extension = extensionOf(base);
    std::string kdbName = base;
    if (!convertObjectFile(kdbName))
        return;

    view_.setStatus("Loading...");
    view_.setStatus("Accessing file ...");
    const IKivLoadTarget::OpenResult opened = target_.openSymbols(kdbName, settings_.loadSymbols);
    if (!opened.haveServer) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivSym");
        fail(missingDatabase, "Error!", IKivLoadView::Icon::None);
        return;
    }
    if (opened.banksFailed) {
        fail(opened.bankError, "Error!", IKivLoadView::Icon::Error);
        return;
    }
    // Announced even when the open failed, because the previous database has been given up by
    // then.
    target_.changeState(loadStateMask);
    if (opened.result < 0) {
        const char* text = opened.result == -1   ? "Can't open selected file"
                           : opened.result == -3 ? "Not compatible version of KDB file detected.\n"
                                                   "Please load linker output file again."
                                                 : "Can't read selected file";
        fail(text, "Error!", IKivLoadView::Icon::Error);
        return;
    }
    if (!target_.dataSourcesPresent()) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivSymDataSrc or targetDataSrc");
        view_.messageBox(missingDatabase, "Error!", IKivLoadView::Icon::None);
        // Cleared here without returning, so the source path below is still handed over and the
        // controls are refreshed once at the end.
        run_.busy = false;
    } else {
        run_.busy = true;
        startWorker();
    }
    if (!target_.setSourcePath(settings_.sourcePath))
        KIV_LOG(KivframeDebug::Plain, "No key to kivSymSourceServer");
    view_.refreshControls();
}
