#pragma once
// The load window's view of its target through the gates of its load servers: the target's custom file
// kinds and selected-target name, the debug-resource layer's features, the state's age and the flash
// access with its module. Every call takes its own key on the target.

#include <memory>

#include "KivLoad/KivLoadFlash.h"
#include "KivLoad/KivLoadServers.h"
#include "KivLoad/KivLoadViewTarget.h"

class KivLoadWindowServers final : public IKivLoadWindowTarget {
public:
    explicit KivLoadWindowServers(KivLoadServers& servers);
    ~KivLoadWindowServers() override;

    bool present() override;
    std::vector<KivCustomFileKind> customKinds() override;
    std::optional<std::string> selectedTarget() override;
    bool drmSupports(int feature) override;
    // The target's virtual-I/O plug-in, null while the target has none.
    IKivLoadVio* vio() override;
    // The flash access of an emulator-module target, or null.
    IKivLoadFlashSettings* flash() override;
    std::optional<std::uint32_t> stateAge(std::uint32_t mask) override;
    std::string loadedProgram() override;

    // The flash access as the load brackets every load with it; null for a target without one.
    IKivLoadFlash* loadFlash();

private:
    class FlashSettings;
    class LoadFlash;
    class Vio;

    KivLoadServers& servers_;
    std::unique_ptr<FlashSettings> flashSettings_;
    std::unique_ptr<LoadFlash> loadFlash_;
    std::unique_ptr<Vio> vio_;
};
