// A stand-in for the C3x target drivers: every export of their C interface, recording each call and
// answering the commands from the shared target model. Variants built without one export each show how
// the bridge copes with a driver that lacks it.

#include "UrdoStubDriver.h"

#include "C3xTarget.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility keeps them exported, so each can be
// looked up by its plain name in the loaded library.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// All state that "reset" restores lives here with its starting values, so assigning a fresh Stub
// is the whole reset.
struct Stub {
    std::string log;
    std::unique_ptr<sim::C3xTarget> target = std::make_unique<sim::C3xTarget>(sim::C3xTarget::C3X);
    int initResult = 1;
    std::string error;
    std::map<std::string, std::string> params;
    // Backs the pointer ParamGet returns, which holds until the next successful ParamGet or a
    // reset.
    std::string paramValue;
    const UrdoScanCallbacks* callbacks = nullptr;
    void (*hook)(void*) = nullptr;
    void* hookContext = nullptr;
};

// Built on first use, so an export works however early it is called.
Stub& stub() {
    static Stub s;
    return s;
}

// The device handle the driver gives out: an address, as the drivers hand theirs.
int deviceObject;

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds one line to the log. Text beyond 511 characters is cut, since the buffer also holds the
// terminating zero.
void note(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    stub().log += line;
    stub().log += '\n';
}

void runHook() {
    if (auto hook = stub().hook) {
        // Cleared before the call, so a command the hook itself issues does not run it again, and
        // the hook may set a successor.
        stub().hook = nullptr;
        hook(stub().hookContext);
    }
}

// Appends the lowest `bytes` bytes, low byte first: 0x1234 with 2 bytes becomes 34 12.
void put(std::vector<std::uint8_t>& request, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        request.push_back(std::uint8_t(value >> (8 * i)));
}

// The target's status byte, and its payload into `out`.
int ask(const std::vector<std::uint8_t>& request, std::uint8_t* out = nullptr, std::size_t count = 0) {
    // The hook runs before the target sees the request, so whatever it changes in the target
    // already counts for this command.
    runHook();
    const std::vector<std::uint8_t> reply = stub().target->handle(request);
    // The payload starts after the status byte, and what the reply lacks is filled with zeros. A
    // 3-byte reply with count 4 gives two payload bytes and two zeros, so the caller's buffer is
    // always written in full.
    if (out)
        for (std::size_t i = 0; i < count; ++i)
            out[i] = 1 + i < reply.size() ? reply[1 + i] : 0;
    return reply.empty() ? 0 : reply[0];
}

// Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed int
// when shifted by 24.
std::uint32_t le32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

} // namespace

STUB_EXPORT int Init(std::uint16_t baseAddress, const char* deviceName, const char* boardFile, void* link) {
    std::string board = "none";
    if (boardFile) {
        // The board file may be gone when Init returns, so what it held is noted now.
        std::ifstream in(boardFile, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        board = in ? "unreadable" : "empty";
        // Twelve bytes cover everything noted here: the flag in byte 3 and the two little-endian
        // counts at offsets 4 and 8.
        if (bytes.size() >= 12)
            board = std::to_string(le32(bytes.data() + 4)) + " devices " +
                    std::to_string(le32(bytes.data() + 8)) + " classes, complete " + std::to_string(bytes[3]);
    }
    note("Init %x %s %s (%s) %s", unsigned(baseAddress), deviceName ? deviceName : "-",
         boardFile ? boardFile : "-", board.c_str(), link ? "link" : "no link");
    return stub().initResult;
}

STUB_EXPORT void* GetDevice() {
    note("GetDevice");
    return &deviceObject;
}

STUB_EXPORT int SetDevice(void* device) {
    // Only notes whether the handle is the one GetDevice gave out. Any handle is accepted.
    note("SetDevice %s", device == &deviceObject ? "ours" : "other");
    return 1;
}

STUB_EXPORT int Quit() {
    note("Quit");
    return 1;
}

STUB_EXPORT int InitCom(const UrdoScanCallbacks* callbacks, void* link) {
    note("InitCom %s %s", callbacks ? "callbacks" : "-", link ? "link" : "-");
    // Only the pointer is kept, so the callbacks must outlive every use made of them through
    // StubCallbacks.
    stub().callbacks = callbacks;
    return 1;
}

STUB_EXPORT int QueryWaitOutput() {
    note("QueryWaitOutput");
    return 0;
}

STUB_EXPORT int Error(char* text) {
    note("Error");
    // With no error set the caller's buffer stays untouched. Otherwise it needs room for
    // URDO_ERROR_TEXT_SIZE bytes, and the error stays set until ClrError or a new configuration.
    if (stub().error.empty())
        return 0;
    std::snprintf(text, URDO_ERROR_TEXT_SIZE, "%s", stub().error.c_str());
    return 1;
}

STUB_EXPORT int ClrError() {
    note("ClrError");
    stub().error.clear();
    return 1;
}

STUB_EXPORT int CmdMBlockRead(std::uint8_t space, std::uint32_t address, std::uint32_t count,
                              std::uint8_t* buffer) {
    note("CmdMBlockRead %u %x %u", unsigned(space), address, count);
    // The request is command number, space, then address and count as four bytes each, 10 bytes in
    // all. The other commands are packed the same way, without padding.
    std::vector<std::uint8_t> request = {4, space};
    put(request, address, 4);
    put(request, count, 4);
    return ask(request, buffer, count);
}

STUB_EXPORT int CmdMBlockWrite(std::uint8_t space, std::uint32_t address, std::uint32_t count,
                               const std::uint8_t* data) {
    note("CmdMBlockWrite %u %x %u", unsigned(space), address, count);
    std::vector<std::uint8_t> request = {5, space};
    put(request, address, 4);
    put(request, count, 4);
    // The data follows the 10-byte head directly, so `data` must hold `count` bytes.
    request.insert(request.end(), data, data + count);
    return ask(request);
}

STUB_EXPORT int CmdRegRead(std::uint16_t reg, std::uint32_t* value, std::uint8_t kind) {
    note("CmdRegRead %u %u", unsigned(reg), unsigned(kind));
    std::vector<std::uint8_t> request = {6};
    put(request, reg, 2);
    request.push_back(kind);
    std::uint8_t bytes[4];
    // ask() fills all four bytes even for a short reply, so the value is defined whatever the
    // status; missing bytes read as zero.
    const int status = ask(request, bytes, 4);
    *value = le32(bytes);
    return status;
}

STUB_EXPORT int CmdRegWrite(std::uint16_t reg, std::uint32_t value, std::uint8_t kind) {
    note("CmdRegWrite %u %x %u", unsigned(reg), value, unsigned(kind));
    std::vector<std::uint8_t> request = {7};
    put(request, reg, 2);
    put(request, value, 4);
    request.push_back(kind);
    return ask(request);
}

STUB_EXPORT int CmdBpSet(std::uint8_t space, std::uint32_t address) {
    note("CmdBpSet %u %x", unsigned(space), address);
    std::vector<std::uint8_t> request = {8, space};
    put(request, address, 4);
    return ask(request);
}

STUB_EXPORT int CmdBpReset() {
    note("CmdBpReset");
    return ask({9});
}

STUB_EXPORT int CmdRun(std::uint16_t mode) {
    note("CmdRun %u", unsigned(mode));
    std::vector<std::uint8_t> request = {10};
    put(request, mode, 2);
    return ask(request);
}

STUB_EXPORT int CmdHalt() {
    note("CmdHalt");
    return ask({11});
}

STUB_EXPORT int CmdReset() {
    note("CmdReset");
    return ask({12});
}

STUB_EXPORT int CmdStat(std::uint32_t* status) {
    note("CmdStat");
    std::uint8_t bytes[4];
    const int result = ask({13}, bytes, 4);
    *status = le32(bytes);
    return result;
}

STUB_EXPORT int ParamSet(const char* name, const char* value) {
    note("ParamSet %s=%s", name, value);
    stub().params[name] = value;
    return 1;
}

STUB_EXPORT const char* ParamGet(const char* name) {
    note("ParamGet %s", name);
    const auto it = stub().params.find(name);
    if (it == stub().params.end())
        return nullptr;
    // The copy keeps the returned text unchanged if ParamSet later replaces the parameter.
    stub().paramValue = it->second;
    return stub().paramValue.c_str();
}

STUB_EXPORT const char* StubTake() {
    static std::string last;
    // The static string keeps the returned text alive until the next StubTake. The log is cleared
    // after the move because a moved-from string has no promised content.
    last = std::move(stub().log);
    stub().log.clear();
    return last.c_str();
}

// Unknown keys are ignored. Both "kind" and "reset" replace the target model, which ends the life
// of any pointer StubTarget gave out before.
STUB_EXPORT void StubConfigure(const char* key, const char* value) {
    const std::string k = key;
    if (k == "init")
        stub().initResult = std::atoi(value);
    else if (k == "error")
        stub().error = value;
    else if (k == "kind")
        stub().target =
            std::make_unique<sim::C3xTarget>(static_cast<sim::C3xTarget::Kind>(std::atoi(value) & 3));
    else if (k == "reset")
        stub() = Stub{};
}

// Holds for one command only; a null hook cancels one that is still waiting. Exports that do not
// go through ask(), such as Init or ParamSet, leave it waiting.
STUB_EXPORT void StubSetHook(void (*hook)(void* context), void* context) {
    stub().hook = hook;
    stub().hookContext = context;
}

STUB_EXPORT const UrdoScanCallbacks* StubCallbacks() {
    return stub().callbacks;
}

// The stub keeps ownership, so the caller must not delete the target.
STUB_EXPORT sim::C3xTarget* StubTarget() {
    return stub().target.get();
}
