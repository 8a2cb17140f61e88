#pragma once
// The C3x form of the scan-controller layer: one port on a board at a port base, its scan memory, and
// a table of 28 controller functions that the TMS320C3x target library calls by number. The functions
// that only program the 8990 are the same on every board; reset, scan, revision and the
// instruction-status scan come from the board's own form.

#include "Bus8990.h"
#include "C3xScRequest.h"
#include "Ctl8990.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class C3xScForm {
public:
    using Handler = std::function<int(C3xScRequest& request, std::uint16_t options)>;

    C3xScForm(c3x::Bus8990& bus, bool boardRegister);
    virtual ~C3xScForm() = default;
    C3xScForm(const C3xScForm&) = delete;
    C3xScForm& operator=(const C3xScForm&) = delete;

    // Controller function `number` on the open port the request names.
    int call(int number, C3xScRequest& request);
    // 0 or an error; -102 still gives the open port's handle.
    int PortOpen(std::uint16_t base, int* handle);
    int PortClose(int handle);
    void SetPortOptions(int handle, std::uint16_t bits, bool on);
    // -110 above 27.
    int InstallScHandler(int number, Handler handler);

    // -1 until a port check has run.
    int boardType() const { return boardType_; }
    bool open() const { return entry_.state == 0; }
    std::uint16_t base() const { return entry_.base; }
    std::uint16_t options() const { return entry_.options; }
    const std::uint16_t* scanMemory() const { return entry_.memory.data(); }

protected:
    // The board's own steps of PortOpen: scan memory on the board (false: heap memory) and the set-up
    // after the allocation.
    virtual bool boardMemory() { return false; }
    // Access to the board's ports before the port check: 0 or an error.
    virtual int claimPorts(std::uint16_t) { return 0; }
    virtual int portSetup() = 0;
    virtual int reset(C3xScRequest& request) = 0;
    virtual int scan(C3xScRequest& request, std::uint16_t options) = 0;
    virtual int revision(C3xScRequest& request) = 0;
    virtual int irStatus(C3xScRequest& request, std::uint16_t options) = 0;
    virtual int xlat(C3xScRequest& request);

    bool wait(std::uint16_t offset, std::uint16_t mask, int level) {
        return bus_.waitBit(entry_.base, offset, mask, level);
    }
    bool waitIdle() { return wait(c3x::C3X_LAYOUT.stat1, 0x8000, 0); }
    void out(std::uint16_t offset, std::uint16_t value) { ctl_.out(entry_.base, offset, value); }
    std::uint16_t in(std::uint16_t offset) { return ctl_.in(entry_.base, offset); }
    // Steps 2-4 of a scan: the stop of a running operation unless option bit 3, the major command
    // with the data direction, the counter. The count of 16-bit words the scan moves.
    std::uint32_t programScan(std::uint16_t flags, std::uint16_t direction, std::uint32_t length,
                              std::uint16_t options, bool extraAlways);
    // The counter value such a scan programs.
    static std::uint16_t scanCount(std::uint16_t direction, std::uint32_t length, std::uint16_t options,
                                   bool extraAlways);
    static std::uint32_t wordsOf(std::uint16_t count) { return (std::uint32_t(count) + 16) >> 4; }
    std::uint16_t* memory() { return entry_.memory.data(); }
    bool inMemory(std::uint32_t address, std::uint32_t words) const {
        return std::uint64_t(address) + words <= entry_.memory.size();
    }

    c3x::Bus8990& bus_;
    c3x::Ctl8990 ctl_;
    std::array<Handler, c3x::HANDLER_SLOTS> handlers_;

private:
    struct PortEntry {
        std::int32_t state = -1;
        std::uint16_t options = 0xFFFF;
        std::uint16_t base = 0xFFFF;
        std::vector<std::uint16_t> memory;
        bool onBoard = false;
        std::uint32_t allocation = 0;
        std::uint32_t limit = 0;
    };

    void installCommon();
    int execute(const C3xScRequest& request, std::uint16_t options);
    int state(C3xScRequest& request);
    int events(int number, const C3xScRequest& request);
    int memoryFunction(int number, C3xScRequest& request);
    int maskedCompare(C3xScRequest& request);
    int scanList(C3xScRequest& request, std::uint16_t options);

    bool boardRegister_;
    PortEntry entry_;
    int boardType_ = -1;
    bool resetTable_ = true;
};
