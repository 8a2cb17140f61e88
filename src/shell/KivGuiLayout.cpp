// The window layout of a configuration: which windows were open and how the tool bars stood, stored in
// the profile through the settings store and rebuilt by opening the stored names again.

#include <QThread>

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

} // namespace

int KivGuiManager::saveLayout(const std::string& pattern) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr)
        return 0;
    // Every window writes its own entries: one write of the profile for the whole layout.
    platform::ProfileBatch batch(kivApp().profile);
    KivGuiRequest request;
    request.pattern = pattern;
    request.layoutCounter = 0;
    send(GuiSaveLayout, reinterpret_cast<std::intptr_t>(&request));
    if (KivKey<KivConfig> config{kivConfigGate}) {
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
    return count;
}
