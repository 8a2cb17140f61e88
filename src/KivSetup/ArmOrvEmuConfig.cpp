/*
 * Moves the ARM emulator settings between the module's named text parameters and plain members
 * that a page can show and edit. load() reads the parameters, keeps their raw texts in kept_ and
 * converts them; apply() converts the members back and writes them, and cancel() writes the kept
 * texts back. load() therefore has to run before either of the other two. activate() builds the
 * clock list through the probe, and the probe rules run there and in checkProbe(). Refusals and
 * questions reach the user through the message function given to the constructor.
 */
#include "ArmOrvEmuConfig.h"

#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvJtagAcc.h"

#include <cstdio>
#include <vector>

using namespace ArmEmuTexts;
using platform::MessageButtons;
using platform::MessageIcon;

namespace {

// Larger than any error text a module writes: the text is copied out by the module without a size.
constexpr int ErrorBufferSize = 1024;

// Blank text gives an empty string. It needs the early return because substr throws when it starts
// at npos.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

ArmOrvEmuConfig::ArmOrvEmuConfig(MessageFn message) : message_(std::move(message)) {}

bool ArmOrvEmuConfig::xscale() const {
    return sameNoCase(probe.processor, "XSCALE");
}

// On failure `value` stays as it was; load() relies on this for "Processor".
bool ArmOrvEmuConfig::get(const char* name, std::string& value) const {
    // One byte more than the module's text size, and the last one is set to zero again after the
    // call, so the conversion to a string ends inside the buffer.
    std::vector<char> buffer(ORV_TEXT_BUFFER_SIZE + 1, '\0');
    if (!module_->ParamGetValue(name, buffer.data()))
        return false;
    buffer.back() = '\0';
    value = buffer.data();
    return true;
}

// The slot is emptied first, so a parameter that cannot be read leaves "" and not the text of an
// earlier load.
bool ArmOrvEmuConfig::keep(Kept slot, const char* name) {
    kept_[slot].clear();
    return get(name, kept_[slot]);
}

// A result of zero or below is a refusal. Only the first one is recorded, with its error text
// fetched before the next write; the caller goes on writing and looks at refusedName_ at the end.
bool ArmOrvEmuConfig::set(const char* name, const std::string& value) {
    if (module_->ParamSet(name, value.c_str()) > 0)
        return true;
    if (refusedName_.empty()) {
        refusedName_ = name;
        refusedText_ = errorText();
    }
    return false;
}

std::string ArmOrvEmuConfig::errorText() const {
    std::vector<char> buffer(ErrorBufferSize + 1, '\0');
    module_->KivGetError(buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

int ArmOrvEmuConfig::show(const std::string& text, const char* caption, MessageIcon icon,
                          MessageButtons buttons) const {
    return message_({text, caption, buttons, icon});
}

// "Processor" is read first because xscale() and addressParam() depend on it further down.
void ArmOrvEmuConfig::load() {
    if (!module_)
        return;
    get("Processor", probe.processor);
    if (keep(KeptSemihosting, "semihosting_enabled"))
        std::sscanf(kept_[KeptSemihosting].c_str(), "%d", &semihosting);
    probe.swd = false;
    // Whether the parameter can be read at all decides if the SWD box is enabled.
    swdAvailable = keep(KeptCoreSightSWJ, "CoreSightSWJ");
    probe.swd = swdAvailable && sameNoCase(kept_[KeptCoreSightSWJ], "SWD");
    keep(KeptTopOfMemory, "top_of_memory");
    topOfMemory = showTopOfMemory(kept_[KeptTopOfMemory].c_str());
    if (keep(KeptCmdline, "cmdline"))
        cmdline = kept_[KeptCmdline];
    if (keep(KeptJtagSpeed, "JtagSpeed"))
        probe.clock = showJtagSpeed(kept_[KeptJtagSpeed]);
    if (keep(KeptJtagHeader, "JtagHeader"))
        probe.lines = readJtagHeader(kept_[KeptJtagHeader].c_str());
    if (keep(KeptInitDelay, "JtagInitDelay")) {
        const InitDelay delay = readInitDelay(kept_[KeptInitDelay].c_str());
        sleep = delay.sleep;
        resetDuration = delay.duration;
    }
    // The hexadecimal form is tried first, since "%ld" would read "0x11" as 0. "0x11" gives 17, so
    // the flag is 1, and the other bits stay in bypassValue for apply().
    if (keep(KeptBypassTest, "BypassTest")) {
        unsigned long hex = 0;
        long dec = 0;
        if (std::sscanf(kept_[KeptBypassTest].c_str(), "0x%lx", &hex) == 1)
            bypassValue = static_cast<long>(hex);
        else if (std::sscanf(kept_[KeptBypassTest].c_str(), "%ld", &dec) == 1)
            bypassValue = dec;
        bypassTest = static_cast<int>(bypassValue & 1);
    }
    if (keep(KeptMemFast, "MemFast"))
        memSpeed = kept_[KeptMemFast];
    if (keep(KeptAddress, addressParam()))
        address = kept_[KeptAddress];
    // These two are not edited here; they are kept only for cancel().
    keep(KeptPatch, "_Patch");
    keep(KeptStepIntoInt, "StepIntoInt");
    if (xscale() && keep(KeptVectorsWatch, "VectorsWatch"))
        vectors = showVectorsWatch(kept_[KeptVectorsWatch]);
}

void ArmOrvEmuConfig::activate() {
    if (module_) {
        if (IOrvInterface* object = module_->AcquireInterface("IOrvJtagAcc")) {
            // The list holds copies of the texts, so the interface can be released as soon as the
            // selection is made.
            clockList = buildClockList(*reinterpret_cast<IOrvJtagAcc*>(object));
            // Qualified because the member of the same name hides the function.
            clockSelection = ArmEmuTexts::clockSelection(clockList, probe.clock);
            module_->ReleaseInterface(object);
        }
    }
    // Without validation, so entering the page brings up no message about incomplete settings.
    updateProbeControls(probe, false, false);
}

// The rules may correct `probe` even when the result is false, so callers show the values again in
// either case if they want the corrections seen.
bool ArmOrvEmuConfig::checkProbe(bool setDefaults) {
    const ProbeCheck check = updateProbeControls(probe, setDefaults, true);
    if (!check.complete)
        show(check.message, check.caption.c_str(), MessageIcon::Error);
    return check.complete;
}

bool ArmOrvEmuConfig::leave() {
    return checkProbe(false);
}

// An unchanged probe returns early; going on would replace the user's line styles with the probe's
// defaults.
bool ArmOrvEmuConfig::probeChanged(const std::string& before) {
    if (probe.lines.probe == before)
        return false;
    return checkProbe(true);
}

bool ArmOrvEmuConfig::swdClicked() {
    return checkProbe(false);
}

// Only ticking the box writes at once; unticking reaches the module with apply(). A refusal sets
// the flag back to 0.
bool ArmOrvEmuConfig::semihostingClicked(bool checked) {
    semihosting = checked ? 1 : 0;
    if (checked && module_ && module_->ParamSet("semihosting_enabled", "1") <= 0) {
        semihosting = 0;
        show(errorText(), "Semihosting", MessageIcon::Error);
    }
    return semihosting != 0;
}

bool ArmOrvEmuConfig::apply() {
    if (!module_)
        return true;
    // A changed handler address goes first and alone: the module may adjust it, and the user can
    // still decline before the other parameters are written.
    if (xscale() && address != kept_[KeptAddress]) {
        if (module_->ParamSet("HandlerAddr", address.c_str()) <= 0) {
            show(errorText(), "HandlerAddr", MessageIcon::Error);
            return false;
        }
        std::string adjusted;
        get("HandlerAddr", adjusted);
        // Compared without case, so "0xFE00" coming back as "0xfe00" raises no question.
        if (!sameNoCase(adjusted, address)) {
            char text[3 * ORV_TEXT_BUFFER_SIZE];
            std::snprintf(text, sizeof text, "The %s parameter value %s has been adjusted to %s.",
                          "HandlerAddr", address.c_str(), adjusted.c_str());
            if (show(text, "HandlerAddr", MessageIcon::Warning, MessageButtons::OkCancel) !=
                platform::AnswerOk)
                return false;
            address = adjusted;
        }
    }
    refusedName_.clear();
    refusedText_.clear();
    set("semihosting_enabled", semihosting ? "1" : "0");
    set("cmdline", cmdline);
    // Text that is no number is cleared and written as empty, so the control shows what was
    // stored.
    const std::optional<std::string> top = topOfMemoryValue(topOfMemory);
    if (!top)
        topOfMemory.clear();
    set("top_of_memory", top.value_or(""));
    set("JtagHeader", jtagHeaderValue(probe.lines));
    // Only bit 0 follows the box: 16 becomes 17 when ticked and 16 again when unticked. The value
    // is written in decimal even if it was read as hexadecimal.
    bypassValue = bypassTest ? (bypassValue | 1) : (bypassValue & ~1L);
    set("BypassTest", std::to_string(bypassValue));
    // An invalid clock text writes nothing and leaves the module's speed alone.
    if (const std::optional<std::string> speed = jtagSpeedValue(probe.clock))
        set("JtagSpeed", *speed);
    set("JtagInitDelay", initDelayValue({sleep, resetDuration}));
    set(addressParam(), address);
    set("MemFast", trimmed(memSpeed));
    if (xscale())
        set("VectorsWatch", vectorsWatchValue(vectors));
    // An empty kept text means load() got no value for this parameter, so none is written.
    if (!kept_[KeptCoreSightSWJ].empty())
        set("CoreSightSWJ", probe.swd ? "SWD" : "JTAG");
    // A refused value must not look saved: the settings stay open with the module's reason.
    if (!refusedName_.empty()) {
        show(refusedText_, refusedName_.c_str(), MessageIcon::Error);
        return false;
    }
    return true;
}

void ArmOrvEmuConfig::cancel() {
    if (!module_)
        return;
    // The order must match the enum Kept, because the slot number picks the name; a new slot needs
    // its name at the same position.
    const char* names[KeptCount] = {"semihosting_enabled", "top_of_memory", "cmdline",     "JtagSpeed",
                                    "JtagHeader",          "JtagInitDelay", "BypassTest",  "MemFast",
                                    addressParam(),        "_Patch",        "StepIntoInt", "VectorsWatch",
                                    "CoreSightSWJ"};
    // "VectorsWatch" is read only for XScale, so only there is it put back.
    for (int slot = 0; slot < KeptCount; ++slot)
        if (slot != KeptVectorsWatch || xscale())
            module_->ParamSet(names[slot], kept_[slot].c_str());
}
