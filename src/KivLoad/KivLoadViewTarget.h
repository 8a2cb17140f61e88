#pragma once
// What the load window reaches of its target. The request and the worker have their own interfaces; the
// window itself needs the target's custom file kinds, whether its debug-resource layer takes hardware
// line marks, its virtual-I/O object and flash access, and the age of its state. The window reaches them
// through its own servers' gates unless it is handed other links.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivLoad/KivLoadRequest.h"
#include "KivLoad/KivLoadTargetSettings.h"
#include "KivLoad/KivLoadViewModel.h"
#include "KivLoad/KivLoadWorker.h"

class IKivLoadWindowTarget {
public:
    virtual ~IKivLoadWindowTarget() = default;
    // A key on the target could be taken.
    virtual bool present() = 0;
    // The "Object" records under "CustomFileTypes" of an emulator-module target's definition tree.
    virtual std::vector<KivCustomFileKind> customKinds() = 0;
    // The target's selected-target name, naming its folder beside the program.
    virtual std::optional<std::string> selectedTarget() = 0;
    // The debug-resource layer supports the feature (5: hardware line marks).
    virtual bool drmSupports(int feature) = 0;
    virtual IKivLoadVio* vio() = 0;
    virtual IKivLoadFlashSettings* flash() = 0;
    // The target state's age over the categories of the mask; empty without a target.
    virtual std::optional<std::uint32_t> stateAge(std::uint32_t mask) = 0;
    // The program whose symbols the target has loaded, by whatever load; empty when none.
    virtual std::string loadedProgram() { return {}; }
};

// Links that stand in for the window's own servers; a missing one leaves them in use.
struct KivLoadLinks {
    std::unique_ptr<IKivLoadTarget> request;
    std::unique_ptr<IKivLoadWorkerTarget> worker;
    std::unique_ptr<IKivLoadWindowTarget> window;
};
