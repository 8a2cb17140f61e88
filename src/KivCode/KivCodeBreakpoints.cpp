/*
 * Turns rows of the code view into breakpoint and run commands for the debug-resource layer and
 * the CPU layer. Both are reached through keys on the view's gates; a key that does not open makes
 * the command do nothing or count as refused. A row gives a linear address, changes to one
 * breakpoint go through setBreakpoint, and success ends in markChanged. Message boxes and the
 * attribute dialog run after the layers' keys are released, because they wait for the user.
 */
#include "KivCode/KivCodeBreakpoints.h"

#include "KivLo/KivGuiRequests.h"
#include "interfaces/IOrvEmu.h"

namespace {

// The argument after the request picks the action: 0 reads the capability bits, 1 reads the
// service word and 2 writes it.
constexpr std::int32_t capabilityRequest = 9;

} // namespace

// The search is bounded by rowCount() and by the size of rows, so a caller may index rows with any
// result that is not -1.
int KivCodeBreakpoints::addressRow(int row) const {
    if (row < 0)
        return -1;
    for (; row < view_.rowCount() && static_cast<std::size_t>(row) < view_.rows.size(); ++row)
        if ((view_.rows[static_cast<std::size_t>(row)].flags & CodeViewRow::HasAddress) != 0)
            return row;
    return -1;
}

bool KivCodeBreakpoints::running() {
    KivKey<KivLoCpu> cpu{view_.cpuGate};
    return cpu && cpu->isRunning();
}

std::uint32_t KivCodeBreakpoints::capability() {
    KivKey<KivLoDrm> drm{view_.drmGate};
    return drm ? static_cast<std::uint32_t>(drm->control(capabilityRequest, 0, 0, 0, 0)) & 0xFF : 0;
}

void KivCodeBreakpoints::markChanged() {
    if (KivKey<KivState> state{view_.stateGate})
        state->change(static_cast<std::int32_t>(breakpointsChanged));
    if (host_ != nullptr)
        host_->breakpointsShown();
}

std::optional<std::string> emulatorRefusalText(IOrvEmu* emulator, const char* fallback) {
    if (emulator == nullptr || emulator->KivSetCallback(0xFFFFFFFFu, nullptr) != 1)
        return std::nullopt;
    char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
    if (emulator->KivGetError(error) == ORV_EMU_OK && error[0] != '\0')
        return std::string(error);
    return std::string(fallback);
}

void KivCodeBreakpoints::reportRefusal(const char* fallback) {
    std::optional<std::pair<std::string, std::string>> shown;
    // A refusal source that is set decides alone: when it returns nothing, the emulator is not
    // asked and nothing is shown.
    if (refusal) {
        shown = refusal(fallback);
    } else if (KivKey<KivTargetOrvEmu> target{view_.code.target}; target && target->isConnected()) {
        if (auto text = emulatorRefusalText(target->emulator(), fallback))
            shown = std::pair{*text, target->name()};
    }
    if (!shown)
        return;
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->postGuiRequest24("Krestovan/" + shown->second, shown->first, "");
    else if (host_ != nullptr)
        host_->messageBox({shown->first, "", platform::MessageButtons::Ok, platform::MessageIcon::None});
}

int KivCodeBreakpoints::setBreakpoint(std::uint32_t linear, std::uint32_t attribute) {
    // The run state is read before the layer's key is taken, so the two keys are not held together
    // here. result stays -1 when the layer cannot be reached, which then counts as a refusal.
    const std::int32_t runningNow = running() ? 1 : 0;
    std::int32_t result = -1;
    if (KivKey<KivLoDrm> drm{view_.drmGate})
        result = attribute != 0 ? drm->setBreak(KivLoDrm::UserBreaks, 1, linear, attribute, runningNow)
                                : drm->setBreak(KivLoDrm::UserBreaks, 2, linear, 0, runningNow);
    if (result == 0)
        return 1;
    reportRefusal(cannotSetBreakpointText);
    return 0;
}

void KivCodeBreakpoints::toggleBreakpoint(int row) {
    const int shown = addressRow(row);
    if (shown < 0)
        return;
    const std::uint32_t linear = view_.rows[static_cast<std::size_t>(shown)].linear;
    // 0 stands for clearing: it stays when a breakpoint is already at the address, and
    // setBreakpoint then removes it.
    std::uint32_t attribute = 0;
    {
        KivKey<KivLoDrm> drm{view_.drmGate};
        if (!drm)
            return;
        const std::uint32_t present = drm->userList != nullptr ? drm->userList->find(linear) : 0;
        if (present == 0) {
            const auto capabilities = static_cast<std::uint32_t>(drm->control(capabilityRequest, 0, 0, 0, 0));
            // Capabilities 0x0E give 0x0C | 0x01 = 0x0D, and a service word that is not negative
            // adds Monitor for 0x0F.
            attribute = (capabilities & (Software | Hardware)) | Present;
            if ((capabilities & Monitor) != 0 && drm->control(capabilityRequest, 1, 0, 0, 0) >= 0)
                attribute |= Monitor;
            // The limit concerns new breakpoints, so one that is present can still be toggled off
            // when the list is full.
            if (drm->userList != nullptr && drm->userList->count() >= drm->userList->maxCount()) {
                drm.unlock();
                if (host_ != nullptr)
                    host_->messageBox(
                        {maxBreakpointsText, "", platform::MessageButtons::Ok, platform::MessageIcon::None});
                return;
            }
        }
    }
    if (setBreakpoint(linear, attribute) != 0)
        markChanged();
}

void KivCodeBreakpoints::editBreakpoint() {
    const int row = contextRow >= 0 ? contextRow : view_.cursorRow;
    if (row < 0 || row >= view_.rowCount() || static_cast<std::size_t>(row) >= view_.rows.size() ||
        !canEditAttributes())
        return;
    const std::uint32_t linear = view_.rows[static_cast<std::size_t>(row)].linear;
    KivBrkAttrEditModel dialog;
    {
        KivKey<KivLoDrm> drm{view_.drmGate};
        if (!drm)
            return;
        dialog.attribute =
            static_cast<std::uint8_t>(drm->userList != nullptr ? drm->userList->find(linear) : 0);
        dialog.serviceWord = static_cast<std::uint32_t>(drm->control(capabilityRequest, 1, 0, 0, 0));
    }
    // With no breakpoint there is no attribute to edit, so toggleBreakpoint takes over without the
    // dialog.
    if (dialog.attribute == 0)
        return toggleBreakpoint(row);
    dialog.address = linear;
    const std::uint8_t oldAttribute = dialog.attribute;
    const std::uint32_t oldWord = dialog.serviceWord;
    if (host_ == nullptr || !host_->editAttributes(dialog))
        return;
    bool changed = false;
    if (dialog.attribute != oldAttribute) {
        if (setBreakpoint(linear, dialog.attribute) == 0) {
            // After a refused change the old attribute is set again; the service word is left
            // unwritten and no change is marked.
            setBreakpoint(linear, oldAttribute);
            return;
        }
        changed = true;
    }
    if (dialog.serviceWord != oldWord) {
        KivKey<KivLoDrm> drm{view_.drmGate};
        if (drm) {
            drm->control(capabilityRequest, 2, dialog.serviceWord, 0, 0);
            changed = true;
            // The loop runs when one of the top four bits differs: 0x10000000 against 0 starts it,
            // 0x00000001 against 0 does not.
            if (((dialog.serviceWord ^ oldWord) & 0xF0000000u) != 0 && drm->userList != nullptr) {
                // The service of a type is global: every other breakpoint of the type follows.
                const std::uint32_t types = dialog.attribute & (Software | Hardware);
                char text[256];
                for (std::uint32_t address = 0;; ++address) {
                    const std::uint32_t attribute = drm->userList->findNext(&address, text, sizeof text);
                    if (attribute == 0)
                        break;
                    // The edited breakpoint already carries the dialog's attribute, so Monitor is
                    // flipped in the others that share its Software or Hardware bit.
                    if (address != linear && (attribute & types) != 0)
                        drm->userList->set(address, attribute ^ Monitor, text);
                    // After the highest address, ++address would wrap to 0 and the walk would
                    // begin again.
                    if (address == 0xFFFFFFFFu)
                        break;
                }
            }
        }
    }
    if (changed)
        markChanged();
}

void KivCodeBreakpoints::clearAllBreakpoints() {
    const std::int32_t runningNow = running() ? 1 : 0;
    std::int32_t result = 0;
    {
        KivKey<KivLoDrm> drm{view_.drmGate};
        if (!drm || drm->userList == nullptr || drm->userList->count() == 0)
            return;
        result = drm->clearBreaks(KivLoDrm::UserBreaks, runningNow);
    }
    // The block of the key has ended, so the layer is free while the box is open. An empty list
    // has returned before this, without a state change.
    if (result != 0) {
        if (host_ != nullptr)
            host_->messageBox({stopCpuFirstText, featureNotSupportedCaption, platform::MessageButtons::Ok,
                               platform::MessageIcon::Error});
        return;
    }
    markChanged();
}

void KivCodeBreakpoints::goTill(int row) {
    const int shown = addressRow(row);
    if (shown < 0)
        return;
    const std::uint32_t linear = view_.rows[static_cast<std::size_t>(shown)].linear;
    KivKey<KivLoDrm> drm{view_.drmGate};
    KivKey<KivLoCpu> cpu{view_.cpuGate};
    if (!drm || !cpu || drm->tempList == nullptr)
        return;
    // The temporary list is emptied first, so no target of an earlier run is left in it. It must
    // be filled before setBreak and go are called.
    drm->tempList->clear();
    drm->tempList->set(linear, 1, nullptr);
    drm->setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0);
    drm.unlock();
    const std::int32_t started = cpu->go(KivLoCpu::GO_TILL_BREAKPOINT);
    cpu.unlock();
    // The run that did not start is said, as a refused breakpoint is.
    if (started == 0)
        reportRefusal(cannotRunToCursorText);
}

void KivCodeBreakpoints::setPcAtCursor() {
    const int shown = addressRow(view_.cursorRow);
    if (shown < 0)
        return;
    if (KivKey<KivLoCpu> cpu{view_.cpuGate})
        cpu->setPc(view_.rows[static_cast<std::size_t>(shown)].address);
}

void KivCodeBreakpoints::viewAtPc(int flags) {
    CpuAddress pc;
    {
        KivKey<KivLoCpu> cpu{view_.cpuGate};
        if (!cpu || cpu->isRunning() || !cpu->getPc(pc))
            return;
    }
    view_.showAddress(pc, flags);
}

bool KivCodeBreakpoints::cpuStopped() {
    KivKey<KivLoCpu> cpu{view_.cpuGate};
    // False as well when the CPU cannot be reached, so this is not the opposite of running().
    return cpu && !cpu->isRunning();
}

bool KivCodeBreakpoints::canSetPc() {
    return cpuStopped() && addressRow(view_.cursorRow) >= 0;
}

bool KivCodeBreakpoints::drmConnected() {
    return static_cast<bool>(KivKey<KivLoDrm>{view_.drmGate});
}

bool KivCodeBreakpoints::hasBreakpoints() {
    KivKey<KivLoDrm> drm{view_.drmGate};
    return drm && drm->userList != nullptr && drm->userList->count() > 0;
}

bool KivCodeBreakpoints::canEditAttributes() {
    return (capability() & (Monitor | Software | Hardware)) != 0;
}
