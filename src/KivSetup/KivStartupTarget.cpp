/*
 * Passes the start-up choice's reads and writes on to the wrapped target's properties, which hold
 * the state; the object itself keeps only a reference, so the target must outlive it.
 */
#include "KivStartupTarget.h"

#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"

std::string KivStartupTarget::name() {
    return target_.name();
}

std::string KivStartupTarget::kind() {
    // The emulator target's own value wins when it is not empty; otherwise the property of the
    // same name is asked.
    if (KivTargetOrvEmu* orvEmu = target_.getOrvEmuTarget();
        orvEmu != nullptr && !orvEmu->SelectedTarget.empty())
        return orvEmu->SelectedTarget;
    std::string kind;
    target_.getProperty("SelectedTarget", kind);
    return kind;
}

bool KivStartupTarget::readFlags(std::uint32_t& flags) {
    return target_.getPropertyUInt("ConfigSelect", &flags);
}

void KivStartupTarget::writeFlags(std::uint32_t flags) {
    target_.setPropertyUInt("ConfigSelect", flags);
}

bool KivStartupTarget::readText(const std::string& name, std::string& text) {
    return target_.getProperty(name, text);
}

void KivStartupTarget::writeText(const std::string& name, const std::string& text) {
    target_.setProperty(name, text);
}

bool KivStartupTarget::findFile(const std::string& name, const std::string& extension, std::string& path) {
    // A target without an emulator side has no file search, so nothing is found.
    if (KivTargetOrvEmu* orvEmu = target_.getOrvEmuTarget())
        return orvEmu->findFile(name.c_str(), path, extension.c_str()) != 0;
    return false;
}
