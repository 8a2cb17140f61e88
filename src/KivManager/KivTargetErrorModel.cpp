/*
 * Turns repeated checks of a target into what an error window shows, and carries out three
 * remedies. A failed check turns the colour red and restarts the healthy count; a run of four
 * healthy checks asks the window to close. Polling and the remedies reach the target through its
 * gate and do nothing to it once it is gone.
 */
#include "KivManager/KivTargetErrorModel.h"

#include "KivLo/KivState.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "core/KivProcessGates.h"

KivTargetErrorModel::KivTargetErrorModel(Host host) : host_(std::move(host)) {}

bool KivTargetErrorModel::setColour(std::uint32_t colour) {
    if (colour_ == colour)
        return false;
    colour_ = colour;
    return true;
}

KivTargetErrorModel::PollResult KivTargetErrorModel::poll() {
    PollResult result;
    {
        KivKey<KivTarget> target{target_};
        if (!target) {
            result.close = true;
            return result;
        }
        std::string error;
        if (target->init(error) == 0) {
            healthyPolls_ = 0;
            result.repaint = setColour(red);
            message_ = "Communication error: " + error;
            result.flash = true;
        } else if (target->isHealthy() == 0) {
            healthyPolls_ = 0;
            result.repaint = setColour(red);
            message_ = "General target malfunction";
            result.flash = true;
        } else {
            ++healthyPolls_;
        }
    }
    // A failed poll left the count at 0 and matches no branch here. In a healthy run poll 1 shows
    // yellow, poll 2 changes nothing, poll 3 shows green and poll 4 closes; one failure starts the
    // run over.
    if (healthyPolls_ == 1) {
        message_ = "Target reset...";
        // setColour stands first so that the colour is stored whatever repaint already holds.
        result.repaint = setColour(yellow) || result.repaint;
        result.stopFlash = true;
    } else if (healthyPolls_ == 3) {
        result.repaint = setColour(green) || result.repaint;
        message_ = "Target OK";
    } else if (healthyPolls_ >= 4) {
        result.close = true;
    }
    return result;
}

void KivTargetErrorModel::restartTarget(const std::function<void()>& shown) {
    if (KivKey<KivTarget> target{target_}) {
        message_ = "Restarting connection. Please wait ...";
        if (shown)
            shown();
        target->reset(3);
    }
}

void KivTargetErrorModel::configureInterface() {
    std::string name;
    if (KivKey<KivTarget> target{target_})
        name = target->name() + ":CONFIGCOMM";
    if (name.empty())
        return;
    message_ = "Changing configuration ... ";
    if (host_.openWindow)
        host_.openWindow(name);
}

void KivTargetErrorModel::deactivateTarget() {
    KivTarget* target = nullptr;
    std::string name;
    {
        KivKey<KivTarget> key{target_};
        if (!key)
            return;
        // The pointer outlives the key, so it is only compared, not dereferenced, until the
        // manager confirms it.
        target = &*key;
        name = target->name();
    }
    target_.disconnect();
    // Closing the target's windows closes this one's too, and with it this model: from here on only
    // locals are used.
    const Host host = host_;
    // The manager may have deleted the target meanwhile: only one it still holds is touched.
    KivKey<KivManager> manager{kivManagerGate};
    // A different target that now bears the name fails this comparison and is left alone.
    if (!manager || manager->findTarget(name) != target)
        return;
    if (host.closeWindows) {
        if (KivState* state = target->parts().state)
            state->suspend(KivState::Shut);
        host.closeWindows(name + ":*");
    }
    manager->activateTarget(target, false);
    if (host.rebuildTargetList)
        host.rebuildTargetList();
}
