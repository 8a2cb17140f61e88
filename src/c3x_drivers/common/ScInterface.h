#pragma once
// The scan-controller interface of the VC33 target library: the numbered operations over a port's
// scan memory of 16-bit words, chains of several devices padded with ones and reached through
// scan-path linkers, and one port shared by several processes through a named block and a lock.
// One object per process; the controller functions that touch the controller come from its bottom.

#include "ScBottom.h"
#include "ScRequest.h"
#include "ScShare.h"

#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ScInterface {
public:
    explicit ScInterface(ScBottom& bottom);
    ~ScInterface();
    ScInterface(const ScInterface&) = delete;
    ScInterface& operator=(const ScInterface&) = delete;

    // Attachment. `configuration` is the target library's configuration image, `size` the bytes of
    // the block it came in.
    int ScOpen(int portId, std::uint32_t* handle, unsigned char* configuration, std::size_t size);
    int ScClose(std::uint32_t handle);
    int ScLock(std::uint32_t handle);
    int ScUnlock(std::uint32_t handle);
    int ScCall(int index, ScRequest& request);
    // What happens when the process ends: leaves the block without blocking the other processes.
    void ScReleaseAtExit();

    // Controller functions (0-47), as the public operations reach them.
    int ScifCall(int function, ScRequest& request);

    // Names of the port's named objects.
    static std::string scanMemoryName(int portId);
    static std::string shareName(int portId);
    static std::string semaphoreName(int portId);

    // For the tests: the selection and the shared block as this process sees them.
    std::uint32_t selectedNode() const { return selected_; }
    const sc::ScShare& share() const { return share_; }
    const std::uint16_t* scanMemory() const { return memory_; }
    bool attached() const { return attached_; }

private:
    struct PortEntry {
        std::int32_t users = 0;
        std::uint16_t options = 0xFFFF;
        std::int32_t portId = -1;
        std::uint32_t allocation = 0;
        std::uint32_t limit = 0;
    };

    // Dispatcher (per process).
    int PortOpen(int portId, std::uint32_t* handle);
    int PortClose(std::uint32_t handle);
    void SetPortOptions(std::uint32_t handle, std::uint16_t bits, bool on);
    bool mapScanMemory(int portId);
    void resetDispatcher();

    // Controller functions of the interface itself.
    int memRead(const ScRequest& request);
    int memWrite(const ScRequest& request);
    int memFill(const ScRequest& request);
    int memCopy(const ScRequest& request);
    int malloc(ScRequest& request);
    int xlat(const ScRequest& request);
    int scanList(const ScRequest& request, std::uint16_t options);

    // Attachment.
    int attachShare(int portId, unsigned char* configuration, std::size_t size, bool& created);
    void detach();
    int waitLock();
    void countOutDeadOwner();
    void takeLock();
    void releaseLock();
    void releaseSelection();
    bool holdsLock() const;
    void initLinkerTables();

    // Public operations.
    int resolve(const ScRequest& request, std::uint32_t address, std::uint32_t& resolved);
    std::uint32_t NodeBufferBase(std::uint32_t node);
    int scan(std::uint16_t flags, std::uint32_t length, std::uint32_t source = 0,
             std::uint32_t destination = 0);
    int runList(std::vector<ScScanListEntry>& entries, std::size_t first, std::size_t count);
    int SelectLinkerPath(std::uint32_t node);
    int selectForDeviceScan(const ScRequest& request);
    std::vector<ScScanListEntry> BuildDeviceScanList(const ScRequest& request, std::uint32_t base,
                                                     ScScanListEntry& pre, ScScanListEntry& post);
    int devScan(ScRequest& request);
    int devIrStatus(ScRequest& request);
    int devGetPad(ScRequest& request);
    int devSetPad(ScRequest& request);
    int bufAssign(ScRequest& request);
    int resAcquire(ScRequest& request);
    int resRelease(ScRequest& request);
    int path(ScRequest& request);
    int nodeWord(ScRequest& request);
    int ApplyNodeSelection();
    struct SelectionLayout;
    // The steps of rebuilding the chain after the selection changed.
    bool selectionPending(std::uint32_t count);
    void openLinkerPorts(std::uint32_t count, std::vector<std::uint32_t>& linkers);
    void layOutChain(std::uint32_t count, SelectionLayout& layout);
    int loadLinkers(const SelectionLayout& layout);
    int loadSelectedNodes(std::uint32_t count, const SelectionLayout& layout);
    std::uint32_t segmentLength(std::uint32_t parent, std::uint32_t port, int depth);
    std::uint32_t segmentStart(std::uint32_t parent, std::uint32_t port, int depth);
    std::uint32_t bitOffset(std::uint32_t node, int depth);
    int fillStaging(std::uint32_t words);
    int putBits(std::uint32_t sourceWord, std::uint32_t destinationBit, std::uint32_t bits);
    int reset(ScRequest& request);

    ScBottom& bottom_;

    // Dispatcher.
    PortEntry entry_;
    int openPorts_ = 0;
    int memoryUsers_ = 0;
    int initialised_ = 0;
    platform::SharedMemory scanMemory_;
    std::uint16_t* memory_ = nullptr;

    // Attachment.
    bool attached_ = false;
    std::uint32_t handle_ = 0;
    int portId_ = -1;
    std::uint16_t options_ = 0xFFFF;
    int lockCount_ = 0;
    platform::NamedMutex semaphore_;
    bool semaphoreHeld_ = false;
    platform::SharedMemory block_;
    sc::ScShare share_;
    std::uint32_t base_ = 0;

    // Device selection of this process.
    std::uint32_t selected_ = 0;
    std::uint32_t pi_ = 0, pd_ = 0, qi_ = 0, qd_ = 0;

    // Segment lengths and bit offsets of one rebuild of the chain.
    std::map<std::uint64_t, std::uint32_t> segments_;
    std::map<std::uint32_t, std::uint32_t> offsets_;
};
