// The window layout of a configuration: which windows were open and how the tool bars stood, stored in
// the profile through the settings store and rebuilt by opening the stored names again.

#include <QThread>
#include <cctype>
#include <set>

#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "platform/Profile.h"
#include "platform/ProfileBatch.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "ui/GuiThread.h"

namespace {

std::string barStateSection(const KivConfig& config) {
    return "Kivframe." + config.getSection() + ".BarState";
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The stored window names of the layout, in their order.
std::vector<std::string> storedWindows(const KivConfig& config) {
    std::vector<std::string> names;
    std::int32_t count = 0;
    if (!config.readCount(1, "Open", "Count", count))
        return names;
    for (std::int32_t i = 0; i < count; ++i) {
        char buffer[100] = {};
        const std::string key = "Window" + std::to_string(i);
        if (config.readStringBuf(1, "Open", key.c_str(), buffer, sizeof buffer))
            names.emplace_back(buffer);
    }
    return names;
}

} // namespace

std::vector<std::string> KivGuiManager::unrestoredWindows(const KivConfig& config) const {
    std::lock_guard lock(restoredMutex_);
    std::vector<std::string> kept;
    if (allRestored_)
        return kept;
    bool targetKept = false;
    const bool allKnown = kivShellTargets().targetsRestored();
    for (const std::string& name : storedWindows(config)) {
        const std::size_t colon = name.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        const std::string target = lowered(std::string_view(name).substr(0, colon));
        if (restoredTargets_.count(target) == 0 && (!allKnown || kivShellTargets().find(target))) {
            kept.push_back(name);
            targetKept = true;
        }
    }
    // The module browser comes back with the first target's windows.
    if (targetKept && restoredTargets_.empty())
        for (const std::string& name : storedWindows(config))
            if (equalNoCase(name, "Module"))
                kept.push_back(name);
    return kept;
}

int KivGuiManager::saveLayout(const std::string& pattern) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr)
        return 0;
    // Every window writes its own entries: one write of the profile for the whole layout.
    platform::ProfileBatch batch(kivApp().profile);
    // A save of some windows only is the user's choice of them.
    std::vector<std::string> kept;
    if (KivKey<KivConfig> config{kivConfigGate}; config && pattern == "*")
        kept = unrestoredWindows(*config);
    KivGuiRequest request;
    request.pattern = pattern;
    request.layoutCounter = 0;
    send(GuiSaveLayout, reinterpret_cast<std::intptr_t>(&request));
    if (KivKey<KivConfig> config{kivConfigGate}) {
        if (!kept.empty()) {
            // The kept windows stand where they stood, before the open ones: a start that ended before
            // it restored any leaves the layout as it was.
            std::vector<std::string> open;
            std::set<std::string> openNames;
            for (std::int32_t i = 0; i < request.layoutCounter; ++i) {
                char buffer[100] = {};
                const std::string key = "Window" + std::to_string(i);
                if (config->readStringBuf(1, "Open", key.c_str(), buffer, sizeof buffer)) {
                    open.emplace_back(buffer);
                    openNames.insert(lowered(buffer));
                }
            }
            std::vector<std::string> layout;
            for (const std::string& name : kept)
                if (openNames.insert(lowered(name)).second)
                    layout.push_back(name);
            layout.insert(layout.end(), open.begin(), open.end());
            for (std::size_t i = 0; i < layout.size(); ++i)
                config->writeString(1, "Open", ("Window" + std::to_string(i)).c_str(), layout[i]);
            request.layoutCounter = static_cast<std::int32_t>(layout.size());
        }
        config->writeInt(1, "Open", "Count", request.layoutCounter);
        const QByteArray state = ui::sendToGui([main] { return main->saveState(); });
        if (platform::Profile* profile = kivApp().profile)
            profile->writeString(barStateSection(*config), "State", state.toBase64().toStdString());
        config->writeInt(0, "Magic", "Toolbar", 1005);
    }
    return 1;
}

int KivGuiManager::restoreBarState() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config || CMainFrame::instance() == nullptr)
        return 0;
    const std::string section = barStateSection(*config);
    config.unlock(); // request 17 takes its own key
    send(GuiRestoreBarState, reinterpret_cast<std::intptr_t>(section.c_str()));
    return 1;
}

int KivGuiManager::restoreWindows(const std::string& targetName) {
    if (ending_.load())
        return 0;
    KivKey<KivConfig> config{kivConfigGate};
    std::int32_t count = -1;
    if (config && !config->readCount(1, "Open", "Count", count))
        count = 0;
    if (count < 0)
        return count;

    std::string line = targetName.empty() ? std::string() : targetName + ": ";
    line += count > 0 ? "Restoring windows" : "Displaying initial windows";
    if (KivSysLog* sysLog = kivApp().sysLog)
        sysLog->write(line);

    restoreDepth_.fetch_add(1);
    // The windows come back as they were left: the program opens them, so none asks anything on the way
    // or takes the keyboard from where the user types.
    const auto openStored = [this](const std::string& name) { return openNamed(name, {}, true); };
    bool openedForTarget = false;
    for (std::int32_t i = count - 1; i >= 0; --i) {
        char buffer[100] = {};
        const std::string key = "Window" + std::to_string(i);
        if (!config->readStringBuf(1, "Open", key.c_str(), buffer, sizeof buffer))
            continue;
        const std::string name = buffer;
        if (targetName.empty()) {
            QThread::msleep(100);
            openStored(name);
        } else if (equalNoCase(name, "Module")) {
            QThread::msleep(100);
            openStored(name);
        } else if (beginsNoCase(name, targetName + ":")) {
            QThread::msleep(100);
            openStored(name);
            openedForTarget = true;
        }
    }
    if (!targetName.empty() && (count == 0 || !openedForTarget)) {
        QThread::msleep(100);
        openStored(targetName + ":Status");
    }
    restoreDepth_.fetch_sub(1);
    if (targetName.empty())
        config->setSection(nullptr);
    // A restore cut short by the end of the program left some windows closed, which the layout keeps.
    if (!ending_.load()) {
        std::lock_guard lock(restoredMutex_);
        if (targetName.empty())
            allRestored_ = true;
        else
            restoredTargets_.insert(lowered(targetName));
    }
    return count;
}
