#pragma once
// What the ARM emulator page edits, without its window: every value lives in the emulator module as a
// named text parameter. The values the module had when the page was loaded are kept, so that Cancel puts
// back whatever Apply or an immediate write changed.

#include "ArmEmuTexts.h"
#include "platform/MessageSink.h"

#include <functional>
#include <string>

class IOrvEmu;

class ArmOrvEmuConfig {
public:
    using MessageFn = std::function<int(const platform::MessageRequest&)>;

    explicit ArmOrvEmuConfig(MessageFn message = platform::showMessage);

    // Not owned; without a module nothing is read or written.
    void setModule(IOrvEmu* module) { module_ = module; }
    IOrvEmu* module() const { return module_; }

    bool xscale() const;
    const char* addressParam() const { return xscale() ? "HandlerAddr" : "ScratchMem"; }

    void load();
    // Entering the page: the clock list is built again through the module's JTAG access and the probe
    // controls are labelled.
    void activate();
    // Leaving the page; false when the user has to stay.
    bool leave();
    // The semihosting box was clicked with `checked`; the flag it ends with.
    bool semihostingClicked(bool checked);
    // The handlers' corrections; true when the controls take the values.
    bool probeChanged(const std::string& before);
    bool swdClicked();
    // False when the settings stay open: a refused or not confirmed handler address, or any refused write.
    bool apply();
    void cancel();

    // The values of the controls.
    ArmEmuTexts::ProbeState probe; // lines, clock text, processor, SWD flag and the line labels
    std::string topOfMemory;
    std::string cmdline;
    std::string memSpeed;
    std::string sleep;
    std::string resetDuration;
    std::string address;
    std::string vectors;
    int semihosting = 0;
    int bypassTest = 0; // the flag: bit 0 of bypassValue
    long bypassValue = 0;
    bool swdAvailable = true;

    ArmEmuTexts::ClockList clockList;
    int clockSelection = -1;

private:
    enum Kept {
        KeptSemihosting,
        KeptTopOfMemory,
        KeptCmdline,
        KeptJtagSpeed,
        KeptJtagHeader,
        KeptInitDelay,
        KeptBypassTest,
        KeptMemFast,
        KeptAddress,
        KeptPatch,
        KeptStepIntoInt,
        KeptVectorsWatch,
        KeptCoreSightSWJ,
        KeptCount
    };

    bool get(const char* name, std::string& value) const;
    bool keep(Kept slot, const char* name);
    bool set(const char* name, const std::string& value);
    std::string errorText() const;
    int show(const std::string& text, const char* caption, platform::MessageIcon icon,
             platform::MessageButtons buttons = platform::MessageButtons::Ok) const;
    bool checkProbe(bool setDefaults);

    MessageFn message_;
    IOrvEmu* module_ = nullptr;
    std::string kept_[KeptCount];
    // The first write that the module refused during one Apply, with the module's text.
    std::string refusedName_;
    std::string refusedText_;
};
