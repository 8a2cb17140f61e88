#include "KivManager/TargetFlashAccess.h"

#include <cstring>
#include <sstream>
#include <strings.h>

#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTarget.h"
#include "core/OrvAPILocator.h"
#include "core/OrvTerminalBuf.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMemAcc.h"
#include "interfaces/IOrvTerminal.h"

namespace {

constexpr const char* moduleName = "Quorra";
constexpr const char* beforeLoadHook = "dodir /optional @[beforeload]";
constexpr const char* afterLoadHook = "dodir /optional @[afterload]";

} // namespace

TargetFlashAccess::~TargetFlashAccess() {
    releaseTerminalLinks();
    terminal_ = nullptr;
    release();
}

void TargetFlashAccess::attach(IOrvEmu* emulator) {
    release();
    emulator_ = emulator;
    if (emulator == nullptr)
        return;
    IOrvAPI* broker = getOrvAPI();
    if (broker == nullptr)
        return;
    IOrvInterface* object = broker->ObjectCreate(IORV_MEMACC_NAME, moduleName, "");
    if (object == nullptr)
        return;
    // Whatever answers to the name must speak the interface before it is used as one.
    const char* name = object->InterfaceName();
    if (name == nullptr || strcasecmp(name, IORV_MEMACC_NAME) != 0) {
        broker->ObjectRelease(object);
        return;
    }
    auto* module = static_cast<IOrvMemAcc*>(object);
    module->LinkAttach(IORV_EMU_NAME, emulator);
    broker_ = broker;
    module_.store(module);
}

void TargetFlashAccess::release() {
    IOrvMemAcc* module = module_.exchange(nullptr);
    // The module goes back to the broker that made it.
    if (module != nullptr && broker_ != nullptr)
        broker_->ObjectRelease(module);
    broker_ = nullptr;
}

bool TargetFlashAccess::getFlashEnable() {
    if (target_ == nullptr)
        return false;
    std::uint32_t value = 0;
    target_->getPropertyUInt(flashEnableKey, &value);
    flashEnable_ = (value & 1) != 0;
    return flashEnable_;
}

void TargetFlashAccess::setFlashEnable(bool on) {
    if (target_ == nullptr)
        return;
    std::uint32_t value = 0;
    target_->getPropertyUInt(flashEnableKey, &value);
    value = on ? value | 1 : value & ~1u;
    target_->setPropertyUInt(flashEnableKey, value);
    flashEnable_ = on;
}

std::string TargetFlashAccess::getFlashOptions() {
    if (target_ == nullptr)
        return flashOptions_;
    std::string text;
    target_->getProperty(flashOptionsKey, text);
    flashOptions_ = text;
    return flashOptions_;
}

bool TargetFlashAccess::setFlashOptions(const char* text) {
    if (target_ == nullptr || text == nullptr)
        return true;
    if (std::strlen(text) >= optionsLimit) {
        error_ = optionsTooLongText;
        return false;
    }
    if (IOrvMemAcc* module = module_.load()) {
        // The module says why it refuses a map on its error terminal; for the time of the setting that
        // is ours, and the load's terminal is linked again after.
        OrvTerminalBuf<1024> reason;
        module->LinkAttach("OrvTerminalError", &reason);
        const bool taken = module->ParamSet("MemoryMap", text) != 0;
        if (terminal_ != nullptr)
            module->LinkAttach("OrvTerminalError", terminal_);
        else
            module->LinkRelease("OrvTerminalError");
        if (!taken) {
            std::string why = reason.text();
            while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
                why.pop_back();
            error_ = std::string(mapRefusedText) + (why.empty() ? "." : ": " + why);
            // The module keeps its old map; the settings stay with it.
            return false;
        }
    }
    target_->setProperty(flashOptionsKey, text);
    flashOptions_ = text;
    return true;
}

std::uint32_t TargetFlashAccess::getErasePolicy() {
    if (target_ == nullptr)
        return 0;
    std::uint32_t value = 0;
    target_->getPropertyUInt(erasePolicyKey, &value);
    erasePolicy_ = value;
    return value;
}

void TargetFlashAccess::setErasePolicy(std::uint32_t policy) {
    if (target_ == nullptr)
        return;
    target_->setPropertyUInt(erasePolicyKey, policy);
    if (IOrvMemAcc* module = module_.load())
        module->ParamSet("ErasePolicy", std::to_string(policy).c_str());
    erasePolicy_ = policy;
}

void TargetFlashAccess::releaseTerminalLinks() {
    if (IOrvMemAcc* module = module_.load()) {
        module->LinkRelease("OrvTerminalLog");
        module->LinkRelease("OrvTerminalError");
    }
}

void TargetFlashAccess::setTerminal(IOrvTerminal* terminal) {
    releaseTerminalLinks();
    terminal_ = terminal;
    if (IOrvMemAcc* module = module_.load(); module != nullptr && terminal != nullptr)
        module->LinkAttach("OrvTerminalError", terminal);
}

void TargetFlashAccess::clearTerminal() {
    releaseTerminalLinks();
    terminal_ = nullptr;
}

void TargetFlashAccess::runScript(const char* line) {
    if (target_ == nullptr || line == nullptr || !shell_)
        return;
    std::ostringstream out;
    shell_(line, out);
    const std::string text = out.str();
    if (terminal_ != nullptr && !text.empty())
        terminal_->Write(text.data(), static_cast<int>(text.size()));
}

bool TargetFlashAccess::beforeLoad() {
    error_.clear();
    beforeLoadRan_ = false;
    if (flashEnable_) {
        // Without the module the load would quietly go to the emulator's memory instead of flash and
        // could still be reported as done.
        if (module_.load() == nullptr) {
            error_ = noModuleText;
            return false;
        }
        setFlashEnable(true);
        // Options stored by an older version or by hand may not fit, or not be a map the module takes:
        // such a load is refused rather than made with another map.
        if (!setFlashOptions(getFlashOptions().c_str()))
            return false;
        setErasePolicy(getErasePolicy());

        beforeLoadRan_ = true;
        runScript(beforeLoadHook);
        KivTargetParts* parts = target_ != nullptr ? &target_->parts() : nullptr;
        if (parts != nullptr && parts->state != nullptr && parts->state->getSuspend() == KivState::Flowing)
            parts->state->suspend(KivState::Suspended);
        if (KivLoCpu* cpu = parts != nullptr ? parts->loCpu : nullptr) {
            cpu->stopStatusPolling(0);
            if (cpu->isBusy()) {
                cpu->stop();
                if (cpu->isBusy()) {
                    // What was held and stopped stays so until afterLoad, which undoes it.
                    error_ = processorRunningText;
                    return false;
                }
            }
        }
        if (emulator_ != nullptr) {
            if (parts != nullptr && parts->loDrm != nullptr)
                parts->loDrm->setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0);
            emulator_->BreakClear(0);
        }
    }
    flashLoadActive_.store(flashEnable_);
    if (IOrvMemAcc* module = module_.load(); module != nullptr && module->Flush(0) < 0) {
        error_ = flushFailedText;
        return false;
    }
    return true;
}

bool TargetFlashAccess::afterLoad(bool complete) {
    bool flushed = true;
    if (IOrvMemAcc* module = module_.load(); module != nullptr && complete)
        flushed = module->Flush(0) >= 0;
    flashLoadActive_.store(false);
    if (beforeLoadRan_ && target_ != nullptr) {
        KivTargetParts& parts = target_->parts();
        if (emulator_ != nullptr) {
            emulator_->BreakClear(0);
            if (parts.loDrm != nullptr)
                parts.loDrm->setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0);
        }
        if (parts.state != nullptr && parts.state->getSuspend() > KivState::Flowing)
            parts.state->suspend(KivState::Flowing);
        if (parts.loCpu != nullptr)
            parts.loCpu->startStatusPolling();
        runScript(afterLoadHook);
        beforeLoadRan_ = false;
    }
    // A load whose last flash operation failed has not put the program into flash.
    if (!flushed) {
        error_ = flushFailedText;
        return false;
    }
    return true;
}
