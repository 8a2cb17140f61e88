#pragma once
// The TMS320C3x emulation layer's way to a C3x-form scan controller: each role becomes a request with
// its controller function number, handed to the controller's dispatcher. The port opens and closes
// through the controller's own calls.

#include "C3xScRequest.h"
#include "C3xScanPath.h"

#include <functional>

// Controller function numbers of the C3x form that the emulation layer calls.
enum C3xFormFunction : int {
    C3XFN_RESET = 0,
    C3XFN_SCAN = 1,
    C3XFN_EXECUTE = 2,
    C3XFN_STATE = 3,
    C3XFN_MODIFY = 4,
    C3XFN_STATUS = 5,
    C3XFN_REGREAD = 6,
    C3XFN_MEMREAD = 8,
    C3XFN_MEMWRITE = 9,
    C3XFN_MEMFILL = 10,
    C3XFN_MALLOC = 12,
    C3XFN_XLAT = 14,
    C3XFN_EVTENBL = 18,
    C3XFN_REVISION = 21,
};

// Data directions, in the request's flags.
constexpr std::uint32_t C3XFORM_SEND = 0x03000000u;
constexpr std::uint32_t C3XFORM_RECEIVE = 0x06000000u;

struct C3xFormController {
    std::function<int(int function, C3xScRequest& request)> dispatch;
    std::function<int(std::uint16_t portBase, int* handle)> portOpen;
    std::function<int(int handle)> portClose;
    // The port set-up that follows a controller reset, with its argument.
    std::function<int(int how)> portSetup;
};

class C3xFormScanPath : public C3xScanPath {
public:
    explicit C3xFormScanPath(C3xFormController controller) : sc_(std::move(controller)) {}

    int open(std::uint16_t port, std::uint32_t& handle) override;
    int close(std::uint32_t handle) override;
    int allocate(std::uint32_t words, std::uint32_t& base) override;
    int scan(bool instruction, bool capture, std::uint32_t bits, std::uint32_t address,
             int endState) override;
    int execute(int kind, std::uint32_t length, int endState) override;
    int setState(int state) override;
    int readState(int state, std::uint16_t& observed) override;
    int status(std::uint16_t& word) override;
    int stop() override;
    int resetController() override;
    int readCounter(std::uint32_t& raw) override;
    int enableEvents() override;
    int readRevision(std::uint16_t& revision) override;
    int translate(std::uint32_t count, std::uint32_t from, std::uint32_t to, std::uint32_t fromList,
                  std::uint32_t toList) override;
    int memoryWrite(std::uint32_t bytes, int elementSize, const void* host, std::uint32_t address) override;
    int memoryRead(std::uint32_t bytes, int elementSize, void* host, std::uint32_t address) override;
    int memoryFill(std::uint32_t bytes, int elementSize, const void* host, std::uint32_t address) override;

    // Set when the controller itself hands each translate's written bits to `onWritten`; the path then
    // does not read the bit list back.
    bool controllerReportsWrites = false;

private:
    int call(int function, C3xScRequest& request);
    int memory(int function, std::uint32_t bytes, int elementSize, void* host, std::uint32_t address);

    C3xFormController sc_;
    std::uint16_t port_ = 0;
};
