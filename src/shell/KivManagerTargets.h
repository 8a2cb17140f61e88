#pragma once
// The shell's targets as the target manager holds them, and the program's target manager itself: created
// at start-up on the process-wide gate, serving the shell's target directory and the system monitor, and
// saved and destroyed at exit.

#include "shell/KivShellTargets.h"

class KivManagerTargets : public KivShellTargets {
public:
    std::vector<KivShellTarget> targets() const override;
    void setCurrent(const std::string& name, bool current) override;
    void setColorName(const std::string& name, const std::string& colorName) override;
    int managerState() const override;
    bool targetsRestored() const override;
    bool typeInput(const std::string& target, const std::string& line) override;
    bool typeInputWhenWaiting(const std::string& target, const std::string& line) override;
    bool queueCommand(const std::string& target, const std::string& line) override;
    KivShellRunState runState(const std::string& target) const override;
    KivShellRunState runStateAges(const std::string& target) const override;
    std::optional<std::string> cpuState(const std::string& target) const override;
    std::optional<std::string> findFile(const std::string& target, const std::string& name,
                                        const std::string& extension) const override;
    KivShellBinding bindCommandWindow(const std::string& target, const std::string& window,
                                      KivSlaves& slaves) override;
    KivVioCommand bindVioWindow(const std::string& target, KivIStream* in, KivOStream* out) override;
    void setCommandTerminal(const std::string& target, KivTargetTerminal* terminal) override;
    void forgetCommandTerminal(const std::string& target, KivTargetTerminal* terminal) override;
    bool configure(const std::string& target, int mode, int resetLevel) override;
    void setVioFrame(const std::string& target, KivVioFrame* frame) override;
    void forgetVioFrame(const std::string& target, KivVioFrame* frame) override;
    bool setLogging(const std::string& target, KivOStream* stream) override;
    bool setLogOption(const std::string& target, const std::string& name, const std::string& value) override;
    bool setModuleParameter(const std::string& target, const std::string& name,
                            const std::string& value) override;

private:
    KivShellRunState runStateOf(const std::string& target, bool callerFrame) const;
};

// Makes the application create the target manager at start-up and save and destroy it at exit.
void installTargetManager();
