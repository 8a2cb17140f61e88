#pragma once
// The target's virtual-I/O plug-in as activation holds it: the service that takes its partners, starts,
// stops and runs vio commands, and the channel the CPU layer drives at every status poll and stop.

#include <memory>
#include <mutex>
#include <string>

#include "KivManager/KivVioService.h"
#include "orvemu/OrvEmuTargetPort.h"

class KivTargetOrvEmu;
class OrvVio;

// Has the target's virtual I/O read the emulator's settings again; nothing when the target has none.
void rereadVioSettings(KivTargetOrvEmu& target);

class KivVioPlugIn final : public KivVioService, public OrvVioChannel {
public:
    KivVioPlugIn();
    ~KivVioPlugIn() override;

    void link(const char* name, IOrvInterface* partner) override;
    void start() override;
    void stop() override;
    int execute(const char* command, IOrvTerminal* out) override;

    void OnEvent(std::int32_t event, std::uint32_t& status) override;
    std::int32_t serveStop(std::uint32_t address) override;
    bool isWaitingForInput() override;
    void cancelInput() override;
    std::string errorText() override;

    OrvVio& plugIn() { return *vio_; }

private:
    void setError(const char* error);

    std::unique_ptr<OrvVio> vio_;
    // Commands set it, the CPU status thread reads it.
    std::mutex errorLock_;
    std::string error_;
};

// The factory activation uses unless a test installs another.
std::unique_ptr<KivVioService> makeVioPlugIn();
