/*
 * Gives the load request and the worker access to a target's servers through gates. connect
 * attaches each gate to a part of one target, and each method then takes the keys or write locks
 * it needs and gives them back on return. A server may therefore disappear between two calls,
 * which is why methods test their keys again even after an earlier check succeeded. Some calls
 * leave state for later ones: convert for openSymbols, spaceOf for pumpImage, and lineBitmapStarts
 * for drmSetLineBitmap.
 */
#include "KivLoad/KivLoadServers.h"

#include <fstream>

#include "KivDataSrc/KivFileDataPump.h"
#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivLoMemory.h"
#include "KivLo/KivState.h"
#include "KivLoad/KivLoadCustomKinds.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "KivSym/SymCodeCursor.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "KivSymSourceServer/LineStartBitmap.h"
#include "KivTrace/perf/PrfAnl.h"
#include "core/KivPlugInServ.h"
#include "orvemu/BankManager.h"
#include "orvemu/OrvEmuTargetPort.h"
#include "platform/UserFiles.h"

namespace {

// Line information goes to the debug-resource layer in pieces of this many bitmap bytes.
constexpr std::uint32_t lineBitmapBytes = 240;
// The debug-resource layer's operation that writes line-mark bits from a bitmap.
constexpr std::int32_t drmWriteLineMarks = 4;

// The cast gives null both for an absent part and for a server of another type, so the gate is
// never handed an object of the wrong class.
template <class T> void connectGate(KivGate<T>& gate, KivServer* server) {
    gate.connect(dynamic_cast<T*>(server));
}

} // namespace

KivLoadServers::KivLoadServers() = default;

KivLoadServers::~KivLoadServers() {
    disconnect();
}

// Drops the previous target first, so no gate is left on its servers; a null owner therefore just
// disconnects.
void KivLoadServers::connect(KivTarget* owner) {
    disconnect();
    if (owner == nullptr)
        return;
    const KivTargetParts& parts = owner->parts();
    connectGate(kivSym, parts.symServer);
    connectGate(kivSymDataSrc, parts.symDataSrc);
    // The same memory part is connected twice, here as a data source for transfers and below as
    // the memory server that notifyLoad controls.
    connectGate(targetDataSrc, parts.memory[0]);
    connectGate(kivSymSourceServer, parts.sourceServer);
    kivLoDrm.connect(parts.loDrm);
    connectGate(kivEval, parts.eval);
    kivLoCpu.connect(parts.loCpu);
    connectGate(kivLoMemory, parts.memory[0]);
    connectGate(cpuAddressUniverse, parts.addressUniverse);
    target.connect(owner);
}

void KivLoadServers::disconnect() {
    kivSym.disconnect();
    kivSymDataSrc.disconnect();
    targetDataSrc.disconnect();
    kivSymSourceServer.disconnect();
    kivLoDrm.disconnect();
    kivEval.disconnect();
    kivLoCpu.disconnect();
    kivLoMemory.disconnect();
    cpuAddressUniverse.disconnect();
    target.disconnect();
    // It was obtained from the old target's address universe, so pumpImage must not use it after a
    // change of target.
    passDataSrc_ = nullptr;
}

// Failures are folded into -1 whatever the evaluator returned; an empty result means only that
// there is no evaluator.
std::optional<int> KivLoadServers::evaluate(const std::string& text, std::uint32_t& value) {
    KivKey<KivEval> eval{kivEval};
    if (!eval)
        return std::nullopt;
    return eval->evaluate(text.c_str(), value) < 0 ? -1 : 0;
}

// An empty optional means no target or no definition tree, while an index outside the list gives
// an empty string. The tree is read anew on each call, and the target's key is held while that
// happens.
std::optional<std::string> KivLoadServers::customSwitches(int kind) {
    KivKey<KivTarget> owner{target};
    if (!owner)
        return std::nullopt;
    const DefTree* tree = customKindsTree(*owner);
    if (tree == nullptr)
        return std::nullopt;
    const std::vector<KivLoadCustomKind> kinds = readCustomKinds(tree);
    if (kind < 0 || static_cast<std::size_t>(kind) >= kinds.size())
        return std::string();
    return kinds[static_cast<std::size_t>(kind)].switches;
}

int KivLoadServers::convert(const std::string& inputList, std::string& kdbName, std::string& error,
                            bool force, const std::string& switches) {
    // Kept for openSymbols, which records this input list as the program file instead of the
    // converted database's name.
    convertedFrom_ = inputList;
    const int result = converter_.run(inputList, kdbName, error, force, switches);
    logConverterMessages();
    return result;
}

// The same steps for switches already split into a list; the input is remembered and the messages
// are logged here too.
int KivLoadServers::convert(const std::string& inputList, std::string& kdbName, std::string& error,
                            bool force, const std::vector<std::string>& switches) {
    convertedFrom_ = inputList;
    const int result = converter_.run(inputList, kdbName, error, force, switches);
    logConverterMessages();
    return result;
}

// Messages are logged whether or not the conversion succeeded. Only a target that is an
// OrvEmuTargetPort has the log they go to; for others they are not passed on.
void KivLoadServers::logConverterMessages() {
    if (converter_.messages().empty())
        return;
    KivKey<KivTarget> owner{target};
    auto* port = owner ? dynamic_cast<OrvEmuTargetPort*>(owner.get()) : nullptr;
    if (port == nullptr)
        return;
    for (const std::string& line : converter_.messages())
        port->systemLog(owner->name() + ": " + line);
}

bool KivLoadServers::closeSymbols() {
    KivGateWriteLock<KivSymBase> symbols{kivSym};
    if (!symbols)
        return false;
    symbols->open("");
    return true;
}

// The write lock lasts until the return, so the bank definitions are loaded from the database just
// opened before anyone else can lock or replace it. A failed open is reported in result and a bank
// failure in banksFailed, independently of each other.
IKivLoadTarget::OpenResult KivLoadServers::openSymbols(const std::string& kdbName, bool withSymbols) {
    OpenResult opened;
    KivGateWriteLock<KivSymBase> symbols{kivSym};
    if (!symbols)
        return opened;
    opened.haveServer = true;
    opened.result = symbols->open(kdbName);
    // The load window of the target names the program a command loaded as well as its own.
    if (opened.result >= 0)
        symbols->setProgramFile(convertedFrom_.empty() ? kdbName : convertedFrom_);
    // Cleared even after a failed open, or a database opened later without conversion would be
    // recorded under this input's name.
    convertedFrom_.clear();
    KivKey<KivTarget> owner{target};
    auto* port = owner ? dynamic_cast<OrvEmuTargetPort*>(owner.get()) : nullptr;
    BankManager* banks = port != nullptr && port->emulator() != nullptr ? port->bankManager() : nullptr;
    // The bank definitions are reloaded even without symbols, with null passed in their place. A
    // target without a bank manager skips this and does not count as failed.
    if (banks != nullptr &&
        !banks->loadBankDef(withSymbols && opened.result >= 0 ? symbols.get() : nullptr, &opened.bankError))
        opened.banksFailed = true;
    return opened;
}

void KivLoadServers::changeState(std::uint32_t mask) {
    KivKey<KivTarget> owner{target};
    if (owner && owner->parts().state != nullptr)
        owner->parts().state->change(static_cast<std::int32_t>(mask));
}

// The keys are given up on return, so the answer holds for this moment only; transferFile and
// pumpImage test for the memory again.
bool KivLoadServers::dataSourcesPresent() {
    KivKey<KivSymDataSrc> image{kivSymDataSrc};
    KivKey<KivDataSrc> memory{targetDataSrc};
    return image && memory;
}

bool KivLoadServers::setSourcePath(const std::string& path) {
    KivKey<KivSymSourceServer> sources{kivSymSourceServer};
    if (!sources)
        return false;
    sources->setSourcePath(path.c_str());
    return true;
}

std::string KivLoadServers::sourcePath() {
    KivKey<KivSymSourceServer> sources{kivSymSourceServer};
    return sources ? sources->getSourcePath() : std::string();
}

// Without flash access the answer is true, so the load goes on; afterLoad follows the same rule.
bool KivLoadServers::beforeLoad() {
    return flash_ == nullptr || flash_->beforeLoad();
}

bool KivLoadServers::afterLoad(bool succeeded) {
    return flash_ == nullptr || flash_->afterLoad(succeeded);
}

std::string KivLoadServers::flashError() {
    return flash_ != nullptr ? flash_->lastError() : std::string();
}

void KivLoadServers::bindFlashTerminal(IOrvTerminal& terminal) {
    if (flash_ != nullptr)
        flash_->setTerminal(&terminal);
}

void KivLoadServers::releaseFlashTerminal() {
    if (flash_ != nullptr)
        flash_->clearTerminal();
}

bool KivLoadServers::notifyLoad(int phase) {
    KivKey<KivLoMemory> memory{kivLoMemory};
    if (!memory)
        return false;
    memory->control(phase, 0, 0, 0, 0);
    return true;
}

// The file is tested before the memory, so an unreadable file is reported as FileMissing even when
// there is no memory either.
int KivLoadServers::checkFile(const std::string& fileName) {
    if (!platform::fileReadProblem(fileName).empty())
        return FileMissing;
    KivKey<KivDataSrc> memory{targetDataSrc};
    return memory ? FileReady : NoMemory;
}

int KivLoadServers::transferFile(const char* format, const std::string& fileName, std::uint32_t from,
                                 std::uint32_t to, std::uint32_t offset, std::uint32_t flags,
                                 KivPumpCallback callback, std::uintptr_t user,
                                 std::optional<std::uint32_t>& startAddress) {
    KivKey<KivDataSrc> memory{targetDataSrc};
    if (!memory)
        return NoMemory; // gone since the file was checked
    KivFileDataPump pump;
    pump.setCallback(callback, user);
    const int result = pump.transfer(format, fileName.c_str(), memory.get(), from, to, offset, flags);
    // Passed on whatever the transfer's result was; when the file gave no start address, the
    // caller's variable keeps its earlier value.
    if (pump.startAddressKnown())
        startAddress = pump.startAddress();
    return result;
}

bool KivLoadServers::setPcLinear(std::uint32_t address) {
    KivKey<KivLoCpu> cpu{kivLoCpu};
    if (!cpu)
        return false;
    // The CPU takes the address in its own form, which its current PC shows.
    CpuAddress pc{address, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
    // Without an address universe or a readable PC, the plain linear address above is used.
    if (KivKey<CpuAddressUniverse> universe{cpuAddressUniverse}) {
        CpuAddress current;
        if (cpu->getPc(current))
            pc = universe->formatIdsAddress(address, current);
    }
    return cpu->setPc(pc);
}

bool KivLoadServers::haveImage() {
    return static_cast<bool>(KivKey<KivSymDataSrc>{kivSymDataSrc});
}

// Returns one address for each distinct space, the first one the cursor meets, in the order of the
// code. No symbol server gives an empty list.
std::vector<CpuAddress> KivLoadServers::codeSpaces() {
    std::vector<CpuAddress> spaces;
    KivKey<KivSymBase> symbols{kivSym};
    if (!symbols)
        return spaces;
    SymCodeCursor cursor(*symbols);
    for (bool more = cursor.first(); more; more = cursor.next()) {
        const CpuAddress address = cursor.getCpuAddress();
        bool seen = false;
        for (const CpuAddress& s : spaces)
            seen = seen || s.space == address.space;
        if (!seen)
            spaces.push_back(address);
    }
    return spaces;
}

// Empty without an address universe, else whether the space has a data source that can be keyed
// now. The source found is remembered for pumpImage, so this must be called for a space before its
// image is pumped; each call replaces the previous one.
std::optional<bool> KivLoadServers::spaceOf(const CpuAddress& address, std::string& name) {
    passDataSrc_ = nullptr;
    KivKey<CpuAddressUniverse> universe{cpuAddressUniverse};
    if (!universe)
        return std::nullopt;
    passDataSrc_ = universe->getDataSrc(address, CPU_SPACE_DEFAULT);
    const CpuAddressSpace* space = universe->getSpace(address.space);
    name = space != nullptr ? space->getDescription() : std::string();
    return passDataSrc_ != nullptr && static_cast<bool>(KivKey<KivDataSrc>{*passDataSrc_});
}

int KivLoadServers::pumpImage(std::uint32_t start, std::uint32_t count, std::uint32_t flags,
                              std::int32_t space, KivPumpCallback callback, std::uintptr_t user) {
    KivKey<KivSymDataSrc> image{kivSymDataSrc};
    // A negative space selects the target's default memory. For other spaces the source from the
    // last spaceOf is used, or the default when that found none.
    KivKey<KivDataSrc> memory{space >= 0 && passDataSrc_ != nullptr ? *passDataSrc_ : targetDataSrc};
    if (!image)
        return -1;
    if (!memory)
        return NoMemory; // gone since the request saw it
    return image->pumpOut(start, memory.get(), start, count, callback, user, flags, space);
}

bool KivLoadServers::haveDrm() {
    return static_cast<bool>(KivKey<KivLoDrm>{kivLoDrm});
}

bool KivLoadServers::drmSupports(int feature) {
    KivKey<KivLoDrm> drm{kivLoDrm};
    return drm && drm->isSupported(feature) != 0;
}

void KivLoadServers::drmClear(int kind) {
    if (KivKey<KivLoDrm> drm{kivLoDrm})
        drm->clearBreaks(kind, 0);
}

// Empty without a symbol server, which differs from an empty list for a program without line
// information. Each call discards the bitmaps of the previous one.
std::optional<std::vector<std::uint32_t>> KivLoadServers::lineBitmapStarts() {
    lineBitmaps_.clear();
    KivKey<KivSymBase> symbols{kivSym};
    if (!symbols)
        return std::nullopt;
    LineStartBitmap bitmaps(*symbols, lineBitmapBytes);
    std::vector<std::uint32_t> starts;
    std::uint32_t start = 0, used = 0;
    while (bitmaps.next(start, used) == 1) {
        // The bits are copied, only as many bytes as were used, because the LineStartBitmap ends
        // with this method while drmSetLineBitmap needs them later.
        lineBitmaps_.push_back(
            {start, std::vector<std::uint8_t>(bitmaps.getBitmap(), bitmaps.getBitmap() + used)});
        starts.push_back(start);
    }
    return starts;
}

// The start must be one that the last lineBitmapStarts returned; for any other nothing is written.
void KivLoadServers::drmSetLineBitmap(std::uint32_t start) {
    KivKey<KivLoDrm> drm{kivLoDrm};
    if (!drm)
        return;
    for (const LineBitmap& bitmap : lineBitmaps_)
        if (bitmap.start == start)
            drm->controlExt(drmWriteLineMarks, start, reinterpret_cast<std::uintptr_t>(bitmap.bits.data()),
                            bitmap.bits.size(), 0, 0);
}

void KivLoadServers::updateRanges() {
    // The analyser's ranges are expressions over the program's symbols: they move with a new program.
    KivKey<KivTarget> owner{target};
    KivTargetOrvEmu* orvEmu = owner ? owner->getOrvEmuTarget() : nullptr;
    if (PrfAnl* engine = orvEmu != nullptr ? orvEmu->getPerfAnl() : nullptr)
        engine->updateRanges();
}

// True when the target has no emulator side or has set the PC itself; otherwise the symbols decide
// whether there was anything to set.
bool KivLoadServers::loadStartPc() {
    KivKey<KivTarget> owner{target};
    KivTargetOrvEmu* orvEmu = owner ? owner->getOrvEmuTarget() : nullptr;
    if (orvEmu == nullptr || orvEmu->loadStartPc())
        return true;
    // A program without a start address leaves the PC where it is; only a start address that was there
    // and could not be set is a refusal.
    KivKey<KivSymBase> symbols{kivSym};
    std::int32_t start = 0;
    // A negative result means the program has no STARTPC attribute, so the PC staying where it is
    // counts as success, as does a missing symbol server.
    return !symbols || symbols->getAttributeNumber("STARTPC", &start) < 0;
}

void KivLoadServers::refreshAfterLoad() {
    KivPlugInServ::refreshAfterLoad();
}

void KivLoadServers::openModulesWindow() {
    KivKey<KivTarget> owner{target};
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    // The window is addressed by target name, so a target called "A" asks for "A:MODULE".
    if (owner && gui)
        gui->openNamed(owner->name() + ":MODULE");
}
