#pragma once
// What the TMS320C3x emulation layer asks of the way to its scan controller, by the role each call
// plays: scans of the data and instruction registers from and into scan memory, the controller's run,
// state, status and counter, and the scan-memory transfers. A C3x-form scan controller answers these
// with its function numbers; the Strovik packet link answers them with packets.

#include <cstdint>
#include <functional>

class C3xScanPath {
public:
    virtual ~C3xScanPath() = default;

    // 0; -102 when the port is open already (the handle is still given); another code on failure.
    virtual int open(std::uint16_t port, std::uint32_t& handle) = 0;
    virtual int close(std::uint32_t handle) = 0;
    // A block of scan memory for the layer; its first word address.
    virtual int allocate(std::uint32_t words, std::uint32_t& base) = 0;

    // `bits` bits of the instruction or data register, sent from or captured into scan memory.
    virtual int scan(bool instruction, bool capture, std::uint32_t bits, std::uint32_t address,
                     int endState) = 0;
    // Run kinds of the controller: 8 free run, 4 counted run of `length` clocks, 2 `length` steps.
    virtual int execute(int kind, std::uint32_t length, int endState) = 0;
    virtual int setState(int state) = 0;
    virtual int readState(int state, std::uint16_t& observed) = 0;
    virtual int status(std::uint16_t& word) = 0;
    virtual int stop() = 0;
    virtual int resetController() = 0;
    // The analysis counter as the controller holds it (the layer takes its complement).
    virtual int readCounter(std::uint32_t& raw) = 0;
    virtual int enableEvents() = 0;
    virtual int readRevision(std::uint16_t& revision) = 0;

    // Bit (from × 16 + fromList[i]) to bit (to × 16 + toList[i]) of scan memory.
    virtual int translate(std::uint32_t count, std::uint32_t from, std::uint32_t to, std::uint32_t fromList,
                          std::uint32_t toList) = 0;
    virtual int memoryWrite(std::uint32_t bytes, int elementSize, const void* host,
                            std::uint32_t address) = 0;
    virtual int memoryRead(std::uint32_t bytes, int elementSize, void* host, std::uint32_t address) = 0;
    virtual int memoryFill(std::uint32_t bytes, int elementSize, const void* host, std::uint32_t address) = 0;

    // While set, a translate reports every scan-memory bit address it writes, in order; the batched
    // block transfer learns from it which words of the scan image change from step to step.
    std::function<void(std::uint32_t bitAddress)> onWritten;
};
