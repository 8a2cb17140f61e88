#include "KivManager/KivTargetPlugIn.h"

#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivGateManager.h"
#include "core/KivPlugInServ.h"
#include "interfaces/KivTargetCommandSide.h"

KivTargetPlugIn::KivTargetPlugIn(KivTargetOrvEmu& target)
    : KivPlugInTarget(target.name() + ".plugIn"), target_(target),
      server_(std::make_unique<KivPlugInServ>()) {
    if (KivServer* set = KivGateManager::instance()->findServer(target.name() + ".KivComParserDebug"))
        server_->setCommandSet(dynamic_cast<KivPlugInCommandSet*>(set));
    server_->setTarget(this);
}

KivTargetPlugIn::~KivTargetPlugIn() {
    server_->attachPlugIns(nullptr);
    server_.reset();
    shutdown();
}

void KivTargetPlugIn::attach(bool current) {
    server_->attachPlugIns(current ? this : nullptr);
}

std::string KivTargetPlugIn::targetName() const {
    return target_.name();
}

std::string KivTargetPlugIn::selectedTarget() const {
    return target_.SelectedTarget;
}

bool KivTargetPlugIn::connected() const {
    return target_.isConnected();
}

IOrvEmu* KivTargetPlugIn::emulator() {
    return target_.emulator();
}

bool KivTargetPlugIn::hasShell() const {
    return target_.parts().commandHandler != nullptr;
}

bool KivTargetPlugIn::runCommand(const std::string& command, std::ostream* output) {
    KivServer* head = target_.parts().commandHandler;
    KivTargetCommandSide* side = targetCommandSide();
    return head != nullptr && side != nullptr && side->executeInChain(*head, command.c_str(), output) == 1;
}

bool KivTargetPlugIn::queueCommand(const std::string& line) {
    KivTargetTerminal* terminal = target_.parts().terminal;
    return terminal != nullptr && terminal->typeLine(line.c_str());
}

std::uint32_t KivTargetPlugIn::stateAge(std::uint32_t mask) const {
    const KivState* state = target_.parts().state;
    return state != nullptr ? state->getAge(mask) : 0;
}

int KivTargetPlugIn::cpuRunning() const {
    KivLoCpu* cpu = target_.parts().loCpu;
    return cpu != nullptr && cpu->isRunning() ? 1 : 0;
}
