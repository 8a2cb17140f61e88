/*
 * Registers, under fixed row names, the functions that build a module target's command sets, and
 * takes them back on removal. Install stores the converter folder first and then registers the
 * rows; a file command set reads that folder later, when its links are connected. The folder is
 * shared state behind a mutex, and the row names tie install and removal together. Two local
 * subclasses add what their base sets get from the target: its flash access and its extended trace
 * module.
 */
#include "KivCommand/KivTargetCommandSets.h"

#include <mutex>
#include <optional>

#include "KivCommand/KivComParserCommDebug.h"
#include "KivCommand/KivComParserCoverage.h"
#include "KivCommand/KivComParserDebug.h"
#include "KivCommand/KivComParserFileIO.h"
#include "KivCommand/KivComParserGui.h"
#include "KivCommand/KivComParserHLL.h"
#include "KivCommand/KivComParserHSetup.h"
#include "KivCommand/KivComParserMulti.h"
#include "KivCommand/KivComParserTrace.h"
#include "KivCommand/KivModuleCommandSets.h"
#include "KivLoad/KivLoadFlash.h"
#include "KivLoad/ProcessSymCache.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/TargetFlashAccess.h"

namespace {

std::mutex folderLock;
// Hands out a reference to the shared string, so a caller must hold folderLock for as long as it
// reads or assigns through it.
std::string& converterFolder() {
    static std::string folder;
    return folder;
}

// The file commands convert through the program's one symbol cache, so that a program LOAD converted is
// found again by the load window, and bracket every load with the target's own flash access.
class TargetFileIO final : public KivComParserFileIO {
public:
    using KivComParserFileIO::KivComParserFileIO;

    void connectLinks(const KivCommandLinks& links) override {
        KivComParserFileIO::connectLinks(links);
        std::string folder;
        {
            // The folder is copied under the lock, so the converter below is built without holding
            // it.
            std::lock_guard lock(folderLock);
            folder = converterFolder();
        }
        setConverter(ObjectFileConverter(getSymCache(), folder));
        // Without a target, or with one that yields no KivTargetOrvEmu, the converter is set but
        // the flash access is left as it was.
        KivTargetOrvEmu* target = links.target != nullptr ? links.target->getOrvEmuTarget() : nullptr;
        if (target == nullptr)
            return;
        // setFlash receives the address of a member, so the object has to stay in flash_;
        // connecting again replaces it in the same storage.
        flash_.emplace(target->flashAccess());
        setFlash(&*flash_);
    }

private:
    std::optional<KivLoadFlashOf<TargetFlashAccess>> flash_;
};

// The new-trace form hands its text to the module target's extended trace module, which only the target
// knows about.
class TargetTrace final : public KivComParserTrace {
public:
    using KivComParserTrace::KivComParserTrace;

protected:
    IOrvXTrace* extendedTrace(KivTarget& target) override {
        KivTargetOrvEmu* orvEmu = target.getOrvEmuTarget();
        return orvEmu != nullptr ? orvEmu->traceModule() : nullptr;
    }
};

constexpr const char* guiRow = ".KivComParserGui";
constexpr const char* fileIoRow = ".KivComParserFileIO";
constexpr const char* hllRow = ".KivComParserHLL";
constexpr const char* debugRow = ".KivComParserDebug";
constexpr const char* multiRow = ".KivComParserMulti";
constexpr const char* traceRow = ".KivComParserTrace";
constexpr const char* newTraceRow = ".NewTrace";
constexpr const char* commDebugRow = ".KivComParserCommDebug";
constexpr const char* coverageRow = ".KivComParserCoverage";
constexpr const char* hSetupRow = ".KivComParserHSetup";

} // namespace

void installTargetCommandSets(const std::string& folder) {
    {
        // Stored before the rows are registered, so a file set built from them finds the new
        // folder; a set already connected keeps the converter it was given.
        std::lock_guard lock(folderLock);
        converterFolder() = folder;
    }
    registerModuleCommandSet(
        guiRow, [](const std::string& name) -> KivComParser* { return new KivComParserGui(name); });
    registerModuleCommandSet(fileIoRow,
                             [](const std::string& name) -> KivComParser* { return new TargetFileIO(name); });
    registerModuleCommandSet(
        hllRow, [](const std::string& name) -> KivComParser* { return new KivComParserHLL(name); });
    registerModuleCommandSet(
        debugRow, [](const std::string& name) -> KivComParser* { return new KivComParserDebug(name); });
    registerModuleCommandSet(
        multiRow, [](const std::string& name) -> KivComParser* { return new KivComParserMulti(name); });
    // The set picks its table by the row's name, so both rows make the same class.
    for (const char* row : {traceRow, newTraceRow})
        registerModuleCommandSet(
            row, [](const std::string& name) -> KivComParser* { return new TargetTrace(name); });
    registerModuleCommandSet(
        hSetupRow, [](const std::string& name) -> KivComParser* { return new KivComParserHSetup(name); });
    registerModuleCommandSet(
        coverageRow, [](const std::string& name) -> KivComParser* { return new KivComParserCoverage(name); });
    registerModuleCommandSet(commDebugRow, [](const std::string& name) -> KivComParser* {
        return new KivComParserCommDebug(name);
    });
}

// Withdraws each row by registering a null factory for it; the stored converter folder stays. A
// row added to the install must be listed here too, or its factory would remain registered.
void removeTargetCommandSets() {
    for (const char* row : {guiRow, fileIoRow, hllRow, debugRow, multiRow, traceRow, newTraceRow,
                            commDebugRow, coverageRow, hSetupRow})
        registerModuleCommandSet(row, nullptr);
}
