#pragma once
// The target's call-stack unwinder: a cursor over the frames of the stopped program. One frame is
// selected at a time (level 0 the innermost); its users read the frame's PC, its frame base and its list
// of local-variable records, which have the layout of symbol-table records. The state age says when the
// frames may have changed, the frame age when the innermost frame moved to another function, block or
// stack frame. The CPU families' subclasses know how to find each caller; this base finds functions,
// blocks and locals in the symbol database and keeps the ages. The target's address universe bases
// frame-relative addresses on the frame values it serves; the locals accessor reads frames and locals
// through the interface the symbols declare for it (KivStackLocals).

#include "KivDataSrc/CpuAddressFrames.h"
#include "KivStack/KivFrameRecord.h"
#include "KivStack/KivStackTarget.h"
#include "KivSym/KivStackLocals.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

class IOrvCallStack;
class OrvCallStack;
class KivState;
class KivSymBase;

class KivStackFrame : public KivServer, public CpuAddressFrames, public KivStackLocals {
public:
    using LocalRecord = std::array<std::uint32_t, kivdb::symb::COLUMNS>;
    // Listings of the whole stack (the call-stack window, WHERE) stop here, so that a frame chain that
    // loops in target memory cannot hold them.
    static constexpr std::int32_t listedLevels = 256;
    static constexpr std::uint32_t localsGrowth = 40;
    static constexpr int localsBlockLimit = 20;

    // stackSpec is kept for the target's stack description; nothing reads it back but listings.
    explicit KivStackFrame(std::string_view name, const char* stackSpec = "");
    // Targets make each family's unwinder by its class name and hold it as the base.
    virtual ~KivStackFrame();

    // The newest change of what the frames depend on; the base follows nothing and answers 0.
    std::uint32_t getStateAge() override;
    // Brings the innermost frame up to date and gives the frame age.
    std::uint32_t refresh() override;
    // Whether the frame at that level (0 innermost) exists; with select set it becomes the one the
    // following queries answer, otherwise the selection stays as it was.
    bool getStackFrame(std::int32_t level, bool select) override;
    std::uint32_t getFramePC() override;
    std::uint32_t getFrameSP() override;
    // The frame values of the address universe, each read under the selection: a walk that selects
    // other frames on another thread (the call-stack window's) has given the selection back before they
    // are read. A family whose value this is not answers the selected frame's stack value.
    std::uint32_t currentFrameWord() override;
    std::uint32_t frameBase() override;
    std::uint32_t frameWord16() override;
    virtual bool hasStackFrame(std::int32_t level) { return getStackFrame(level, false); }
    // Held around a selection and the queries that read it: a command selects a caller frame to read
    // its PC while the program's menus, on another thread, select frames to see whether one exists.
    std::unique_lock<std::recursive_mutex> holdSelection() override { return std::unique_lock(selection_); }
    // Whether the innermost frame has a caller, leaving the selection and its values as they were: the
    // menus ask it whenever they are shown, between a command's or a window's select and its reads.
    bool hasCallerFrame();
    // The first record of the selected frame's locals, null when there are none. Records stay valid only
    // until the list is rebuilt.
    const std::uint32_t* readLocals() override;
    const std::uint32_t* getNextLocal(const std::uint32_t* record) override;
    // Grows each time the list of locals is rebuilt, so that a row remembered by its place can be checked.
    std::uint32_t getLocalsAge() override { return localsAge; }

    // The DWARF call-stack object of the target, made on demand when create is set; null when there is
    // none and none can be made.
    virtual IOrvCallStack* getCallStack(bool create);
    // Deletes the call-stack object; the next getCallStack with create makes a new one.
    virtual void releaseCallStack();

    // 0 without a function at that address; otherwise 1 (far return) or 2 (near return), which only the
    // segmented families tell apart.
    int findFunction(KivFrameRecord& record, std::uint32_t address);
    std::uint32_t updateFrameAge(std::uint32_t stateAge, std::uint32_t pc, std::uint32_t sp);
    // The selected frame's function name, "???" when there is none.
    const char* getName();
    const KivFrameRecord& currentFrame() const { return current; }
    const char* getStackSpec() const { return stackSpec; }

    KivGate<KivState>& stateGate() { return stateGate_; }
    KivGate<KivSymBase>& symGate() { return symGate_; }
    KivGate<KivStackTarget>& targetGate() { return targetGate_; }

    // The innermost return address that the ARM unwinder found on its last walk through level 0: one
    // value for the whole program, which a target reads back as its return-address variable.
    static void publishReturnAddress(std::uint32_t address) { returnAddress_.store(address); }
    static std::uint32_t lastReturnAddress() { return returnAddress_.load(); }

protected:
    // The list of locals is built again from the selected frame at the next readLocals.
    void markLocalsForRebuild();

    KivFrameRecord current;
    std::uint32_t framePC = 0;
    std::uint32_t frameSP = 0;
    std::uint32_t frameSP2 = 0;
    bool localsBuilt = false;
    std::uint32_t lastStateAge = 0;
    std::uint32_t frameAge = 0;
    const char* stackSpec = "";
    std::vector<LocalRecord> locals; // capacity grown by localsGrowth records at a time
    std::int32_t localsCount = -1;   // -1 while the list must be built
    std::uint32_t localsFrom = 0;
    std::uint32_t localsTo = 0xFFFFFFFFu;
    std::uint32_t localsBlock = 0xFFFFFFFFu; // the selected frame's block when the list was built
    std::uint32_t localsAge = 0;
    std::unique_ptr<OrvCallStack> callStack;

private:
    bool listLocal(KivSymBase& symbols, const std::uint32_t* symbol);
    const std::uint32_t* rebuildLocals(KivSymBase& symbols);

    std::recursive_mutex selection_;
    KivGate<KivState> stateGate_;
    KivGate<KivSymBase> symGate_;
    KivGate<KivStackTarget> targetGate_;
    static inline std::atomic<std::uint32_t> returnAddress_{0};
};
