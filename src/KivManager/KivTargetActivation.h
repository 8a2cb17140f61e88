#pragma once
// The object graph a module target's activation builds, as the target reaches it afterwards. Every
// server here is owned by the target's slave list (or, for the streams and the shell, by the terminal's);
// these are borrowed references, empty where a component is missing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KivManager/KivOwnedServer.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetPlugIn.h"
#include "KivManager/KivVioService.h"

class AutoRefreshClient;
class BankManager;
class BankManagerAddressBanks;
class CpuAddressUniverseOrvEmu;
class KivAsm;
class KivAsmInfo;
class KivDataSrc;
class KivDataSrcOrvEmuCpu;
class KivEval;
class KivShell1;
class KivLoCpuOrvEmu;
class KivLoDrmOrvEmu;
class KivLoMemoryOrvEmu;
class KivLoTraceOrvEmu;
class KivState;
class KivSymAccGlobals;
class KivSymAccJoin;
class KivSymAccLocals;
class KivSymAccWithWrite;
class KivSymBase;
class KivSymDataSrc;
class KivSymSourceServer;
class KivTermNull;
class KivTraceCallback;
class KivTraceSrcCache;
class KresOrvSym;
class KresVioTerminal;
class CvrgMon;
class CvrgSrc;
class CvrSourceFiles;
class CvrXTraceObject;
class OrvCvrgServer;
class OrvCvrgServerCommands;

struct KivTargetActivation {
    explicit KivTargetActivation(KivSlaves& slaves);
    ~KivTargetActivation();
    KivTargetActivation(const KivTargetActivation&) = delete;
    KivTargetActivation& operator=(const KivTargetActivation&) = delete;

    // Hands the server to the target's slave list, which deletes it as the type it was made as, last made
    // first; its name joins the list of names in the same order.
    template <class T> T* own(T* server) {
        slaves_.add(new KivOwnedServer<T>(server));
        slaveNames.push_back(server->name());
        return server;
    }

    CpuAddressUniverseOrvEmu* universe = nullptr;
    KivState* state = nullptr;
    KivLoDrmOrvEmu* drm = nullptr;
    KivSymAccWithWrite* cpuSymAcc = nullptr;
    KivLoCpuOrvEmu* cpu = nullptr;
    KivLoTraceOrvEmu* trace = nullptr;
    // The samples of the trace layer as windows and commands step through them.
    KivTraceSrcCache* traceCache = nullptr;
    // How trace code reaches the target's servers; with the cache.
    KivTraceCallback* traceCallback = nullptr;
    KivDataSrcOrvEmuCpu* registers = nullptr;
    KivLoMemoryOrvEmu* codeMemory = nullptr;
    KivDataSrc* codeDataSrc = nullptr;
    KivDataSrc* dataDataSrc = nullptr;
    std::uint32_t codeElementBytes = 1;
    KivSymAccWithWrite* devSymAcc = nullptr;
    KivSymBase* symbols = nullptr;
    KivSymSourceServer* sources = nullptr;
    KivSymDataSrc* image = nullptr;
    KivEval* eval = nullptr;
    KivSymAccWithWrite* userSymAcc = nullptr;
    KivSymAccGlobals* globals = nullptr;
    KivSymAccLocals* locals = nullptr;
    KivSymAccJoin* join = nullptr;
    KivAsm* assembler = nullptr;
    // Only with an assembler module.
    KivAsmInfo* asmInfo = nullptr;
    // Made by the command side (interfaces/KivTargetCommandSide.h); the terminal owns the shell and the
    // typed input.
    KivTermNull* terminal = nullptr;
    KivServer* mainCommand = nullptr;
    KivShell1* shell = nullptr;
    KivTargetTerminal* terminalInput = nullptr;
    // Not slaves: the target deletes them at deactivation.
    std::unique_ptr<BankManager> banks;
    // What the address universe asks of the banks; goes before them.
    std::unique_ptr<BankManagerAddressBanks> addressBanks;
    std::unique_ptr<KresOrvSym> symbolService;
    std::unique_ptr<KresVioTerminal> vioTerminal;
    std::unique_ptr<KivVioService> vio;
    // The face the plug-in host reaches the target through, with the target's plug-in server.
    std::unique_ptr<KivTargetPlugIn> plugIn;
    // Code coverage, with a trace module or on the 80186 emulator: the server, the COVERAGE set's face of
    // it, and the source and monitor it links as "Src" and "Mon".
    std::unique_ptr<CvrSourceFiles> coverageFiles;
    std::unique_ptr<CvrgSrc> coverageSource;
    std::unique_ptr<CvrXTraceObject> coverageTraceModule;
    std::unique_ptr<CvrgMon> coverageMonitor;
    std::unique_ptr<OrvCvrgServer> coverage;
    std::unique_ptr<OrvCvrgServerCommands> coverageCommands;
    // Refreshes the target's windows while it runs.
    std::unique_ptr<AutoRefreshClient> autoRefresh;
    // The server names in the order they joined the slave list.
    std::vector<std::string> slaveNames;

private:
    KivSlaves& slaves_;
};
