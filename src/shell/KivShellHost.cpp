/*
 * Answers the command shell's requests by passing them on to the target directory, the system log,
 * the GUI manager or the main frame, looked up afresh on each call because the host keeps no state
 * of its own.
 */
#include "shell/KivShellHost.h"

#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivShellTargets.h"
#include "shell/KivVersion.h"

bool KivShellHost::listTargets(std::vector<ShellTargetInfo>& targets) {
    targets.clear();
    // Only the name and the active flag come from the directory; the other fields go out false or
    // empty.
    for (const KivShellTarget& target : kivShellTargets().targets())
        targets.push_back({target.name, target.active, false, {}, {}, {}});
    return true;
}

bool KivShellHost::programVersion(int parts[3]) {
    int version[4] = {};
    // On failure the caller's parts stay untouched. The fourth number is dropped: 4, 2, 1, 7 is
    // reported as 4, 2, 1.
    if (!programVersionParts(version))
        return false;
    for (int i = 0; i < 3; ++i)
        parts[i] = version[i];
    return true;
}

ShellHost::TargetLookup KivShellHost::findTarget(std::string& name) {
    const std::optional<KivShellTarget> target = kivShellTargets().find(name);
    if (!target)
        return TargetLookup::notFound;
    // The directory's spelling replaces the caller's, for example CPU1 for cpu1; a name that is
    // not found stays as given.
    name = target->name;
    return target->active ? TargetLookup::active : TargetLookup::inactive;
}

void KivShellHost::sysLogWrite(std::string_view text) {
    if (KivSysLog* sysLog = kivApp().sysLog)
        sysLog->write(text);
}

void KivShellHost::restoreTargetWindows(const std::string& target) {
    // Without the GUI manager there is no window to open; a program that ends opens none either.
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate}; manager && !manager->ending())
        manager->restoreWindows(target);
}

std::optional<std::string> KivShellHost::addMacroFile(const std::string& file, const std::string& target,
                                                      bool atTop, int options) {
    return CMainFrame::addMacroFile(file, target, atTop, options);
}
