/*
 * Answers the plug-in host's questions about one module target by passing them on to the part of
 * the target that knows. The evaluator and the symbol server are used under keys on the target's
 * gates, taken afresh in each call; other parts are read as plain pointers. A missing part gives
 * an empty, false, null or zero answer instead of a failure. The constructor makes the plug-in
 * server and registers this object with it, and attach switches the plug-ins on or off.
 */
#include "KivManager/KivTargetPlugIn.h"

#include <cstring>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbTable.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivSysVars.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymBase.h"
#include "core/KivGateManager.h"
#include "core/KivPlugInServ.h"
#include "interfaces/KivTargetCommandSide.h"

KivTargetPlugIn::KivTargetPlugIn(KivTargetOrvEmu& target)
    : KivPlugInTarget(target.name() + ".plugIn"), target_(target),
      server_(std::make_unique<KivPlugInServ>()) {
    // The command set is found by name: a target called "T1" looks for "T1.KivComParserDebug". A
    // server of another type casts to null, and that null is what the plug-in server is given.
    if (KivServer* set = KivGateManager::instance()->findServer(target.name() + ".KivComParserDebug"))
        server_->setCommandSet(dynamic_cast<KivPlugInCommandSet*>(set));
    server_->setTarget(this);
}

KivTargetPlugIn::~KivTargetPlugIn() {
    // Settings are saved and the plug-ins detached while the server still exists. The server holds
    // a pointer to this object, so it is destroyed before the object shuts down.
    server_->saveSettings(this);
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
    // The key stays in scope until the return, so the evaluator is used only while it is held.
    KivKey<KivServer> key{target_.evalGate()};
    auto* eval = key ? dynamic_cast<KivEval*>(&*key) : nullptr;
    std::uint32_t value = 0;
    // The evaluator reports success as 0. An empty result keeps a failed evaluation apart from an
    // expression whose value is 0.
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
    // Only the address value is passed on; the memory space found with it is dropped.
    return address.value;
}

bool KivTargetPlugIn::hasSymbolServer() const {
    return target_.parts().symServer != nullptr;
}

bool KivTargetPlugIn::findSymbol(const std::string& name, KivPlugInSymbol& symbol) {
    KivKey<KivServer> evalKey{target_.evalGate()};
    auto* eval = evalKey ? dynamic_cast<KivEval*>(&*evalKey) : nullptr;
    if (eval == nullptr)
        return false;
    // The accessor comes from the evaluator, so evalKey has to outlive this second key.
    KivKey<KivSymAcc> accessor{eval->symAcc()};
    KivExprValue key;
    CpuAddress at;
    if (!accessor || !accessor->parseKey(&key, name.c_str()) || !accessor->getAddress(&key, &at, 0))
        return false;
    // The kind is the space as the accessor gave it, before any translation. Address and memory
    // space start with values that stand if one of the early returns below is taken.
    symbol.kind = at.space;
    symbol.size = static_cast<int>(accessor->getSize(&key));
    symbol.address = at.value;
    symbol.memorySpace = 0;
    // A register symbol carries a register number, which no address space holds.
    if (at.space == CPU_SPACE_REG)
        return true;
    KivKey<CpuAddressUniverse> universe{eval->addrUniv()};
    if (!universe)
        return true;
    // Without a linear equivalent the symbol keeps its untranslated address, and the call still
    // succeeds.
    if (const std::optional<std::uint32_t> linear = universe->getLinearAddress(at))
        symbol.address = *linear;
    // The default space is replaced by the target's default data space, so the caller gets a
    // concrete one; other spaces pass unchanged.
    symbol.memorySpace = at.space == CPU_SPACE_DEFAULT ? target_.getDefaultDataSpace() : at.space;
    return true;
}

std::optional<std::uint32_t> KivTargetPlugIn::symbolAttribute(const std::string& name) {
    KivKey<KivServer> key{target_.symGate()};
    auto* symbols = key ? dynamic_cast<KivSymBase*>(&*key) : nullptr;
    std::int32_t number = 0;
    // Here success is 1, unlike the evaluator's 0, and any other result counts as not found.
    if (symbols == nullptr || symbols->getAttributeNumber(name.c_str(), &number) != 1)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

int KivTargetPlugIn::symbolCount() {
    KivKey<KivServer> key{target_.symGate()};
    auto* symbols = key ? dynamic_cast<KivSymBase*>(&*key) : nullptr;
    const KivDbTable* table = symbols != nullptr ? symbols->getTable(kivdb::SYMB) : nullptr;
    return table != nullptr ? static_cast<int>(table->header.nofRecords) : 0;
}

bool KivTargetPlugIn::symbolEntry(int index, KivPlugInSymbolEntry& entry) {
    KivKey<KivServer> key{target_.symGate()};
    auto* symbols = key ? dynamic_cast<KivSymBase*>(&*key) : nullptr;
    KivDbTable* table = symbols != nullptr ? symbols->getTable(kivdb::SYMB) : nullptr;
    std::uint32_t row[kivdb::symb::COLUMNS];
    // A negative index is refused before the table is asked. The row is read only after get has
    // returned a non-negative result, since it starts uninitialised.
    if (table == nullptr || index < 0 || table->get(index, row) < 0)
        return false;
    const char* text = symbols->getName(row[kivdb::symb::name]);
    if (text == nullptr)
        return false;
    entry.firstWord = row[kivdb::symb::address];
    entry.totalLength = static_cast<int>(std::strlen(text));
    entry.text = text;
    return true;
}

std::optional<std::string> KivTargetPlugIn::sysVar(const std::string& name) {
    KivSysVars* vars = target_.sysVars();
    std::string text;
    if (vars == nullptr || !vars->readText(name, text))
        return std::nullopt;
    return text;
}

bool KivTargetPlugIn::hasShell() const {
    return target_.parts().commandHandler != nullptr;
}

bool KivTargetPlugIn::runCommand(const std::string& command, std::ostream* output) {
    KivServer* head = target_.parts().commandHandler;
    KivTargetCommandSide* side = targetCommandSide();
    // Only a result of 1 counts as run; any other number reads as false, as does a missing command
    // chain or command side.
    return head != nullptr && side != nullptr && side->executeInChain(*head, command.c_str(), output) == 1;
}

bool KivTargetPlugIn::queueCommand(const std::string& line) {
    KivTargetTerminal* terminal = target_.parts().terminal;
    return terminal != nullptr && terminal->typeLine(line.c_str());
}

std::uint32_t KivTargetPlugIn::stateAge(std::uint32_t mask) const {
    const KivState* state = target_.parts().state;
    // An age of 0 is also the answer when the target has no run state.
    return state != nullptr ? state->getAge(mask) : 0;
}

int KivTargetPlugIn::cpuRunning() const {
    KivLoCpu* cpu = target_.parts().loCpu;
    // A target without a CPU layer reads the same as a stopped one: 0.
    return cpu != nullptr && cpu->isRunning() ? 1 : 0;
}

const void* KivTargetPlugIn::globalSymbolsObject() const {
    auto* globals = dynamic_cast<KivSymAccGlobals*>(target_.parts().symAccGlobals);
    return globals != nullptr ? globals->symbolGate().server() : nullptr;
}
