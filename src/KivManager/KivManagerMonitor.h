#pragma once
// The system-status monitor's view of the target manager: its slots under the manager's lock, the
// targets' health as the targets report it, and activation through the manager so that it is logged.

#include <array>

#include "KivManager/KivManager.h"
#include "core/SystemMonitor.h"

class KivManagerMonitor : public SystemMonitorTargets {
public:
    explicit KivManagerMonitor(KivManager& manager);

    bool lock(int timeoutMs) override;
    void unlock() override { manager_.unlock(); }
    SystemMonitorTarget* target(int slot) override;
    int startTargets() override { return manager_.restoreTargets(); }

private:
    class Target : public SystemMonitorTarget {
    public:
        KivManager* manager = nullptr;
        KivTarget* target = nullptr;

        bool isActive() override;
        bool isInConfig() override;
        std::string name() override;
        int checkError(std::string& errorText) override;
        int isReady() override;
        bool deactivationRequested() override;
        void activate(bool on) override;
    };

    KivManager& manager_;
    std::array<Target, KivManager::slotCount> slots_;
};
