#include "KivManager/KivTargetPlugIn.h"

#include "KivDataSrc/CpuAddress.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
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

bool KivTargetPlugIn::hasEvaluator() const {
    return target_.parts().eval != nullptr;
}

std::optional<std::uint32_t> KivTargetPlugIn::evaluate(const std::string& text) {
    KivKey<KivServer> key{target_.evalGate()};
    auto* eval = key ? dynamic_cast<KivEval*>(&*key) : nullptr;
    std::uint32_t value = 0;
    if (eval == nullptr || eval->evaluate(text.c_str(), value) != 0)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> KivTargetPlugIn::evaluateAddress(const std::string& text) {
    KivKey<KivServer> key{target_.evalGate()};
    auto* eval = key ? dynamic_cast<KivEval*>(&*key) : nullptr;
    CpuAddress address;
    if (eval == nullptr || eval->evaluateAddr(text.c_str(), address) != 0)
        return std::nullopt;
    return address.value;
}

bool KivTargetPlugIn::hasSymbolServer() const {
    return target_.parts().symServer != nullptr;
}

std::optional<std::uint32_t> KivTargetPlugIn::symbolAttribute(const std::string& name) {
    KivKey<KivServer> key{target_.symGate()};
    auto* symbols = key ? dynamic_cast<KivSymBase*>(&*key) : nullptr;
    std::int32_t number = 0;
    if (symbols == nullptr || symbols->getAttributeNumber(name.c_str(), &number) != 1)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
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
