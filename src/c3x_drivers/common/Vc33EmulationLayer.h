/*
 * Carries numbered target commands from the Vc33Emulation interface down to an abstract scan
 * controller. A command enters with its TargetCommand record, and private helpers, grouped into
 * scan primitives and longer sequences, take the record or values from it. Requests leave through
 * Vc33ScanController, so the layer depends on that interface rather than on the driver's
 * ScInterface, which a separate adapter wraps. Connection, run state, register image and latched
 * error are members, so they persist from one command to the next and belong to one layer object.
 */
#pragma once
// The VC33 emulation layer: memory, registers and run control of a TMS320VC33 reached by injecting
// instructions and scanning register fields through its emulation scan paths, over the scan-controller
// interface. Latches the first error of each operation.

#include "ScRequest.h"
#include "Vc33Emulation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The scan-controller interface as this layer calls it.
class Vc33ScanController {
public:
    virtual ~Vc33ScanController() = default;
    virtual int ScOpen(int portId, std::uint32_t* handle, unsigned char* configuration, std::size_t size) = 0;
    virtual int ScClose(std::uint32_t handle) = 0;
    virtual int ScLock(std::uint32_t handle) = 0;
    virtual int ScUnlock(std::uint32_t handle) = 0;
    // The request is passed by non-const reference, so an implementation can hand results back in
    // it as well as read it; the int return is separate from that.
    virtual int ScCall(int index, ScRequest& request) = 0;
};

class Vc33EmulationLayer : public Vc33Emulation {
public:
    // The controller is held by reference and not owned, so it must outlive the layer.
    explicit Vc33EmulationLayer(Vc33ScanController& controller);

    int start(std::uint16_t port, std::uint32_t boardWord, std::uint32_t extraWord,
              const std::vector<std::uint8_t>& board, int position) override;
    int close() override;
    int call(int number, TargetCommand* record) override;
    bool takeLatched(LatchedError& error) override;

    // The wall clock in whole seconds and a pause, for the time-outs.
    std::function<long()> seconds;
    // An empty std::function throws std::bad_function_call when invoked, so both this and the
    // clock need a callable target before any time-out uses them.
    std::function<void(int ms)> pause;

    // This getter and the three after it return the stored member without touching the target;
    // each value is 0 until something stores it.
    std::uint32_t siliconId() const { return siliconId_; }
    std::uint32_t dieIdHigh() const { return dieIdHigh_; }
    std::uint32_t dieIdLow() const { return dieIdLow_; }
    std::uint32_t cycleCount() const { return cycleCount_; }

private:
    // Takes the record by reference where call() takes a pointer, so a null pointer has to be
    // dealt with before this is reached.
    int operation(int number, TargetCommand& r);
    int latch(int code, std::uint32_t errorClass, std::uint32_t address);

    // Scan primitives.
    int scanIr(std::uint16_t code, std::uint16_t* capture, int endState);
    // No host pointer is passed here: the scan data is named by address, while memory() is the
    // helper that takes a host buffer.
    int scanPath(int path, std::uint32_t address, int endState, bool flag, bool in);
    int translate(std::uint32_t bits, std::uint32_t from, std::uint32_t to, std::uint32_t fromList,
                  std::uint32_t toList);
    // `nodeRelative`: the address lies in the node's buffer rather than the working area.
    int memory(int index, std::uint32_t bytes, int width, void* host, std::uint32_t address,
               bool nodeRelative = false, std::uint32_t other = 0);
    int controllerStatus(std::uint16_t& status);
    int counter(std::uint32_t& value);
    int path(std::uint16_t kind);

    // Sequences.
    int pollIr(std::uint16_t mask, bool wantSet, std::uint16_t code);
    int pollSkip(std::uint16_t mask, bool wantSet, std::uint16_t code);
    int loadControl(std::uint32_t address, std::uint16_t ir);
    int fastControl(std::uint32_t address);
    int controlScan(int path, std::uint32_t address, bool in);
    int setPathState(int state);
    int setup();
    int readSilicon();
    int readDieId();
    int haltCheck();
    int haltEnd();
    int haltWait();
    int waitForStop(std::uint16_t& answer);
    int maskInterrupts();
    int unmaskInterrupts();
    int refreshImage();
    // No length accompanies the values, so the caller's array must cover the whole range from
    // first to last.
    int writeRegisters(std::uint32_t first, std::uint32_t last, const std::uint32_t* values);
    int prepareBlock();
    int blockRead(TargetCommand& r, bool skipFinal);
    int blockWrite(TargetCommand& r, bool fill);
    int finalCheck(std::uint32_t address);
    int readWord(std::uint32_t address, std::uint32_t& word);
    int writeWord(std::uint32_t address, std::uint32_t word);
    int plant(TargetCommand& r);
    int lift(TargetCommand& r);
    int status(std::uint32_t& word);
    int run(TargetCommand& r);
    int steps(TargetCommand& r);
    int countingRun(TargetCommand& r);
    int readCycleCount();
    int reset();
    int halt(TargetCommand& r);
    int identify(TargetCommand& r);

    Vc33ScanController& sc_;
    std::uint32_t handle_ = 0;
    // Kept apart from the handle, whose initial 0 therefore need not double as a "not open" mark.
    bool open_ = false;
    std::vector<std::uint8_t> board_;
    std::uint32_t siliconId_ = 0;
    std::uint16_t emulatorRevision_ = 0;
    std::uint32_t dieIdHigh_ = 0, dieIdLow_ = 0;
    // Starts with only bit 6 set (64 = 0x40), not at zero.
    std::uint32_t runState_ = 64;
    std::uint32_t cycleCount_ = 0;
    std::int32_t currentControl_ = -1;
    std::int32_t currentPathState_ = -1;
    LatchedError latched_;
    int latchedOperation_ = -1;
    bool fastRun_ = false, countingPending_ = false, interruptsMasked_ = false, blockPrepared_ = false;
    bool skipFinal_ = false, imageScanned_ = false, stepping_ = false;
    std::uint32_t image_[48] = {};
    // False at the start, so the 48 zeros in the image are not taken for register contents; valid
    // indexes are 0 to 47.
    bool imageValid_ = false;
    int pollSkip_ = -1;
    std::string texts_[3];
};

// The layer over the scan-controller interface object of the driver.
class ScInterface;
// ScInterface is only forward-declared, which is enough for a reference; code that calls its
// members needs the full definition. The adapter does not own the object, which must outlive it.
class ScInterfaceController : public Vc33ScanController {
public:
    explicit ScInterfaceController(ScInterface& sc) : sc_(sc) {}
    int ScOpen(int portId, std::uint32_t* handle, unsigned char* configuration, std::size_t size) override;
    int ScClose(std::uint32_t handle) override;
    int ScLock(std::uint32_t handle) override;
    int ScUnlock(std::uint32_t handle) override;
    int ScCall(int index, ScRequest& request) override;

private:
    ScInterface& sc_;
};
