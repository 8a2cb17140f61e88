#pragma once
// What the locals accessor reads of the target's stack unwinder: the selected frame, its PC and frame
// base, its list of local-variable records and the ages that say when they may have changed. The
// accessor reads them through its ".stack" gate, whose server (the unwinder) implements this beside
// being a server.

#include <cstdint>
#include <mutex>

class KivStackLocals {
public:
    // The newest change of what the frames depend on.
    virtual std::uint32_t getStateAge() = 0;
    // Brings the innermost frame up to date and gives the frame age.
    virtual std::uint32_t refresh() = 0;
    // Whether the frame at that level (0 innermost) exists; with select set it becomes the one the
    // following queries answer.
    virtual bool getStackFrame(std::int32_t level, bool select) = 0;
    virtual std::uint32_t getFramePC() = 0;
    virtual std::uint32_t getFrameSP() = 0;
    // Held around a selection and the queries that read it.
    virtual std::unique_lock<std::recursive_mutex> holdSelection() = 0;
    // The first record of the selected frame's locals, null when there are none; records stay valid only
    // until the list is rebuilt.
    virtual const std::uint32_t* readLocals() = 0;
    virtual const std::uint32_t* getNextLocal(const std::uint32_t* record) = 0;
    // Grows each time the list of locals is rebuilt.
    virtual std::uint32_t getLocalsAge() = 0;

protected:
    ~KivStackLocals() = default;
};
