/*
 * Answers the load window's questions about its target by taking a key on a gate, looking up the
 * wanted part and using it while the key lasts. Flash and virtual I/O go through three small
 * adapters owned by the servers object; vio(), flash() and loadFlash() hand one out only when the
 * target has that part at that moment. An adapter holds just the gate and looks the part up again
 * on each call, so it follows a change of target and gives a neutral result once the part is gone.
 */
#include "KivLoad/KivLoadWindowServers.h"

#include "KivLo/KivState.h"
#include "KivLoad/KivLoadCustomKinds.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/TargetFlashAccess.h"
#include "KivSym/KivSymBase.h"
#include "KivVio/OrvVio.h"
#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvMemAcc.h"

namespace {

// The flash access of the target behind the key, when it is an emulator-module target.
TargetFlashAccess* flashOf(const KivKey<KivTarget>& target) {
    // dynamic_cast gives null for a null pointer as well as for another kind of target, so callers
    // need just one test. They keep their key in scope while they use the result.
    auto* orvEmu = dynamic_cast<KivTargetOrvEmu*>(target.get());
    return orvEmu != nullptr ? &orvEmu->flashAccess() : nullptr;
}

} // namespace

// Each call finds the flash access again under a key on the target, so a window never keeps a target
// that went away.
class KivLoadWindowServers::FlashSettings final : public IKivLoadFlashSettings {
public:
    explicit FlashSettings(KivGate<KivTarget>& target) : target_(target) {}

    bool getFlashEnable() override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash != nullptr && flash->getFlashEnable();
    }
    void setFlashEnable(bool on) override {
        KivKey<KivTarget> target{target_};
        if (TargetFlashAccess* flash = flashOf(target))
            flash->setFlashEnable(on);
    }
    std::string getFlashOptions() override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash != nullptr ? flash->getFlashOptions() : std::string();
    }
    // An empty result means accepted, or that there is no flash access to refuse the options. The
    // error text is read under the same key as the failed call, so both concern the same flash
    // access.
    std::string setFlashOptions(const std::string& options) override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash == nullptr || flash->setFlashOptions(options.c_str()) ? std::string()
                                                                           : flash->getLastError();
    }
    // Without a flash access this reads as 0, just like a real policy of 0; a null from flash() is
    // what tells the two apart.
    std::int32_t getErasePolicy() override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash != nullptr ? static_cast<std::int32_t>(flash->getErasePolicy()) : 0;
    }
    void setErasePolicy(std::int32_t policy) override {
        KivKey<KivTarget> target{target_};
        if (TargetFlashAccess* flash = flashOf(target))
            flash->setErasePolicy(static_cast<std::uint32_t>(policy));
    }
    // A flash access can be without a module, so both pointers are tested. A result above 0 counts
    // as set; 0 and negative results give false.
    bool ParamSet(const char* name, const char* value) override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        IOrvMemAcc* module = flash != nullptr ? flash->module() : nullptr;
        return module != nullptr && module->ParamSet(name, value) > 0;
    }
    bool ParamGetValue(const char* name, std::string& value) override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        IOrvMemAcc* module = flash != nullptr ? flash->module() : nullptr;
        char buffer[ORV_TEXT_BUFFER_SIZE] = {};
        if (module == nullptr || module->ParamGetValue(name, buffer) == 0)
            return false;
        // The last byte is forced to zero so that the copy into value ends inside the buffer even
        // when the text fills it.
        buffer[ORV_TEXT_BUFFER_SIZE - 1] = 0;
        value = buffer;
        return true;
    }

private:
    KivGate<KivTarget>& target_;
};

// Brackets a load: beforeLoad, the transfer, then afterLoad with the outcome. With no flash access
// both answer true, so a load into other memory is not held up.
class KivLoadWindowServers::LoadFlash final : public IKivLoadFlash {
public:
    explicit LoadFlash(KivGate<KivTarget>& target) : target_(target) {}

    bool beforeLoad() override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash == nullptr || flash->beforeLoad();
    }
    bool afterLoad(bool succeeded) override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash == nullptr || flash->afterLoad(succeeded);
    }
    std::string lastError() override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash != nullptr ? flash->getLastError() : std::string();
    }
    bool loadsIntoFlash() override {
        KivKey<KivTarget> target{target_};
        TargetFlashAccess* flash = flashOf(target);
        return flash != nullptr && flash->isFlashLoadActive();
    }
    void setTerminal(IOrvTerminal* terminal) override {
        KivKey<KivTarget> target{target_};
        if (TargetFlashAccess* flash = flashOf(target))
            flash->setTerminal(terminal);
    }
    void clearTerminal() override {
        KivKey<KivTarget> target{target_};
        if (TargetFlashAccess* flash = flashOf(target))
            flash->clearTerminal();
    }

private:
    KivGate<KivTarget>& target_;
};

// Each command takes its own key on the target, so that the plug-in cannot go while it runs one.
class KivLoadWindowServers::Vio final : public IKivLoadVio {
public:
    explicit Vio(KivGate<KivTarget>& target) : target_(target) {}
    const char* Execute(const char* command, IOrvTerminal* output) override {
        KivKey<KivTarget> target{target_};
        OrvVio* vio = plugInOf(target);
        // vio() may have handed this object out while a plug-in existed; if that has gone since,
        // the caller gets the fixed noVio text.
        if (vio == nullptr)
            return KivLoadTargetSettings::noVio;
        return vio->Execute(command, output);
    }
    static OrvVio* plugInOf(KivKey<KivTarget>& target) {
        KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
        return orvEmu != nullptr ? orvEmu->vioPlugIn() : nullptr;
    }

private:
    KivGate<KivTarget>& target_;
};

// servers is kept by reference and the adapters refer to its target gate, so it must outlive this
// object.
KivLoadWindowServers::KivLoadWindowServers(KivLoadServers& servers)
    : servers_(servers), flashSettings_(std::make_unique<FlashSettings>(servers.target)),
      loadFlash_(std::make_unique<LoadFlash>(servers.target)), vio_(std::make_unique<Vio>(servers.target)) {}

IKivLoadVio* KivLoadWindowServers::vio() {
    KivKey<KivTarget> target{servers_.target};
    return Vio::plugInOf(target) != nullptr ? vio_.get() : nullptr;
}

// Defined here because the header only declares the adapter classes, and unique_ptr needs their
// full definitions to delete them.
KivLoadWindowServers::~KivLoadWindowServers() = default;

bool KivLoadWindowServers::present() {
    KivKey<KivTarget> target{servers_.target};
    return static_cast<bool>(target);
}

std::vector<KivCustomFileKind> KivLoadWindowServers::customKinds() {
    KivKey<KivTarget> target{servers_.target};
    std::vector<KivCustomFileKind> kinds;
    if (!target)
        return kinds;
    for (const KivLoadCustomKind& kind : readCustomKinds(customKindsTree(*target)))
        kinds.push_back({kind.fileType, kind.defExt});
    return kinds;
}

std::optional<std::string> KivLoadWindowServers::selectedTarget() {
    KivKey<KivTarget> target{servers_.target};
    auto* orvEmu = dynamic_cast<KivTargetOrvEmu*>(target.get());
    // No target, another kind of target and an empty name all read as no selection.
    if (orvEmu == nullptr || orvEmu->SelectedTarget.empty())
        return std::nullopt;
    return orvEmu->SelectedTarget;
}

// Asks the symbol gate and not the target's, so the answer does not depend on a target being
// present.
std::string KivLoadWindowServers::loadedProgram() {
    KivKey<KivSymBase> symbols{servers_.kivSym};
    return symbols ? symbols->programFile() : std::string();
}

bool KivLoadWindowServers::drmSupports(int feature) {
    return servers_.drmSupports(feature);
}

IKivLoadFlashSettings* KivLoadWindowServers::flash() {
    KivKey<KivTarget> target{servers_.target};
    return flashOf(target) != nullptr ? flashSettings_.get() : nullptr;
}

IKivLoadFlash* KivLoadWindowServers::loadFlash() {
    KivKey<KivTarget> target{servers_.target};
    return flashOf(target) != nullptr ? loadFlash_.get() : nullptr;
}

// Empty, not 0, when the target or its state object is absent, so that a missing state is not
// taken for an age.
std::optional<std::uint32_t> KivLoadWindowServers::stateAge(std::uint32_t mask) {
    KivKey<KivTarget> target{servers_.target};
    if (!target || target->parts().state == nullptr)
        return std::nullopt;
    return target->parts().state->getAge(mask);
}
