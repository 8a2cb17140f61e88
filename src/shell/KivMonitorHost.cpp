/*
 * Supplies a monitoring pass with the targets, GUI manager and settings it works on, and carries
 * its effects to the log, the main frame and the cursor. A Pass takes its keys when it is built
 * and releases them when destroyed, so its pointers are good for that long. Quitting and cursor
 * changes are handed to the application object's thread.
 */
#include "shell/KivMonitorHost.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "KivManager/KivManagerMonitor.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"

namespace {

// Guards the function behind targetSource(); the flag below is atomic and is read without this
// lock.
std::mutex sourceMutex;
std::atomic<bool> endWhenMacroHasNoTarget{false};
std::function<SystemMonitorTargets*()>& targetSource() {
    static std::function<SystemMonitorTargets*()> source;
    return source;
}

class GuiAdapter : public SystemMonitorGui {
public:
    explicit GuiAdapter(KivGuiManager& manager) : manager_(manager) {}
    void openNamed(const std::string& name) override { manager_.openNamed(name); }
    void closeWindows(const std::string& pattern, int flag) override {
        manager_.closeWindows(pattern, flag != 0);
    }
    void prepareTargetMacro(SystemMonitorTarget* target, const char* macro) override {
        if (target != nullptr)
            manager_.prepareTargetMacro(target->name(), macro != nullptr ? macro : "");
    }
    // A macro runs in a target's shell: without one it never runs.
    void macroWithoutTarget(const std::string& macro) override {
        if (KivSysLog* log = kivApp().sysLog)
            log->write("No target is active - the start-up macro " + macro + " is not run");
        if (!endWhenMacroHasNoTarget.load())
            return;
        std::fprintf(stderr, "Krestovan: no target is active - the start-up macro %s is not run\n",
                     macro.c_str());
        // The manager's pointer is captured instead of this, because the adapter may have gone
        // with its pass when the queued call runs. Queuing also lets the current work finish
        // before the program is told to quit.
        KivGuiManager* manager = &manager_;
        QMetaObject::invokeMethod(
            qApp, [manager] { manager->handleRequest(GuiQuit, 1); }, Qt::QueuedConnection);
    }

private:
    KivGuiManager& manager_;
};

class Pass : public SystemMonitorPass {
public:
    Pass() : gui_(kivGuiManagerGate), config_(kivConfigGate) {
        if (gui_)
            adapter_ = std::make_unique<GuiAdapter>(*gui_);
        // The lock is held while the source runs, so a source must not call setTargetSource()
        // itself.
        std::lock_guard lock(sourceMutex);
        // An installed source takes precedence even when it returns null; the target manager is
        // then not consulted.
        if (targetSource()) {
            targets_ = targetSource()();
        } else if (manager_) {
            monitor_ = std::make_unique<KivManagerMonitor>(*manager_);
            targets_ = monitor_.get();
        }
    }
    SystemMonitorTargets* targets() override { return targets_; }
    SystemMonitorGui* gui() override { return adapter_.get(); }
    KivConfig* config() override { return config_.get(); }

private:
    KivKey<KivGuiManager> gui_;
    KivKey<KivConfig> config_;
    // Keeps the target manager alive for the pass.
    KivKey<KivManager> manager_{kivManagerGate};
    // Declared after the keys and so destroyed before them: the monitor and the adapter refer to
    // objects those keys hold.
    std::unique_ptr<KivManagerMonitor> monitor_;
    std::unique_ptr<GuiAdapter> adapter_;
    SystemMonitorTargets* targets_ = nullptr;
};

} // namespace

void KivMonitorHost::setTargetSource(std::function<SystemMonitorTargets*()> source) {
    std::lock_guard lock(sourceMutex);
    targetSource() = std::move(source);
}

void KivMonitorHost::setEndWhenMacroHasNoTarget(bool end) {
    endWhenMacroHasNoTarget.store(end);
}

std::unique_ptr<SystemMonitorPass> KivMonitorHost::beginPass() {
    return std::make_unique<Pass>();
}

void KivMonitorHost::writeSysLog(std::string_view text) {
    if (KivSysLog* sysLog = kivApp().sysLog)
        sysLog->write(text);
}

void KivMonitorHost::postRebuildTargetList() {
    if (CMainFrame* frame = CMainFrame::instance())
        frame->postRebuildTargetList();
}

void KivMonitorHost::beginWaitCursor() {
    // Runs at once on the application's thread and is queued from another. Override cursors stack,
    // so each call needs a matching endWaitCursor().
    QMetaObject::invokeMethod(qApp, [] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

std::optional<std::string> KivMonitorHost::startupMacro() {
    return kivApp().startupMacro;
}

void KivMonitorHost::endWaitCursor() {
    QMetaObject::invokeMethod(qApp, [] { QApplication::restoreOverrideCursor(); });
}
