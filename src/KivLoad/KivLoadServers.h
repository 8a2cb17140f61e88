#pragma once
// The target's servers as a program load reaches them: the load window's gates, connected to what the
// target's activation built, and what the load request and worker ask of them. Each operation takes its
// keys for its own step and releases them before it returns; the symbol database is replaced only under
// the symbol server's exclusive key.
//
//     KivLoadServers servers;
//     servers.connect(&target);
//     servers.setConverter(ObjectFileConverter(parser.getSymCache()));
//     KivLoadRequest(settings, run, view, servers).onLoad();

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLoad/KivLoadFlash.h"
#include "KivLoad/KivLoadRequest.h"
#include "KivLoad/KivLoadWorker.h"
#include "KivLoad/ObjectFileConverter.h"
#include "core/KivGate.h"

class KivEval;
class KivLoCpu;
class KivLoDrm;
class KivLoMemory;
class KivSymBase;
class KivSymDataSrc;
class KivSymSourceServer;
class KivTarget;

class KivLoadServers final : public IKivLoadTarget, public IKivLoadWorkerTarget {
public:
    KivLoadServers();
    ~KivLoadServers() override;
    KivLoadServers(const KivLoadServers&) = delete;
    KivLoadServers& operator=(const KivLoadServers&) = delete;

    // Every gate to the server the target's activation made for it: the code memory layer serves as both
    // the memory layer and the target data source. Null leaves every gate unconnected.
    void connect(KivTarget* target);
    void disconnect();
    // Without one, every conversion fails as a runner without a symbol cache does.
    void setConverter(const ObjectFileConverter& converter) { converter_ = converter; }
    // Not owned; without one every load may go on.
    void setFlash(IKivLoadFlash* flash) { flash_ = flash; }

    // IKivLoadTarget
    std::optional<int> evaluate(const std::string& text, std::uint32_t& value) override;
    std::optional<std::string> customSwitches(int kind) override;
    int convert(const std::string& inputList, std::string& kdbName, std::string& error, bool force,
                const std::string& switches) override;
    // The switches already apart, each one argument of the converter.
    int convert(const std::string& inputList, std::string& kdbName, std::string& error, bool force,
                const std::vector<std::string>& switches);
    // The converter's warnings and errors of the last convert, which also went to the target's system
    // log: the units and parts a load leaves out are said where the user looks.
    const std::vector<std::string>& converterMessages() const { return converter_.messages(); }
    bool closeSymbols() override;
    OpenResult openSymbols(const std::string& kdbName, bool withSymbols) override;
    void changeState(std::uint32_t mask) override;
    bool dataSourcesPresent() override;
    bool setSourcePath(const std::string& path) override;
    // The search path as the source server keeps it; empty without one.
    std::string sourcePath();

    // IKivLoadWorkerTarget
    bool beforeLoad() override;
    bool afterLoad(bool succeeded) override;
    std::string flashError() override;
    bool loadsIntoFlash() override { return flash_ != nullptr && flash_->loadsIntoFlash(); }
    void bindFlashTerminal(IOrvTerminal& terminal) override;
    void releaseFlashTerminal() override;
    bool notifyLoad(int phase) override;
    int checkFile(const std::string& fileName) override;
    int transferFile(const char* format, const std::string& fileName, std::uint32_t from, std::uint32_t to,
                     std::uint32_t offset, std::uint32_t flags, KivPumpCallback callback, std::uintptr_t user,
                     std::optional<std::uint32_t>& startAddress) override;
    bool setPcLinear(std::uint32_t address) override;
    bool haveImage() override;
    std::vector<CpuAddress> codeSpaces() override;
    std::optional<bool> spaceOf(const CpuAddress& address, std::string& name) override;
    int pumpImage(std::uint32_t start, std::uint32_t count, std::uint32_t flags, std::int32_t space,
                  KivPumpCallback callback, std::uintptr_t user) override;
    bool haveDrm() override;
    bool drmSupports(int feature) override;
    void drmClear(int kind) override;
    std::optional<std::vector<std::uint32_t>> lineBitmapStarts() override;
    void drmSetLineBitmap(std::uint32_t start) override;
    void updateRanges() override;
    bool loadStartPc() override;
    void refreshAfterLoad() override;
    void openModulesWindow() override;

    // The load window's gates, named as its own.
    KivGate<KivSymBase> kivSym{"KivLoadView-kivSym"};
    KivGate<KivSymDataSrc> kivSymDataSrc{"KivLoadView-kivSymDataSrc"};
    KivGate<KivDataSrc> targetDataSrc{"KivLoadView-targetDataSrc"};
    KivGate<KivSymSourceServer> kivSymSourceServer{"KivLoadView-kivSymSourceServer"};
    KivGate<KivLoDrm> kivLoDrm{"KivLoadView-kivLoDrm"};
    KivGate<KivEval> kivEval{"KivLoadView-kivEval"};
    KivGate<KivLoCpu> kivLoCpu{"KivLoadView-kivLoCpu"};
    KivGate<KivLoMemory> kivLoMemory{"KivLoadView-kivLoMemory"};
    KivGate<CpuAddressUniverse> cpuAddressUniverse{"KivLoadView-cpuAddressUniverse"};
    KivGate<KivTarget> target{"KivLoadView-target"};

private:
    void logConverterMessages();

    struct LineBitmap {
        std::uint32_t start;
        std::vector<std::uint8_t> bits;
    };

    ObjectFileConverter converter_{nullptr};
    // The input of the last conversion, the program that the database next opened was made from.
    std::string convertedFrom_;
    IKivLoadFlash* flash_ = nullptr;
    // The data source of the address space of the current pass, as the universe gave it.
    KivGate<KivDataSrc>* passDataSrc_ = nullptr;
    std::vector<LineBitmap> lineBitmaps_;
};
