#pragma once
// What the symbol accessors ask of the target's stack unwinder: a selected frame, its PC and frame base,
// and its list of local-variable records, which have the layout of symbol-table records.

#include "core/KivServer.h"

#include <atomic>
#include <cstdint>

class IOrvCallStack;

class KivStackFrame : public KivServer {
public:
    using KivServer::KivServer;

    // Selects the frame at that level (0 innermost) for the following queries; false when there is none.
    virtual bool getStackFrame(std::int32_t level, bool rebuild) = 0;
    virtual std::uint32_t getFramePC() = 0;
    virtual std::uint32_t getFrameSP() = 0;
    // The first record of the selected frame's locals, null when there are none. Records stay valid only
    // until the list is rebuilt.
    virtual const std::uint32_t* readLocals() = 0;
    virtual const std::uint32_t* getNextLocal(const std::uint32_t* record) = 0;
    // Brings the frame up to date and gives the stamp of its last change.
    virtual std::uint32_t refresh() = 0;
    // The newest change of memory and registers; 0 where the unwinder does not follow them.
    virtual std::uint32_t getStateAge() { return 0; }
    // Grows each time the list of locals is rebuilt, so that a row remembered by its place can be checked.
    virtual std::uint32_t getLocalsAge() = 0;

    // The DWARF call-stack object of the target, made on demand when create is set; null when there is
    // none and none can be made. Unwinders without one keep these defaults.
    virtual IOrvCallStack* getCallStack(bool create) {
        (void)create;
        return nullptr;
    }
    // Deletes the call-stack object; the next getCallStack with create makes a new one.
    virtual void releaseCallStack() {}

    // The innermost return address that the ARM unwinder found on its last walk through level 0: one
    // value for the whole program, which a target reads back as its return-address variable.
    static void publishReturnAddress(std::uint32_t address) { returnAddress_.store(address); }
    static std::uint32_t lastReturnAddress() { return returnAddress_.load(); }

private:
    static inline std::atomic<std::uint32_t> returnAddress_{0};
};
